// Extra option lines: those that take effect, and those that are not understood or cannot be taken.
#include "transcoder/TranscodeSupport.h"

namespace trevalo {
namespace {

using namespace test;

// Extra option lines that must take effect while the typed fields of the
// output record stay at their defaults; one row sets the typed field too,
// which then wins.
enum class TMeasure { VideoFrames, FirstAudioTime, AudioLanguage, VideoLanguage };

// 100 pictures at 25/s with 26 of them left out and the timestamps of the rest kept.
std::string MakeVariableRateSource(const TTempFolder& Dir) {
  // The select expression drops pictures 10 to 35 inclusive, 26 of the 100, and passthrough keeps
  // the other 74 at their original times, so a gap of 26 picture slots remains.
  return MakeMedia(Dir, "vfr.flv", "-f lavfi -i testsrc=size=160x120:rate=25:duration=4 "
                                   "-vf select='not(between(n\\,10\\,35))' -fps_mode passthrough -c:v flv1 -f flv");
}

struct TLineCase {
  // Used by PrintTo, as the test name and as the output file name.
  const char* Name;
  const char* Source;  // "vfr": 74 pictures over 4 s; "late": audio from 0.5 s on
  // Option lines separated by newlines, passed unchanged as ExtOptions.
  const char* ExtOptions;
  // Optional setter for typed fields, run after ExtOptions is assigned; null in most rows.
  void (*Typed)(TOutputOptions&);
  // Selects what Measured reads back from the output.
  TMeasure Measure;
  // Kept as text: parsed with std::stod for the numeric measures, compared exactly for the
  // languages.
  const char* Expected;
  double Tolerance;  // for numbers; text is compared exactly
};

class TranscodeLineTest : public TranscodeTest, public ::testing::WithParamInterface<TLineCase> {
 protected:
  // Any kind other than "vfr" gives the late-audio file, in which -itsoffset 0.5 delays the 1.5 s
  // sine so it starts half a second into the two seconds of video.
  std::string Source(const std::string& Kind) {
    if (Kind == "vfr") return MakeVariableRateSource(Dir);
    return Make("late.flv", "-f lavfi -i testsrc=size=160x120:rate=25:duration=2 -itsoffset 0.5 -f lavfi "
                            "-i sine=sample_rate=44100:duration=1.5 -c:v flv1 -c:a libmp3lame -f flv");
  }
  // Each measure is read back with ffprobe; for the frame count, a missing field yields an empty
  // string through operator[], which the test rejects before parsing.
  std::string Measured(const std::string& File, TMeasure Measure) {
    // Command output ends with a newline, which would spoil the exact text comparison of the
    // language rows.
    const auto trimmed = [](std::string text) {
      while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
      return text;
    };
    switch (Measure) {
      case TMeasure::VideoFrames:
        return StreamFields(File, "v", "nb_read_frames")["nb_read_frames"];
      case TMeasure::FirstAudioTime:
        // -read_intervals %+#1 reads only the first packet, so the single pts_time printed is the
        // time of the first audio packet.
        return trimmed(RunCommand("ffprobe -v error -select_streams a -show_entries packet=pts_time "
                                  "-read_intervals %+#1 -of csv=p=0 '" + File + "'"));
      case TMeasure::AudioLanguage:
      case TMeasure::VideoLanguage:
        // Only the first stream of the chosen type, a:0 or v:0, is asked for its language tag.
        return trimmed(RunCommand(std::string("ffprobe -v error -select_streams ") +
                                  (Measure == TMeasure::AudioLanguage ? "a:0" : "v:0") +
                                  " -show_entries stream_tags=language -of csv=p=0 '" + File + "'"));
    }
    // Reached only if Measure holds a value outside the enumerators.
    return {};
  }
};

void PrintTo(const TLineCase& Case, std::ostream* Out) { *Out << Case.Name; }

// Each row converts its source to Matroska with MPEG-4 video and MP3 audio plus its option lines,
// then compares one measured figure with the row.
TEST_P(TranscodeLineTest, LineTakesEffect) {
  const TLineCase& c = GetParam();
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.AudioCodec = "libmp3lame";
  options.ExtOptions = c.ExtOptions;
  // Running after ExtOptions is set lets a row set a typed field and the matching line together,
  // to check which one wins.
  if (c.Typed) c.Typed(options);
  const std::string output = Dir.File(std::string(c.Name) + ".mkv");
  ExpectConverted(ConvertFile(Source(c.Source), output, options));
  const std::string measured = Measured(output, c.Measure);
  if (c.Measure == TMeasure::VideoFrames || c.Measure == TMeasure::FirstAudioTime) {
    ASSERT_FALSE(measured.empty());
    EXPECT_NEAR(std::stod(measured), std::stod(c.Expected), c.Tolerance);
  } else {
    EXPECT_EQ(measured, c.Expected);
  }
}

// Without vsync the 74 pictures pass as they are; vsync=1 repeats pictures into the 26 empty slots
// for 100. Without async the audio starts near 0.475 s, within 0.06; async=1 brings it to 0 within
// 0.05. In the last row the typed "ger" beats the line "alang=fre".
const TLineCase kLineCases[] = {
    {"VariableRateKept", "vfr", "", nullptr, TMeasure::VideoFrames, "74", 0},
    {"VsyncFillsTheGaps", "vfr", "vsync=1", nullptr, TMeasure::VideoFrames, "100", 1},
    {"LateAudioKept", "late", "", nullptr, TMeasure::FirstAudioTime, "0.475", 0.06},
    {"AsyncPadsTheStart", "late", "async=1", nullptr, TMeasure::FirstAudioTime, "0", 0.05},
    {"AudioLanguage", "late", "alang=fre", nullptr, TMeasure::AudioLanguage, "fre", 0},
    {"VideoLanguage", "late", "vlang=ger", nullptr, TMeasure::VideoLanguage, "ger", 0},
    {"TypedAudioLanguageWins", "late", "alang=fre", [](TOutputOptions& o) { o.AudioLanguage = "ger"; },
     TMeasure::AudioLanguage, "ger", 0},
};

INSTANTIATE_TEST_SUITE_P(ExtraLines, TranscodeLineTest, ::testing::ValuesIn(kLineCases),
                         [](const ::testing::TestParamInfo<TLineCase>& info) { return std::string(info.param.Name); });

// Checks the vsync row's figure against the ffmpeg tool itself: the source holds 74 pictures, and
// a constant-rate conversion of it holds 100, give or take one.
TEST_F(TranscodeTest, TheToolAlsoFillsTheVariableRateSource) {
  // The same source through the ffmpeg tool with a constant rate: the count the vsync row expects.
  const std::string source = MakeVariableRateSource(Dir);
  EXPECT_EQ(StreamFields(source, "v", "nb_read_frames")["nb_read_frames"], "74");
  const std::string tool = Make("tool.mkv", "-i '" + source + "' -fps_mode cfr -c:v mpeg4");
  EXPECT_NEAR(std::stoi(StreamFields(tool, "v", "nb_read_frames")["nb_read_frames"]), 100, 1);
}


// Extra lines that are not understood or cannot be taken. An unknown name is
// no error, but the task says so: "done with warnings" naming the line. A bad
// value fails the task with a message naming option and value, before any
// file is written.
struct TLineOutcomeCase {
  // Used by PrintTo and as the generated test name.
  const char* Name;
  const char* ExtOptions;
  const char* Warning;  // null: the task must fail with Message
  // The exact text expected from LastErrorMessage and from the failure notice; null in warning
  // rows.
  const char* Message;
};

class TranscodeLineOutcomeTest : public TranscodeTest, public ::testing::WithParamInterface<TLineOutcomeCase> {};

void PrintTo(const TLineOutcomeCase& Case, std::ostream* Out) { *Out << Case.Name; }

// A warning row must convert, list its one warning in the result, log it once at warning level and
// write the file; a failing row must be refused by SetOutputFile, write nothing, and fail with the
// same message if started anyway.
TEST_P(TranscodeLineOutcomeTest, NothingIsLostWithoutAWord) {
  const TLineOutcomeCase& c = GetParam();
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.ExtOptions = c.ExtOptions;
  const std::string output = Dir.File("out.avi");
  if (c.Warning) {
    test::TLogCapture log(llWarning);
    const TTerminateInfo info = Convert("sorenson_mp3.flv", output, options);
    ExpectConverted(info);
    // Comparing the whole vector makes sure no other line drew a warning.
    EXPECT_EQ(info.Warnings, std::vector<std::string>{c.Warning});
    EXPECT_EQ(log.Count(llWarning, c.Warning), 1);
    EXPECT_TRUE(std::filesystem::exists(output));
    return;
  }
  // The task list and the notices are cleared so that task index 0 is this task and the one notice
  // checked below is its own; Notices is cleared under Mutex, the lock that guards it.
  Engine.ClearTasks();
  {
    std::lock_guard lock(Mutex);
    Notices.clear();
  }
  const int task = Engine.AddTask(Fixture("sorenson_mp3.flv"), nullptr);
  ASSERT_GE(task, 0) << Engine.LastErrorMessage();
  // The bad value must be caught while the output is being set, before StartTask.
  EXPECT_FALSE(Engine.SetOutputFile(task, output, &options));
  EXPECT_EQ(Engine.LastErrorMessage(), c.Message);
  EXPECT_FALSE(std::filesystem::exists(output));
  // A front end that starts the task anyway gets the same reason back.
  Engine.StartTask(0);
  ASSERT_EQ(Notices.size(), 1u);
  EXPECT_TRUE(Notices[0].Failed);
  EXPECT_FALSE(Notices[0].Completed);
  EXPECT_EQ(Notices[0].ErrorMessage, c.Message);
  EXPECT_FALSE(std::filesystem::exists(output));
}

// An unknown name only warns, and names are not trimmed: in " t = 3" the name is " t " with its
// spaces, while the line before it, async=0, is taken. The fixture has two streams, #0.0 and #0.1,
// so maps to #0.5, sync stream #0.7 or input file #1 fail, and so does one map for two output
// streams. A bit rate above 2147483647 is refused.
const TLineOutcomeCase kLineOutcomeCases[] = {
    {"Title", "title=My film", R"(The option line "title=My film" was ignored: no option is named "title".)", nullptr},
    {"ModernVideoBitRate", "b:v=500k", R"(The option line "b:v=500k" was ignored: no option is named "b:v".)",
     nullptr},
    {"ModernVideoCodec", "c:v=mpeg4", R"(The option line "c:v=mpeg4" was ignored: no option is named "c:v".)",
     nullptr},
    {"SpacesAroundTheName", "async=0\n t = 3", R"(The option line " t = 3" was ignored: no option is named " t ".)",
     nullptr},
    {"BitRateWord", "b=fast", nullptr,
     R"(Invalid value "fast" for option "b": give bits per second from 0 up, such as 128000 or 128k)"},
    {"NegativeBitRate", "b=-100000", nullptr,
     R"(Invalid value "-100000" for option "b": give bits per second from 0 up, such as 128000 or 128k)"},
    {"HugeAudioBitRate", "ab=99999999999", nullptr,
     R"(Invalid value "99999999999" for option "ab": a bit rate must not exceed 2147483647 bit/s)"},
    {"NegativeSampleRate", "ar=-44100", nullptr,
     R"(Invalid value "-44100" for option "ar": a sample rate must not be negative)"},
    {"NegativeCrop", "croptop=-10", nullptr,
     R"(Invalid value "-10" for option "croptop": a crop band must not be negative)"},
    {"HugeFrameSize", "s=99999x99999", nullptr,
     R"(Invalid value "99999x99999" for option "s": the frame size is too large)"},
    {"FileSizeWord", "fs=big", nullptr,
     R"(Invalid value "big" for option "fs": give a size in bytes, such as 5000000 or 5M)"},
    {"EncoderOptionWord", "mpeg_quant=abc", nullptr,
     R"(The video stream cannot be set up: Invalid value "abc" for option "mpeg_quant")"},
    {"MapToAMissingStream", "map=0:1\nmap=0:5", nullptr,
     R"(Stream map "0:5" asks for input stream #0.5, which does not exist: input file #0 has 2 streams)"},
    {"MapToAMissingSyncStream", "map=0:1:0:7\nmap=0:0", nullptr,
     R"(Stream map "0:1:0:7" asks for sync stream #0.7, which does not exist: input file #0 has 2 streams)"},
    {"MapToAMissingFile", "map=1:0\nmap=0:0", nullptr,
     R"(Stream map "1:0" asks for input stream #1.0, but there is no input file #1 (the task has 1 input file))"},
    {"MapCountDiffers", "map=0:1", nullptr,
     "Stream maps must match the output streams one to one: 1 map (0:1 for input stream #0.1) for 2 output "
     "streams"},
};

INSTANTIATE_TEST_SUITE_P(
    SetUp, TranscodeLineOutcomeTest, ::testing::ValuesIn(kLineOutcomeCases),
    [](const ::testing::TestParamInfo<TLineOutcomeCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace trevalo
