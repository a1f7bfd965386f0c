// The main window's side of a conversion run without widgets or threads:
// what Convert hands to the engine, how Stop, Pause, Resume and Preview drive
// it, and how the engine's progress and terminate records become row cells,
// the overall bar, log lines and error dialogs.
//
// Everything here runs in the user-interface thread. The window hands each
// engine notification over to that thread (a queued call) and then calls
// ProgressEvent + FileProgressMessage, or TerminateEvent and, when asked to,
// FileDoneMessage later with the finished file and time the effects carry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/OptionRecords.h"
#include "ui/model/FileListModel.h"
#include "ui/model/SettingsModel.h"

namespace trevalo::model {

// A message box shown by a short-lived thread so that the terminate handling
// never waits for the user. TaskIndex is -1 for the end-of-run summary.
struct TErrorDialogRequest {
  int64_t TaskIndex = -1;
  std::string Text;
  std::string Caption;
};

struct TTerminateEffects {
  // The window queues FileDoneMessage(FinishedIndex, FinishedTime). Each
  // notice carries its own file, as several may be queued before the first
  // is handled.
  bool PostFileDone = false;
  int FinishedIndex = -1;
  int64_t FinishedTime = 0;  // converted time of the file, microseconds
  std::vector<TErrorDialogRequest> Dialogs;
};

class TConversionRun {
 public:
  TConversionRun(TFileListModel& List, IConversionEngine& Engine, const TSettingsValues& Settings);

  // Sets up and starts the run; false when Convert is not available.
  bool Convert();
  void Stop();
  void Pause();
  void Resume();
  void Preview();

  // The engine's progress notification: keeps a copy of its values.
  void ProgressEvent(const TProgressInfo& Info);
  // The queued update that shows the latest copy.
  void FileProgressMessage();
  TTerminateEffects TerminateEvent(const TTerminateInfo& Info);
  // The queued update for a finished file, with the values that its
  // TerminateEvent returned.
  void FileDoneMessage(int FinishedIndex, int64_t FinishedTime);

  // Closing the main window: no notification is handled any more and every
  // task is stopped. Returns whether the promotion window is to be shown.
  bool Close(bool DontShowPromotionAgain);

  bool StoppedByUser() const { return FStoppedByUser; }
  bool ErrorsOccurred() const { return FErrorsOccurred; }
  bool ClearAtEnd() const { return FClearAtEnd; }
  int FilesInRun() const { return FFilesInRun; }
  int TotalSeconds() const { return FTotalSeconds; }
  int64_t FinishedTime() const { return FFinishedTime; }
  int64_t LastTime() const { return FLastTime; }

 private:
  struct TProgressCopy {
    int TaskIndex = -1;
    int FPS = 0;
    int64_t CurrentSize = 0;
    int64_t CurrentDuration = 0;
    int64_t TotalDuration = 0;
  };

  // The listed row that had this task index when the run started.
  TFileListModel::TEntry* EntryOfTask(int TaskIndex);
  // Rows of the run whose files have not failed.
  int ActiveRowCount() const;
  void MoveOutputsIntoCurrentFolder();
  void EndOfRun();
  void RemovePendingRows();
  // When every file of the run has failed and left the list, the list is
  // cleared so that files can be added again.
  void FinishIfAllFailed();
  // With dialogs suppressed, a run of several files with errors gets one
  // summary: at its end, or with the first failure that arrives after it.
  void AddSummaryDialog(TTerminateEffects& Effects);
  void Log(const std::string& Line) const { FList.Log(Line); }

  TFileListModel& FList;
  IConversionEngine& FEngine;
  const TSettingsValues& FSettings;

  bool FStoppedByUser = false;
  bool FErrorsOccurred = false;
  bool FClearAtEnd = false;
  bool FDetached = false;
  int FFilesInRun = 0;
  int FTotalSeconds = 0;
  int64_t FFinishedTime = 0;
  int64_t FLastTime = 0;
  TProgressCopy FProgress;
  bool FHasProgress = false;
  bool FSummaryGiven = false;
};

}  // namespace trevalo::model
