// The run's bookkeeping: from Convert through the engine's notifications to
// the summary at the end.
#include "ui/model/RunBookkeeping.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "ui/model/DisplayText.h"

namespace trevalo::model {
namespace {

constexpr int64_t kMicroseconds = 1000000;
constexpr std::string_view kSummaryText =
    "There were errors during a conversion process, please see a log for details.";

// "Video copied as it was.", "Video and sound copied as they were."; empty
// when every stream was encoded.
std::string CopiedText(const std::vector<std::string>& Kinds) {
  const bool video = std::find(Kinds.begin(), Kinds.end(), "video") != Kinds.end();
  const bool sound = std::find(Kinds.begin(), Kinds.end(), "audio") != Kinds.end();
  if (video && sound) return "Video and sound copied as they were.";
  if (video) return "Video copied as it was.";
  if (sound) return "Sound copied as it was.";
  return {};
}

std::string Seconds(int64_t Microseconds) {
  return FormatDuration(SaturateToInt(std::max<int64_t>(Microseconds, 0) / kMicroseconds));
}

// Time still needed when Done of Total took Spent, at the same pace. Rounded
// up: work that remains never reads as 00:00:00.
std::string TimeLeft(int64_t Spent, int64_t Done, int64_t Total) {
  if (Done <= 0 || Total <= 0 || Spent <= 0) return "";
  if (Done >= Total) return Seconds(0);
  const double left = static_cast<double>(Spent) * static_cast<double>(Total - Done) / static_cast<double>(Done);
  const int64_t whole = (static_cast<int64_t>(left) + kMicroseconds - 1) / kMicroseconds;
  return FormatDuration(SaturateToInt(std::max<int64_t>(whole, 1)));
}

// A whole media duration, rounded to the nearest second: a 10-second file
// whose last frame starts at 9.96 s has converted 00:00:10.
std::string RoundedSeconds(int64_t Microseconds) {
  return FormatDuration(SaturateToInt((std::max<int64_t>(Microseconds, 0) + kMicroseconds / 2) / kMicroseconds));
}

// The media time a finished file wrote: the engine's last report comes after
// the trailer and says how far every stream got. Without any report, where
// the input ended when it ended early, else the whole of it.
int64_t WrittenDuration(const TFileListModel::TEntry& Entry, const TTerminateInfo& Info, bool Reported) {
  if (Reported && Entry.CurrentDuration > 0) return Entry.CurrentDuration;
  if (Info.InputEndedUs >= 0) return Info.InputEndedUs;
  return std::max<int64_t>(Entry.TotalDuration, 0);
}

// The size of the file a run left, as the disk has it now that it is closed;
// the row keeps the last reported size when the file cannot be read.
void ShowWrittenSize(TFileRow& Row, const std::string& FileName) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(FileName, error);
  if (!error) Row.Size = FormatFileSize(static_cast<int64_t>(size));
}

std::string Plural(int Count, std::string_view One, std::string_view Many) {
  return std::to_string(Count) + " " + std::string(Count == 1 ? One : Many);
}

}  // namespace

int64_t SteadyClockMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string SummaryText(const TRunSummary& Summary) {
  std::string text = Plural(Summary.Converted, "file converted", "files converted");
  if (Summary.WithWarnings > 0) text += " (" + std::to_string(Summary.WithWarnings) + " with warnings)";
  if (Summary.Stopped > 0) text += ", " + std::to_string(Summary.Stopped) + " stopped";
  if (Summary.Failed > 0) text += ", " + std::to_string(Summary.Failed) + " failed";
  if (Summary.NotStarted > 0) text += ", " + Plural(Summary.NotStarted, "file", "files") + " not started";
  return text + ".";
}

std::string RunEndCaption(const TRunSummary& Summary) {
  const std::string title = std::string(kApplicationTitle) + ": conversion ";
  if (Summary.Stopped + Summary.NotStarted > 0) return title + "stopped";
  if (Summary.Failed > 0) return title + (Summary.Converted > 0 ? "ended with failures" : "failed");
  return title + "finished";
}

