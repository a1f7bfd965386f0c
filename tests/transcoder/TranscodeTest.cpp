// Conversions into every kind of output: codecs, sizes, rates and streams as asked.
#include "transcoder/TranscodeSupport.h"

namespace trevalo {
namespace {

using namespace test;

// One conversion and what the output must hold.
struct TCase {
  // Used both as the printed parameter and as the generated test name, so each entry needs a
  // distinct name made only of letters, digits and underscores.
  const char* Name;
  const char* Input;
  const char* Output;
  // Passed by value to Convert, so one run cannot change the options another case sees.
  TOutputOptions Options;
  const char* VideoCodec;  // null: no video stream
  // Compared exactly with ffprobe's width and height; zero where VideoCodec is null, since they
  // are then never read.
  int Width, Height;
  // Compared with ffprobe's r_frame_rate within 0.01: for NTSC, 30000/1001 gives about 29.97.
  double Fps;
  int Frames;              // decoded video frames; 0: not checked
  const char* AudioCodec;  // null: no audio stream
  // Checked exactly, and only when AudioCodec is set.
  int SampleRate, Channels;
  // The container duration in seconds, allowed to be off by 0.25.
  double Duration;
};

// A captureless lambda converts to this function pointer, so each table entry starts from default
// options and sets only the fields it tests.
TOutputOptions With(void (*Change)(TOutputOptions&)) {
  TOutputOptions options;
  Change(options);
  return options;
}

// The expected numbers follow from two-second, 25-picture-a-second fixtures: FrameRate25To15
// expects 2 × 15 = 30 pictures, and RecordingLimit's Duration of 1000000 expects one second, so 25
// pictures.
const TCase kCases[] = {
    {"AviMpeg4Mp3", "sorenson_mp3.flv", "a.avi",
     With([](TOutputOptions& o) { o.VideoCodec = "mpeg4"; o.AudioCodec = "libmp3lame"; }),
     "mpeg4", 320, 240, 25, 50, "mp3", 44100, 1, 2.0},
    {"AviXvidDivx", "sorenson_mp3.flv", "x.avi",
     With([](TOutputOptions& o) { o.VideoCodec = "libxvid"; o.VideoTag = "DIVX"; o.AudioCodec = "libmp3lame"; }),
     "mpeg4", 320, 240, 25, 50, "mp3", 44100, 1, 2.0},
    {"MpegMpeg1Mp2", "sorenson_mp3.flv", "m.mpg",
     With([](TOutputOptions& o) { o.VideoCodec = "mpeg1video"; o.AudioCodec = "mp2"; }),
     "mpeg1video", 320, 240, 25, 50, "mp2", 44100, 1, 2.0},
    {"PalVcdTarget", "sorenson_mp3.flv", "vcd.mpg",
     With([](TOutputOptions& o) { o.Target = TTarget::Vcd; o.TargetNorm = TTvNorm::Pal; }),
     "mpeg1video", 352, 288, 25, 50, "mp2", 44100, 2, 2.0},
    {"DvdTarget", "h264_aac.flv", "dvd.vob",
     With([](TOutputOptions& o) { o.Target = TTarget::Dvd; o.TargetNorm = TTvNorm::Pal; o.FileFormat = "dvd"; }),
     "mpeg2video", 720, 576, 25, 50, "ac3", 48000, 2, 2.0},
    {"AsfWmv2Wmav2", "sorenson_mp3.flv", "w.wmv",
     With([](TOutputOptions& o) { o.VideoCodec = "wmv2"; o.AudioCodec = "wmav2"; }),
     "wmv2", 320, 240, 25, 50, "wmav2", 44100, 1, 2.0},
    {"MovDefaults", "video.f4v", "q.mov", TOutputOptions{},
     "h264", 320, 240, 25, 50, "aac", 44100, 1, 2.0},
    {"Mp4X264Aac", "sorenson_mp3.flv", "h.mp4",
     With([](TOutputOptions& o) { o.VideoCodec = "libx264"; o.AudioCodec = "aac"; }),
     "h264", 320, 240, 25, 50, "aac", 44100, 1, 2.0},
    {"ThreeGpH263", "sorenson_mp3.flv", "p.3gp",
     With([](TOutputOptions& o) {
       // 3GP's H.263 output is held to 176x144, and its audio to 8 kHz mono, so all three are set
       // and expected exactly.
       o.VideoCodec = "h263"; o.FrameSize = "176x144"; o.AudioCodec = "aac";
       o.AudioSampleRate = 8000; o.AudioChannels = 1;
     }),
     "h263", 176, 144, 25, 50, "aac", 8000, 1, 2.0},
    {"Mp3AudioOnly", "sorenson_mp3.flv", "s.mp3", With([](TOutputOptions& o) { o.DisableVideo = true; }),
     nullptr, 0, 0, 0, 0, "mp3", 44100, 1, 2.0},
    {"StreamCopy", "h264_aac.flv", "c.mp4",
     With([](TOutputOptions& o) { o.VideoCodec = "copy"; o.AudioCodec = "copy"; }),
     "h264", 320, 240, 25, 50, "aac", 44100, 1, 2.0},
    {"StreamCopyThroughBitstreamFilters", "h264_aac.flv", "bsf.ts",
     With([](TOutputOptions& o) {
       // Newline-separated ExtOptions lines give two video bitstream filters in a chain; the
       // copied codecs must still come out as h264 and aac.
       o.VideoCodec = "copy"; o.AudioCodec = "copy"; o.ExtOptions = "vbsf=h264_mp4toannexb\nvbsf=null";
     }),
     "h264", 320, 240, 25, 50, "aac", 44100, 1, 2.0},
    {"ScaledToOtherSize", "video.f4v", "small.avi",
     With([](TOutputOptions& o) { o.VideoCodec = "mpeg4"; o.FrameSize = "160x120"; }),
     "mpeg4", 160, 120, 25, 50, "mp3", 44100, 1, 2.0},
    {"FrameRate25To15", "sorenson_mp3.flv", "r15.avi",
     With([](TOutputOptions& o) { o.VideoCodec = "mpeg4"; o.FrameRate = "15"; }),
     "mpeg4", 320, 240, 15, 30, "mp3", 44100, 1, 2.0},
    {"NtscRateKept", "ntsc.flv", "n.avi", With([](TOutputOptions& o) { o.VideoCodec = "mpeg4"; }),
     "mpeg4", 320, 240, 30000.0 / 1001, 30, nullptr, 0, 0, 1.0},
    {"SwfInput", "movie.swf", "swf.avi", With([](TOutputOptions& o) { o.VideoCodec = "mpeg4"; }),
     "mpeg4", 320, 240, 25, 50, "mp3", 22050, 1, 2.0},
    {"VideoOnlyInput", "video_only.flv", "vo.avi", With([](TOutputOptions& o) { o.VideoCodec = "mpeg4"; }),
     "mpeg4", 320, 240, 25, 50, nullptr, 0, 0, 2.0},
    {"AudioOnlyInput", "audio_only.flv", "ao.mp3", TOutputOptions{},
     nullptr, 0, 0, 0, 0, "mp3", 44100, 1, 2.0},
    {"F4aToMp3", "audio.f4a", "f4a.mp3", TOutputOptions{},
     nullptr, 0, 0, 0, 0, "mp3", 44100, 1, 2.0},
    {"CropBands", "video_only.flv", "crop.avi",
     With([](TOutputOptions& o) { o.VideoCodec = "mpeg4"; o.CropTop = 40; o.CropBottom = 40; }),
     "mpeg4", 320, 160, 25, 50, nullptr, 0, 0, 2.0},
    {"Deinterlaced", "video_only.flv", "deint.avi",
     With([](TOutputOptions& o) { o.VideoCodec = "mpeg4"; o.ExtOptions = "deinterlace"; }),
     "mpeg4", 320, 240, 25, 50, nullptr, 0, 0, 2.0},
    {"FilterChainSetsTheSize", "video_only.flv", "vf.avi",
     With([](TOutputOptions& o) { o.VideoCodec = "mpeg4"; o.VideoFilters = "hflip,scale=200:100"; }),
     "mpeg4", 200, 100, 25, 50, nullptr, 0, 0, 2.0},
    {"FilterChainWithCropAndSize", "video_only.flv", "vfcrop.avi",
     With([](TOutputOptions& o) {
       // Cropping 20 from each side gives 320 − 40 = 280 wide; hflip and deinterlace leave the
       // size unchanged, so 280x240 is expected.
       o.VideoCodec = "mpeg4"; o.CropLeft = 20; o.CropRight = 20; o.VideoFilters = "hflip";
       o.ExtOptions = "deinterlace";
     }),
     "mpeg4", 280, 240, 25, 50, nullptr, 0, 0, 2.0},
    {"RecordingLimit", "sorenson_mp3.flv", "t.avi",
     With([](TOutputOptions& o) { o.VideoCodec = "mpeg4"; o.Duration = 1000000; }),
     "mpeg4", 320, 240, 25, 25, "mp3", 44100, 1, 1.0},
};

// GoogleTest calls this to print a parameter in failure messages, showing the case name instead of
// the struct's raw bytes.
void PrintTo(const TCase& Case, std::ostream* Out) { *Out << Case.Name; }

class TranscodeCaseTest : public TranscodeTest, public ::testing::WithParamInterface<TCase> {};

TEST_P(TranscodeCaseTest, OutputHasTheAskedStreams) {
  const TCase& c = GetParam();
  const std::string output = Dir.File(c.Output);
  // Runs the task in the calling thread, so the single terminate notice is already recorded when
  // this returns.
  const TTerminateInfo info = Convert(c.Input, output, c.Options);
  ExpectConverted(info);
  // Stops here, because probing a missing file would only pile up unrelated failures.
  ASSERT_TRUE(std::filesystem::exists(output));

  const TProbed probed = Probe(output);
  size_t media = 0;  // a DVD also carries its navigation packets as a data stream
  // Each comparison adds 0 or 1, so streams of other types, such as DVD navigation data, are not
  // counted.
  for (const auto& stream : probed.Streams) media += stream.at("codec_type") == "video" || stream.at("codec_type") == "audio";
  // The expected count is one per non-null codec: Mp3AudioOnly expects 0 + 1 = 1.
  EXPECT_EQ(media, size_t{c.VideoCodec != nullptr} + size_t{c.AudioCodec != nullptr});
  const TFields* video = probed.First("video");
  if (c.VideoCodec) {
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->at("codec_name"), c.VideoCodec);
    EXPECT_EQ(std::stoi(video->at("width")), c.Width);
    EXPECT_EQ(std::stoi(video->at("height")), c.Height);
    EXPECT_NEAR(Rate(video->at("r_frame_rate")), c.Fps, 0.01);
    // A Frames of 0 skips the count; otherwise two pictures either way are allowed.
    if (c.Frames) {
      EXPECT_NEAR(std::stoi(video->at("nb_read_frames")), c.Frames, 2);
    }
  } else {
    EXPECT_EQ(video, nullptr);
  }
  const TFields* audio = probed.First("audio");
  if (c.AudioCodec) {
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->at("codec_name"), c.AudioCodec);
    EXPECT_EQ(std::stoi(audio->at("sample_rate")), c.SampleRate);
    EXPECT_EQ(std::stoi(audio->at("channels")), c.Channels);
  } else {
    EXPECT_EQ(audio, nullptr);
  }
  // Duration() returns −1 when ffprobe gives no duration, which fails every case here, since each
  // expects at least 1.0.
  EXPECT_NEAR(probed.Duration(), c.Duration, 0.25);
}

