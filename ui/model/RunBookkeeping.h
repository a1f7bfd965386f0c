// The main window's side of a conversion run without widgets or threads:
// what Convert hands to the engine, how Stop, Pause, Resume and Preview drive
// it, and how the engine's progress and terminate records become row
// statuses and cells, times, the overall bar, log lines and the run's summary.
//
// Everything here runs in the user-interface thread. The window hands each
// engine notification over to that thread (a queued call) and then calls
// ProgressEvent + FileProgressMessage, or TerminateEvent.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/OptionRecords.h"
#include "ui/model/FileListModel.h"
#include "ui/model/SettingsModel.h"

namespace trevalo::model {

// A monotonic clock in microseconds. Tests give their own.
using TClock = std::function<int64_t()>;
int64_t SteadyClockMicroseconds();

// A message box shown later, so that the terminate handling never waits for
// the user. TaskIndex is -1 for the end-of-run summary.
struct TErrorDialogRequest {
  int64_t TaskIndex = -1;
  std::string Text;
  std::string Caption;
};

// How the files of a run ended.
struct TRunSummary {
  int Converted = 0;     // done, with or without warnings
  int WithWarnings = 0;  // of those, with warnings
  int Stopped = 0;
  int Failed = 0;
  int NotStarted = 0;  // left queued by Stop
};
// "2 files converted (1 with warnings), 1 stopped, 1 failed, 2 files not started."
std::string SummaryText(const TRunSummary& Summary);

struct TTerminateEffects {
  std::vector<TErrorDialogRequest> Dialogs;
  std::optional<TRunSummary> Summary;  // set when the run has ended
};

// The caption of the run's end notice, by what happened: "Trevalo:
// conversion finished", "... stopped", "... failed" or "... ended with failures".
std::string RunEndCaption(const TRunSummary& Summary);

struct TConvertOutcome {
  bool Started = false;
  // For the user: why nothing was started, or which files could not even be
  // opened again (a source deleted since it was added).
  std::optional<TMessageBox> Message;
  // When every file failed before the run could start, the run's summary.
  std::optional<TRunSummary> Summary;
  explicit operator bool() const { return Started; }
};

// The question before the main window closes during a run.
inline constexpr std::string_view kStopAndQuitQuestion = "Conversions are running. Stop them and quit?";

class TConversionRun {
 public:
  TConversionRun(TFileListModel& List, IConversionEngine& Engine, const TSettingsValues& Settings,
                 TClock Clock = SteadyClockMicroseconds);

  // Converts every row that is not done. Rows whose task went with the last
  // run get a new one; a file that cannot be opened any more (its source
  // deleted, say) fails at once: its figures go, its status says why, and the
  // run's summary counts it as failed.
  TConvertOutcome Convert();
  void Stop();
  void Pause();
  void Resume();
  // Switches the preview windows of the tasks on or off; the state also holds for the next run.
  void Preview();
  bool PreviewOn() const { return FPreviewOn; }

  // The engine's progress notification: keeps a copy of its values.
  void ProgressEvent(const TProgressInfo& Info);
  // The queued update that shows the latest copy.
  void FileProgressMessage();
  TTerminateEffects TerminateEvent(const TTerminateInfo& Info);

  // Whether closing the window has to ask first.
  bool CloseNeedsConfirmation() const;
  // Closing the main window: no notification is handled any more and every
  // task is stopped.
  void Close();

  // The source file name of the row that a task of the active run converts;
  // empty when none.
  std::string FileOfTask(int TaskIndex) const;
  // Overall progress 0..100 of the active run, or of the last one while the
  // list is as it left it: the one figure that the window title, the overall
  // bar and the status line show. Each file counts at most its own length,
  // and a file that has ended (converted or failed) counts whole.
  int OverallPercent() const;
  // Conversion time of the run so far, pauses not counted, and the estimated
  // time left (empty when it cannot be told yet), as hh:mm:ss.
  std::string RunElapsedText() const;
  std::string RunTimeLeftText() const;
  // "42% - Trevalo" during a run, the plain title otherwise.
  std::string WindowTitle() const;
  // The line under the list: "42 %: elapsed 00:01:02, time left 00:01:30"
  // during a run, "Last run: 2 files converted. Elapsed 00:03:10." after it,
  // empty before the first run and once the list has changed since.
  std::string StatusLine() const;
  // The list no longer is what the last run left: its figures and summary go.
  void ForgetLastRun();

