#include "ui/model/RunBookkeeping.h"

#include <gtest/gtest.h>

#include <optional>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>

#include "ui/model/ScriptedEngine.h"
#include "common/TempFolder.h"

namespace trevalo::model {
namespace {

using testing::TScriptedEngine;
using trevalo::test::TTempFolder;

constexpr int64_t kSecond = 1000000;

TProgressInfo Progress(int Task, int64_t Current, int64_t Total, int Frames = 0, int64_t Size = 2048) {
  TProgressInfo info;
  info.TaskIndex = Task;
  info.FrameNumber = Frames;
  info.FPS = 0;
  info.CurrentSize = Size;
  info.CurrentDuration = Current;
  info.TotalDuration = Total;
  return info;
}

TTerminateInfo Finished(int Task, std::vector<std::string> Warnings = {}) {
  return {Task, true, false, "", std::move(Warnings)};
}
TTerminateInfo StoppedEarly(int Task) { return {Task, false, false, "", {}}; }
TTerminateInfo FailedWith(int Task, const std::string& Message) { return {Task, false, true, Message, {}}; }
TTerminateInfo EndOfRun() { return {-1, true, false, "", {}}; }

class RunBookkeepingTest : public ::testing::Test {
 protected:
  RunBookkeepingTest()
      : List(Engine, [this](const TLogEntry& Entry) { LogLines.push_back(Entry.File + ": " + Entry.Text); }),
        Run(List, Engine, Settings, [this] { return Now; }) {
    List.SetOutputFolder(Out.Path());
    Settings.Cores = 4;
    Settings.SimultaneousIndex = 1;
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
  TTerminateEffects Terminate(const TTerminateInfo& Info) { return Run.TerminateEvent(Info); }
  TRowStatus StatusOf(int Row) const { return List.Row(Row)->Status; }

  TTempFolder Out;
  TScriptedEngine Engine;
  std::vector<std::string> LogLines;
  TSettingsValues Settings;
  TFileListModel List;
  int64_t Now = 1000 * kSecond;
  TConversionRun Run;
};

TEST_F(RunBookkeepingTest, ConvertHandsEveryRowToTheEngine) {
  AddFiles({{"a.flv", 60 * kSecond + 999999}, {"b.flv", 30 * kSecond}, {"c.flv", -1}});
  Settings.LogLevelIndex = 4;
  Settings.PriorityIndex = 0;
  Settings.SimultaneousIndex = 2;
  ASSERT_TRUE(Run.Convert());

  EXPECT_FALSE(Engine.Preview);
  EXPECT_EQ(Engine.LogLevel, 4);
  EXPECT_EQ(Engine.Priority, 0);
  EXPECT_EQ(Engine.StartedWith, 2);  // "Simultaneous conversions"
  EXPECT_EQ(Run.TotalSeconds(), 90);  // whole seconds per file; unknown counts 0
  EXPECT_EQ(List.OverallBar().Max, 90);
  EXPECT_EQ(Run.FilesInRun(), 3);
  // Every output moves into the folder that is current now.
  EXPECT_EQ(Engine.Tasks[1].OutputName, Out.Path() + "b.avi");
  EXPECT_EQ(List.OutputFiles()[1].FileName, Out.Path() + "b.avi");
  EXPECT_EQ(List.Row(1)->Output, "b.avi");
  for (int row = 0; row < 3; ++row) EXPECT_EQ(StatusOf(row), TRowStatus::Queued);

  const TCommandStates& c = List.Commands();
  EXPECT_TRUE(c.AddVideo);
  EXPECT_FALSE(c.ClearAll);
  EXPECT_FALSE(c.Convert);
  EXPECT_TRUE(c.Stop);
  EXPECT_TRUE(c.Pause);
  EXPECT_TRUE(List.Converting());
  EXPECT_TRUE(Run.CloseNeedsConfirmation());
  EXPECT_FALSE(Run.Convert());  // not twice
}

// One name, one output: rows reserve their names against each other and the
// disk when added and again when the run starts, the engine is told never to
// replace a file, and a row shows where the engine put its output.
TEST_F(RunBookkeepingTest, EveryRowWritesAnOutputOfItsOwn) {
  AddFiles({{"a.flv", 10 * kSecond}, {"a.flv", 10 * kSecond}, {"b.flv", 10 * kSecond}});
  EXPECT_EQ(List.Row(0)->Output, "a.avi");
  EXPECT_EQ(List.Row(1)->Output, "a_(1).avi");
  // A file (or a link that points nowhere) appears at a name after adding.
  Out.Touch("b.avi", "made by someone else");
  ASSERT_EQ(symlink("nowhere", Out.File("a.avi").c_str()), 0);
  ASSERT_TRUE(Run.Convert());
  std::set<std::string> names;
  for (const auto& task : Engine.Tasks) {
    names.insert(task.OutputName);
    EXPECT_TRUE(task.Output.KeepExisting) << task.OutputName;
    EXPECT_EQ(task.Output.FileName, task.OutputName);
  }
  EXPECT_EQ(names, (std::set<std::string>{Out.File("a_(1).avi"), Out.File("a_(2).avi"), Out.File("b_(1).avi")}));
  EXPECT_EQ(List.Row(0)->Output, "a_(1).avi");
  EXPECT_EQ(test::ReadAll(Out.File("b.avi")), "made by someone else");

  // Another program took a row's name while it ran: the engine's name wins.
  TTerminateInfo moved = Finished(0);
  moved.OutputFiles = {Out.File("a_(3).avi")};
  Terminate(moved);
  EXPECT_EQ(List.Row(0)->Output, "a_(3).avi");
  EXPECT_EQ(List.OutputFiles()[0].FileName, Out.File("a_(3).avi"));
  // A stopped file's part is what Play opens; the row keeps its own name for the next run.
  TTerminateInfo partial = StoppedEarly(1);
  partial.OutputFiles = {Out.File("a_(2)_partial.avi")};
  Terminate(partial);
  EXPECT_EQ(List.Row(1)->Output, "a_(2)_partial.avi");
  EXPECT_NE(List.Row(1)->Reason.find("a_(2)_partial.avi"), std::string::npos) << List.Row(1)->Reason;
  EXPECT_EQ(List.OutputFiles()[1].FileName, Out.File("a_(2)_partial.avi"));
  Terminate(StoppedEarly(2));
  Terminate(EndOfRun());
  Engine.Tasks.clear();
  ASSERT_TRUE(Run.Convert());
  ASSERT_EQ(Engine.Tasks.size(), 2u);
  // Planned again from the plain name: "a.avi" is still taken, "a_(1).avi" is free now.
  EXPECT_EQ(Engine.Tasks[0].OutputName, Out.File("a_(1).avi"));
  EXPECT_EQ(List.Row(1)->Output, "a_(1).avi");
}

TEST_F(RunBookkeepingTest, SimultaneousConversionsFollowTheCores) {
  const std::pair<int, int> cases[] = {{0, 4}, {1, 1}, {3, 3}, {9, 4}};  // choice, threads
  for (const auto& [choice, threads] : cases) {
    Settings.SimultaneousIndex = choice;
    EXPECT_EQ(Settings.ConversionThreads(), threads) << choice;
  }
  Settings.Cores = 0;
  EXPECT_EQ(Settings.ConversionThreads(), 1);
  EXPECT_EQ(SimultaneousItems(2), (std::vector<std::string>{"Auto", "1", "2"}));
}

TEST_F(RunBookkeepingTest, ConvertIsRefusedWithoutRowsOrAWritableFolder) {
  EXPECT_FALSE(Run.Convert());
  EXPECT_EQ(Engine.StartedWith, -99);

  AddFiles({{"a.flv", 10 * kSecond}});
  const std::string notAFolder = Out.Touch("occupied");
  List.SetOutputFolder(notAFolder);
  const TConvertOutcome outcome = Run.Convert();
  EXPECT_FALSE(outcome);
  ASSERT_TRUE(outcome.Message.has_value());
  EXPECT_EQ(outcome.Message->Text, "Nothing was converted. The folder \"" + notAFolder +
                                       "/\" cannot be used: a file with this name already exists. "
                                       "Choose another output folder.");
  // Nothing is lost: the row and its task wait for another folder.
  EXPECT_EQ(List.RowCount(), 1);
  EXPECT_EQ(Engine.Tasks.size(), 1u);
  EXPECT_EQ(StatusOf(0), TRowStatus::Queued);
  EXPECT_FALSE(List.Converting());
  EXPECT_TRUE(List.Commands().Convert);
}

TEST_F(RunBookkeepingTest, ProgressShowsTimesAndTheRateOfConvertingTime) {
  AddFiles({{"a.flv", 10 * kSecond}});
  ASSERT_TRUE(Run.Convert());
  EXPECT_EQ(Run.WindowTitle(), "0% - Trevalo");
  Report(Progress(0, 0, 10 * kSecond));  // the first report starts the file's clock
  EXPECT_EQ(StatusOf(0), TRowStatus::Converting);
  EXPECT_EQ(LogLines.back(), "a.flv: Conversion started, output " + Out.Path() + "a.avi");

  Now += 4 * kSecond;
  Report(Progress(0, 2500000, 10 * kSecond, 100, 1536));
  const TFileRow& row = *List.Row(0);
  EXPECT_EQ(row.Progress, 25);
  EXPECT_EQ(row.Time, "00:00:02");
  EXPECT_EQ(row.Size, "1.5 KB");
  EXPECT_EQ(row.FPS, "25");  // 100 frames in 4 s
  EXPECT_EQ(row.Elapsed, "00:00:04");
  EXPECT_EQ(row.TimeLeft, "00:00:12");  // a quarter took 4 s
  EXPECT_EQ(List.OverallBar().Position, 2);
  EXPECT_EQ(Run.WindowTitle(), "25% - Trevalo");  // as the row shows: 2.5 s of 10 s
  EXPECT_EQ(Run.RunTimeLeftText(), "00:00:12");

  // A total of 0 skips the whole update; an unknown total leaves percentage
  // and time left out.
  Report(Progress(0, 9 * kSecond, 0, 400));
  EXPECT_EQ(row.Progress, 25);
  Now += 4 * kSecond;
  Report(Progress(0, 9 * kSecond, -1, 400, 3072));
  EXPECT_EQ(row.Progress, 25);
  EXPECT_EQ(row.Time, "00:00:09");
  EXPECT_EQ(row.Size, "3 KB");
  EXPECT_EQ(row.FPS, "50");
  EXPECT_EQ(List.OverallBar().Position, 9);
}

TEST_F(RunBookkeepingTest, PausedTimeCountsNeitherForRatesNorTimes) {
  AddFiles({{"a.flv", 100 * kSecond}, {"b.flv", 100 * kSecond}});
  Settings.SimultaneousIndex = 2;
  ASSERT_TRUE(Run.Convert());
  Report(Progress(0, 0, 100 * kSecond));
  Report(Progress(1, 0, 100 * kSecond));
  Now += 10 * kSecond;
  Report(Progress(0, 10 * kSecond, 100 * kSecond, 250));

  Run.Pause();
  EXPECT_TRUE(Run.Paused());
  EXPECT_EQ(StatusOf(0), TRowStatus::Paused);
  EXPECT_EQ(StatusOf(1), TRowStatus::Paused);
  EXPECT_EQ(Engine.PauseCount, 1);
  Run.Pause();  // already paused
  EXPECT_EQ(Engine.PauseCount, 1);
  Now += 600 * kSecond;  // lunch
  // A report that was on its way when the pause began changes no clock.
  Report(Progress(1, 5 * kSecond, 100 * kSecond, 125));
  EXPECT_EQ(StatusOf(1), TRowStatus::Paused);
  Run.Resume();
  EXPECT_EQ(StatusOf(0), TRowStatus::Converting);
  EXPECT_EQ(Engine.ResumeCount, 1);

  Now += 10 * kSecond;
  Report(Progress(0, 20 * kSecond, 100 * kSecond, 500));
  const TFileRow& row = *List.Row(0);
  EXPECT_EQ(row.FPS, "25");  // 500 frames in 20 s of converting
  EXPECT_EQ(row.Elapsed, "00:00:20");
  EXPECT_EQ(row.TimeLeft, "00:01:20");
  EXPECT_EQ(Run.RunElapsedText(), "00:00:20");
  // Both files move the overall bar: 20 s and 5 s of 200 s.
  EXPECT_EQ(List.OverallBar().Position, 25);
  EXPECT_EQ(Run.OverallPercent(), 12);
}

TEST_F(RunBookkeepingTest, EveryRowSaysHowItsFileEnded) {
  AddFiles({{"done.flv", 10 * kSecond},
            {"warned.flv", 10 * kSecond},
            {"failed.flv", 10 * kSecond},
            {"stopped.flv", 10 * kSecond}});
  ASSERT_TRUE(Run.Convert());
  for (int task = 0; task < 4; ++task) Report(Progress(task, kSecond, 10 * kSecond));
  Now += 65 * kSecond;
  Terminate(Finished(0));
  Terminate(Finished(1, {"The input ended early at 00:00:07", "12 damaged packets were skipped."}));
  const TTerminateEffects failed = Terminate(FailedWith(2, "No space left on device"));
  TTerminateInfo stopped = StoppedEarly(3);
  stopped.OutputFiles = {Out.File("stopped_partial.avi")};
  Terminate(stopped);
  const TTerminateEffects end = Terminate(EndOfRun());

  const std::pair<TRowStatus, const char*> expected[] = {
      {TRowStatus::Done, ""},
      {TRowStatus::DoneWithWarnings, "The input ended early at 00:00:07. 12 damaged packets were skipped."},
      {TRowStatus::Failed, "No space left on device."},
      {TRowStatus::Stopped, "Stopped before the end; the part converted so far is kept as stopped_partial.avi."}};
  for (int row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(StatusOf(row), expected[row].first);
    EXPECT_EQ(List.Row(row)->Reason, expected[row].second);
    EXPECT_EQ(List.Row(row)->Elapsed, "00:01:05");
  }
  EXPECT_EQ(StatusText(TRowStatus::DoneWithWarnings), "Done with warnings");
  EXPECT_EQ(List.Row(0)->Progress, 100);
  EXPECT_EQ(List.RowCount(), 4);  // the failed file stays
  EXPECT_FALSE(List.OutputFiles()[2].Converted);
  EXPECT_TRUE(List.OutputFiles()[3].Converted);  // a partial output can be played

  ASSERT_EQ(failed.Dialogs.size(), 1u);
  EXPECT_EQ(failed.Dialogs[0].Text, "\"failed.flv\" could not be converted: No space left on device.");
  ASSERT_TRUE(end.Summary.has_value());
  EXPECT_EQ(end.Summary->Converted, 2);
  EXPECT_EQ(end.Summary->WithWarnings, 1);
  EXPECT_EQ(end.Summary->Failed, 1);
  EXPECT_EQ(end.Summary->Stopped, 1);
  EXPECT_EQ(SummaryText(*end.Summary), "2 files converted (1 with warnings), 1 stopped, 1 failed.");
  EXPECT_EQ(SummaryText({1, 0, 0, 0}), "1 file converted.");

  const std::vector<std::string> lines(LogLines.end() - 7, LogLines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "done.flv: Done in 00:01:05.",
                       "warned.flv: The input ended early at 00:00:07.",
                       "warned.flv: 12 damaged packets were skipped.",
                       "warned.flv: Done with warnings in 00:01:05.",
                       "failed.flv: Failed after 00:01:05. No space left on device.",
                       "stopped.flv: Stopped after 00:01:05. The part converted so far is kept as " + Out.File("stopped_partial.avi") + ".",
                       ": Conversion ended after 00:01:05: 2 files converted (1 with warnings), 1 stopped, 1 failed."}));
  EXPECT_FALSE(Run.CloseNeedsConfirmation());
  EXPECT_EQ(Run.WindowTitle(), "Trevalo");
}

TEST_F(RunBookkeepingTest, ADoneRowSaysWhichStreamsWereCopied) {
  AddFiles({{"both.flv", 10 * kSecond},
            {"video.flv", 10 * kSecond},
            {"sound.flv", 10 * kSecond},
            {"none.flv", 10 * kSecond},
            {"warned.flv", 10 * kSecond}});
  ASSERT_TRUE(Run.Convert());
  const std::vector<std::string> copied[] = {{"video", "audio"}, {"video"}, {"audio"}, {}, {"audio"}};
  for (int task = 0; task < 5; ++task) {
    TTerminateInfo info = Finished(task, task == 4 ? std::vector<std::string>{"12 damaged packets were skipped."}
                                                   : std::vector<std::string>{});
    info.CopiedStreams = copied[task];
    Terminate(info);
  }
  Terminate(EndOfRun());

  const std::pair<TRowStatus, const char*> expected[] = {
      {TRowStatus::Done, "Video and sound copied as they were."},
      {TRowStatus::Done, "Video copied as it was."},
      {TRowStatus::Done, "Sound copied as it was."},
      {TRowStatus::Done, ""},
      {TRowStatus::DoneWithWarnings, "Sound copied as it was. 12 damaged packets were skipped."}};
  // The list says it in the row itself, not only in the tooltip.
  const char* const statusCells[] = {"Done (copied)", "Done (copied)", "Done (copied)", "Done",
                                     "Done with warnings (copied)"};
  for (int row = 0; row < 5; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(StatusOf(row), expected[row].first);
    EXPECT_EQ(List.Row(row)->Reason, expected[row].second);
    EXPECT_EQ(StatusText(*List.Row(row)), statusCells[row]);
  }
  EXPECT_NE(std::find(LogLines.begin(), LogLines.end(), "both.flv: Done in 00:00:00. Video and sound copied as they were."),
            LogLines.end());
}

TEST_F(RunBookkeepingTest, TheQueueStaysUsableAfterARun) {
  AddFiles({{"a.flv", 10 * kSecond}, {"b.flv", 10 * kSecond}, {"c.flv", 10 * kSecond}});
  ASSERT_TRUE(Run.Convert());
  Terminate(Finished(0));
  Terminate(FailedWith(1, "bad"));
  Terminate(StoppedEarly(2));
  Terminate(EndOfRun());
  EXPECT_TRUE(Engine.Tasks.empty());

  // Adding, removing and Convert work without Clear All.
  const TCommandStates& c = List.Commands();
  EXPECT_TRUE(c.AddVideo && c.RemoveVideo && c.ClearAll && c.Convert);
  AddFiles({{"d.flv", 10 * kSecond}});
  ASSERT_EQ(List.RowCount(), 4);
  ASSERT_EQ(Engine.Tasks.size(), 1u);
  EXPECT_EQ(Engine.Tasks[0].FileName, "/in/d.flv");

  // Convert converts the rows that are not done: the failed and the stopped
  // file get new tasks, the new file keeps its own.
  ASSERT_TRUE(Run.Convert());
  ASSERT_EQ(Engine.Tasks.size(), 3u);
  EXPECT_EQ(Engine.Tasks[1].FileName, "/in/b.flv");
  EXPECT_EQ(Engine.Tasks[2].FileName, "/in/c.flv");
  EXPECT_EQ(Run.FilesInRun(), 3);
  EXPECT_EQ(StatusOf(0), TRowStatus::Done);
  EXPECT_EQ(StatusOf(1), TRowStatus::Queued);
  EXPECT_EQ(List.Row(1)->Reason, "");
  // Notifications find their rows by task, whatever the row order.
  Terminate(Finished(0));
  Terminate(Finished(1));
  Terminate(Finished(2));
  EXPECT_EQ(StatusOf(3), TRowStatus::Done);
  EXPECT_EQ(StatusOf(1), TRowStatus::Done);
  EXPECT_EQ(StatusOf(2), TRowStatus::Done);
  Terminate(EndOfRun());
  EXPECT_FALSE(List.Commands().Convert);  // everything is done

  // Removing a row after the run, and editing a done one queues it again.
  EXPECT_TRUE(List.RemoveRow(0));
  TProbedSource probed;
  probed.FileName = "/in/b.flv";
  TOptionsDialogState dialog;
  EXPECT_TRUE(List.StoreEditedOptions(0, {}, TranslateOutputOptions(dialog, probed, Out.Path()), dialog));
  EXPECT_EQ(StatusOf(0), TRowStatus::Queued);
  EXPECT_TRUE(List.Commands().Convert);
}

// The title, the bar and the status line show one figure, and it never reads
// more done than there is: a file counts at most its own length, a file of
// unknown length no share at all, and a file that has ended counts whole.
TEST_F(RunBookkeepingTest, TheOverallFigureIsOneAndNeverAboveTheWhole) {
  AddFiles({{"a.flv", 10 * kSecond}, {"b.flv", 10 * kSecond}, {"stream.flv", -1}});
  Settings.SimultaneousIndex = 3;
  ASSERT_TRUE(Run.Convert());
  struct TStep {
    const char* Name;
    std::function<void()> Do;
    int Percent;
  };
  const TStep kSteps[] = {
      {"a file of unknown length is far along", [&] { Report(Progress(2, 30 * kSecond, -1)); }, 0},
      {"sound runs past the end of the picture", [&] { Report(Progress(0, 12 * kSecond, 10 * kSecond)); }, 50},
      {"the other file moves", [&] { Report(Progress(1, 2 * kSecond, 10 * kSecond)); }, 60},
      {"a cut source ends early", [&] { Terminate(Finished(0)); }, 60},
      {"a failed file has nothing left to do", [&] { Terminate(FailedWith(1, "bad")); }, 100},
      {"the run ends", [&] { Terminate(Finished(2)); Terminate(EndOfRun()); }, 100},
  };
  for (const TStep& step : kSteps) {
    SCOPED_TRACE(step.Name);
    step.Do();
    const TProgressBarState& bar = List.OverallBar();
    EXPECT_EQ(Run.OverallPercent(), step.Percent);
    EXPECT_EQ(bar.Percent, step.Percent);
    EXPECT_LE(bar.Position, bar.Max);
    EXPECT_EQ(bar.Max, 20);
    if (List.Converting()) {
      EXPECT_EQ(Run.WindowTitle(), std::to_string(step.Percent) + "% - Trevalo");
      EXPECT_EQ(Run.StatusLine().substr(0, Run.StatusLine().find(':')), std::to_string(step.Percent) + " %");
    }
  }
  EXPECT_EQ(Run.StatusLine(), "Last run: 2 files converted, 1 failed. Elapsed 00:00:00.");
}

// Whatever the last run showed goes when the list no longer is what it left:
// a row queued again by an edit, and the next run, whose status line never
// carries the last run's summary.
TEST_F(RunBookkeepingTest, TheLastRunsFiguresGoWithTheListItDescribed) {
  AddFiles({{"a.flv", 10 * kSecond}, {"b.flv", 10 * kSecond}});
  ASSERT_TRUE(Run.Convert());
  Report(Progress(0, 10 * kSecond, 10 * kSecond));
  Now += 3 * kSecond;
  Terminate(Finished(0));
  Terminate(Finished(1));
  Terminate(EndOfRun());
  ASSERT_EQ(Run.OverallPercent(), 100);
  ASSERT_EQ(Run.StatusLine(), "Last run: 2 files converted. Elapsed 00:00:03.");

  // Converting a done file again with other settings.
  TProbedSource probed;
  probed.FileName = "/in/b.flv";
  TOptionsDialogState dialog;
  ASSERT_TRUE(List.StoreEditedOptions(1, {}, TranslateOutputOptions(dialog, probed, Out.Path()), dialog));
  EXPECT_EQ(Run.OverallPercent(), 0);
  EXPECT_EQ(List.OverallBar().Position, 0);
  Run.ForgetLastRun();  // what the window does after an edit
  EXPECT_EQ(Run.StatusLine(), "");

  // The next run shows its own figures from the start.
  ASSERT_TRUE(Run.Convert());
  EXPECT_EQ(Run.OverallPercent(), 0);
  EXPECT_EQ(Run.StatusLine(), "0 %: elapsed 00:00:00");
  Terminate(FailedWith(0, "bad"));
  Terminate(EndOfRun());
  EXPECT_EQ(Run.StatusLine(), "Last run: 0 files converted, 1 failed. Elapsed 00:00:00.");
}

// A finished row shows what the output holds: the written time of the
// engine's last report (which comes after the trailer), not the source's
// length, and the size of the file on the disk, not a report that lagged
// behind the writes.
TEST_F(RunBookkeepingTest, AFinishedRowShowsWhatWasWritten) {
  struct TCase {
    const char* Name;
    std::optional<int64_t> LastReportUs;  // nothing: the file never reported
    int64_t InputEndedUs;
    const char* Time;
  };
  const TCase kCases[] = {
      {"a cut source", 5400000, 5400000, "00:00:05"},
      {"the whole file", 9960000, -1, "00:00:10"},
      {"a copy without reports, input ended early", std::nullopt, 6200000, "00:00:06"},
      {"a copy without reports", std::nullopt, -1, "00:00:10"},
  };
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    List.ClearAll();
    AddFiles({{"cut.flv", 10 * kSecond}});
    ASSERT_TRUE(Run.Convert());
    if (c.LastReportUs) Report(Progress(0, *c.LastReportUs, 10 * kSecond, 100, 44));
    const std::string output = Out.Touch("cut_written.avi", std::string(3000, 'v'));
    TTerminateInfo info = Finished(0);
    info.InputEndedUs = c.InputEndedUs;
    info.OutputFiles = {output};
    Terminate(info);
    Terminate(EndOfRun());
    EXPECT_EQ(List.Row(0)->Time, c.Time);
    EXPECT_EQ(List.Row(0)->Size, "2.93 KB");
    EXPECT_EQ(Run.OverallPercent(), 100);
  }
}

