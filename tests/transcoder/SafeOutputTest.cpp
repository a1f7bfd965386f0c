// Runs that must never cost the user a file nor claim a result they do not
// have: outputs are written under a temporary name and replace the final name
// only at the end, failures leave what stood there, and a completed run says
// when its input was cut short or damaged.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "common/FlvDamage.h"
#include "common/TestSupport.h"
#include "base/OutputLedger.h"
#include "engine/FFmpegEngine.h"
#include "transcoder/TranscodeSupport.h"

namespace trevalo {
namespace {

namespace fs = std::filesystem;
using test::Fixture;
using test::ReadAll;
using test::TTempFolder;

// Names of the temporary files a run left in a folder.
std::vector<std::string> LeftoverParts(const std::string& Dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Dir))
    if (entry.path().extension() == ".part") names.push_back(entry.path().filename().string());
  return names;
}

// The conversion tests' fixture, under a name of its own for these runs.
class SafeOutputTest : public test::TranscodeTest {
 protected:
  // Ten seconds of picture and sound: a run stopped at two seconds stops in its middle.
  std::string TenSeconds() {
    if (FTenSeconds.empty())
      FTenSeconds = Make("ten.flv", "-f lavfi -i testsrc=size=320x240:rate=25:duration=10 -f lavfi "
                                    "-i sine=duration=10 -c:v flv1 -c:a libmp3lame -ar 44100");
    return FTenSeconds;
  }
  // Converts Input into Output and stops the run at the first picture at or
  // after StopAtUs (never, when negative). The picture hook runs on the
  // worker before the picture is encoded, so the stop comes at that point of
  // the file however busy the machine is.
  TTerminateInfo ConvertAndStopAt(const std::string& Input, const std::string& Output, int64_t StopAtUs,
                                  TOutputOptions Options = KeepingOptions(".avi")) {
    StoppedAtUs = -1;
    Options.CustomHook = true;
    Engine.OnCustomHook = [this, StopAtUs](TFFmpegEngine& Sender, PHookInfo Info) {
      Info->Update = false;
      if (StopAtUs < 0 || StoppedAtUs >= 0 || Info->PTS < StopAtUs) return;
      StoppedAtUs = Info->PTS;
      Sender.Stop(false);
    };
    const TTerminateInfo info = ConvertFile(Input, Output, Options);
    Engine.OnCustomHook = nullptr;
    EXPECT_FALSE(info.Failed) << info.ErrorMessage;
    EXPECT_EQ(info.Completed, StopAtUs < 0);
    return info;
  }
  // The options of an output that never replaces a file that is not its own.
  static TOutputOptions KeepingOptions(const std::string& Ext) {
    TOutputOptions options;
    options.KeepExisting = true;
    options.FileExt = Ext;
    return options;
  }
  int64_t StoppedAtUs = -1;

 private:
  std::string FTenSeconds;
};

double ProbedSeconds(const std::string& File) {
  const std::string text = test::RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + File + "'");
  return text.empty() ? -1 : std::stod(text);
}

// What a folder holds besides the record of our outputs.
std::vector<std::string> MediaIn(const std::string& Dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Dir))
    if (entry.path().filename() != kLedgerName) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A stopped file never takes the plain name: the part converted so far is
