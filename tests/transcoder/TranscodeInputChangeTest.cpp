// Inputs whose picture size or audio layout, format or rate changes midway.
#include "transcoder/TranscodeSupport.h"

namespace trevalo {
namespace {

using namespace test;

TEST_F(TranscodeTest, InputSizeChangeIsFollowedByTheScalerAndTheBands) {
  const std::string input = MakeSizeChangingInput();
  ASSERT_TRUE(std::filesystem::exists(input));

  // Capturing at llQuiet keeps the notice of the size change, which is logged at that level, so
  // the exact line can be looked up below.
  test::TLogCapture log(llQuiet);
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.CropTop = 16;
  // For the 160x120 pictures named in the notice, the two bands leave 160x88, which the scaler
  // brings back to 320x240.
  options.CropBottom = 16;
  options.FrameSize = "320x240";  // the cropped pictures are scaled back to the full size
  const std::string output = Dir.File("sizes.avi");
  const TTerminateInfo info = ConvertFile(input, output, options);
  ExpectConverted(info);
  const auto quiet = log.At(llQuiet);
  EXPECT_NE(std::find(quiet.begin(), quiet.end(), "Input Stream #0.0 frame size changed to 160x120, yuv420p"),
            quiet.end());
  // Probe reads the written file back, so the width, height and frame count checked below are
  // those of the output, not of the request.
  const TProbed probed = Probe(output);
  const TFields* video = probed.First("video");
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(std::stoi(video->at("width")), 320);
  EXPECT_EQ(std::stoi(video->at("height")), 240);
  // All 50 input pictures must come through the change exactly; the parameterized chains below
  // allow one frame either way.
  EXPECT_EQ(std::stoi(video->at("nb_read_frames")), 50);
}

// With neither cropping nor a frame size, the same input must end the run as failed, not
// completed, with a message naming the size change; the message is streamed into the failure
// output to show what was reported instead.
TEST_F(TranscodeTest, SizeChangeWithoutScalerEndsTheRun) {
  const std::string input = MakeSizeChangingInput();
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  const TTerminateInfo info = ConvertFile(input, Dir.File("plain.avi"), options);
  EXPECT_TRUE(info.Failed);
  EXPECT_FALSE(info.Completed);
  EXPECT_NE(info.ErrorMessage.find("cannot follow a change of the picture size"), std::string::npos)
      << info.ErrorMessage;
}

// Filter chains on a stream whose picture size changes midway: each chain is
// rebuilt for the new size and the encoder keeps its own.
struct TSizeChainCase {
  // Shown by PrintTo and used as the generated test name, so each row needs a distinct name that
  // is a valid identifier.
  const char* Name;
  // Passed as the VideoFilters field; empty when the row has no filter chain.
  const char* VideoFilters;
  const char* ExtOptions;
  // Rows with bands of 16 have both cropping and a rebuilt chain at the size change.
  int CropTop, CropBottom;
};

class TranscodeSizeChainTest : public TranscodeTest, public ::testing::WithParamInterface<TSizeChainCase> {};

void PrintTo(const TSizeChainCase& Case, std::ostream* Out) { *Out << Case.Name; }

// Whichever mix of deinterlacer, filter chain and cropping a row picks, the output must keep the
// 320x240 frame size and 50 pictures, give or take one.
TEST_P(TranscodeSizeChainTest, ChainsFollowTheNewSize) {
  const TSizeChainCase& c = GetParam();
  const std::string input = MakeSizeChangingInput();
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.VideoFilters = c.VideoFilters;
  options.ExtOptions = c.ExtOptions;
  options.CropTop = c.CropTop;
  options.CropBottom = c.CropBottom;
  options.FrameSize = "320x240";
  const std::string output = Dir.File("chain.avi");
  const TTerminateInfo info = ConvertFile(input, output, options);
  ExpectConverted(info);
  const TFields video = StreamFields(output, "v", "width,height,nb_read_frames");
  // Asserting the field is present first turns a missing entry into a clear failure instead of the
  // exception at() throws.
  ASSERT_EQ(video.count("nb_read_frames"), 1u);
  EXPECT_EQ(video.at("width"), "320");
  EXPECT_EQ(video.at("height"), "240");
  EXPECT_NEAR(std::stoi(video.at("nb_read_frames")), 50, 1);
}

// The rows cover the deinterlacer with cropping, a flip chain without cropping, and both together
// with cropping.
const TSizeChainCase kSizeChainCases[] = {
    {"Deinterlacer", "", "deinterlace", 16, 16},
    {"FilterChain", "hflip", "", 0, 0},
    {"DeinterlacerAndCroppingFilterChain", "hflip", "deinterlace", 16, 16},
};

// The name generator returns each row's Name, which gtest appends to
// SizeChange/TranscodeSizeChainTest.
INSTANTIATE_TEST_SUITE_P(
    SizeChange, TranscodeSizeChainTest, ::testing::ValuesIn(kSizeChainCases),
    [](const ::testing::TestParamInfo<TSizeChainCase>& info) { return std::string(info.param.Name); });


// One input feeds two outputs with the same hflip chain but different frame sizes; each output
// must get its own chain and size, neither taking the other's 160x120 or 640x480, and both keep 50
// pictures give or take one.
TEST_F(TranscodeTest, EachOutputOfOneInputHasItsOwnFilterChain) {
  // Clearing the tasks first makes the task added next the one StartTask(0) runs.
  Engine.ClearTasks();
  const int task = Engine.AddTask(Fixture("video_only.flv"), nullptr);
  ASSERT_GE(task, 0) << Engine.LastErrorMessage();
  const std::pair<const char*, const char*> outputs[] = {{"small.avi", "160x120"}, {"large.avi", "640x480"}};
  for (const auto& [name, size] : outputs) {
    TOutputOptions options;
    options.VideoCodec = "mpeg4";
    options.VideoFilters = "hflip";
    options.FrameSize = size;
    ASSERT_TRUE(Engine.SetOutputFile(task, Dir.File(name), &options)) << Engine.LastErrorMessage();
  }
  // A single notice covers the task with both of its outputs.
  Engine.StartTask(0);
  ASSERT_EQ(Notices.size(), 1u);
  EXPECT_TRUE(Notices[0].Completed);
  EXPECT_FALSE(Notices[0].Failed) << Notices[0].ErrorMessage;
  for (const auto& [name, size] : outputs) {
    const TFields video = StreamFields(Dir.File(name), "v", "width,height,nb_read_frames");
    ASSERT_EQ(video.count("nb_read_frames"), 1u) << name;
    // Width and height are joined as "WxH" so they compare directly with the requested size
    // string.
    EXPECT_EQ(video.at("width") + "x" + video.at("height"), size);
    EXPECT_NEAR(std::stoi(video.at("nb_read_frames")), 50, 1) << name;
  }
}

// Audio whose layout, format or rate changes midway, and a resampler's last samples.
struct TAudioChangeCase {
  const char* Name;
  // Called with the test's temporary folder; returns the path of the input it built there.
  std::function<std::string(const TTempFolder&)> MakeInput;
  int Channels, SampleRate;  // asked of the encoder; 0: as the input
  // The sample rate the output file must report.
  int ExpectedRate;
  // Expected duration_ts of the output stream, which for PCM in WAV counts samples at the output
  // rate; Tolerance is the allowed difference in samples.
  int Samples, Tolerance;
};

class TranscodeAudioChangeTest : public TranscodeTest, public ::testing::WithParamInterface<TAudioChangeCase> {};

void PrintTo(const TAudioChangeCase& Case, std::ostream* Out) { *Out << Case.Name; }

// The audio is encoded as 16-bit PCM in WAV, so the stream's duration_ts is a sample count that
// can be checked against the expected total at the output rate.
TEST_P(TranscodeAudioChangeTest, EverySampleArrivesAtTheOutputRate) {
  const TAudioChangeCase& c = GetParam();
  const std::string input = c.MakeInput(Dir);
  TOutputOptions options;
  options.AudioCodec = "pcm_s16le";
  options.FileFormat = "wav";
  options.AudioChannels = c.Channels;
  options.AudioSampleRate = c.SampleRate;
  const std::string output = Dir.File("changed.wav");
  const TTerminateInfo info = ConvertFile(input, output, options);
  ExpectConverted(info);
  const TFields audio = StreamFields(output, "a", "sample_rate,duration_ts");
  ASSERT_EQ(audio.count("duration_ts"), 1u);
  EXPECT_EQ(std::stoi(audio.at("sample_rate")), c.ExpectedRate);
  EXPECT_NEAR(std::stoi(audio.at("duration_ts")), c.Samples, c.Tolerance);
}

// LayoutChanges: one second at 48 kHz is 48000 samples, 31.25 frames of 1536, so each file takes
// 32 frames, 49152 samples, and the two give 98304 with no tolerance. RateChanges: two seconds at
// 24000 is 48000, within 2500. ResamplerTailIsKept: one second taken from 44100 to 8000 must give
// 8000 samples within 2, so the samples the resampler still holds at the end cannot be dropped.
const TAudioChangeCase kAudioChangeCases[] = {
    // 64 AC-3 frames of 1536 samples: 5.1 first, then stereo, into a stereo encoder.
    {"LayoutChanges",
     [](const TTempFolder& Dir) {
       // The pan filter copies the one sine channel into all six channels of the 5.1 layout.
       const std::string surround = MakeMedia(Dir, "a6.ac3", "-f lavfi -i sine=sample_rate=48000:duration=1 -af "
                                                        "'pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0' -c:a ac3");
       const std::string stereo =
           MakeMedia(Dir, "a2.ac3", "-f lavfi -i sine=sample_rate=48000:duration=1 -ac 2 -c:a ac3");
       return Concatenate(Dir, "mix.ac3", surround, stereo);
     },
     2, 0, 48000, 2 * 32 * 1536, 0},
    // One second at 44.1 kHz, then one at 24 kHz: two seconds at the output rate, whatever that is.
    {"RateChanges",
     [](const TTempFolder& Dir) {
       const std::string high =
           MakeMedia(Dir, "m44.mp3", "-f lavfi -i sine=sample_rate=44100:duration=1 -c:a libmp3lame");
       const std::string low =
           MakeMedia(Dir, "m24.mp3", "-f lavfi -i sine=sample_rate=24000:duration=1 -c:a libmp3lame");
       return Concatenate(Dir, "mm.mp3", high, low);
     },
     0, 24000, 24000, 2 * 24000, 2500},
    {"ResamplerTailIsKept",
     [](const TTempFolder& Dir) {
       // A single 44.1 kHz WAV with no change in it; only the resampling to the requested 8000 Hz
       // matters for this row.
       return MakeMedia(Dir, "s44.wav", "-f lavfi -i sine=sample_rate=44100:duration=1 -c:a pcm_s16le");
     },
     0, 8000, 8000, 8000, 2},
};

// Each row runs under Audio/TranscodeAudioChangeTest with its Name appended.
INSTANTIATE_TEST_SUITE_P(
    Audio, TranscodeAudioChangeTest, ::testing::ValuesIn(kAudioChangeCases),
    [](const ::testing::TestParamInfo<TAudioChangeCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace trevalo
