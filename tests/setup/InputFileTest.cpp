/*
 * Opens real fixture files through a TCustomFFmpeg session and checks what OpenInputFile leaves
 * behind. That covers the demuxed streams, the frame and sound parameters copied into
 * Session.Options, the timestamp offset and the session's total duration. Every test starts from a
 * reset session with the libraries loaded, and files opened within one test pile up as inputs 0,
 * 1, 2 in call order. A forced format and the decoder names are expected to be used up by the next
 * file opened. Failed opens are expected to throw with a message and add no input.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "common/TestSupport.h"
#include "engine/FFmpeg.h"
#include "base/Exceptions.h"
#include "ffmpeg/FFmpegLoader.h"

namespace trevalo {
namespace {

using test::Fixture;

class InputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The libraries are loaded before the session is reset, since every test opens files through
    // them.
    test::LoadLibrariesOrFail();
    Session.Reset();
  }
  // Builds one letter per stream of input File, in stream order, from the first letter of the
  // library's media type name, so a file with video then audio gives "va".
  std::string StreamTypes(int File) {
    std::string types;
    const AVFormatContext* context = Session.InputFile(File).Context.get();
    for (unsigned i = 0; i < context->nb_streams; ++i)
      types += ff::av_get_media_type_string(context->streams[i]->codecpar->codec_type)[0];
    return types;
  }
  // One session serves the fixture; it is built with 20 and reset in SetUp before every test.
  TCustomFFmpeg Session{20};
};

TEST_F(InputFileTest, EveryFlashKindOpensWithItsStreamsAndParameters) {
  const struct {
    const char* File;
    const char* Types;  // v = video, a = audio, in stream order
    int Width, Height, SampleRate;
    bool DurationKnown;
  } cases[] = {
      {"sorenson_mp3.flv", "av", 320, 240, 44100, true}, {"h264_aac.flv", "va", 320, 240, 44100, true},
      {"video.f4v", "va", 320, 240, 44100, true},        {"audio.f4a", "a", 0, 0, 44100, true},
      {"movie.swf", "av", 320, 240, 22050, false},       {"video_only.flv", "v", 320, 240, 44100, true},
      {"audio_only.flv", "a", 0, 0, 44100, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    Session.Reset();
    // The Reset at the top of the loop makes every fixture input 0, which is the input
    // StreamTypes(0) reads.
    ASSERT_NO_THROW(Session.OpenInputFile(Fixture(c.File)));
    EXPECT_EQ(StreamTypes(0), c.Types);
    EXPECT_EQ(Session.Options.FrameWidth, c.Width);
    EXPECT_EQ(Session.Options.FrameHeight, c.Height);
    EXPECT_EQ(Session.Options.AudioSampleRate, c.SampleRate);
    // Audio-only rows carry a width of 0, so the picture checks run only where there is video, and
    // every video fixture is expected at 25 fps and 4:3.
    if (c.Width) {
      EXPECT_EQ(Session.Options.FrameRate.Num, 25);
      EXPECT_EQ(Session.Options.FrameRate.Den, 1);
      EXPECT_FLOAT_EQ(Session.Options.FrameAspectRatio, 320.0f / 240.0f);
    }
    if (c.DurationKnown) {
      // Fixtures with a known duration are about 2 s long, and the check allows 0.1 s either way.
      EXPECT_NEAR(Session.TotalDuration(), 2000000, 100000);
    } else {
      // The SWF row has no known duration, which the session reports as -1.
      EXPECT_EQ(Session.TotalDuration(), -1);
    }
  }
}

TEST_F(InputFileTest, BadFilesFailWithTheirReasonAndLeaveNothingBehind) {
  const struct {
    const char* File;
    const char* Reason;
  } cases[] = {
      {"no-such-file.flv", ": No such file or directory"},
      {"random.flv", ": Invalid data found when processing input"},
      {"empty.flv", ": Invalid data found when processing input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    // The expected text is the file path followed directly by the library's reason.
    EXPECT_EQ(test::ErrorOf([&] { Session.OpenInputFile(Fixture(c.File)); }), Fixture(c.File) + c.Reason);
    // A file that fails to open is not counted as an input.
    EXPECT_EQ(Session.InputCount(), 0);
    // try_to_lock succeeds only if OpenInputFile released the codec lock on its failure path; a
    // lock still held would leave owns_lock false.
    std::unique_lock lock(CodecLock(), std::try_to_lock);
    EXPECT_TRUE(lock.owns_lock());
  }
  // A file cut short still has a readable beginning: it opens and keeps what it has.
  ASSERT_NO_THROW(Session.OpenInputFile(Fixture("truncated.flv")));
  // Both streams of the cut file are still found from its readable beginning.
  EXPECT_EQ(StreamTypes(0), "av");
}

TEST_F(InputFileTest, StartPositionSeeksAndOffsetsTheTimestamps) {
  Session.SetOption("ss", "1");
  ASSERT_NO_THROW(Session.OpenInputFile(Fixture("h264_aac.flv")));
  const AVFormatContext* context = Session.InputFile(0).Context.get();
  // A container without a start time reports AV_NOPTS_VALUE, which counts as 0 here.
  const int64_t start = context->start_time == AV_NOPTS_VALUE ? 0 : context->start_time;
  // With -ss 1 and a start time of 0, the offset is -1000000 µs, so the seek point becomes time
  // zero.
  EXPECT_EQ(Session.InputFile(0).TsOffset, -(1000000 + start));
  EXPECT_EQ(Session.Options.StartTime, 0);  // consumed by the seek

  Session.SetOption("itsoffset", "2");
  Session.SetOption("copyts", "1");
  Session.SetOption("ss", "0.5");
  ASSERT_NO_THROW(Session.OpenInputFile(Fixture("sorenson_mp3.flv")));
  // With copyts the start position is not subtracted, so the offset is exactly the 2 s given by
  // itsoffset.
  EXPECT_EQ(Session.InputFile(1).TsOffset, 2000000);
}

TEST_F(InputFileTest, ForcedFormatAndDecodersApplyToOneFile) {
  Session.Options.ForcedFormatName = "flv";
  Session.Options.VideoCodecName = "flv";
  ASSERT_NO_THROW(Session.OpenInputFile(Fixture("sorenson_mp3.flv")));
  EXPECT_STREQ(Session.InputFile(0).Context->iformat->name, "flv");
  ASSERT_NE(Session.InputFile(0).Streams[1].Decoder, nullptr);  // stream 1 is the video
  // The forced format and decoder name are cleared after one open, so they never reach a second
  // file.
  EXPECT_TRUE(Session.Options.ForcedFormatName.empty());
  EXPECT_FALSE(Session.Options.VideoCodecName.has_value());

  Session.Options.VideoCodecName = "no-such-codec";
  EXPECT_EQ(test::ErrorOf([&] { Session.OpenInputFile(Fixture("sorenson_mp3.flv")); }), "Unknown decoder 'no-such-codec'");
  Session.Options.AudioCodecName = "h264";
  EXPECT_EQ(test::ErrorOf([&] { Session.OpenInputFile(Fixture("sorenson_mp3.flv")); }), "Invalid decoder type 'h264'");
  // Both failed opens leave the one earlier input as the only input.
  EXPECT_EQ(Session.InputCount(), 1);

  Session.Options.ForcedFormatName = "no-such-format";
  try {
    Session.OpenInputFile(Fixture("sorenson_mp3.flv"));
    FAIL() << "an unknown format was accepted";
  } catch (const FFmpegException& e) {
    // The catch checks the exception type, and the message quotes the unknown format name.
    EXPECT_STREQ(e.what(), "Unknown input format: \"no-such-format\"");
  }
}

TEST_F(InputFileTest, LongestInputSetsTheTotalDurationAndProgramsMustExist) {
  ASSERT_NO_THROW(Session.OpenInputFile(Fixture("ntsc.flv")));
  // TotalDuration follows the longest input so far: 1 s, then 2 s, and a later 1 s file leaves it
  // at 2 s.
  EXPECT_NEAR(Session.TotalDuration(), 1000000, 100000);
  ASSERT_NO_THROW(Session.OpenInputFile(Fixture("sorenson_mp3.flv")));
  EXPECT_NEAR(Session.TotalDuration(), 2000000, 100000);
  ASSERT_NO_THROW(Session.OpenInputFile(Fixture("ntsc.flv")));
  EXPECT_NEAR(Session.TotalDuration(), 2000000, 100000);

  Session.SetOption("programid", "5");
  // No fixture is expected to hold program 5, so the open fails with this message.
  EXPECT_EQ(test::ErrorOf([&] { Session.OpenInputFile(Fixture("sorenson_mp3.flv")); }), "Specified program id not found");
}

TEST_F(InputFileTest, NamesThatLookLikeProtocolsAreStillPlainFiles) {
  test::TTempFolder dir;
  // A file whose name begins like one of the library's own protocols is read as a file, nothing else.
  for (const char* name : {"concat:a.flv", "subfile,,start,0,end,0,,:x.flv", "ÄÖÜ файл.flv"}) {
    SCOPED_TRACE(name);
    // The fixture is copied under the odd name, so the open must treat the colon, the commas and
    // the non-ASCII letters as plain parts of a path.
    const std::string path = dir.File(name);
    std::filesystem::copy_file(Fixture("sorenson_mp3.flv"), path);
    Session.Reset();
    ASSERT_NO_THROW(Session.OpenInputFile(path));
    EXPECT_EQ(StreamTypes(0), "av");
  }
  // A playlist may not make the library read anything beyond itself.
  std::filesystem::copy_file(Fixture("sorenson_mp3.flv"), dir.File("part.flv"));
  const std::string list = dir.File("list.ffconcat");
  std::ofstream(list) << "ffconcat version 1.0\nfile 'part.flv'\n";
  Session.Reset();
  Session.Options.ForcedFormatName = "concat";
  // Opening a concat list is expected to throw, even though the file it names sits beside it.
  EXPECT_THROW(Session.OpenInputFile(list), FFmpegException);
}

}  // namespace
}  // namespace trevalo
