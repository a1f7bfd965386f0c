#include "ui/model/RunBookkeeping.h"

#include <algorithm>

#include "ui/model/DisplayText.h"

namespace trevalo::model {
namespace {

constexpr int64_t kMicroseconds = 1000000;
constexpr std::string_view kSummaryText =
    "There were errors during a conversion process, please see a log for details.";

}  // namespace

TConversionRun::TConversionRun(TFileListModel& List, IConversionEngine& Engine,
                               const TSettingsValues& Settings)
    : FList(List), FEngine(Engine), FSettings(Settings) {}

bool TConversionRun::Convert() {
  if (FDetached || !FList.FCommands.Convert || FList.FConverting || FList.FFinished ||
      FList.FEntries.empty())
    return false;

  FEngine.SetPreview(false);
  FEngine.SetLogLevel(FSettings.LogLevelOrdinal());
  FEngine.SetThreadPriority(FSettings.ThreadPriorityOrdinal());

  TCommandStates& commands = FList.FCommands;
  commands.AddVideo = false;
  commands.RemoveVideo = false;
  commands.ClearAll = false;
  commands.Convert = false;
  commands.Stop = FList.ThreadMode();
  commands.Pause = FList.ThreadMode();
  commands.PauseVisible = true;
  commands.ResumeVisible = false;

  FLastTime = 0;
  FFinishedTime = 0;
  const int taskCount = FEngine.TaskCount();
  int64_t totalSeconds = 0;
  for (int i = 0; i < taskCount; ++i) totalSeconds += FEngine.TaskDuration(i) / kMicroseconds;
  FTotalSeconds = SaturateToInt(totalSeconds);
  FList.FOverallBar = {FTotalSeconds, 0};

  MoveOutputsIntoCurrentFolder();
  for (int i = 0; i < static_cast<int>(FList.FEntries.size()); ++i) {
    TFileListModel::TEntry& entry = FList.FEntries[i];
    entry.TaskId = i;
    // A failure here is not reported now: the task fails when it runs and
    // comes back through the terminate notification with the reason.
    if (i < taskCount) FEngine.SetOutputFile(i, entry.Output.FileName, entry.Data.OutputOptions);
  }

  FErrorsOccurred = false;
  FFilesInRun = taskCount;
  FList.FConverting = true;
  FStoppedByUser = false;
  FClearAtEnd = false;
  FHasProgress = false;
  FSummaryGiven = false;

  // The state above is complete before the engine starts: notifications may
  // arrive from inside StartTask.
  FEngine.StartTask(FList.ThreadMode() ? ToIntDef(FList.ThreadCountText(), 1) : 0);
  return true;
}

void TConversionRun::MoveOutputsIntoCurrentFolder() {
  for (TFileListModel::TEntry& entry : FList.FEntries) {
    const std::string name = FList.FOutputFolder + FileNameOnly(entry.Data.OutputOptions.FileName);
    entry.Data.OutputOptions.FileName = name;
    entry.OutputFolder = FolderOf(name);
    entry.Output.FileName = name;
  }
}

void TConversionRun::Stop() {
  if (FDetached || !FList.FCommands.Stop) return;
  FStoppedByUser = true;
  TCommandStates& commands = FList.FCommands;
  commands.Stop = false;
  commands.ResumeVisible = false;
  commands.PauseVisible = true;
  commands.Pause = false;
  // Stopping waits for the workers and may deliver their notifications now.
  FEngine.Stop(true);
}

void TConversionRun::Pause() {
  TCommandStates& commands = FList.FCommands;
  if (FDetached || !commands.Stop || !commands.PauseVisible) return;
  commands.PauseVisible = false;
  commands.ResumeVisible = true;
  FEngine.Pause();
}

void TConversionRun::Resume() {
  TCommandStates& commands = FList.FCommands;
  if (FDetached || !commands.ResumeVisible) return;
  commands.PauseVisible = true;
  commands.ResumeVisible = false;
  FEngine.Resume();
}

void TConversionRun::Preview() {
  if (!FDetached) FEngine.SetPreview(true);
}

TFileListModel::TEntry* TConversionRun::EntryOfTask(int TaskIndex) {
  if (TaskIndex < 0) return nullptr;
  for (TFileListModel::TEntry& entry : FList.FEntries)
    if (entry.TaskId == TaskIndex) return &entry;
  return nullptr;
}

int TConversionRun::ActiveRowCount() const {
  return static_cast<int>(std::count_if(FList.FEntries.begin(), FList.FEntries.end(),
                                        [](const auto& entry) { return !entry.RemovalPending; }));
}

void TConversionRun::ProgressEvent(const TProgressInfo& Info) {
  if (FDetached) return;
  FProgress = {Info.TaskIndex, Info.FPS, Info.CurrentSize, Info.CurrentDuration, Info.TotalDuration};
  FHasProgress = true;
}

void TConversionRun::FileProgressMessage() {
  // A report that is handled after the run has ended belongs to no task any
  // more; it must not turn a finished row back into a converting one.
  if (FDetached || !FHasProgress || !FList.FConverting) return;
  const TProgressCopy& copy = FProgress;
  // A total of 0 makes the report meaningless and the update is skipped. An
  // unknown total (negative) still shows time, size and FPS; only the
  // percentage cannot be formed.
  if (copy.TotalDuration == 0) return;
  TFileListModel::TEntry* entry = EntryOfTask(copy.TaskIndex);
  if (!entry || entry->RemovalPending) return;

  FLastTime = copy.CurrentDuration;
  TFileRow& row = entry->Row;
  if (copy.TotalDuration > 0)
    row.Progress = SaturateToInt(copy.CurrentDuration * 100 / copy.TotalDuration);
  if (copy.FPS > 0) row.FPS = std::to_string(copy.FPS);
  row.Time = FormatDuration(SaturateToInt(copy.CurrentDuration / kMicroseconds));
  row.Size = FormatFileSize(copy.CurrentSize);
  row.Status = "1";
  FList.FOverallBar.Position = SaturateToInt((FFinishedTime + copy.CurrentDuration) / kMicroseconds);
}

TTerminateEffects TConversionRun::TerminateEvent(const TTerminateInfo& Info) {
  TTerminateEffects effects;
  if (FDetached) return effects;
  const bool endOfRun = Info.TaskIndex == -1;
  if (endOfRun) {
    if (!FList.FConverting) return effects;
    EndOfRun();
    FinishIfAllFailed();
    if (FErrorsOccurred) AddSummaryDialog(effects);
    return effects;
  }

  // The final notification and a task's own one come on separate threads
  // and may arrive in either order, so a task's notification is also taken
  // after the end of the run, as long as its row is still listed.
  TFileListModel::TEntry* entry = EntryOfTask(Info.TaskIndex);
  if (!entry || entry->RemovalPending) return effects;

  if (Info.Failed) {
    Log("ERROR: " + Info.ErrorMessage + "  (VIDEO REMOVED: " + entry->Row.File + ")");
    FErrorsOccurred = true;
    if (!FSettings.SuppressErrorDialogs)
      effects.Dialogs.push_back({Info.TaskIndex, Info.ErrorMessage, std::string(kApplicationTitle)});
    if (FList.FConverting) {
      entry->RemovalPending = true;
      if (ActiveRowCount() == 0) FClearAtEnd = true;
    } else {
      // The engine's list is already empty: the row can go at once.
      FList.FEntries.erase(FList.FEntries.begin() + (entry - FList.FEntries.data()));
      if (FList.FEntries.empty()) FClearAtEnd = true;
      FinishIfAllFailed();
      // The end of the run has already been handled without this failure.
      AddSummaryDialog(effects);
    }
    return effects;
  }

  if (Info.Completed) {
    effects.PostFileDone = true;
    effects.FinishedIndex = Info.TaskIndex;
    effects.FinishedTime = FLastTime;
  }
  // Also for a file ended by Stop, so that its partial output can be played.
  entry->Output.Converted = true;
  return effects;
}

void TConversionRun::AddSummaryDialog(TTerminateEffects& Effects) {
  if (FSummaryGiven || FFilesInRun <= 1 || !FSettings.SuppressErrorDialogs) return;
  FSummaryGiven = true;
  Effects.Dialogs.push_back({-1, std::string(kSummaryText), std::string(kApplicationTitle)});
}

void TConversionRun::EndOfRun() {
  TCommandStates& commands = FList.FCommands;
  commands.AddVideo = false;
  commands.RemoveVideo = false;
  commands.Convert = false;
  commands.Stop = false;
  commands.Pause = false;
  commands.ClearAll = true;
  FEngine.ClearTasks();
  RemovePendingRows();
  FList.FOverallBar.Position = FList.FOverallBar.Max;
  FList.FConverting = false;
  FList.FFinished = true;
}

void TConversionRun::RemovePendingRows() {
  std::erase_if(FList.FEntries, [](const auto& entry) { return entry.RemovalPending; });
}

void TConversionRun::FinishIfAllFailed() {
  if (FClearAtEnd && FList.FFinished && FList.FEntries.empty()) FList.DoClearAll();
}

void TConversionRun::FileDoneMessage(int FinishedIndex, int64_t FinishedTime) {
  if (FDetached) return;
  TFileListModel::TEntry* entry = EntryOfTask(FinishedIndex);
  if (!entry) return;
  entry->Row.Progress = 100;
  FFinishedTime += FinishedTime;
  if (!FStoppedByUser) entry->Row.Status = "2";
  if (FinishedIndex == FFilesInRun - 1) FList.FOverallBar.Position = FList.FOverallBar.Max;
}

bool TConversionRun::Close(bool DontShowPromotionAgain) {
  FDetached = true;
  FEngine.Stop(true);
  return !DontShowPromotionAgain;
}

}  // namespace trevalo::model