TConversionRun::TConversionRun(TFileListModel& List, IConversionEngine& Engine,
                               const TSettingsValues& Settings, TClock Clock)
    : FList(List), FEngine(Engine), FSettings(Settings), FClock(std::move(Clock)) {}

TConvertOutcome TConversionRun::Convert() {
  TConvertOutcome outcome;
  if (FDetached || FList.Converting() || FList.RowsToConvert() == 0) return outcome;
  // Refused before any file is touched, so that no row is lost to a folder
  // that cannot take the output.
  if (auto problem = OutputFolderProblem(FList.OutputFolder())) {
    outcome.Message = TMessageBox{"Nothing was converted. " + *problem + ". Choose another output folder.",
                                  std::string(kApplicationTitle), TMessageIcon::Warning};
    return outcome;
  }
  // A new run: what the last one showed goes, whether this one starts or not.
  ForgetLastRun();
  if (!PrepareRows()) {
    FList.UpdateListCommands();
    if (!FFailedBeforeStart.empty()) {
      // The Convert was answered: every file it would convert is gone or broken.
      outcome.Message = NotStartedMessage(false);
      TRunSummary summary;
      summary.Failed = static_cast<int>(FFailedBeforeStart.size());
      outcome.Summary = summary;
      FFilesInRun = 0;  // no run: no elapsed time either
      FLastSummary = summary;
      Log(kLogError, "", "Nothing was converted: " + SummaryText(summary));
    }
    return outcome;
  }

  FEngine.SetPreview(FPreviewOn);
  FEngine.SetLogLevel(FSettings.LogLevelOrdinal());
  FEngine.SetThreadPriority(FSettings.ThreadPriorityOrdinal());

  MoveOutputsIntoCurrentFolder();
  int64_t totalSeconds = 0;
  FFilesInRun = 0;
  for (TEntry& entry : FList.Entries()) {
    if (!entry.InRun) continue;
    ++FFilesInRun;
    const int64_t duration = FEngine.TaskDuration(entry.TaskId);
    entry.TotalDuration = duration >= 0 ? duration : entry.SourceDuration;
    totalSeconds += std::max<int64_t>(entry.TotalDuration, 0) / kMicroseconds;
    // A failure here is not reported now: the task fails when it runs and
    // comes back through the terminate notification with the reason.
    FEngine.SetOutputFile(entry.TaskId, entry.Output.FileName, entry.Data.OutputOptions);
  }
  FTotalSeconds = SaturateToInt(totalSeconds);

  TCommandStates& commands = FList.Commands();
  FList.SetConverting(true);
  FList.UpdateListCommands();
  commands.Stop = true;
  commands.Pause = true;
  commands.PauseVisible = true;
  commands.ResumeVisible = false;

  FErrorsOccurred = !FFailedBeforeStart.empty();
  FStoppedByUser = false;
  FRunComplete = false;
  FHasProgress = false;
  FRunStart = FClock();
  FPausedAt = -1;
  FPausedTotal = 0;
  FFileEnds.clear();
  FSimultaneous = std::max(FSettings.ConversionThreads(), 1);
  UpdateOverallBar();
  Log(kLogInfo, "", "Converting " + Plural(FFilesInRun, "file", "files") + " into " + FList.OutputFolder());

  // The state above is complete before the engine starts: notifications may
  // arrive from inside StartTask.
  FEngine.StartTask(FSettings.ConversionThreads());
  outcome.Started = true;
  if (!FSettings.SuppressErrorDialogs) outcome.Message = NotStartedMessage(true);
  return outcome;
}

std::optional<TMessageBox> TConversionRun::NotStartedMessage(bool Started) const {
  if (FFailedBeforeStart.empty()) return std::nullopt;
  std::string text = Started ? "" : "Nothing was converted. ";
  if (FFailedBeforeStart.size() == 1) {
    const auto& [file, reason] = FFailedBeforeStart.front();
    text += "\"" + file + "\" cannot be converted: " + reason + ".";
  } else {
    text += "These files cannot be converted:";
    for (const auto& [file, reason] : FFailedBeforeStart) text += "\n" + file + ": " + reason + ".";
  }
  return TMessageBox{text, std::string(kApplicationTitle), TMessageIcon::Warning};
}

