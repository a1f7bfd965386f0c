// The main window's side of a conversion run without widgets or threads:
// what Convert hands to the engine, how Stop, Pause, Resume and Preview drive
// it, and how the engine's progress and terminate records become row cells,
// the overall bar, log lines and error dialogs.
//
// Everything here runs in the user-interface thread. The window hands each
// engine notification over to that thread (a queued call) and then calls
// ProgressEvent + FileProgressMessage, or TerminateEvent and, when asked to,
// FileDoneMessage later.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/OptionRecords.h"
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
  bool PostFileDone = false;  // the window queues FileDoneMessage()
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
  // The queued update for the most recently finished file.
  void FileDoneMessage();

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
  int FFinishedIndex = -1;
  bool FFileDonePending = false;
};

}  // namespace trevalo::model