// A file that reports late, or never (a stream copy), ran from when the engine
// began it: at the start of the run for the first files, at the end of an
// earlier one for the others; paused time never counts.
TEST_F(RunBookkeepingTest, ElapsedCountsFromWhenTheFileBegan) {
  struct TCase {
    int Simultaneous;
    const char* Elapsed[3];
  };
  const TCase kCases[] = {
      {1, {"00:00:07", "00:00:04", "00:00:04"}},
      {2, {"00:00:07", "00:00:11", "00:00:08"}},
  };
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Simultaneous);
    List.ClearAll();
    AddFiles({{"a.flv", 10 * kSecond}, {"b.flv", 10 * kSecond}, {"c.flv", 10 * kSecond}});
    Settings.SimultaneousIndex = c.Simultaneous;
    ASSERT_TRUE(Run.Convert());
    Now += 7 * kSecond;
    Terminate(Finished(0, {}));  // copied, no report
    Now += kSecond;
    Run.Pause();
    Now += 600 * kSecond;
    Run.Resume();
    Now += 3 * kSecond;
    Terminate(Finished(1));
    Now += 2 * kSecond;
    Report(Progress(2, 5 * kSecond, 10 * kSecond, 100));
    Now += 2 * kSecond;
    Terminate(Finished(2));
    Terminate(EndOfRun());
    for (int row = 0; row < 3; ++row) {
      SCOPED_TRACE(row);
      EXPECT_EQ(List.Row(row)->Elapsed, c.Elapsed[row]);
    }
  }
}