// kept as NAME_partial.EXT when it holds a second, and nothing is kept of
// less, for a program stream, MP4 and AVI alike.
TEST_F(SafeOutputTest, AStoppedFileKeepsItsPartUnderAPartialNameOrNothing) {
  struct TCase {
    const char* Ext;
    int64_t StopAtUs;
  };
  const TCase cases[] = {{".mpg", 0}, {".mpg", 2000000}, {".mp4", 0}, {".mp4", 2000000}, {".avi", 0}, {".avi", 2000000}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Ext) + (c.StopAtUs > 0 ? " late" : " early"));
    TTempFolder dir;
    const std::string output = dir.File(std::string("clip") + c.Ext);
    const TTerminateInfo info = ConvertAndStopAt(TenSeconds(), output, c.StopAtUs, KeepingOptions(c.Ext));
    ASSERT_GE(StoppedAtUs, 0);
    EXPECT_FALSE(fs::exists(output));
    EXPECT_TRUE(LeftoverParts(dir.Dir()).empty());
    if (c.StopAtUs == 0) {
      EXPECT_TRUE(info.OutputFiles.empty());
      EXPECT_TRUE(MediaIn(dir.Dir()).empty());
      continue;
    }
    const std::string partial = dir.File(std::string("clip_partial") + c.Ext);
    ASSERT_EQ(info.OutputFiles, std::vector<std::string>{partial});
    EXPECT_EQ(MediaIn(dir.Dir()), std::vector<std::string>{fs::path(partial).filename().string()});
    const double seconds = ProbedSeconds(partial);
    EXPECT_GE(seconds, 1.0);
    EXPECT_LT(seconds, 9.0);
  }
}

// Converting the same input again takes its own place back: a new stop
// replaces its own partial output, a finished run takes the plain name and
// removes it; a partial file that someone else put there is never touched.
TEST_F(SafeOutputTest, ConvertingAgainAfterAStopReplacesItsOwnPartialOnly) {
  const std::string output = Dir.File("clip.avi");
  const std::string partial = Dir.File("clip_partial.avi");
  ASSERT_EQ(ConvertAndStopAt(TenSeconds(), output, 2000000).OutputFiles, std::vector<std::string>{partial});
  ASSERT_EQ(ConvertAndStopAt(TenSeconds(), output, 3000000).OutputFiles, std::vector<std::string>{partial});
  EXPECT_GE(ProbedSeconds(partial), 2.5);
  EXPECT_EQ(MediaIn(Dir.Dir()), (std::vector<std::string>{"clip_partial.avi", "ten.flv"}));

  const std::string other = Dir.File("other.avi");
  const std::string theirs = "a partial file of someone else's";
  std::ofstream(Dir.File("other_partial.avi"), std::ios::binary) << theirs;
  ASSERT_EQ(ConvertAndStopAt(TenSeconds(), other, 2000000).OutputFiles,
            std::vector<std::string>{Dir.File("other_partial_(1).avi")});

  for (const std::string& name : {output, other}) ASSERT_EQ(ConvertAndStopAt(TenSeconds(), name, -1).OutputFiles,
                                                            std::vector<std::string>{name});
  EXPECT_EQ(ReadAll(Dir.File("other_partial.avi")), theirs);
  EXPECT_EQ(MediaIn(Dir.Dir()), (std::vector<std::string>{"clip.avi", "other.avi", "other_partial.avi", "ten.flv"}));
  EXPECT_NEAR(ProbedSeconds(output), 10.0, 0.2);
}

TEST_F(SafeOutputTest, AFailedRunLeavesAnExistingFileByteForByte) {
  const std::string output = Dir.File("out.avi");
  const std::string precious(5000, 'p');
  std::ofstream(output, std::ios::binary) << precious;
  // H.263 takes only a few picture sizes: the encoder refuses 320x240 and says why.
  TOutputOptions options;
  options.VideoCodec = "h263";
  const TTerminateInfo info = ConvertFile(Fixture("video_only.flv"), output, options);
  EXPECT_TRUE(info.Failed);
  EXPECT_NE(info.ErrorMessage.find("The encoder says: "), std::string::npos) << info.ErrorMessage;
  EXPECT_NE(info.ErrorMessage.find("320x240"), std::string::npos) << info.ErrorMessage;
  EXPECT_EQ(ReadAll(output), precious);
  EXPECT_TRUE(LeftoverParts(Dir.Dir()).empty());

  // A run that succeeds replaces it, and the name holds no partial file while it runs.
  options.VideoCodec = "mpeg4";
  const TTerminateInfo done = ConvertFile(Fixture("video_only.flv"), output, options);
  EXPECT_TRUE(done.Completed);
  EXPECT_FALSE(done.Failed) << done.ErrorMessage;
  EXPECT_EQ(ReadAll(output).substr(0, 4), "RIFF");
  EXPECT_TRUE(LeftoverParts(Dir.Dir()).empty());
}

