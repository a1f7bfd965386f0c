// A run stopped between two files: the file that finished counts as
// converted, the one that had not started waits for the next Convert, and the
// run does not count as complete, so that the overall bar does not stand at
// 100 % beside a file that was never converted.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/TempFolder.h"
#include "ui/model/RunBookkeeping.h"
#include "ui/model/ScriptedEngine.h"

namespace trevalo::model {
namespace {

using testing::TScriptedEngine;

constexpr int64_t kSecond = 1000000;

class RunStopTest : public ::testing::Test {
 protected:
  RunStopTest()
      : List(Engine, [this](const TLogEntry& Entry) { LogLines.push_back(Entry.File + ": " + Entry.Text); }),
        Run(List, Engine, Settings, [this] { return Now; }) {
    List.SetOutputFolder(Out.Path());
    Settings.Cores = 4;
    Settings.SimultaneousIndex = 1;
  }

  void AddFile(const std::string& Name, int64_t Duration) {
    TOptionsDialogState dialog;
    TProbedSource probed;
    probed.FileName = "/in/" + Name;
    probed.Duration = Duration;
    Engine.NextDuration = Duration;
    ASSERT_TRUE(List.AddFileRow(TranslateInputOptions(dialog, probed), TranslateOutputOptions(dialog, probed, "/first/"),
                                dialog, probed));
  }

  test::TTempFolder Out;
  TScriptedEngine Engine;
  std::vector<std::string> LogLines;
  TSettingsValues Settings;
  TFileListModel List;
  int64_t Now = 1000 * kSecond;
  TConversionRun Run;
};

TEST_F(RunStopTest, AStopBetweenTwoFilesLeavesTheRunIncomplete) {
  struct TCase {
    const char* Name;
    int64_t Duration;         // of each file; -1: unknown, so the bar has no length
    bool SecondFilesNotice;   // the engine ends the task that never started with a notice of its own
    int Percent;              // the overall bar after the run
  };
  const TCase kCases[] = {
      {"known durations, the second task's notice comes", 10 * kSecond, true, 50},
      {"known durations, no notice for the second task", 10 * kSecond, false, 50},
      {"unknown durations", -1, true, 0},
  };
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    List.ClearAll();
    AddFile("a.flv", c.Duration);
    AddFile("b.flv", c.Duration);
    ASSERT_TRUE(Run.Convert());
    TProgressInfo progress{};
    progress.TaskIndex = 0;
    progress.CurrentDuration = c.Duration > 0 ? c.Duration : 3 * kSecond;
    progress.TotalDuration = c.Duration;
    progress.CurrentSize = 2048;
    Run.ProgressEvent(progress);
    Run.FileProgressMessage();
    Now += 5 * kSecond;
    Run.TerminateEvent({0, true, false, "", {}});
    // Stop comes before the engine has started the second file's task.
    std::optional<TRunSummary> summary;
    Engine.OnStop = [&] {
      if (c.SecondFilesNotice) Run.TerminateEvent({1, false, false, "", {}});
      summary = Run.TerminateEvent({-1, true, false, "", {}}).Summary;
    };
    Run.Stop();
    Engine.OnStop = nullptr;

    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(SummaryText(*summary), "1 file converted, 1 file not started.");
    EXPECT_EQ(List.Row(0)->Status, TRowStatus::Done);
    EXPECT_EQ(List.Row(1)->Status, TRowStatus::Queued);
    EXPECT_EQ(List.Row(1)->Progress, 0);
    EXPECT_FALSE(List.Converting());
    EXPECT_EQ(Run.OverallPercent(), c.Percent);
    EXPECT_TRUE(List.Commands().Convert);  // the file not started can be converted next
  }
}

}  // namespace
}  // namespace trevalo::model