TEST_F(RunBookkeepingTest, ANewRunStartsItsBarEmpty) {
  AddFiles({{"a.flv", 10 * kSecond}, {"b.flv", 20 * kSecond}});
  ASSERT_TRUE(Run.Convert());
  Report(Progress(0, 10 * kSecond, 10 * kSecond));
  Report(Progress(1, 5 * kSecond, 20 * kSecond));
  Terminate(Finished(0));
  Terminate(FailedWith(1, "bad"));
  Terminate(EndOfRun());
  ASSERT_GT(List.OverallBar().Position, 0);
  // Converting the failed file again, nothing added in between.
  ASSERT_TRUE(Run.Convert());
  EXPECT_EQ(Run.FilesInRun(), 1);
  EXPECT_EQ(List.OverallBar().Position, 0);
  EXPECT_EQ(List.OverallBar().Max, 20);
  EXPECT_EQ(Run.OverallPercent(), 0);
  Report(Progress(0, 5 * kSecond, 20 * kSecond));
  EXPECT_EQ(Run.OverallPercent(), 25);
}

TEST_F(RunBookkeepingTest, FilesAddedDuringARunWaitForTheNextConvert) {
  AddFiles({{"a.flv", 10 * kSecond}, {"b.flv", 10 * kSecond}});
  ASSERT_TRUE(Run.Convert());
  AddFiles({{"late.flv", 10 * kSecond}});
  EXPECT_EQ(Engine.Tasks.size(), 2u);  // the engine takes no task while it runs
  EXPECT_FALSE(List.InRun(2));
  // Rows of the run stay; the waiting one can go.
  const auto refused = List.RemoveVideo(0);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->Text, "\"a.flv\" is being converted. Stop the conversion before removing it.");
  EXPECT_EQ(List.RowCount(), 3);
  EXPECT_FALSE(List.StoreEditedOptions(1, {}, {}, TOptionsDialogState()));

  Terminate(Finished(0));
  Terminate(Finished(1));
  Terminate(EndOfRun());
  EXPECT_EQ(StatusOf(2), TRowStatus::Queued);
  ASSERT_TRUE(Run.Convert());
  ASSERT_EQ(Engine.Tasks.size(), 1u);
  EXPECT_EQ(Engine.Tasks[0].FileName, "/in/late.flv");
  Report(Progress(0, 5 * kSecond, 10 * kSecond));
  EXPECT_EQ(List.Row(2)->Progress, 50);
  EXPECT_EQ(List.Row(0)->Progress, 100);
}

