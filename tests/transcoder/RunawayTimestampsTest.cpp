// Flash video with scrambled, negative or jumping tag times must convert in
// time and size proportional to its real content; a real pause of normal
// length stays a pause.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <numeric>

#include "base/Event.h"
#include "common/FlvDamage.h"
#include "common/FlvTimes.h"
#include "common/TestSupport.h"
#include "engine/FFmpegEngine.h"
#include "transcoder/ConversionSupport.h"

namespace trevalo {
namespace {

namespace fs = std::filesystem;
using test::Fixture;
using test::TFlvTimes;
using test::ReadAll;
using test::TTempFolder;

// The container duration as ffprobe reads it, -1 when it cannot.
double ProbedDuration(const std::string& File) {
  std::string text;
  if (FILE* pipe = popen(("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + File + "'").c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
    pclose(pipe);
  }
  try {
    return std::stod(text);
  } catch (...) {
    return -1;
  }
}

struct TRunawayCase {
  const char* Name;
  const char* Source;
  TFlvTimes How;
  double MinSeconds, MaxSeconds;  // of the output
  const char* Warning = nullptr;  // a warning the run must give, when one is due
  const char* Options = "";       // engine options, a name=value a line
};

void PrintTo(const TRunawayCase& Case, std::ostream* Out) { *Out << Case.Name; }

// Converts on the engine's worker; false when the run had to be stopped after a minute.
bool ConvertInTime(const std::string& Input, const std::string& Output, const TOutputOptions& Options,
                   TTerminateInfo& Notice) {
  std::mutex mutex;
  TEvent done(false);
  TFFmpegEngine engine;
  engine.TriggerEventInMainThread = false;
  engine.OnTerminate = [&](TFFmpegEngine&, const TTerminateInfo& Info) {
    if (Info.TaskIndex < 0) return;
    std::lock_guard lock(mutex);
    Notice = Info;
    done.Set();
  };
  const int task = engine.AddTask(Input, nullptr);
  EXPECT_GE(task, 0) << engine.LastErrorMessage();
  TOutputOptions options = Options;
  if (task < 0 || !engine.SetOutputFile(task, Output, &options)) {
    ADD_FAILURE() << engine.LastErrorMessage();
    return true;
  }
  engine.StartTask(1);
  const bool finished = done.WaitFor(60000);
  if (!finished) engine.Stop(true);
  done.WaitFor(-1);
  std::lock_guard lock(mutex);
  return finished;
}

std::string AllWarnings(const TTerminateInfo& Notice) {
  return std::accumulate(Notice.Warnings.begin(), Notice.Warnings.end(), std::string(),
                         [](std::string All, const std::string& One) { return All + One + "\n"; });
}

class RunawayTimestampsTest : public ::testing::TestWithParam<TRunawayCase> {
 protected:
  void SetUp() override { test::LoadLibrariesOrFail(); }
  TTempFolder Dir;
};

TEST_P(RunawayTimestampsTest, ConversionStaysProportionalToTheContent) {
  const TRunawayCase& c = GetParam();
  const std::string input = Dir.File("damaged.flv");
  std::ofstream(input, std::ios::binary) << test::RewriteFlvTimes(ReadAll(Fixture(c.Source)), c.How, 7);
  const std::string output = Dir.File("out.avi");

  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.AudioCodec = "libmp3lame";
  options.ExtOptions = c.Options;
  // The ffmpeg tool needs well under a second; a minute is room for the sanitizers.
  TTerminateInfo notice;
  ASSERT_TRUE(ConvertInTime(input, output, options, notice)) << "the run had to be stopped";
  EXPECT_TRUE(notice.Completed);
  ASSERT_FALSE(notice.Failed) << notice.ErrorMessage;
  const double duration = ProbedDuration(output);
  EXPECT_GE(duration, c.MinSeconds);
  EXPECT_LE(duration, c.MaxSeconds);
  // Two seconds of 320x240 at the default rates: well under a megabyte, whatever the times said.
  EXPECT_LT(fs::file_size(output), c.MaxSeconds * 250000);
  const std::string warnings = AllWarnings(notice);
  if (c.Warning) {
    EXPECT_NE(warnings.find(c.Warning), std::string::npos) << warnings;
    if (c.How == TFlvTimes::Constant || c.How == TFlvTimes::Reversed) {
      EXPECT_NE(warnings.find(c.How == TFlvTimes::Reversed ? "ran backwards at 0.2 s" : "stopped advancing at 0.2 s"),
                std::string::npos)
          << warnings;
    }
    // Whatever happened to the times, the end of the input is where the input ends.
    EXPECT_EQ(warnings.find("input ended at"), std::string::npos) << warnings;
  }
}

const TRunawayCase kRunawayCases[] = {
    {"JumpOf2To31", "sorenson_mp3.flv", TFlvTimes::Jump, 1.5, 4.0},
    {"NegativeTimes", "sorenson_mp3.flv", TFlvTimes::Negative, 1.0, 4.0},
    {"RandomTimes", "sorenson_mp3.flv", TFlvTimes::Random, 0.5, 8.0},
    {"HugeCompositionOffset", "h264_aac.flv", TFlvTimes::CompositionOffset, 1.5, 4.0},
    {"RealPauseIsKept", "sorenson_mp3.flv", TFlvTimes::Pause, 30.0, 33.5,
     "timestamps jump ahead by 30.0 s at 1.0 s; the gap is kept as a pause"},
    // Jumps of 2 s at every tag: the first minutes of them are kept, the rest closed up.
    {"DriftingTimes", "sorenson_mp3.flv", TFlvTimes::Drift, 100.0, 125.0, "were closed up"},
    // Times that stand still or run back: the pictures and the sound play on
    // from their own durations, and the warning says where the times went wrong.
    {"ConstantTimes", "sorenson_mp3.flv", TFlvTimes::Constant, 1.8, 2.3, "timestamps stopped advancing at 0.2 s"},
    {"ReversedTimes", "sorenson_mp3.flv", TFlvTimes::Reversed, 1.8, 2.3, "timestamps ran backwards at 0.2 s"},
    // Told to keep the times as they are, the run drops the pictures that have
    // no time of their own and says how little of the input the output holds.
    {"ConstantTimesKept", "sorenson_mp3.flv", TFlvTimes::Constant, 1.8, 2.3, "(Video) holds 0.", "copyts=1"},
};

// A sound tag whose size field claims megabytes makes the demuxer read the
// pictures after it as sound: the decoder turns them into samples up to 1e38,
// on which the AAC encoder spends minutes per frame.
TEST(DamagedSoundTest, ASoundTagOfAHugeSizeConvertsInTimeAndSaysWhatWasSilenced) {
  test::LoadLibrariesOrFail();
  for (const uint32_t size : {7936046u, 16777215u}) {
    SCOPED_TRACE(size);
    TTempFolder dir;
    const std::string input = dir.File("damaged.flv");
    std::ofstream(input, std::ios::binary) << test::SetFirstAudioTagSize(ReadAll(Fixture("flv1_nellymoser.flv")), size);
    const std::string output = dir.File("out.mp4");
    TOutputOptions options;
    options.VideoCodec = "mpeg4";
    options.AudioCodec = "aac";
    options.AudioSampleRate = 44100;
    TTerminateInfo notice;
    ASSERT_TRUE(ConvertInTime(input, output, options, notice)) << "the run had to be stopped";
    ASSERT_FALSE(notice.Failed) << notice.ErrorMessage;
    EXPECT_TRUE(notice.Completed);
    const std::string warnings = AllWarnings(notice);
    EXPECT_NE(warnings.find("audio samples of damaged data (beyond any sound level) silenced"), std::string::npos)
        << warnings;
    EXPECT_GT(ProbedDuration(output), 1.5);
  }
}

// The first sound tag marked as PCM: a stream of one packet stands first,
// the two seconds of Nellymoser sound after it.
TEST(DamagedSoundTest, TheSoundStreamWithDataIsChosenOverAStrayPacket) {
  test::LoadLibrariesOrFail();
  TTempFolder dir;
  const std::string input = dir.File("flipped.flv");
  std::ofstream(input, std::ios::binary) << test::FirstAudioTagAsPcm(ReadAll(Fixture("flv1_nellymoser.flv")));
  const std::string output = dir.File("out.avi");
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.AudioCodec = "libmp3lame";
  TTerminateInfo notice;
  ASSERT_TRUE(ConvertInTime(input, output, options, notice)) << "the run had to be stopped";
  ASSERT_FALSE(notice.Failed) << notice.ErrorMessage;
  const std::vector<std::string> sound = test::ProbeLines(output, "a:0", "stream=duration");
  ASSERT_EQ(sound.size(), 1u);
  EXPECT_GT(std::stod(sound[0]), 1.5) << AllWarnings(notice);
}

INSTANTIATE_TEST_SUITE_P(FlvTimes, RunawayTimestampsTest, ::testing::ValuesIn(kRunawayCases),
                         [](const ::testing::TestParamInfo<TRunawayCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace trevalo