TEST_F(SafeOutputTest, AnOutputIsUnderItsTemporaryNameUntilTheRunEnds) {
  const std::string output = Dir.File("pending.avi");
  const int task = Engine.AddTask(Fixture("video_only.flv"), nullptr);
  ASSERT_GE(task, 0);
  TOutputOptions options;
  ASSERT_TRUE(Engine.SetOutputFile(task, output, &options));
  // A task that waits has no file at all, neither final nor temporary.
  EXPECT_TRUE(fs::is_empty(Dir.Dir()));
  std::vector<std::string> seen;
  Engine.TriggerEventInMainThread = false;
  Engine.OnProgress = [&](TFFmpegEngine&, PProgressInfo) {
    if (seen.empty()) seen = LeftoverParts(Dir.Dir());
    EXPECT_FALSE(fs::exists(output));
  };
  Engine.StartTask(0);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].rfind("pending.avi.", 0), 0u);
  EXPECT_TRUE(LeftoverParts(Dir.Dir()).empty());
  EXPECT_TRUE(fs::exists(output));
}

// While a task runs, another run finishes a file at its name: a task that
// keeps existing files never replaces it, whether it completes or is stopped.
TEST_F(SafeOutputTest, AFileThatAppearsAtTheNameDuringTheRunIsKept) {
  struct TCase {
    bool Stop;
    bool Appears;
    const char* KeptAs;
  };
  const TCase cases[] = {
      {true, true, "clip_partial.avi"},
      {false, true, "clip_(1).avi"},
      {true, false, "clip_partial.avi"},  // never under the plain name, even when it is free
  };
  const std::string theirs = "finished by another run";
  for (const TCase& c : cases) {
    TTempFolder dir;
    const std::string output = dir.File("clip.avi");
    Engine.TriggerEventInMainThread = false;
    Engine.SetProgressInterval(0);
    bool acted = false;
    Engine.OnProgress = [&](TFFmpegEngine& Sender, PProgressInfo Info) {
      if (acted || Info->CurrentDuration < 2000000) return;
      acted = true;
      if (c.Appears) std::ofstream(output, std::ios::binary) << theirs;
      if (c.Stop) Sender.Stop(false);
    };
    TOutputOptions options;
    options.VideoCodec = "mpeg4";
    options.KeepExisting = true;
    options.FileExt = ".avi";
    const TTerminateInfo info = ConvertFile(TenSeconds(), output, options);
    ASSERT_TRUE(acted);
    EXPECT_FALSE(info.Failed) << info.ErrorMessage;
    EXPECT_EQ(info.Completed, !c.Stop);
    ASSERT_EQ(info.OutputFiles, std::vector<std::string>{dir.File(c.KeptAs)});
    EXPECT_EQ(ReadAll(dir.File(c.KeptAs)).substr(0, 4), "RIFF");
    if (c.Appears) {
      EXPECT_EQ(ReadAll(output), theirs);
    } else {
      EXPECT_FALSE(fs::exists(output));
    }
    EXPECT_TRUE(LeftoverParts(dir.Dir()).empty());
    Engine.OnProgress = nullptr;
  }
}

TEST_F(SafeOutputTest, AFullDiskFailsWithItsReasonAndLeavesNoFile) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  const std::string mountPoint = Dir.MakeFolder("small");
  if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  const std::string output = mountPoint + "/out.avi";
  // An older output at the name, which the run would replace had it finished.
  const std::string older(4000, 'o');
  std::ofstream(output, std::ios::binary) << older;
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.VideoBitrate = 4000000;  // far more than 64 KiB in two seconds
  const TTerminateInfo info = ConvertFile(Fixture("sorenson_mp3.flv"), output, options);
  EXPECT_TRUE(info.Failed);
  EXPECT_NE(info.ErrorMessage.find("No space left on device"), std::string::npos) << info.ErrorMessage;
  EXPECT_EQ(ReadAll(output), older);
  EXPECT_TRUE(LeftoverParts(mountPoint).empty());
  EXPECT_EQ(std::distance(fs::directory_iterator(mountPoint), fs::directory_iterator()), 1);
  Engine.ClearTasks();
  umount(mountPoint.c_str());
}