bool TConversionRun::PrepareRows() {
  bool any = false;
  FFailedBeforeStart.clear();
  for (TEntry& entry : FList.Entries()) {
    entry.InRun = false;
    entry.RunTaskId = -1;
    if (IsDone(entry.Row.Status)) continue;
    if (entry.TaskId < 0) {
      // The row's task went with the previous run, or the row was added
      // during it: the file is opened again now.
      entry.TaskId = FEngine.AddTask(entry.Row.FullPath, entry.Data.InputOptions);
      if (entry.TaskId < 0) {
        FailBeforeStart(entry);
        continue;
      }
    }
    entry.InRun = true;
    entry.RunTaskId = entry.TaskId;
    entry.Row.Status = TRowStatus::Queued;
    entry.Row.Reason.clear();
    entry.Row.SourceMissing = false;
    entry.Row.Progress = 0;
    entry.Row.Time = "00:00:00";
    entry.Row.Size.clear();
    entry.Row.FPS.clear();
    entry.Row.Elapsed.clear();
    entry.Row.TimeLeft.clear();
    entry.Row.StreamsCopied = false;
    entry.Output.Converted = false;
    entry.StartedAt = -1;
    entry.ActiveTime = 0;
    entry.LastTick = -1;
    entry.CurrentDuration = 0;
    entry.TotalDuration = entry.SourceDuration;
    any = true;
  }
  return any;
}

void TConversionRun::FailBeforeStart(TEntry& Entry) {
  const std::string reason = PlainOpenError(Entry.Row.FullPath, FEngine.LastErrorMessage());
  TFileRow& row = Entry.Row;
  // What an earlier run showed (its percentage, its output's size) tells
  // nothing about this one.
  row.ResetToQueued();
  row.Status = TRowStatus::Failed;
  std::error_code error;
  row.SourceMissing = !std::filesystem::exists(row.FullPath, error);
  row.Reason = "The source cannot be opened: " + reason + ".";
  Entry.Output.Converted = false;
  Entry.CurrentDuration = 0;
  Log(kLogError, row.File, "Cannot be converted: " + reason + ".");
  FFailedBeforeStart.push_back({row.File, reason});
}

void TConversionRun::MoveOutputsIntoCurrentFolder() {
  // The names are checked again now, in list order, against the other rows
  // and the disk as they are at the start; the engine never replaces a file
  // that appears at a name while the run goes on.
  for (TEntry& entry : FList.Entries()) {
    if (!entry.InRun) continue;
    FList.SetOutputName(entry, FList.OutputFolder() + FileNameOnly(entry.Data.OutputOptions.FileName));
    entry.Data.OutputOptions.KeepExisting = true;
  }
}

void TConversionRun::Stop() {
  if (FDetached || !FList.Commands().Stop) return;
  FStoppedByUser = true;
  TCommandStates& commands = FList.Commands();
  commands.Stop = false;
  commands.ResumeVisible = false;
  commands.PauseVisible = true;
  commands.Pause = false;
  Log(kLogInfo, "", "Stopping the conversion.");
  // Stopping waits for the workers and may deliver their notifications now.
  FEngine.Stop(true);
}

void TConversionRun::Pause() {
  TCommandStates& commands = FList.Commands();
  if (FDetached || !commands.Stop || !commands.PauseVisible) return;
  commands.PauseVisible = false;
  commands.ResumeVisible = true;
  const int64_t now = FClock();
  FPausedAt = now;
  for (TEntry& entry : FList.Entries()) {
    if (!entry.InRun || entry.Row.Status != TRowStatus::Converting) continue;
    Tick(entry, now);
    entry.LastTick = -1;
    entry.Row.Status = TRowStatus::Paused;
  }
  FEngine.Pause();
}