  bool StoppedByUser() const { return FStoppedByUser; }
  bool ErrorsOccurred() const { return FErrorsOccurred; }
  bool Paused() const { return FPausedAt >= 0; }
  int FilesInRun() const { return FFilesInRun; }
  int TotalSeconds() const { return FTotalSeconds; }

 private:
  struct TProgressCopy {
    int TaskIndex = -1;
    int FrameNumber = 0;
    int FPS = 0;
    int64_t CurrentSize = 0;
    int64_t CurrentDuration = 0;
    int64_t TotalDuration = 0;
  };
  using TEntry = TFileListModel::TEntry;
  struct TOverallFigures {
    int64_t DoneUs = 0;   // never above TotalUs
    int64_t TotalUs = 0;  // of the files whose length is known
    int64_t TotalSeconds = 0;  // whole seconds, file by file
  };

  // The row that has this engine task in the active run.
  TEntry* EntryOfTask(int TaskIndex);
  const TEntry* EntryOfTask(int TaskIndex) const;
  // Gives every row to convert an engine task; false when none is left.
  bool PrepareRows();
  // A row whose source cannot be opened again fails before the run starts.
  void FailBeforeStart(TEntry& Entry);
  // The message that names the files FailBeforeStart took out of the run;
  // Started: whether the others run.
  std::optional<TMessageBox> NotStartedMessage(bool Started) const;
  void MoveOutputsIntoCurrentFolder();
  void StartFile(TEntry& Entry, int64_t Now);
  // Adds the converting time since the last tick to the row.
  void Tick(TEntry& Entry, int64_t Now) const;
  void ShowTimes(TEntry& Entry) const;
  void FinishFile(TEntry& Entry, const TTerminateInfo& Info, TTerminateEffects& Effects);
  // A file that Stop ended before it began goes back to waiting.
  void KeepQueued(TEntry& Entry) const;
  TOverallFigures OverallFigures() const;
  // The only writer of the overall bar's figures during and after a run.
  void UpdateOverallBar();
  // When the row's file began converting, in converting time of the run: the
  // engine starts its tasks in index order, the first ones at once and each
  // further one when an earlier one ends, whether it reports progress or not.
  int64_t BeganAt(const TEntry& Entry) const;
  TTerminateEffects EndOfRun();
  int64_t RunActiveTime() const;
  void Log(int Level, const std::string& File, const std::string& Text) const {
    FList.Log(Level, File, Text);
  }

  TFileListModel& FList;
  IConversionEngine& FEngine;
  const TSettingsValues& FSettings;
  TClock FClock;

  bool FStoppedByUser = false;
  bool FErrorsOccurred = false;
  bool FRunComplete = false;  // the last run converted every one of its files
  bool FDetached = false;
  bool FPreviewOn = false;
  int FFilesInRun = 0;
  // The files of this run that failed before it started: name and reason.
  std::vector<std::pair<std::string, std::string>> FFailedBeforeStart;
  int FTotalSeconds = 0;
  int64_t FRunStart = 0;
  int64_t FRunEnd = 0;
  int64_t FPausedAt = -1;  // clock when the run was paused; -1 when it runs
  int64_t FPausedTotal = 0;
  TProgressCopy FProgress;
  bool FHasProgress = false;
  // Converting time of the run at which its files ended, in order: each end
  // frees a worker for the next file.
  std::vector<int64_t> FFileEnds;
  int FSimultaneous = 1;
  std::optional<TRunSummary> FLastSummary;
};

}  // namespace trevalo::model
