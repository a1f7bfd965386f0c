#include "ui/model/RunBookkeeping.h"

#include <gtest/gtest.h>

#include "ui/model/ScriptedEngine.h"

namespace trevalo::model {
namespace {

using testing::TScriptedEngine;

constexpr int64_t kSecond = 1000000;

TProgressInfo Progress(int Task, int64_t Current, int64_t Total, int FPS = 25,
                       int64_t Size = 2048) {
  TProgressInfo info;
  info.TaskIndex = Task;
  info.FPS = FPS;
  info.CurrentSize = Size;
  info.CurrentDuration = Current;
  info.TotalDuration = Total;
  return info;
}

TTerminateInfo Finished(int Task) { return {Task, true, false, "", {}}; }
TTerminateInfo StoppedEarly(int Task) { return {Task, false, false, "", {}}; }
TTerminateInfo FailedWith(int Task, const std::string& Message) { return {Task, false, true, Message, {}}; }
TTerminateInfo EndOfRun() { return {-1, true, false, "", {}}; }

class RunBookkeepingTest : public ::testing::Test {
 protected:
  RunBookkeepingTest()
      : List(Engine, [this](const std::string& Line) { LogLines.push_back(Line); }),
        Run(List, Engine, Settings) {
    List.SetOutputFolder("/converted");
  }

  void AddFiles(const std::vector<std::pair<std::string, int64_t>>& Files) {
    TOptionsDialogState dialog;
    for (const auto& [name, duration] : Files) {
      TProbedSource probed;
      probed.FileName = "/in/" + name;
      probed.Duration = duration;
      Engine.NextDuration = duration;
      ASSERT_TRUE(List.AddFileRow(TranslateInputOptions(dialog, probed),
                                  TranslateOutputOptions(dialog, probed, "/first/"), dialog, probed));
    }
    LogLines.clear();
  }

  // Delivers a progress report the way the window does: the event, then the
  // queued update.
  void Report(const TProgressInfo& Info) {
    Run.ProgressEvent(Info);
    Run.FileProgressMessage();
  }
  TTerminateEffects Terminate(const TTerminateInfo& Info) {
    TTerminateEffects effects = Run.TerminateEvent(Info);
    if (effects.PostFileDone) Run.FileDoneMessage(effects.FinishedIndex, effects.FinishedTime);
    return effects;
  }