TEST_F(SafeOutputTest, AnInputWithoutPacketsFailsInsteadOfEndingDone) {
  // The file opens with its audio and video streams, but no audio packet follows.
  const std::string input = Dir.File("silent.flv");
  std::ofstream(input, std::ios::binary) << test::RemoveFlvSound(ReadAll(Fixture("h264_aac.flv")));
  const std::string output = Dir.File("silent.avi");
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.AudioCodec = "mp2";
  const TTerminateInfo info = ConvertFile(input, output, options);
  EXPECT_TRUE(info.Failed);
  EXPECT_FALSE(info.Completed);
  EXPECT_EQ(info.ErrorMessage, output + ": No data reached output stream #0.1 (Audio); the input gave nothing to convert");
  EXPECT_FALSE(fs::exists(output));
  EXPECT_TRUE(LeftoverParts(Dir.Dir()).empty());
}

TEST_F(SafeOutputTest, ATruncatedInputEndsDoneWithWarningsAndItsFigures) {
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  const std::string output = Dir.File("truncated.avi");
  const TTerminateInfo info = ConvertFile(Fixture("truncated.flv"), output, options);
  EXPECT_TRUE(info.Completed);
  EXPECT_FALSE(info.Failed) << info.ErrorMessage;
  EXPECT_GE(info.InputEndedUs, 0);
  EXPECT_LT(info.InputEndedUs, 500000);
  EXPECT_NEAR(static_cast<double>(info.InputDurationUs), 2e6, 1e5);
  ASSERT_FALSE(info.Warnings.empty());
  EXPECT_NE(info.Warnings[0].find(": input ended at 0."), std::string::npos) << info.Warnings[0];
  EXPECT_NE(info.Warnings[0].find(" s of 2.0 s"), std::string::npos) << info.Warnings[0];
  EXPECT_TRUE(fs::exists(output));

  // A complete input says nothing of the kind.
  const TTerminateInfo whole = ConvertFile(Fixture("sorenson_mp3.flv"), Dir.File("whole.avi"), options);
  EXPECT_TRUE(whole.Warnings.empty()) << whole.Warnings[0];
  EXPECT_EQ(whole.InputEndedUs, -1);
  EXPECT_EQ(whole.DamagedPackets, 0);
}

TEST_F(SafeOutputTest, ScrambledPicturesAreCountedAndEndDoneWithWarnings) {
  std::ifstream source(Fixture("sorenson_mp3.flv"), std::ios::binary);
  const std::string flv{std::istreambuf_iterator<char>(source), std::istreambuf_iterator<char>()};
  const std::string damaged = Dir.File("damaged.flv");
  std::ofstream(damaged, std::ios::binary) << test::ScrambleFlvPictures(flv, 5);

  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  const TTerminateInfo info = ConvertFile(damaged, Dir.File("damaged.avi"), options);
  EXPECT_TRUE(info.Completed);
  EXPECT_FALSE(info.Failed) << info.ErrorMessage;
  EXPECT_GT(info.DamagedPackets, 0);
  const std::string expected = std::to_string(info.DamagedPackets) +
                               (info.DamagedPackets == 1 ? " damaged packet skipped" : " damaged packets skipped");
  EXPECT_NE(std::find(info.Warnings.begin(), info.Warnings.end(), expected), info.Warnings.end())
      << (info.Warnings.empty() ? std::string("no warnings") : info.Warnings[0]);
  EXPECT_TRUE(fs::exists(Dir.File("damaged.avi")));
}

}  // namespace
}  // namespace trevalo