void TConversionRun::Resume() {
  TCommandStates& commands = FList.Commands();
  if (FDetached || !commands.ResumeVisible) return;
  commands.PauseVisible = true;
  commands.ResumeVisible = false;
  const int64_t now = FClock();
  if (FPausedAt >= 0) FPausedTotal += now - FPausedAt;
  FPausedAt = -1;
  for (TEntry& entry : FList.Entries()) {
    if (!entry.InRun || entry.Row.Status != TRowStatus::Paused) continue;
    entry.LastTick = now;
    entry.Row.Status = TRowStatus::Converting;
  }
  FEngine.Resume();
}

void TConversionRun::Preview() {
  if (FDetached) return;
  FPreviewOn = !FPreviewOn;
  FEngine.SetPreview(FPreviewOn);
}

TFileListModel::TEntry* TConversionRun::EntryOfTask(int TaskIndex) {
  if (TaskIndex < 0) return nullptr;
  for (TEntry& entry : FList.Entries())
    if (entry.InRun && entry.RunTaskId == TaskIndex) return &entry;
  return nullptr;
}

const TFileListModel::TEntry* TConversionRun::EntryOfTask(int TaskIndex) const {
  return const_cast<TConversionRun*>(this)->EntryOfTask(TaskIndex);
}

std::string TConversionRun::FileOfTask(int TaskIndex) const {
  const TEntry* entry = FList.Converting() ? EntryOfTask(TaskIndex) : nullptr;
  return entry ? entry->Row.File : std::string();
}

void TConversionRun::Tick(TEntry& Entry, int64_t Now) const {
  if (Entry.LastTick >= 0 && Now > Entry.LastTick) Entry.ActiveTime += Now - Entry.LastTick;
  if (Entry.LastTick >= 0) Entry.LastTick = Now;
}

int64_t TConversionRun::BeganAt(const TEntry& Entry) const {
  const int position = Entry.RunTaskId - FSimultaneous;
  if (Entry.RunTaskId >= 0 && position < 0) return 0;
  if (position >= 0 && position < static_cast<int>(FFileEnds.size())) return FFileEnds[position];
  return RunActiveTime();  // not known to have begun before now
}

void TConversionRun::StartFile(TEntry& Entry, int64_t Now) {
  // The first report comes a while after the file began; that while counts.
  Entry.ActiveTime += std::max<int64_t>(RunActiveTime() - BeganAt(Entry), 0);
  Entry.StartedAt = Now;
  Entry.LastTick = Paused() ? -1 : Now;
  Entry.Row.Status = Paused() ? TRowStatus::Paused : TRowStatus::Converting;
  Log(kLogInfo, Entry.Row.File, "Conversion started, output " + Entry.Output.FileName);
}

void TConversionRun::ShowTimes(TEntry& Entry) const {
  Entry.Row.Elapsed = Seconds(Entry.ActiveTime);
  Entry.Row.TimeLeft = TimeLeft(Entry.ActiveTime, Entry.CurrentDuration, Entry.TotalDuration);
}

void TConversionRun::ProgressEvent(const TProgressInfo& Info) {
  if (FDetached) return;
  FProgress = {Info.TaskIndex,     Info.FrameNumber,     Info.FPS, Info.CurrentSize,
               Info.CurrentDuration, Info.TotalDuration};
  FHasProgress = true;
}