// A source deleted after a stopped run: the row forgets what that run showed,
// says that its source is missing, and the next run counts it as failed.
TEST_F(RunBookkeepingTest, AFileGoneBeforeTheNextRunFailsWithoutStoppingTheOthers) {
  AddFiles({{"a.flv", 10 * kSecond}, {"b.flv", 10 * kSecond}});
  ASSERT_TRUE(Run.Convert());
  Report(Progress(0, 3700000, 10 * kSecond, 0, 512 * 1024));
  Run.Stop();
  Terminate(StoppedEarly(0));
  Terminate(StoppedEarly(1));
  Terminate(EndOfRun());
  ASSERT_EQ(List.Row(0)->Progress, 37);
  ASSERT_EQ(List.Row(0)->Size, "512 KB");

  Engine.FailNextAdd = "/in/a.flv: No such file or directory";
  const TConvertOutcome outcome = Run.Convert();
  ASSERT_TRUE(outcome);
  const TFileRow& gone = *List.Row(0);
  EXPECT_EQ(gone.Status, TRowStatus::Failed);
  EXPECT_EQ(StatusText(gone), "Source missing");
  EXPECT_EQ(gone.Reason, "The source cannot be opened: the file does not exist.");
  EXPECT_EQ(gone.Progress, 0);
  EXPECT_EQ(gone.Size, "");
  EXPECT_EQ(gone.Time, "00:00:00");
  EXPECT_EQ(gone.Elapsed, "");
  EXPECT_FALSE(List.OutputFiles()[0].Converted);
  ASSERT_TRUE(outcome.Message.has_value());
  EXPECT_EQ(outcome.Message->Text, "\"a.flv\" cannot be converted: the file does not exist.");
  EXPECT_EQ(outcome.Message->Icon, TMessageIcon::Warning);
  EXPECT_FALSE(outcome.Summary.has_value());
  EXPECT_EQ(StatusOf(1), TRowStatus::Queued);
  EXPECT_EQ(Run.FilesInRun(), 1);
  ASSERT_EQ(Engine.Tasks.size(), 1u);
  EXPECT_EQ(Engine.Tasks[0].FileName, "/in/b.flv");
  // The row is not the engine's: it may go while the others run.
  EXPECT_TRUE(List.PopupMenu(0).RemoveSelectedFile);

  Terminate(Finished(0));
  const TTerminateEffects end = Terminate(EndOfRun());
  ASSERT_TRUE(end.Summary.has_value());
  EXPECT_EQ(SummaryText(*end.Summary), "1 file converted, 1 failed.");
  EXPECT_EQ(StatusText(*List.Row(0)), "Source missing");

  // Back in its place, the source converts again and the row says so.
  Run.Convert();
  EXPECT_EQ(StatusText(*List.Row(0)), "Queued");
  EXPECT_FALSE(List.Row(0)->SourceMissing);
}

