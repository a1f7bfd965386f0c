// Container and stream facts of the media probe, and the ways loading fails.
#include <cmath>
#include <filesystem>
#include <fstream>

#include "probe/ProbeSupport.h"
#include "probe/AVProbe.h"
#include "base/Exceptions.h"
#include "ffmpeg/FFmpegLoader.h"

namespace trevalo {
namespace {

using test::Fixture;

// Tolerance used by ExpectDuration. An expected 2000000 µs passes for any actual value from
// 1970000 to 2030000.
constexpr int64_t kDurationToleranceUs = 30000;  // audio encoders pad by a frame or so
// The demuxer name the library reports for the MP4 family, so the .f4v and .f4a rows both expect
// this same InputFormatName.
constexpr const char* kMp4 = "mov,mp4,m4a,3gp,3g2,mj2";

// Expected facts of each generated input kind, as ffprobe reads them.
struct TMediaCase {
  // Fixture name, resolved through Fixture() and also used as the trace label.
  const char* File;
  // Expected InputFormatName, compared exactly.
  const char* Format;
  int Streams;
  // FirstAudio and FirstVideo are stream indices, or -1 when that kind is absent. The test also
  // derives the 0/1 stream counts and DefaultStream from them.
  int FirstAudio;
  int FirstVideo;
  int64_t DurationUs;  // -1: the container does not know it
  // Audio stream.
  const char* AudioCodecWord;
  int SampleRate;
  // Compared exactly, without the tolerance. -1 is where the stream reports no duration of its own
  // even though the container may.
  int64_t AudioDurationUs;
  // Video stream.
  const char* VideoCodecWord;
  // Frame rate as a fraction, e.g. 30000/1001 for ntsc.flv rather than a rounded 29.97.
  int RateNum, RateDen;
  // Compared exactly. Only some FLV rows expect a non-zero video start.
  int64_t VideoStartUs;
  int64_t VideoDurationUs;
};

// One row per fixture kind. Each row drives one pass of the first test.
const TMediaCase kMediaCases[] = {
    {"sorenson_mp3.flv", "flv", 2, 0, 1, 2000000, "MP3", 44100, -1, "Sorenson", 25, 1, 25000, -1},
    {"h264_aac.flv", "flv", 2, 1, 0, 2000000, "AAC", 44100, -1, "H.264", 25, 1, 23000, -1},
    {"video.f4v", kMp4, 2, 1, 0, 2000000, "AAC", 44100, 2000000, "H.264", 25, 1, 0, 2000000},
    {"audio.f4a", kMp4, 1, 0, -1, 2000000, "AAC", 44100, 2000000, nullptr, 0, 0, 0, 0},
    {"movie.swf", "swf", 2, 0, 1, -1, "MP3", 22050, -1, "Sorenson", 25, 1, 0, -1},
    {"video_only.flv", "flv", 1, -1, 0, 2000000, nullptr, 0, 0, "Sorenson", 25, 1, 0, -1},
    {"audio_only.flv", "flv", 1, 0, -1, 2000000, "MP3", 44100, -1, nullptr, 0, 0, 0, 0},
    {"ntsc.flv", "flv", 1, -1, 0, 1000000, nullptr, 0, 0, "Sorenson", 30000, 1001, 0, -1},
};

// A negative Expected means "unknown" and requires exactly -1. Otherwise the value must fall
// within kDurationToleranceUs.
void ExpectDuration(int64_t Actual, int64_t Expected) {
  if (Expected < 0)
    EXPECT_EQ(Actual, -1);
  else
    EXPECT_NEAR(static_cast<double>(Actual), static_cast<double>(Expected), kDurationToleranceUs);
}

// The fixture loads the libraries and captures every log line for the length of each test.
class ProbeInfoTest : public test::ProbeTest {};

TEST_F(ProbeInfoTest, EachInputKindOpensWithItsStreamsDurationsAndSizes) {
  for (const auto& c : kMediaCases) {
    // Names the file in any failure inside this pass.
    SCOPED_TRACE(c.File);
    // A fresh probe per row, so no state from an earlier file can leak into the checks.
    TAVProbe probe;
    const std::string path = Fixture(c.File);
    ASSERT_NO_THROW(probe.LoadFile(path));
    EXPECT_EQ(probe.FileName(), path);
    EXPECT_EQ(probe.InputFormatName(), c.Format);
    // FormatName stays empty when LoadFile was given no format name.
    // CloseAndReloadForgetTheEarlierFile checks the opposite case.
    EXPECT_EQ(probe.FormatName(), "");
    // FileSize must equal the size on disk, not a size estimated from the streams.
    EXPECT_EQ(probe.FileSize(), static_cast<int64_t>(std::filesystem::file_size(path)));
    EXPECT_EQ(probe.StreamCount(), c.Streams);
    EXPECT_EQ(probe.ProgramCount(), 0);
    EXPECT_EQ(probe.AudioStreamCount(), c.FirstAudio >= 0 ? 1 : 0);
    EXPECT_EQ(probe.VideoStreamCount(), c.FirstVideo >= 0 ? 1 : 0);
    EXPECT_EQ(probe.SubtitleStreamCount(), 0);
    EXPECT_EQ(probe.FirstAudioStream(), c.FirstAudio);
    EXPECT_EQ(probe.FirstVideoStream(), c.FirstVideo);
    EXPECT_EQ(probe.FirstSubtitleStream(), -1);
    // DefaultStream prefers the first video stream and falls back to the first audio stream.
    EXPECT_EQ(probe.DefaultStream(), c.FirstVideo >= 0 ? c.FirstVideo : c.FirstAudio);

    TFileStreamInfo file;
    probe.GetFileStreamInfo(file);
    EXPECT_EQ(file.StartTime, 0);
    ExpectDuration(file.Duration, c.DurationUs);

    TAudioStreamInfo audio;
    if (c.AudioCodecWord) {
      // Index -1 asks for the first audio stream.
      ASSERT_NO_THROW(probe.GetAudioStreamInfo(-1, audio));
      // A substring match, because the library's long codec names carry extra words; the full name
      // is printed on failure.
      EXPECT_NE(audio.CodecName.find(c.AudioCodecWord), std::string::npos) << audio.CodecName;
      EXPECT_EQ(audio.SampleRate, c.SampleRate);
      EXPECT_EQ(audio.Channels, 1);
      EXPECT_EQ(audio.SampleFormat, AV_SAMPLE_FMT_FLTP);
      EXPECT_GT(audio.BitRate, 0);
      EXPECT_EQ(audio.DurationUs, c.AudioDurationUs);
    } else {
      // ErrorOf yields the thrown exception's text.
      EXPECT_EQ(test::ErrorOf([&] { probe.GetAudioStreamInfo(-1, audio); }), "no audio stream.");
    }

    TVideoStreamInfo video;
    if (c.VideoCodecWord) {
      // The one-argument overload picks the first video stream.
      ASSERT_NO_THROW(probe.GetVideoStreamInfo(video));
      EXPECT_NE(video.CodecName.find(c.VideoCodecWord), std::string::npos) << video.CodecName;
      EXPECT_EQ(video.Width, 320);
      EXPECT_EQ(video.Height, 240);
      // Every fixture is 320x240 with square pixels, hence 4:3.
      EXPECT_FLOAT_EQ(video.DisplayAspectRatio, 4.0f / 3.0f);
      EXPECT_EQ(video.PixelFormat, AV_PIX_FMT_YUV420P);
      EXPECT_EQ(video.FrameRateNum, c.RateNum);
      EXPECT_EQ(video.FrameRateDen, c.RateDen);
      EXPECT_EQ(video.StartTimeUs, c.VideoStartUs);
      EXPECT_EQ(video.DurationUs, c.VideoDurationUs);
    } else {
      EXPECT_EQ(test::ErrorOf([&] { probe.GetVideoStreamInfo(video); }), "no video stream.");
    }
  }
}

// In video.f4v stream 0 is video and stream 1 is audio, as its table row states.
TEST_F(ProbeInfoTest, StreamTimesComeInTheStreamTimeBaseAndInMicroseconds) {
  TAVProbe probe;
  ASSERT_NO_THROW(probe.LoadFile(Fixture("video.f4v")));
  TVideoStreamInfo video;
  probe.GetVideoStreamInfo(0, video);
  // 25600 ticks / 12800 per second = 2 s = 2000000 µs.
  EXPECT_EQ(video.Duration, 25600);  // time base 1/12800
  EXPECT_EQ(video.DurationUs, 2000000);
  TAudioStreamInfo audio;
  probe.GetAudioStreamInfo(1, audio);
  // 88200 samples / 44100 per second = 2 s, matching the video.
  EXPECT_EQ(audio.Duration, 88200);  // time base 1/44100
  EXPECT_EQ(audio.DurationUs, 2000000);
  EXPECT_EQ(audio.StartTime, 0);
  EXPECT_EQ(audio.StartTimeUs, 0);
}

// Display aspect = width × SAR / height. With setsar=4/3 on 320x240 that is (320·4)/(240·3) =
// 1280/720 = 16/9.
TEST_F(ProbeInfoTest, DisplayAspectRatioFollowsTheSampleAspectRatio) {
  test::TTempFolder dir;
  const std::string path = dir.File("wide_pixels.mp4");
  // Builds the input at run time with the ffmpeg tool. The assertion stops the test if the tool
  // fails.
  ASSERT_TRUE(test::RunFFmpeg("-f lavfi -i testsrc=size=320x240:rate=5:duration=0.4 -vf setsar=4/3 -c:v mpeg4 -f mp4 " +
                              path));
  TAVProbe probe;
  ASSERT_NO_THROW(probe.LoadFile(path));
  TVideoStreamInfo video;
  probe.GetVideoStreamInfo(video);
  EXPECT_FLOAT_EQ(video.DisplayAspectRatio, 16.0f / 9.0f);
}

TEST_F(ProbeInfoTest, FileInfoCarriesTheContainerMetadata) {
  test::TTempFolder dir;
  const std::string path = dir.File("tagged.mp4");
  ASSERT_TRUE(test::RunFFmpeg(
      "-f lavfi -i sine=duration=0.2 -c:a aac -metadata title='Night Train' -metadata artist='Ann Author' "
      "-metadata copyright='(c) Kestrova' -metadata comment='first take' -metadata album=Rails -metadata genre=Blues "
      "-metadata date=2009 -metadata track=3/12 -metadata creation_time=2009-05-01T10:20:30Z -f mp4 " +
      path));
  TAVProbe probe;
  ASSERT_NO_THROW(probe.LoadFile(path));
  TFileStreamInfo info;
  probe.GetFileStreamInfo(info);
  EXPECT_EQ(info.Title, "Night Train");
  EXPECT_EQ(info.Author, "Ann Author");
  EXPECT_EQ(info.Copyright, "(c) Kestrova");
  EXPECT_EQ(info.Comment, "first take");
  EXPECT_EQ(info.Album, "Rails");
  EXPECT_EQ(info.Genre, "Blues");
  // Year is parsed from the date tag into an integer.
  EXPECT_EQ(info.Year, 2009);
  // Only the number before the slash of "3/12" is kept.
  EXPECT_EQ(info.Track, 3);
  // Timestamp is the creation_time tag as microseconds since the Unix epoch.
  EXPECT_EQ(info.Timestamp, INT64_C(1241173230) * 1000000);
  EXPECT_GT(info.BitRate, 0);

  // A file without tags has empty texts.
  ASSERT_NO_THROW(probe.LoadFile(Fixture("video_only.flv")));
  probe.GetFileStreamInfo(info);
  EXPECT_EQ(info.Title, "");
  EXPECT_EQ(info.Author, "");
  // A missing track tag reads as 0, not -1.
  EXPECT_EQ(info.Track, 0);
}

TEST_F(ProbeInfoTest, StreamInfoRefusesMissingAndMismatchedStreams) {
  struct TCase {
    const char* File;
    bool Audio;
    int Index;
    const char* Error;
  };
  const TCase cases[] = {
      {"audio_only.flv", false, -1, "no video stream."},
      {"video_only.flv", true, -1, "no audio stream."},
      {"sorenson_mp3.flv", true, 2, "stream index #2 is invalid."},
      {"sorenson_mp3.flv", false, 7, "stream index #7 is invalid."},
      {"sorenson_mp3.flv", true, 1, "stream #1 is not audio stream."},
      {"sorenson_mp3.flv", false, 0, "stream #0 is not video stream."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.File) + " " + std::to_string(c.Index));
    TAVProbe probe;
    ASSERT_NO_THROW(probe.LoadFile(Fixture(c.File)));
    if (c.Audio) {
      TAudioStreamInfo info;
      // A stale value, to prove that a failing call resets the whole record to -1/empty before it
      // throws.
      info.SampleRate = 1234;  // must be reset
      EXPECT_EQ(test::ErrorOf([&] { probe.GetAudioStreamInfo(c.Index, info); }), c.Error);
      EXPECT_EQ(info.SampleRate, -1);
      EXPECT_EQ(info.Channels, -1);
      EXPECT_EQ(info.CodecName, "");
      EXPECT_EQ(info.DurationUs, -1);
    } else {
      TVideoStreamInfo info;
      info.Width = 1234;
      EXPECT_EQ(test::ErrorOf([&] { probe.GetVideoStreamInfo(c.Index, info); }), c.Error);
      EXPECT_EQ(info.Width, -1);
      EXPECT_EQ(info.Height, -1);
      EXPECT_EQ(info.FrameRateNum, -1);
      EXPECT_EQ(info.DisplayAspectRatio, -1.0f);
      EXPECT_EQ(info.CodecName, "");
    }
    // The same text must also be logged at error level, attributed to this probe.
    EXPECT_TRUE(Logged(&probe, llError, c.Error));
  }
}

// Unloaded, every count and index reads -1 rather than 0, so "unknown" differs from "none".
TEST_F(ProbeInfoTest, WithoutAFileEverythingIsUnknownAndReadingWarns) {
  TAVProbe probe;
  EXPECT_FALSE(probe.Loaded());
  EXPECT_EQ(probe.FileName(), "");
  EXPECT_EQ(probe.InputFormatName(), "");
  for (int value : {probe.StreamCount(), probe.ProgramCount(), probe.AudioStreamCount(), probe.VideoStreamCount(),
                    probe.SubtitleStreamCount(), probe.FirstAudioStream(), probe.FirstVideoStream(),
                    probe.FirstSubtitleStream(), probe.DefaultStream()})
    EXPECT_EQ(value, -1);
  EXPECT_EQ(probe.FileSize(), -1);

  TFileStreamInfo file;
  // Stale values that the failing call must overwrite.
  file.Duration = 5;
  file.Title = "stale";
  EXPECT_EQ(test::ErrorOf([&] { probe.GetFileStreamInfo(file); }), "file not loaded.");
  EXPECT_EQ(file.Duration, -1);
  EXPECT_EQ(file.StartTime, -1);
  EXPECT_EQ(file.BitRate, -1);
  EXPECT_EQ(file.Title, "");
  // Without a file the refusal is logged as a warning, not an error.
  EXPECT_TRUE(Logged(&probe, llWarning, "file not loaded."));

  TVideoStreamInfo video;
  video.Width = 5;
  EXPECT_EQ(test::ErrorOf([&] { probe.GetVideoStreamInfo(video); }), "file not loaded.");
  EXPECT_EQ(video.Width, -1);
  // Exactly one log line per refused call, and nothing else.
  EXPECT_EQ(LinesOf(&probe).size(), 2u);
}

TEST_F(ProbeInfoTest, CloseAndReloadForgetTheEarlierFile) {
  TAVProbe probe;
  // An explicit format name is echoed back by FormatName.
  ASSERT_NO_THROW(probe.LoadFile(Fixture("sorenson_mp3.flv"), "flv"));
  EXPECT_EQ(probe.FormatName(), "flv");
  // A second LoadFile without a format replaces the first file and clears FormatName.
  ASSERT_NO_THROW(probe.LoadFile(Fixture("audio.f4a")));
  EXPECT_EQ(probe.FormatName(), "");
  EXPECT_EQ(probe.StreamCount(), 1);
  EXPECT_EQ(probe.FirstVideoStream(), -1);
  // Audio-only, so DefaultStream falls back to audio stream 0.
  EXPECT_EQ(probe.DefaultStream(), 0);

  // Close returns every query to the unloaded -1/empty values.
  probe.Close();
  EXPECT_FALSE(probe.Loaded());
  EXPECT_EQ(probe.StreamCount(), -1);
  EXPECT_EQ(probe.FirstAudioStream(), -1);
  EXPECT_EQ(probe.DefaultStream(), -1);
  EXPECT_EQ(probe.FileSize(), -1);
  EXPECT_EQ(probe.FileName(), "");
}

TEST_F(ProbeInfoTest, UnknownFormatNameFailsWithoutLogging) {
  TAVProbe probe;
  ASSERT_NO_THROW(probe.LoadFile(Fixture("sorenson_mp3.flv")));
  // The format lookup fails before anything is opened, with its own text rather than the "path:
  // reason" form. It still unloads the earlier file.
  EXPECT_EQ(test::ErrorOf([&] { probe.LoadFile(Fixture("sorenson_mp3.flv"), "no_such_format"); }),
            "Unknown input format: no_such_format");
  EXPECT_FALSE(probe.Loaded());
  EXPECT_TRUE(LinesOf(&probe).empty());
}

TEST_F(ProbeInfoTest, FilesThatCannotBeReadFailWithTheirTexts) {
  test::TTempFolder dir;
  const std::string headerOnly = dir.File("header_only.flv");
  {
    // Copies the first 200 bytes of a valid FLV: a readable header without enough data for the
    // streams.
    std::ifstream in(Fixture("sorenson_mp3.flv"), std::ios::binary);
    std::string bytes(200, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::ofstream(headerOnly, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  struct TCase {
    std::string Path;
    std::string Reason;
    bool LoggedAsError;
  };
  // Each case expects the text "path: reason". LoggedAsError says whether that text also appears
  // at error level.
  const TCase cases[] = {
      {Fixture("missing.flv"), "No such file or directory", true},
      {Fixture("empty.flv"), "Invalid data found when processing input", true},
      {Fixture("random.flv"), "Invalid data found when processing input", true},
      {headerOnly, "could not find codec parameters", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    TAVProbe probe;
    // Probes of successive iterations may share an address, so filtering by sender alone could
    // match an earlier case's lines.
    ClearLines();
    const std::string text = c.Path + ": " + c.Reason;
    EXPECT_EQ(test::ErrorOf([&] { probe.LoadFile(c.Path); }), text);
    EXPECT_EQ(Logged(&probe, llError, text), c.LoggedAsError);
    EXPECT_FALSE(probe.Loaded());
    EXPECT_EQ(probe.StreamCount(), -1);
    EXPECT_EQ(probe.FileSize(), -1);
  }
}

// truncated.flv is 3000 bytes, cut after its header and a few packets.
TEST_F(ProbeInfoTest, TruncatedFileOpensFromItsHeaderAndDecodingStopsAtItsEnd) {
  TAVProbe probe;
  ASSERT_NO_THROW(probe.LoadFile(Fixture("truncated.flv")));
  EXPECT_EQ(probe.StreamCount(), 2);
  EXPECT_EQ(probe.FileSize(), 3000);
  int pictures = 0;
  while (probe.DecodeNextFrame() && pictures < 100) ++pictures;
  EXPECT_LT(pictures, 5);
  EXPECT_TRUE(probe.EndOfStream());
  // Reaching the end is logged at info level.
  EXPECT_TRUE(Logged(&probe, llInfo, "stream eof reached."));
}

// Restores the libraries after a test unloaded some.
class ProbeLibraryTest : public test::ProbeTest {
 protected:
  // Reloads every library before the base TearDown, so later tests start with all libraries
  // present.
  void TearDown() override {
    test::LoadLibrariesOrFail();
    test::ProbeTest::TearDown();
  }
};

TEST_F(ProbeLibraryTest, LoadingAndAttachingNeedTheLibrariesCheckedInOrder) {
  struct TCase {
    TLibraryKinds Missing;
    const char* Message;
  };
  const TCase cases[] = {
      {{TLibraryKind::lkSwScale}, "LibSwScale not loaded."},
      {{TLibraryKind::lkAVUtil, TLibraryKind::lkSwScale}, "LibAVUtil not loaded."},
      {{TLibraryKind::lkAVFormat, TLibraryKind::lkSwScale}, "LibAVFormat not loaded."},
      {{TLibraryKind::lkAVCodec, TLibraryKind::lkAVFormat}, "LibAVCodec not loaded."},
  };
  auto& loader = TFFmpegLoader::Instance();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    // The previous case unloaded some libraries, so each case starts from a full set.
    test::LoadLibrariesOrFail();
    TAVProbe probe;
    loader.Unload(c.Missing);
    // try/catch instead of EXPECT_THROW so the message can be compared. Any other exception type
    // escapes and fails the test.
    try {
      probe.LoadFile(Fixture("sorenson_mp3.flv"));
      ADD_FAILURE() << "LoadFile did not raise";
    } catch (const FFmpegException& e) {
      EXPECT_STREQ(e.what(), c.Message);
    }
    try {
      // Attach must check the libraries before its argument, since the library message is expected
      // even for nullptr.
      probe.Attach(nullptr);
      ADD_FAILURE() << "Attach did not raise";
    } catch (const FFmpegException& e) {
      EXPECT_STREQ(e.what(), c.Message);
    }
    EXPECT_FALSE(probe.Loaded());
  }
}

}  // namespace
}  // namespace trevalo