void TConversionRun::FileProgressMessage() {
  // A report that is handled after the run has ended belongs to no task any
  // more; it must not turn a finished row back into a converting one.
  if (FDetached || !FHasProgress || !FList.Converting()) return;
  const TProgressCopy& copy = FProgress;
  // A total of 0 makes the report meaningless and the update is skipped. An
  // unknown total (negative) still shows time, size and FPS; only the
  // percentage and the time left cannot be formed.
  if (copy.TotalDuration == 0) return;
  TEntry* entry = EntryOfTask(copy.TaskIndex);
  if (!entry || IsDone(entry->Row.Status) || entry->Row.Status == TRowStatus::Failed ||
      entry->Row.Status == TRowStatus::Stopped)
    return;

  // After Stop no file starts any more: a report of one that had not begun
  // belongs to a task that the engine is ending.
  if (FStoppedByUser && entry->StartedAt < 0) return;
  const int64_t now = FClock();
  if (entry->StartedAt < 0) StartFile(*entry, now);
  Tick(*entry, now);
  entry->CurrentDuration = copy.CurrentDuration;
  if (copy.TotalDuration > 0) entry->TotalDuration = copy.TotalDuration;
  TFileRow& row = entry->Row;
  if (copy.TotalDuration > 0)
    row.Progress = std::clamp(SaturateToInt(copy.CurrentDuration * 100 / copy.TotalDuration), 0, 100);
  // Frames over converting time, so that a pause does not pull the rate
  // down; the engine's own rate counts from the start of the file.
  if (copy.FrameNumber > 0 && entry->ActiveTime > 0)
    row.FPS = std::to_string(static_cast<int64_t>(copy.FrameNumber) * kMicroseconds / entry->ActiveTime);
  else if (copy.FPS > 0 && row.FPS.empty())
    row.FPS = std::to_string(copy.FPS);
  row.Time = Seconds(copy.CurrentDuration);
  row.Size = FormatFileSize(copy.CurrentSize);
  ShowTimes(*entry);
  UpdateOverallBar();
}

TConversionRun::TOverallFigures TConversionRun::OverallFigures() const {
  TOverallFigures figures;
  for (const TEntry& entry : FList.Entries()) {
    // A file of unknown length can show no share of the whole.
    if (!entry.InRun || entry.TotalDuration <= 0) continue;
    const TRowStatus status = entry.Row.Status;
    // A file that has ended leaves nothing to do, however long its output
    // is; a running one counts no more than its own length, so the whole
    // never reads more done than there is.
    const bool ended = IsDone(status) || status == TRowStatus::Failed;
    figures.TotalUs += entry.TotalDuration;
    figures.TotalSeconds += entry.TotalDuration / kMicroseconds;
    figures.DoneUs += ended ? entry.TotalDuration : std::clamp<int64_t>(entry.CurrentDuration, 0, entry.TotalDuration);
  }
  return figures;
}

void TConversionRun::UpdateOverallBar() {
  const TOverallFigures figures = OverallFigures();
  TProgressBarState& bar = FList.OverallBar();
  bar.Max = SaturateToInt(figures.TotalSeconds);
  bar.Position = std::min(SaturateToInt(figures.DoneUs / kMicroseconds), bar.Max);
  if (figures.TotalUs > 0)
    bar.Percent = static_cast<int>(std::clamp<int64_t>(figures.DoneUs * 100 / figures.TotalUs, 0, 100));
  else
    bar.Percent = !FList.Converting() && FRunComplete && FFilesInRun > 0 ? 100 : 0;
}

TTerminateEffects TConversionRun::TerminateEvent(const TTerminateInfo& Info) {
  TTerminateEffects effects;
  if (FDetached) return effects;
  if (Info.TaskIndex == -1) {
    if (!FList.Converting()) return effects;
    return EndOfRun();
  }
  // The final notification and a task's own one come on separate threads
  // and may arrive in either order, so a task's notification is also taken
  // after the end of the run, as long as its row is still listed.
  // Every end frees a worker for the next task, whichever row it was.
  FFileEnds.push_back(RunActiveTime());
  TEntry* entry = EntryOfTask(Info.TaskIndex);
  if (!entry) return effects;
  FinishFile(*entry, Info, effects);
  UpdateOverallBar();
  return effects;
}