  TScriptedEngine Engine;
  std::vector<std::string> LogLines;
  TSettingsValues Settings;
  TFileListModel List;
  TConversionRun Run;
};

TEST_F(RunBookkeepingTest, ConvertHandsEveryRowToTheEngine) {
  AddFiles({{"a.flv", 60 * kSecond + 999999}, {"b.flv", 30 * kSecond}, {"c.flv", -1}});
  Settings.LogLevelIndex = 4;
  Settings.PriorityIndex = 0;
  ASSERT_TRUE(Run.Convert());

  EXPECT_FALSE(Engine.Preview);
  EXPECT_EQ(Engine.LogLevel, 4);
  EXPECT_EQ(Engine.Priority, 0);
  EXPECT_EQ(Engine.StartedWith, 1);
  EXPECT_EQ(Run.TotalSeconds(), 90);  // whole seconds per file; unknown counts 0
  EXPECT_EQ(List.OverallBar().Max, 90);
  EXPECT_EQ(List.OverallBar().Position, 0);
  EXPECT_EQ(Run.FilesInRun(), 3);
  // Every output moves into the folder that is current now.
  EXPECT_EQ(Engine.Tasks[1].OutputName, "/converted/b.avi");
  EXPECT_EQ(Engine.Tasks[1].Output.FileName, "/converted/b.avi");
  EXPECT_EQ(List.OutputFiles()[1].FileName, "/converted/b.avi");
  EXPECT_EQ(List.OutputFolders()[2], "/converted/");
  EXPECT_EQ(List.FileData(0)->OutputOptions.FileName, "/converted/a.avi");

  const TCommandStates& c = List.Commands();
  EXPECT_FALSE(c.AddVideo);
  EXPECT_FALSE(c.RemoveVideo);
  EXPECT_FALSE(c.ClearAll);
  EXPECT_FALSE(c.Convert);
  EXPECT_TRUE(c.Stop);
  EXPECT_TRUE(c.Pause);
  EXPECT_TRUE(List.Converting());
  EXPECT_FALSE(Run.Convert());  // not twice
}

TEST_F(RunBookkeepingTest, ConvertNeedsRows) {
  EXPECT_FALSE(Run.Convert());
  EXPECT_EQ(Engine.StartedWith, -99);
}

TEST_F(RunBookkeepingTest, ProgressOfATenSecondFile) {
  AddFiles({{"a.flv", 10 * kSecond}});
  ASSERT_TRUE(Run.Convert());
  Report(Progress(0, 2500000, 10 * kSecond, 31, 1536));
  const TFileRow& row = *List.Row(0);
  EXPECT_EQ(row.Progress, 25);
  EXPECT_EQ(row.Time, "00:00:02");
  EXPECT_EQ(row.FPS, "31");
  EXPECT_EQ(row.Size, "1.5 KB");
  EXPECT_EQ(row.Status, "1");
  EXPECT_EQ(List.OverallBar().Position, 2);
  EXPECT_EQ(List.OverallBar().Max, 10);

  // Frames per second 0 keeps the cell; a total of 0 skips the whole update.
  Report(Progress(0, 5000000, 10 * kSecond, 0));
  EXPECT_EQ(row.FPS, "31");
  EXPECT_EQ(row.Progress, 50);
  Report(Progress(0, 9000000, 0, 12));
  EXPECT_EQ(row.Progress, 50);
  EXPECT_EQ(row.FPS, "31");
  EXPECT_EQ(Run.LastTime(), 5000000);
  // An unknown total gives no percentage, but everything else is shown.
  Report(Progress(0, 9000000, -1, 12, 3072));
  EXPECT_EQ(row.Progress, 50);
  EXPECT_EQ(row.FPS, "12");
  EXPECT_EQ(row.Time, "00:00:09");
  EXPECT_EQ(row.Size, "3 KB");
  EXPECT_EQ(Run.LastTime(), 9000000);
  EXPECT_EQ(List.OverallBar().Position, 9);
}

TEST_F(RunBookkeepingTest, AFileOfUnknownDurationCountsTowardsTheFinishedTime) {
  AddFiles({{"a.flv", -1}, {"b.flv", 10 * kSecond}});
  ASSERT_TRUE(Run.Convert());
  Report(Progress(0, 4 * kSecond, -1, 20));
  EXPECT_EQ(List.Row(0)->Status, "1");
  EXPECT_EQ(List.Row(0)->Progress, 0);
  EXPECT_EQ(List.Row(0)->Time, "00:00:04");
  Terminate(Finished(0));
  EXPECT_EQ(List.Row(0)->Progress, 100);
  EXPECT_EQ(List.Row(0)->Status, "2");
  EXPECT_EQ(Run.FinishedTime(), 4 * kSecond);
  Report(Progress(1, 2 * kSecond, 10 * kSecond));
  EXPECT_EQ(List.OverallBar().Position, 6);
}

TEST_F(RunBookkeepingTest, FilesFinishedBeforeTheirUpdatesAreHandledEachCount) {
  // Both Completed notices are handled before either queued file-done
  // update runs.
  AddFiles({{"a.flv", 60 * kSecond}, {"b.flv", 30 * kSecond}, {"c.flv", 30 * kSecond}});
  ASSERT_TRUE(Run.Convert());
  Report(Progress(0, 59 * kSecond, 60 * kSecond));
  const TTerminateEffects first = Run.TerminateEvent(Finished(0));
  Report(Progress(1, 29 * kSecond, 30 * kSecond));
  const TTerminateEffects second = Run.TerminateEvent(Finished(1));
  ASSERT_TRUE(first.PostFileDone);
  ASSERT_TRUE(second.PostFileDone);
  Run.FileDoneMessage(first.FinishedIndex, first.FinishedTime);
  Run.FileDoneMessage(second.FinishedIndex, second.FinishedTime);
  for (int row : {0, 1}) {
    EXPECT_EQ(List.Row(row)->Progress, 100) << row;
    EXPECT_EQ(List.Row(row)->Status, "2") << row;
  }
  EXPECT_EQ(Run.FinishedTime(), 88 * kSecond);
  Report(Progress(2, 15 * kSecond, 30 * kSecond));
  EXPECT_EQ(List.OverallBar().Position, 103);
  EXPECT_EQ(List.Row(2)->Status, "1");
}

TEST_F(RunBookkeepingTest, TwoFilesMoveTheOverallBarTogether) {
  AddFiles({{"a.flv", 60 * kSecond}, {"b.flv", 30 * kSecond}});
  ASSERT_TRUE(Run.Convert());
  EXPECT_EQ(List.OverallBar().Max, 90);
  Report(Progress(0, 60 * kSecond, 60 * kSecond));
  const TTerminateEffects effects = Terminate(Finished(0));
  EXPECT_TRUE(effects.PostFileDone);
  EXPECT_EQ(List.Row(0)->Progress, 100);
  EXPECT_EQ(List.Row(0)->Status, "2");
  EXPECT_TRUE(List.OutputFiles()[0].Converted);
  EXPECT_EQ(Run.FinishedTime(), 60 * kSecond);

  Report(Progress(1, 15 * kSecond, 30 * kSecond));
  EXPECT_EQ(List.OverallBar().Position, 75);
  EXPECT_EQ(List.Row(1)->Progress, 50);
  EXPECT_EQ(List.Row(0)->Progress, 100);

  Report(Progress(1, 30 * kSecond, 30 * kSecond));
  Terminate(Finished(1));
  EXPECT_EQ(List.OverallBar().Position, 90);
  EXPECT_TRUE(Terminate(EndOfRun()).Dialogs.empty());
  EXPECT_FALSE(List.Converting());
  EXPECT_EQ(Engine.ClearCount, 1);
  EXPECT_TRUE(Engine.Tasks.empty());
  // Finished: the rows keep their results and only Clear All is on.
  EXPECT_EQ(List.RowCount(), 2);
  const TCommandStates& c = List.Commands();
  EXPECT_TRUE(c.ClearAll);
  EXPECT_FALSE(c.AddVideo || c.RemoveVideo || c.Convert || c.Stop || c.Pause);
  EXPECT_FALSE(Run.Convert());
  EXPECT_FALSE(List.AddFileRow({}, {}, TOptionsDialogState(), {}));
  List.ClearAll();
  EXPECT_TRUE(List.Commands().AddVideo);
  EXPECT_EQ(List.RowCount(), 0);
}

TEST_F(RunBookkeepingTest, FinishedTimeIsA64BitSum) {
  const int64_t fiftyMinutes = 50 * 60 * kSecond;  // beyond 32 bits in microseconds
  AddFiles({{"long.flv", fiftyMinutes}, {"short.flv", 60 * kSecond}});
  ASSERT_TRUE(Run.Convert());
  Report(Progress(0, fiftyMinutes, fiftyMinutes));
  Terminate(Finished(0));
  EXPECT_EQ(Run.FinishedTime(), fiftyMinutes);
  Report(Progress(1, 30 * kSecond, 60 * kSecond));
  EXPECT_EQ(List.OverallBar().Position, 3030);
  EXPECT_EQ(List.Row(0)->Time, "00:50:00");
}

TEST_F(RunBookkeepingTest, NotificationsForUnknownTasksChangeNothing) {
  AddFiles({{"a.flv", 10 * kSecond}});
  Run.FileProgressMessage();  // nothing reported yet, no run
  Run.FileDoneMessage(0, kSecond);
  EXPECT_EQ(List.Row(0)->Progress, 0);
  EXPECT_TRUE(Run.TerminateEvent(Finished(0)).Dialogs.empty());  // before Convert
  EXPECT_FALSE(List.OutputFiles()[0].Converted);
  ASSERT_TRUE(Run.Convert());
  for (int task : {1, 7, -2}) {
    Report(Progress(task, kSecond, 10 * kSecond));
    const TTerminateEffects effects = Terminate(FailedWith(task, "boom"));
    EXPECT_TRUE(effects.Dialogs.empty());
    EXPECT_FALSE(effects.PostFileDone);
  }
  EXPECT_EQ(List.Row(0)->Status, "0");
  EXPECT_EQ(List.OverallBar().Position, 0);
  EXPECT_TRUE(LogLines.empty());
  EXPECT_TRUE(List.Converting());
  EXPECT_FALSE(Run.ErrorsOccurred());
}

TEST_F(RunBookkeepingTest, AFailedFileLeavesTheListWhenTheRunEnds) {
  AddFiles({{"a.flv", 10 * kSecond}, {"b.flv", 10 * kSecond}, {"c.flv", 10 * kSecond}});
  ASSERT_TRUE(Run.Convert());
  Terminate(Finished(0));
  const TTerminateEffects effects = Terminate(FailedWith(1, "Unsupported codec"));
  EXPECT_EQ(LogLines.back(), "ERROR: Unsupported codec  (VIDEO REMOVED:  b.flv)");
  ASSERT_EQ(effects.Dialogs.size(), 1u);
  EXPECT_EQ(effects.Dialogs[0].TaskIndex, 1);
  EXPECT_EQ(effects.Dialogs[0].Text, "Unsupported codec");
  EXPECT_EQ(effects.Dialogs[0].Caption, "Trevalo");
  EXPECT_TRUE(Run.ErrorsOccurred());
  EXPECT_FALSE(Run.ClearAtEnd());
  // The engine still addresses the third file as task 2: its row must not
  // have moved into the failed row's place.
  EXPECT_TRUE(List.RemovalPending(1));
  Report(Progress(2, 5 * kSecond, 10 * kSecond));
  EXPECT_EQ(List.Row(2)->Progress, 50);
  EXPECT_EQ(List.Row(1)->Progress, 0);
  Terminate(Finished(2));
  EXPECT_EQ(List.Row(2)->Status, "2");

  Terminate(EndOfRun());
  ASSERT_EQ(List.RowCount(), 2);
  EXPECT_EQ(List.Row(0)->File, " a.flv");
  EXPECT_EQ(List.Row(1)->File, " c.flv");
  EXPECT_EQ(List.FileData(1)->InputOptions.FileName, "/in/c.flv");
  EXPECT_EQ(List.OutputFiles()[1].FileName, "/converted/c.avi");
  EXPECT_TRUE(List.OutputFiles()[1].Converted);
  EXPECT_EQ(List.OutputFolders().size(), 2u);
  EXPECT_TRUE(Engine.Tasks.empty());
}

TEST_F(RunBookkeepingTest, WhenEveryFileFailsTheListIsClearedAtTheEnd) {
  AddFiles({{"a.flv", 10 * kSecond}, {"b.flv", 10 * kSecond}});
  ASSERT_TRUE(Run.Convert());
  EXPECT_EQ(Terminate(FailedWith(0, "bad a")).Dialogs.size(), 1u);
  EXPECT_FALSE(Run.ClearAtEnd());
  EXPECT_EQ(Terminate(FailedWith(1, "bad b")).Dialogs.size(), 1u);
  EXPECT_TRUE(Run.ClearAtEnd());
  // Dialogs were shown per file, so no summary.
  EXPECT_TRUE(Terminate(EndOfRun()).Dialogs.empty());
  EXPECT_EQ(List.RowCount(), 0);
  EXPECT_TRUE(List.Commands().AddVideo);
  EXPECT_FALSE(List.Commands().ClearAll);
  EXPECT_FALSE(List.Finished());
  EXPECT_EQ(List.OverallBar().Position, 0);
  EXPECT_EQ(LogLines.size(), 2u);
  // Files can be added and converted again.
  AddFiles({{"d.flv", 5 * kSecond}});
  EXPECT_TRUE(Run.Convert());
}

TEST_F(RunBookkeepingTest, SuppressedDialogsGiveOneSummaryForSeveralFiles) {
  Settings.SuppressErrorDialogs = true;
  AddFiles({{"a.flv", 10 * kSecond}, {"b.flv", 10 * kSecond}, {"c.flv", 10 * kSecond}});
  ASSERT_TRUE(Run.Convert());
  Terminate(Finished(0));
  EXPECT_TRUE(Terminate(FailedWith(1, "bad")).Dialogs.empty());
  Terminate(Finished(2));
  const TTerminateEffects end = Terminate(EndOfRun());
  ASSERT_EQ(end.Dialogs.size(), 1u);
  EXPECT_EQ(end.Dialogs[0].TaskIndex, -1);
  EXPECT_EQ(end.Dialogs[0].Text,
            "There were errors during a conversion process, please see a log for details.");
}

TEST_F(RunBookkeepingTest, NoSummaryForASingleFailedFile) {
  Settings.SuppressErrorDialogs = true;
  AddFiles({{"a.flv", 10 * kSecond}});
  ASSERT_TRUE(Run.Convert());
  EXPECT_TRUE(Terminate(FailedWith(0, "bad")).Dialogs.empty());
  EXPECT_TRUE(Terminate(EndOfRun()).Dialogs.empty());
  EXPECT_EQ(List.RowCount(), 0);
}

// Failures that arrive before and after the end-of-run notice, which the
// engine delivers on a separate thread.
struct TSummaryCase {
  const char* Name;
  int Files;
  bool Suppressed;
  std::vector<int> FailedBeforeEnd;
  std::vector<int> FailedAfterEnd;
  // The dialogs' task indices, at the end of the run and then for each late
  // failure in turn.
  std::vector<int> EndDialogs;
  std::vector<std::vector<int>> LateDialogs;
};

void PrintTo(const TSummaryCase& Case, std::ostream* Out) { *Out << Case.Name; }

class RunSummaryTest : public RunBookkeepingTest,
                       public ::testing::WithParamInterface<TSummaryCase> {};

std::vector<int> DialogTasks(const TTerminateEffects& Effects) {
  std::vector<int> tasks;
  for (const TErrorDialogRequest& dialog : Effects.Dialogs) {
    tasks.push_back(static_cast<int>(dialog.TaskIndex));
    if (dialog.TaskIndex == -1) {
      EXPECT_EQ(dialog.Text,
                "There were errors during a conversion process, please see a log for details.");
    }
  }
  return tasks;
}

TEST_P(RunSummaryTest, TheSummaryIsGivenOnceWhateverTheOrder) {
  const TSummaryCase& c = GetParam();
  Settings.SuppressErrorDialogs = c.Suppressed;
  std::vector<std::pair<std::string, int64_t>> files;
  for (int i = 0; i < c.Files; ++i) files.push_back({"f" + std::to_string(i) + ".flv", 10 * kSecond});
  AddFiles(files);
  ASSERT_TRUE(Run.Convert());
  for (int task : c.FailedBeforeEnd) Terminate(FailedWith(task, "bad"));
  EXPECT_EQ(DialogTasks(Terminate(EndOfRun())), c.EndDialogs);
  ASSERT_EQ(c.FailedAfterEnd.size(), c.LateDialogs.size());
  for (size_t i = 0; i < c.FailedAfterEnd.size(); ++i)
    EXPECT_EQ(DialogTasks(Terminate(FailedWith(c.FailedAfterEnd[i], "late"))), c.LateDialogs[i])
        << "late failure " << i;
  EXPECT_TRUE(Run.ErrorsOccurred());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunSummaryTest,
    ::testing::Values(
        TSummaryCase{"OnlyFailureIsLate", 3, true, {}, {2}, {}, {{-1}}},
        TSummaryCase{"EarlyAndLateFailures", 3, true, {0}, {2}, {-1}, {{}}},
        TSummaryCase{"TwoLateFailures", 3, true, {}, {1, 2}, {}, {{-1}, {}}},
        TSummaryCase{"EveryFileFailsLate", 2, true, {}, {0, 1}, {}, {{-1}, {}}},
        TSummaryCase{"SingleFileFailsLate", 1, true, {}, {0}, {}, {{}}},
        TSummaryCase{"DialogsShownPerFile", 3, false, {0}, {2}, {}, {{2}}}),
    [](const ::testing::TestParamInfo<TSummaryCase>& Info) { return std::string(Info.param.Name); });

TEST_F(RunBookkeepingTest, StopDuringARun) {
  AddFiles({{"a.flv", 10 * kSecond}, {"b.flv", 10 * kSecond}});
  ASSERT_TRUE(Run.Convert());
  Report(Progress(0, 4 * kSecond, 10 * kSecond));
  Run.Pause();
  EXPECT_FALSE(List.Commands().PauseVisible);
  EXPECT_TRUE(List.Commands().ResumeVisible);
  EXPECT_EQ(Engine.PauseCount, 1);
  Run.Pause();  // already paused
  EXPECT_EQ(Engine.PauseCount, 1);

  // The engine delivers the stopped task's end and the end of the run while
  // Stop waits for its workers.
  Engine.OnStop = [this] {
    EXPECT_TRUE(Run.StoppedByUser());
    EXPECT_FALSE(List.Commands().Stop);
    Terminate(StoppedEarly(0));
    Terminate(EndOfRun());
  };
  Run.Stop();
  EXPECT_EQ(Engine.StopCount, 1);
  EXPECT_TRUE(Engine.StopWait);
  EXPECT_EQ(List.Row(0)->Status, "1");
  EXPECT_EQ(List.Row(0)->Progress, 40);
  EXPECT_TRUE(List.OutputFiles()[0].Converted);  // its partial output can be played
  EXPECT_FALSE(List.OutputFiles()[1].Converted);
  const TCommandStates& c = List.Commands();
  EXPECT_TRUE(c.PauseVisible);
  EXPECT_FALSE(c.ResumeVisible);
  EXPECT_FALSE(c.Pause);
  EXPECT_TRUE(c.ClearAll);
  EXPECT_FALSE(c.Convert);
  EXPECT_FALSE(List.Converting());
  Run.Stop();  // no run any more
  EXPECT_EQ(Engine.StopCount, 1);
}

TEST_F(RunBookkeepingTest, ACompletedFileAfterStopKeepsItsStatus) {
  AddFiles({{"a.flv", 10 * kSecond}});
  ASSERT_TRUE(Run.Convert());
  Report(Progress(0, 10 * kSecond, 10 * kSecond));
  Run.Stop();
  Terminate(Finished(0));
  EXPECT_EQ(List.Row(0)->Progress, 100);
  EXPECT_EQ(List.Row(0)->Status, "1");
}

TEST_F(RunBookkeepingTest, PauseAndResume) {
  AddFiles({{"a.flv", 10 * kSecond}});
  Run.Resume();
  Run.Pause();
  EXPECT_EQ(Engine.PauseCount + Engine.ResumeCount, 0);  // no run
  ASSERT_TRUE(Run.Convert());
  Run.Pause();
  Run.Resume();
  EXPECT_EQ(Engine.ResumeCount, 1);
  EXPECT_TRUE(List.Commands().PauseVisible);
  EXPECT_FALSE(List.Commands().ResumeVisible);
  Run.Preview();
  EXPECT_TRUE(Engine.Preview);
}

TEST_F(RunBookkeepingTest, ATaskNotificationArrivingAfterTheEndOfRunStillCounts) {
  // The end-of-run notification and the last task's own one come on
  // separate threads, in either order.
  AddFiles({{"a.flv", 10 * kSecond}, {"b.flv", 10 * kSecond}, {"c.flv", 10 * kSecond}});
  ASSERT_TRUE(Run.Convert());
  Terminate(FailedWith(0, "bad"));
  Terminate(Finished(1));
  Terminate(EndOfRun());
  ASSERT_EQ(List.RowCount(), 2);  // the failed first row has gone
  Terminate(Finished(2));
  EXPECT_EQ(List.Row(1)->File, " c.flv");
  EXPECT_EQ(List.Row(1)->Status, "2");
  EXPECT_TRUE(List.OutputFiles()[1].Converted);
  // A late report does not turn the finished row back into a converting one.
  Report(Progress(2, 5 * kSecond, 10 * kSecond));
  EXPECT_EQ(List.Row(1)->Progress, 100);
}

TEST_F(RunBookkeepingTest, ALateFailureOfTheLastFileStillClearsTheList) {
  AddFiles({{"a.flv", 10 * kSecond}, {"b.flv", 10 * kSecond}});
  ASSERT_TRUE(Run.Convert());
  Terminate(FailedWith(0, "bad"));
  Terminate(EndOfRun());
  EXPECT_EQ(List.RowCount(), 1);
  Terminate(FailedWith(1, "bad too"));
  EXPECT_EQ(List.RowCount(), 0);
  EXPECT_TRUE(List.Commands().AddVideo);
}

TEST_F(RunBookkeepingTest, ClosingIgnoresEveryLaterNotification) {
  AddFiles({{"a.flv", 10 * kSecond}});
  ASSERT_TRUE(Run.Convert());
  EXPECT_TRUE(Run.Close(false));
  EXPECT_EQ(Engine.StopCount, 1);
  Report(Progress(0, 5 * kSecond, 10 * kSecond));
  EXPECT_TRUE(Terminate(FailedWith(0, "bad")).Dialogs.empty());
  EXPECT_EQ(List.Row(0)->Status, "0");
  EXPECT_TRUE(LogLines.empty());
  EXPECT_FALSE(Run.Close(true));
}

}  // namespace
}  // namespace trevalo::model