TEST_F(RunBookkeepingTest, WhenEveryFileIsGoneNothingStartsAndTheRunSaysSo) {
  AddFiles({{"a.flv", 10 * kSecond}});
  ASSERT_TRUE(Run.Convert());
  Run.Stop();
  Terminate(StoppedEarly(0));
  Terminate(EndOfRun());

  for (bool suppressed : {false, true}) {
    SCOPED_TRACE(suppressed);
    // Even with error dialogs off, the Convert command is answered.
    Settings.SuppressErrorDialogs = suppressed;
    Engine.FailNextAdd = "/in/a.flv: No such file or directory";
    const TConvertOutcome outcome = Run.Convert();
    EXPECT_FALSE(outcome);
    EXPECT_FALSE(List.Converting());
    ASSERT_TRUE(outcome.Summary.has_value());
    EXPECT_EQ(SummaryText(*outcome.Summary), "0 files converted, 1 failed.");
    EXPECT_EQ(RunEndCaption(*outcome.Summary), "Trevalo: conversion failed");
    ASSERT_TRUE(outcome.Message.has_value());
    EXPECT_EQ(outcome.Message->Text, "Nothing was converted. \"a.flv\" cannot be converted: the file does not exist.");
    EXPECT_EQ(StatusText(*List.Row(0)), "Source missing");
    EXPECT_EQ(Run.RunElapsedText(), "");
  }
}