// The name generator reuses Name, so test names read like AviMpeg4Mp3 instead of numeric indexes.
INSTANTIATE_TEST_SUITE_P(Formats, TranscodeCaseTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TCase>& info) { return std::string(info.param.Name); });

TEST_F(TranscodeTest, DivxTagReachesTheAviHeader) {
  TOutputOptions options;
  options.VideoCodec = "libxvid";
  options.VideoTag = "DIVX";
  const std::string output = Dir.File("tag.avi");
  // Only Completed is checked here, so the tag check below runs even if the run reported a
  // failure.
  EXPECT_TRUE(Convert("video_only.flv", output, options).Completed);
  const TProbed probed = Probe(output);
  const TFields* video = probed.First("video");
  ASSERT_NE(video, nullptr);
  // codec_tag_string is the FourCC from the AVI stream header, which VideoTag sets over the
  // codec's own tag.
  EXPECT_EQ(video->at("codec_tag_string"), "DIVX");
}

TEST_F(TranscodeTest, StreamMapsChooseTheSources) {
  // The fixture keeps its audio as stream 0 and its video as stream 1; the video is synced to the audio.
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  // Two newline-separated map lines pick the fixture's video stream 1 and its audio stream 0; the
  // first also carries the sync reference that ties video to audio.
  options.ExtOptions = "map=0:1:0:0\nmap=0:0";
  const std::string output = Dir.File("mapped.avi");
  const TTerminateInfo info = Convert("sorenson_mp3.flv", output, options);
  ExpectConverted(info);
  const TProbed probed = Probe(output);
  // Both checks must pass: a map that selected only one source stream would leave one type
  // missing.
  ASSERT_NE(probed.First("video"), nullptr);
  ASSERT_NE(probed.First("audio"), nullptr);
}

}  // namespace
}  // namespace trevalo
