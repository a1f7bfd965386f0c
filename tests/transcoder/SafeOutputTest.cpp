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
class SafeOutputTest : public test::TranscodeTest {};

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
      {true, false, "clip.avi"},  // nothing stood there: the part stays under the name
  };
  const std::string theirs = "finished by another run";
  for (const TCase& c : cases) {
    TTempFolder dir;
    const std::string output = dir.File("clip.avi");
    Engine.TriggerEventInMainThread = false;
    bool acted = false;
    Engine.OnProgress = [&](TFFmpegEngine& Sender, PProgressInfo) {
      if (acted) return;
      acted = true;
      if (c.Appears) std::ofstream(output, std::ios::binary) << theirs;
      if (c.Stop) Sender.Stop(false);
    };
    TOutputOptions options;
    options.VideoCodec = "mpeg4";
    options.KeepExisting = true;
    options.FileExt = ".avi";
    const TTerminateInfo info = ConvertFile(Fixture("sorenson_mp3.flv"), output, options);
    ASSERT_TRUE(acted);
    EXPECT_FALSE(info.Failed) << info.ErrorMessage;
    EXPECT_EQ(info.Completed, !c.Stop);
    ASSERT_EQ(info.OutputFiles, std::vector<std::string>{dir.File(c.KeptAs)});
    EXPECT_EQ(ReadAll(dir.File(c.KeptAs)).substr(0, 4), "RIFF");
    if (c.Appears) {
      EXPECT_EQ(ReadAll(output), theirs);
    }
    const bool toldWhere = std::any_of(info.Warnings.begin(), info.Warnings.end(), [&](const std::string& w) {
      return w.find(dir.File(c.KeptAs)) != std::string::npos;
    });
    EXPECT_EQ(toldWhere, c.Stop && c.Appears);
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