// The caption of the end notice says what happened, beside the summary.
TEST(RunEndCaptionTest, SaysHowTheRunEnded) {
  const std::pair<TRunSummary, const char*> cases[] = {
      {{2, 0, 0, 0, 0}, "Trevalo: conversion finished"},
      {{2, 1, 0, 0, 0}, "Trevalo: conversion finished"},
      {{0, 0, 2, 0, 0}, "Trevalo: conversion stopped"},
      {{1, 0, 0, 1, 3}, "Trevalo: conversion stopped"},
      {{0, 0, 0, 0, 2}, "Trevalo: conversion stopped"},
      {{0, 0, 0, 2, 0}, "Trevalo: conversion failed"},
      {{1, 0, 0, 1, 0}, "Trevalo: conversion ended with failures"},
  };
  for (const auto& [summary, caption] : cases) {
    SCOPED_TRACE(SummaryText(summary));
    EXPECT_EQ(RunEndCaption(summary), caption);
  }
}

TEST_F(RunBookkeepingTest, NotificationsForUnknownTasksChangeNothing) {
  AddFiles({{"a.flv", 10 * kSecond}});
  Run.FileProgressMessage();  // nothing reported yet, no run
  EXPECT_TRUE(Run.TerminateEvent(Finished(0)).Dialogs.empty());  // before Convert
  EXPECT_FALSE(List.OutputFiles()[0].Converted);
  ASSERT_TRUE(Run.Convert());
  LogLines.clear();
  for (int task : {1, 7, -2}) {
    Report(Progress(task, kSecond, 10 * kSecond));
    EXPECT_TRUE(Terminate(FailedWith(task, "boom")).Dialogs.empty());
  }
  EXPECT_EQ(StatusOf(0), TRowStatus::Queued);
  EXPECT_EQ(List.OverallBar().Position, 0);
  EXPECT_TRUE(LogLines.empty());
  EXPECT_TRUE(List.Converting());
}