void TConversionRun::FinishFile(TEntry& Entry, const TTerminateInfo& Info, TTerminateEffects& Effects) {
  const int64_t now = FClock();
  Tick(Entry, now);
  Entry.LastTick = -1;
  // A file that never reported (a stream copy of a short file, say) ran all
  // the same from when it began.
  const bool reported = Entry.StartedAt >= 0;
  if (!reported && !(FStoppedByUser && !Info.Completed && !Info.Failed))
    Entry.ActiveTime = std::max<int64_t>(FFileEnds.empty() ? 0 : FFileEnds.back() - BeganAt(Entry), 0);
  TFileRow& row = Entry.Row;
  row.TimeLeft.clear();
  row.Elapsed = Seconds(Entry.ActiveTime);
  const std::string after = " after " + row.Elapsed + ".";

  if (Info.Failed) {
    row.Status = TRowStatus::Failed;
    row.Reason = Info.ErrorMessage.empty() ? "The conversion failed." : AddFinalPeriod(Info.ErrorMessage);
    Entry.Output.Converted = false;
    FErrorsOccurred = true;
    Log(kLogError, row.File, "Failed" + after + " " + row.Reason);
    if (!FSettings.SuppressErrorDialogs)
      Effects.Dialogs.push_back({Info.TaskIndex, "\"" + row.File + "\" could not be converted: " + row.Reason,
                                 std::string(kApplicationTitle)});
    return;
  }
  if (!Info.Completed && Entry.StartedAt < 0 && FStoppedByUser) {
    // Stopped before it began: the file waits for the next Convert as it was.
    KeepQueued(Entry);
    return;
  }
  // Where the engine put the output: the part a stopped run converted goes to
  // NAME_partial.EXT (or nowhere when it was under a second), and a finished
  // output takes the next free name when another program took the row's own
  // during the run.
  const std::string planned = Entry.Data.OutputOptions.FileName;
  const std::string kept = Info.OutputFiles.empty() ? std::string() : Info.OutputFiles.front();
  if (!Info.Completed) {
    // The row keeps its planned name for the next Convert; Play opens the part.
    row.Status = TRowStatus::Stopped;
    if (kept.empty()) {
      Entry.Output = {planned, false};
      row.Reason = "Stopped before a second was converted; nothing was kept.";
    } else {
      Entry.Output = {kept, true};
      row.Output = FileNameOnly(kept);
      ShowWrittenSize(row, kept);
      row.Reason = "Stopped before the end; the part converted so far is kept as " + row.Output + ".";
    }
    Log(kLogWarning, row.File,
        "Stopped" + after + " " + (kept.empty() ? "Nothing was kept." : "The part converted so far is kept as " + kept + "."));
    return;
  }
  if (!kept.empty() && kept != planned) {
    Entry.Data.OutputOptions.FileName = kept;
    row.Output = FileNameOnly(kept);
  }
  Entry.Output = {kept.empty() ? planned : kept, true};
  row.Progress = 100;
  // What the output holds, not what the source promised: a source that is
  // cut short gives a shorter output.
  Entry.CurrentDuration = WrittenDuration(Entry, Info, reported);
  row.Time = RoundedSeconds(Entry.CurrentDuration);
  ShowWrittenSize(row, Entry.Output.FileName);
  // Which streams went into the output as they were.
  const std::string copied = CopiedText(Info.CopiedStreams);
  row.StreamsCopied = !Info.CopiedStreams.empty();
  if (Info.Warnings.empty()) {
    row.Status = TRowStatus::Done;
    row.Reason = copied;
    Log(kLogInfo, row.File, "Done in " + row.Elapsed + "." + (copied.empty() ? "" : " " + copied));
    return;
  }
  row.Status = TRowStatus::DoneWithWarnings;
  row.Reason = copied;
  if (!copied.empty()) Log(kLogInfo, row.File, copied);
  for (const std::string& warning : Info.Warnings) {
    if (!row.Reason.empty()) row.Reason += " ";
    row.Reason += AddFinalPeriod(warning);
    Log(kLogWarning, row.File, AddFinalPeriod(warning));
  }
  Log(kLogWarning, row.File, "Done with warnings in " + row.Elapsed + ".");
}