TEST_F(RunBookkeepingTest, SuppressedDialogsGiveOneSummaryForSeveralFiles) {
  Settings.SuppressErrorDialogs = true;
  AddFiles({{"a.flv", 10 * kSecond}, {"b.flv", 10 * kSecond}});
  ASSERT_TRUE(Run.Convert());
  EXPECT_TRUE(Terminate(FailedWith(1, "bad")).Dialogs.empty());
  const TTerminateEffects end = Terminate(EndOfRun());
  ASSERT_EQ(end.Dialogs.size(), 1u);
  EXPECT_EQ(end.Dialogs[0].TaskIndex, -1);
  EXPECT_EQ(end.Dialogs[0].Text, "There were errors during a conversion process, please see a log for details.");
}

TEST_F(RunBookkeepingTest, StopEndsTheRunningFilesAndLeavesTheOthersQueued) {
  AddFiles({{"a.flv", 10 * kSecond}, {"b.flv", 10 * kSecond}, {"c.flv", 10 * kSecond}});
  ASSERT_TRUE(Run.Convert());
  Report(Progress(0, 3 * kSecond, 10 * kSecond));
  Run.Pause();
  // The engine delivers the running task's end, the never-started tasks' and
  // the end of the run while Stop waits for its workers. A report of a task
  // that was only just starting arrives meanwhile: it must not start a file.
  Engine.OnStop = [this] {
    EXPECT_TRUE(Run.StoppedByUser());
    EXPECT_FALSE(List.Commands().Stop);
    Report(Progress(1, kSecond / 2, 10 * kSecond));
    Terminate(StoppedEarly(0));
    Terminate(StoppedEarly(1));
    Terminate(EndOfRun());
  };
  Run.Stop();
  EXPECT_TRUE(Engine.StopWait);
  EXPECT_EQ(StatusOf(0), TRowStatus::Stopped);
  EXPECT_EQ(List.Row(0)->Progress, 30);  // where it stopped, not 100
  EXPECT_EQ(List.Row(0)->TimeLeft, "");
  // The file whose end came and the one whose end did not both wait as they were.
  for (int row : {1, 2}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(StatusOf(row), TRowStatus::Queued);
    EXPECT_EQ(List.Row(row)->Progress, 0);
    EXPECT_EQ(List.Row(row)->Time, "00:00:00");
    EXPECT_FALSE(List.OutputFiles()[row].Converted);
  }
  for (const std::string& line : LogLines) {
    EXPECT_EQ(line.find("b.flv: Conversion started"), std::string::npos);
    EXPECT_EQ(line.find("b.flv: Stopped"), std::string::npos);
  }
  EXPECT_EQ(LogLines.back(), ": Conversion ended after 00:00:00: 0 files converted, 1 stopped, 2 files not started.");
  // The bar shows the 3 s that were converted, not the end of the run.
  EXPECT_EQ(List.OverallBar().Position, 3);
  EXPECT_EQ(Run.OverallPercent(), 10);
  const TCommandStates& c = List.Commands();
  EXPECT_TRUE(c.PauseVisible);
  EXPECT_FALSE(c.ResumeVisible);
  EXPECT_FALSE(c.Pause);
  EXPECT_TRUE(c.Convert);
  EXPECT_FALSE(Run.Paused());
  Run.Stop();  // no run any more
  EXPECT_EQ(Engine.StopCount, 1);

  // The next run converts all three again and starts from an empty bar.
  ASSERT_TRUE(Run.Convert());
  EXPECT_EQ(List.OverallBar().Position, 0);
  EXPECT_EQ(Engine.Tasks.size(), 3u);
}

TEST_F(RunBookkeepingTest, TimesTellTheTruthAtTheEdges) {
  AddFiles({{"a.flv", 10 * kSecond}, {"b.flv", 10 * kSecond}});
  ASSERT_TRUE(Run.Convert());
  Report(Progress(0, 0, 10 * kSecond));
  // Converting fast: 52 % in 0.3 s leaves about 0.28 s, which is not nothing.
  Now += 300000;
  Report(Progress(0, 5200000, 10 * kSecond));
  EXPECT_EQ(List.Row(0)->Progress, 52);
  EXPECT_EQ(List.Row(0)->TimeLeft, "00:00:01");
  // The last report of a 10 s file comes at 9.96 s; done, it shows all of it.
  Report(Progress(0, 9960000, 10 * kSecond));
  EXPECT_EQ(List.Row(0)->Time, "00:00:09");
  Terminate(Finished(0));
  EXPECT_EQ(List.Row(0)->Time, "00:00:10");
  EXPECT_EQ(List.Row(0)->TimeLeft, "");
  Terminate(Finished(1));
  Terminate(EndOfRun());
  EXPECT_EQ(List.OverallBar().Position, List.OverallBar().Max);
  EXPECT_EQ(Run.OverallPercent(), 100);

  // Adding a file after the run starts the bar afresh.
  AddFiles({{"c.swf", -1}});
  EXPECT_EQ(List.OverallBar().Position, 0);
  EXPECT_EQ(Run.OverallPercent(), 0);
  EXPECT_EQ(List.Row(2)->TotalTime, "unknown");
  EXPECT_EQ(SourceDurationText(0), "unknown");
  EXPECT_EQ(SourceDurationText(3725 * kSecond), "01:02:05");
}

TEST_F(RunBookkeepingTest, ATaskNotificationArrivingAfterTheEndOfRunPutsItsRowRight) {
  // The end-of-run notification and the last task's own one come on
  // separate threads, in either order.
  AddFiles({{"a.flv", 10 * kSecond}, {"b.flv", 10 * kSecond}});
  ASSERT_TRUE(Run.Convert());
  Terminate(Finished(0));
  const TTerminateEffects end = Terminate(EndOfRun());
  EXPECT_EQ(StatusOf(1), TRowStatus::Stopped);
  EXPECT_EQ(end.Summary->Stopped, 1);
  Terminate(Finished(1));
  EXPECT_EQ(StatusOf(1), TRowStatus::Done);
  EXPECT_TRUE(List.OutputFiles()[1].Converted);
  // A late report does not turn the finished row back into a converting one.
  Report(Progress(1, 5 * kSecond, 10 * kSecond));
  EXPECT_EQ(List.Row(1)->Progress, 100);
}

TEST_F(RunBookkeepingTest, ClosingIgnoresEveryLaterNotification) {
  AddFiles({{"a.flv", 10 * kSecond}});
  ASSERT_TRUE(Run.Convert());
  Run.Close();
  EXPECT_EQ(Engine.StopCount, 1);
  EXPECT_FALSE(Run.CloseNeedsConfirmation());
  Report(Progress(0, 5 * kSecond, 10 * kSecond));
  EXPECT_TRUE(Terminate(FailedWith(0, "bad")).Dialogs.empty());
  EXPECT_EQ(StatusOf(0), TRowStatus::Queued);
  Run.Close();
  EXPECT_EQ(Engine.StopCount, 1);
}

// A run stopped between two files: the file that finished counts as
// converted, the one that had not started waits for the next Convert, and the
// run does not count as complete, so that the overall bar does not stand at
// 100 % beside a file that was never converted.
TEST_F(RunBookkeepingTest, AStopBetweenTwoFilesLeavesTheRunIncomplete) {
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
    AddFiles({{"a.flv", c.Duration}, {"b.flv", c.Duration}});
    ASSERT_TRUE(Run.Convert());
    TProgressInfo progress{};
    progress.TaskIndex = 0;
    progress.CurrentDuration = c.Duration > 0 ? c.Duration : 3 * kSecond;
    progress.TotalDuration = c.Duration;
    progress.CurrentSize = 2048;
    Report(progress);
    Now += 5 * kSecond;
    Terminate(Finished(0));
    // Stop comes before the engine has started the second file's task.
    std::optional<TRunSummary> summary;
    Engine.OnStop = [&] {
      if (c.SecondFilesNotice) Terminate(StoppedEarly(1));
      summary = Terminate(EndOfRun()).Summary;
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