TTerminateEffects TConversionRun::EndOfRun() {
  TTerminateEffects effects;
  const int64_t now = FClock();
  FEngine.ClearTasks();
  TRunSummary summary;
  summary.Failed = static_cast<int>(FFailedBeforeStart.size());
  for (TEntry& entry : FList.Entries()) {
    entry.TaskId = -1;
    if (!entry.InRun) continue;
    TFileRow& row = entry.Row;
    if (row.Status == TRowStatus::Queued && entry.StartedAt < 0 && FStoppedByUser) {
      ++summary.NotStarted;
      continue;
    }
    // A file whose own notice has not come yet is counted as stopped; the
    // notice, if it still comes, puts the row right.
    if (row.Status == TRowStatus::Queued || row.Status == TRowStatus::Converting ||
        row.Status == TRowStatus::Paused) {
      Tick(entry, now);
      entry.LastTick = -1;
      row.Status = TRowStatus::Stopped;
      row.TimeLeft.clear();
    }
    switch (row.Status) {
      case TRowStatus::DoneWithWarnings: ++summary.WithWarnings; [[fallthrough]];
      case TRowStatus::Done: ++summary.Converted; break;
      case TRowStatus::Failed: ++summary.Failed; break;
      default: ++summary.Stopped; break;
    }
  }
  // What was really converted: a stopped run does not end at 100 %.
  FRunComplete = summary.Stopped + summary.NotStarted == 0;
  FRunEnd = now;
  FList.SetConverting(false);
  UpdateOverallBar();
  TCommandStates& commands = FList.Commands();
  commands.Stop = false;
  commands.Pause = false;
  commands.PauseVisible = true;
  commands.ResumeVisible = false;
  FList.UpdateListCommands();
  Log(summary.Failed > 0 ? kLogError : summary.WithWarnings + summary.Stopped > 0 ? kLogWarning : kLogInfo, "",
      "Conversion ended after " + Seconds(RunActiveTime()) + ": " + SummaryText(summary));
  effects.Summary = summary;
  FLastSummary = summary;
  if (FErrorsOccurred && FFilesInRun + static_cast<int>(FFailedBeforeStart.size()) > 1 && FSettings.SuppressErrorDialogs)
    effects.Dialogs.push_back({-1, std::string(kSummaryText), std::string(kApplicationTitle)});
  FPausedAt = -1;
  return effects;
}

void TConversionRun::KeepQueued(TEntry& Entry) const {
  Entry.Row.ResetToQueued();
  Entry.Output.Converted = false;
  Entry.CurrentDuration = 0;
}

int64_t TConversionRun::RunActiveTime() const {
  const int64_t end = FList.Converting() ? FClock() : FRunEnd;
  const int64_t paused = FPausedTotal + (FPausedAt >= 0 ? end - FPausedAt : 0);
  return std::max<int64_t>(end - FRunStart - paused, 0);
}

int TConversionRun::OverallPercent() const { return FList.OverallBar().Percent; }

std::string TConversionRun::RunElapsedText() const { return FFilesInRun > 0 ? Seconds(RunActiveTime()) : ""; }

std::string TConversionRun::RunTimeLeftText() const {
  if (!FList.Converting()) return "";
  const TOverallFigures figures = OverallFigures();
  return TimeLeft(RunActiveTime(), figures.DoneUs, figures.TotalUs);
}

std::string TConversionRun::WindowTitle() const {
  if (!FList.Converting()) return std::string(kApplicationTitle);
  return std::to_string(OverallPercent()) + "% - " + std::string(kApplicationTitle);
}

std::string TConversionRun::StatusLine() const {
  if (FList.Converting()) {
    std::string line = std::to_string(OverallPercent()) + " %: elapsed " + RunElapsedText();
    const std::string left = RunTimeLeftText();
    if (!left.empty()) line += ", time left " + left;
    if (Paused()) line += " (paused)";
    return line;
  }
  if (!FLastSummary) return "";
  std::string line = "Last run: " + SummaryText(*FLastSummary);
  const std::string elapsed = RunElapsedText();
  if (!elapsed.empty()) line += " Elapsed " + elapsed + ".";
  return line;
}

void TConversionRun::ForgetLastRun() {
  if (FList.Converting()) return;
  FLastSummary.reset();
  FList.OverallBar() = {};
}

bool TConversionRun::CloseNeedsConfirmation() const { return !FDetached && FList.Converting(); }

void TConversionRun::Close() {
  if (FDetached) return;
  FDetached = true;
  FEngine.Stop(true);
}

}  // namespace trevalo::model
