// One run of the console program: jobs become engine tasks, each opened when a slot takes it.
#include "cli/BatchRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>


#include "cli/MediaFacts.h"
#include "cli/ProfileArguments.h"
#include "base/Event.h"
#include "base/OutputLedger.h"
#include "engine/EngineFacts.h"
#include "engine/FFmpegEngine.h"
#include "profiles/ProfileTranslation.h"

namespace trevalo::cli {
namespace {

// How often the run loop looks for a stop signal and redraws the bars when no notice wakes it.
constexpr int kSignalLookMs = 20;

// A job that became an engine task.
struct TTask {
  TFileRef File;
  int64_t DurationUs = -1;
  bool Started = false;
  bool Ended = false;
  bool AudioOnly = false;  // the format takes sound only
};

// One of the files converted at once: an engine of its own that holds one
// task at a time. A task holds its input open from AddTask on, so a file is
// opened only when a slot takes it: a batch of any length keeps as many
// inputs open as files run at once (ulimit -n stays far away).
struct TSlot {
  std::unique_ptr<TFFmpegEngine> Engine = std::make_unique<TFFmpegEngine>();
  std::optional<TTask> Task;  // the file it converts; empty while it waits for one
  bool Running = false;       // started, and its engine's final notice not delivered yet
  std::deque<TTerminateInfo> Ended;  // end notices delivered, to be handled by the run loop
};

bool HasOutput(const std::string& FileName) {
  std::error_code error;
  return std::filesystem::file_size(FileName, error) > 0 && !error;
}

// The name an output gets: whether it may replace what stands there, or
// whether the job is skipped because its finished output is there.
struct TOutputPlan {
  std::string Name;
  bool MayReplace = false;
  bool Skip = false;
  std::string Refusal;  // why the job cannot write its output; empty when it can
};

// An engine message in the user's words, without the file's name (the report
// names the file once).
std::string PlainReason(const std::string& Text, const std::string& Input, bool AudioOnly) {
  const std::string Message = WithoutFileName(PlainEngineText(Text), Input);
  if (Message.find("does not contain any stream") != std::string::npos)
    return AudioOnly ? "the file has no audio to convert" : "the file has no video or audio to convert";
  return Message;
}

// The label of an engine line: only problems carry one.
const char* LevelLabel(TLogLevel Level) {
  if (Level == llWarning) return "warning: ";
  if (Level >= llPanic && Level <= llError) return "error: ";
  return "";
}

class TBatchRunner {
 public:
  TBatchRunner(const TBatchSettings& Settings, TRunReport& Report) : FSettings(Settings), FReport(Report) {
    // The lines of a conversion arrive with the engine's notices, on this
    // thread; a line of a thread that converts for nobody known waits here
    // for the run loop.
    TFFLogger::Get().SetOnLog([this](const void* Sender, uint32_t, TLogLevel Level, const std::string& Text) {
      if (std::this_thread::get_id() == FOwnThread) return EngineLine(Sender, Level, Text);
      std::lock_guard lock(FStrayMutex);
      FStrayLines.push_back({Sender, Level, Text});
    });
  }
  ~TBatchRunner() { TFFLogger::Get().SetOnLog(nullptr); }
  TBatchRunner(const TBatchRunner&) = delete;
  TBatchRunner& operator=(const TBatchRunner&) = delete;

  int StopSignal() const { return FStopSignal; }

  bool Run(const std::vector<TJob>& Jobs) {
    const size_t slots = static_cast<size_t>(std::clamp(FSettings.Jobs, 1, std::max(1, static_cast<int>(Jobs.size()))));
    FSlots.resize(slots);
    for (TSlot& slot : FSlots) {
      if (slot.Engine->LoadLibraries("")) continue;
      FReport.Note(slot.Engine->LastErrorMessage());
      for (size_t i = 0; i < Jobs.size(); ++i)
        End({static_cast<int>(i) + 1, Jobs[i].Input, ""}, TEndStatus::Failed, "the libraries are not loaded");
      return false;
    }
    Convert(Jobs);
    return FAllGood;
  }

 private:
  void End(const TFileRef& File, TEndStatus Status, const std::string& Message) {
    if (!IsConverted(Status) && Status != TEndStatus::Skipped) FAllGood = false;
    FReport.End(File, Status, Message);
  }

  // A file's end with what its output holds: its size and how long it plays.
  void EndWithOutput(TFileRef File, TEndStatus Status, const std::string& Message) {
    std::error_code error;
    if (const auto bytes = std::filesystem::file_size(File.Output, error); !error) {
      File.OutputBytes = static_cast<int64_t>(bytes);
      File.OutputDurationUs = MediaDurationUs(File.Output);
    }
    End(File, Status, Message);
  }

  // Checks the job, opens its input, names its output and makes it the
  // slot's task; a job that cannot run ends here with its reason. True when
  // the slot holds a task to start.
  bool Prepare(const TJob& Job, int Number, TSlot& Slot) {
    const TFileRef preparing{Number, Job.Input, ""};
    FPreparing = &preparing;  // the lines of its opening are about it
    const bool ready = PrepareTask(Job, Number, Slot);
    FPreparing = nullptr;
    return ready;
  }

  bool PrepareTask(const TJob& Job, int Number, TSlot& Slot) {
    TFFmpegEngine& engine = *Slot.Engine;
    TFileRef file{Number, Job.Input, ""};
    const std::string where = Job.Origin.empty() ? "" : Job.Origin + ": ";
    if (CheckStopSignal()) return Refuse(file, TEndStatus::Stopped, "the run was interrupted");
    if (!Job.Error.empty()) return Refuse(file, TEndStatus::Failed, where + Job.Error);
    std::optional<profiles::TProfileChoice> choice;
    try {
      TChoiceTexts texts = FSettings.Choice;
      if (!Job.Format.empty()) texts.Format = Job.Format;
      if (!Job.Quality.empty()) texts.Quality = Job.Quality;
      choice = MakeChoice(texts);
    } catch (const TChoiceError& error) {
      return Refuse(file, TEndStatus::Failed, where + error.what());
    }
    choice->Overwrite = FSettings.Overwrite;

    // The task's own opening of the file describes it: a file is read and
    // probed once.
    TProbedSource named;
    named.FileName = Job.Input;
    TInputOptions input = profiles::TranslateInputOptions(*choice, named);
    const int index = engine.AddTask(Job.Input, &input);
    if (index < 0)
      return Refuse(file, TEndStatus::Failed, where + "cannot be opened: " + PlainReason(engine.LastErrorMessage(), Job.Input, false));
    TProbedSource source = DescribeLoadedFile(*engine.TaskProbe(index, 0));
    source.FileName = Job.Input;  // as the user named it
    file.InputDurationUs = source.Duration > 0 ? source.Duration : -1;

    // A format that needs a stream the file lacks is refused before anything is made.
    if (const std::string refusal = profiles::SourceRefusal(*choice->Profile, source, "the file"); !refusal.empty()) {
      engine.RemoveTask(index);
      return Refuse(file, TEndStatus::Failed, refusal);
    }
    TOutputOptions output = profiles::TranslateOutputOptions(*choice, source, FSettings.OutputFolder);
    const std::string identity = SourceIdentity(Job.Input);
    const TOutputPlan plan = PlanOutput(Job.Input, output.FileExt, identity, source.Duration);
    output.FileName = plan.Name;
    output.KeepExisting = !plan.MayReplace;
    output.Info.Comment = identity;
    file.Output = output.FileName;
    const bool audioOnly = choice->Profile->Group == profiles::TFormatGroup::Mp3;
    if (!plan.Refusal.empty()) {
      engine.RemoveTask(index);
      return Refuse(file, TEndStatus::Failed, plan.Refusal);
    }
    if (plan.Skip) {
      engine.RemoveTask(index);
      // What killed runs left of this output is of no use now.
      if (!FSettings.DryRun) RemoveAbandonedOutputs(plan.Name);
      return Refuse(file, TEndStatus::Skipped, "the output exists, was made from this file and is as long as it");
    }
    if (FSettings.DryRun) {
      engine.RemoveTask(index);
      FReport.Plan(file);
      return false;
    }
    if (!engine.SetOutputFile(index, output.FileName, &output)) {
      const std::string reason = PlainReason(engine.LastErrorMessage(), Job.Input, audioOnly);
      engine.RemoveTask(index);
      return Refuse(file, TEndStatus::Failed, reason);
    }
    // Engine lines name their session as the whole task or as its session part.
    const TCustomFFmpeg& session = engine.Task(index);
    for (const TOutputStream& stream : session.OutputFile(0).Streams)
      if (stream.StreamCopy && stream.Codec->codec_type != AVMEDIA_TYPE_SUBTITLE)
        file.Copied.push_back(stream.Codec->codec_type == AVMEDIA_TYPE_VIDEO ? "video" : "audio");
    FSenders[&session] = file;
    FSenders[static_cast<const TSession*>(&session)] = file;
    Slot.Task = TTask{file, source.Duration, false, false, audioOnly};
    return true;
  }

  // A job that ends before it runs.
  bool Refuse(const TFileRef& File, TEndStatus Status, const std::string& Message) {
    End(File, Status, Message);
    return false;
  }

  // The dialog's naming, and within one run no two outputs share a name.
  // Without --overwrite a name where anything stands is taken; the engine
  // checks again when it puts the output there, and takes the next "_(n)"
  // when another run was quicker. With --skip-existing the output that was
  // made from this very input is found among the name and its "_(n)"
  // variants: skipped when finished, else converted again in its place. A
  // file named by -o keeps that name, and what stands there is replaced only
  // with --overwrite or when it is an unfinished output of this input.
  TOutputPlan PlanOutput(const std::string& Input, const std::string& FinalExt, const std::string& Identity,
                         int64_t DurationUs) {
    TOutputPlan plan;
    std::optional<TExistingOutput> ours;
    if (!FSettings.OutputFile.empty()) {
      plan.Name = FSettings.OutputFile;
      if (!FSettings.Overwrite && profiles::FileExists(plan.Name)) {
        const TExistingOutput existing = ExamineExistingOutput(plan.Name, Identity, DurationUs);
        if (existing == TExistingOutput::Foreign)
          plan.Refusal = LineSafe(plan.Name) + " exists and was not made from this file (--overwrite replaces it)";
        else
          ours = existing;
      }
      plan.MayReplace = FSettings.Overwrite || ours.has_value();
      plan.Skip = ours == TExistingOutput::Finished;
      FReserved.insert(plan.Name);
      return plan;
    }
    const auto taken = [&](const std::string& Name) {
      if (FReserved.count(Name) > 0) return true;
      if (!profiles::FileExists(Name)) return false;
      if (FSettings.SkipExisting) {
        const TExistingOutput existing = ExamineExistingOutput(Name, Identity, DurationUs);
        if (existing != TExistingOutput::Foreign) {
          ours = existing;
          return false;
        }
      }
      return !FSettings.Overwrite;
    };
    plan.Name = profiles::MakeOutputFileName(Input, FSettings.OutputFolder, FinalExt, false, taken);
    plan.MayReplace = FSettings.Overwrite || ours.has_value();
    plan.Skip = ours == TExistingOutput::Finished;
    FReserved.insert(plan.Name);
    return plan;
  }

  // Runs the jobs: each slot that has no file takes the next job, opens it
  // and starts it; the engines' notices are delivered on this thread, which
  // waits for them (or for a stop signal) in between.
  void Convert(const std::vector<TJob>& Jobs) {
    // The engines' notices wait in their queues; a wake-up only sets the
    // event, and this thread delivers them (the handlers below run here).
    TEvent queued(false);
    for (TSlot& slot : FSlots) Listen(slot, queued);
    size_t next = 0;
    while (true) {
      for (TSlot& slot : FSlots)
        while (!slot.Running && next < Jobs.size()) {
          const int number = static_cast<int>(next) + 1;
          if (Prepare(Jobs[next++], number, slot)) StartSlot(slot);
        }
      if (std::none_of(FSlots.begin(), FSlots.end(), [](const TSlot& Slot) { return Slot.Running; })) break;
      // A signal does not wake the wait: it is looked for at least this often.
      queued.WaitFor(kSignalLookMs);
      queued.Reset();
      for (TSlot& slot : FSlots) slot.Engine->DeliverNotices();
      ShowStrayLines();
      for (TSlot& slot : FSlots) HandleEnds(slot);
      if (!FStopping && CheckStopSignal()) {
        FStopping = true;
        for (TSlot& slot : FSlots)
          if (slot.Running) slot.Engine->Stop(false);
      }
      FReport.Tick();
    }
    ShowStrayLines();
    for (TSlot& slot : FSlots) {
      slot.Engine->SetNoticeWakeup(nullptr);
      slot.Engine->OnTerminate = nullptr;
      slot.Engine->OnProgress = nullptr;
    }
  }

  void Listen(TSlot& Slot, TEvent& Queued) {
    Slot.Engine->SetNoticeWakeup([&Queued] { Queued.Set(); });
    Slot.Engine->OnTerminate = [&Slot](TFFmpegEngine&, const TTerminateInfo& Info) { Slot.Ended.push_back(Info); };
    Slot.Engine->OnProgress = [this, &Slot](TFFmpegEngine&, PProgressInfo Info) {
      if (!Slot.Task || Info->TaskIndex != 0) return;
      TTask& task = *Slot.Task;
      StartOnce(task);
      const int64_t total = Info->TotalDuration > 0 ? Info->TotalDuration : task.DurationUs;
      FReport.Progress(task.File, {Info->CurrentDuration, total, Info->CurrentSize, std::max(0, Info->FPS)});
    };
  }

  void StartSlot(TSlot& Slot) {
    StartOnce(*Slot.Task);
    Slot.Running = true;
    // The codecs of the files run at once share the cores among them.
    Slot.Engine->TasksSideBySide = static_cast<int>(FSlots.size());
    Slot.Engine->StartTask(1);
  }

  // The slot's task ended: its file's end is told; once the engine has
  // finished, the slot is free for the next job.
  void HandleEnds(TSlot& Slot) {
    std::deque<TTerminateInfo> ended;
    ended.swap(Slot.Ended);
    for (const TTerminateInfo& info : ended) {
      if (info.TaskIndex == 0 && Slot.Task) Finish(*Slot.Task, info);
      if (info.TaskIndex >= 0) continue;
      // Only now may the engine's tasks go: its sessions name no file any more.
      if (Slot.Task) {
        const TCustomFFmpeg& session = Slot.Engine->Task(0);
        FSenders.erase(&session);
        FSenders.erase(static_cast<const TSession*>(&session));
      }
      Slot.Engine->ClearTasks();
      Slot.Task.reset();
      Slot.Running = false;
    }
  }

  void StartOnce(TTask& Task) {
    if (Task.Started || Task.Ended) return;
    Task.Started = true;
    FRunningFiles[Task.File.Number] = Task.File;
    FReport.Start(Task.File);
  }

  void Finish(TTask& Task, const TTerminateInfo& Info) {
    // A task that a stop ended before it ran reports neither completion nor
    // failure; it never started.
    if (Info.Completed || Info.Failed) StartOnce(Task);
    Task.Ended = true;
    FRunningFiles.erase(Task.File.Number);
    for (const std::string& warning : Info.Warnings)
      FReport.Warning(Task.File, WithoutFileName(PlainEngineText(warning), Task.File.Input));
    // Where the engine put the output: another name when its own was taken meanwhile.
    if (!Info.OutputFiles.empty()) Task.File.Output = Info.OutputFiles.front();
    // What the run copied, which a copy that stopped early may have left out.
    if (Info.Completed || Info.Failed) Task.File.Copied = Info.CopiedStreams;
    // A run that left no output file converted nothing, whatever else it says.
    if (Info.Completed && !Info.Failed && HasOutput(Task.File.Output)) {
      // Another program finished at the name given with -o while this one ran:
      // both files are kept, and a script that asked for the name must know.
      if (!FSettings.OutputFile.empty() && Task.File.Output != FSettings.OutputFile)
        return EndWithOutput(Task.File, TEndStatus::Failed,
                   LineSafe(FSettings.OutputFile) + " was made by another program meanwhile; this output is kept as " +
                       LineSafe(Task.File.Output));
      if (Info.Warnings.empty()) return EndWithOutput(Task.File, TEndStatus::Done, "");
      std::string reasons;
      for (const std::string& warning : Info.Warnings)
        reasons += (reasons.empty() ? "" : "; ") + WithoutFileName(PlainEngineText(warning), Task.File.Input);
      return EndWithOutput(Task.File, TEndStatus::DoneWithWarnings, reasons);
    }
    // Nothing is removed here: only the engine's commit puts a file under an
    // output name, and what stood there before belongs to someone.
    if (Info.Failed)
      return End(Task.File, TEndStatus::Failed, PlainReason(Info.ErrorMessage, Task.File.Input, Task.AudioOnly));
    if (!Info.Completed) {
      if (!Info.OutputFiles.empty())
        return EndWithOutput(Task.File, TEndStatus::Stopped,
                   "the run was interrupted; the part converted so far is kept as " + LineSafe(Task.File.Output));
      const bool began = Task.Started;
      Task.File.Output.clear();  // nothing was made
      return End(Task.File, TEndStatus::Stopped,
                 began ? "the run was interrupted before a second was converted; nothing was kept"
                       : "the run was interrupted");
    }
    End(Task.File, TEndStatus::Failed, "no output was written");
  }

  // Takes a pending stop signal. After the first one the signals act as
  // usual again, so that a second Ctrl-C ends a program that hangs. A reader
  // of standard output that went away counts as SIGPIPE at once, not only at
  // the next line written to it.
  bool CheckStopSignal() {
    if (FStopRequested) return true;
    const timespec now{0, 0};
    int signal = sigtimedwait(&FSettings.StopSignals, nullptr, &now);
    if (signal <= 0 && sigismember(&FSettings.StopSignals, SIGPIPE) == 1 && ReaderOfOutputGone()) signal = SIGPIPE;
    if (signal <= 0) return false;
    FStopRequested = true;
    FStopSignal = signal;
    // As the GNU tools, a program whose reader went away stops without a word.
    if (signal == SIGPIPE) Silence();
    else FReport.Note(std::string(signal == SIGINT ? "interrupted" : strsignal(signal)) + ": stopping the running files");
    // A closed output pipe stays blocked: the lines still to come must not
    // end the program before it has cleaned up.
    sigset_t again = FSettings.StopSignals;
    sigdelset(&again, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &again, nullptr);
    return true;
  }

  // True when standard output is a pipe or socket that nobody reads any more.
  static bool ReaderOfOutputGone() {
    pollfd output{STDOUT_FILENO, 0, 0};
    return poll(&output, 1, 0) == 1 && (output.revents & (POLLERR | POLLHUP)) != 0;
  }

  // Whatever the run still says goes nowhere.
  static void Silence() {
    const int nothing = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nothing < 0) return;
    dup2(nothing, STDOUT_FILENO);
    dup2(nothing, STDERR_FILENO);
    close(nothing);
  }

  struct TStrayLine {
    const void* Sender;
    TLogLevel Level;
    std::string Text;
  };
  void ShowStrayLines() {
    std::vector<TStrayLine> lines;
    {
      std::lock_guard lock(FStrayMutex);
      lines.swap(FStrayLines);
    }
    for (const auto& line : lines) EngineLine(line.Sender, line.Level, line.Text);
  }

  // An engine line on standard error, with the name of the file it is about.
  void EngineLine(const void* Sender, TLogLevel Level, const std::string& Text) {
    const auto file = FSenders.find(Sender);
    // A task's failure is logged as it happens; the file's end tells it.
    if (Text.empty() || (Level == llQuiet && file != FSenders.end())) return;
    if (FSettings.LogLevel == llQuiet || Level > FSettings.LogLevel) return;
    // The libraries' own lines name no session; while one file runs they are its.
    const TFileRef* about = file != FSenders.end()       ? &file->second
                            : FPreparing                   ? FPreparing
                            : FRunningFiles.size() == 1    ? &FRunningFiles.begin()->second
                                                           : nullptr;
    // The libraries end their lines with a line break and may quote bytes of
    // a damaged file; the report writes one line, its file named once.
    std::string text = PlainEngineText(Text);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (about) text = WithoutFileName(text, about->Input);
    const std::string name = about ? LineSafe(about->Input) + ": " : "";
    FReport.Note(name + LevelLabel(Level) + LineSafe(text));
  }

  const TBatchSettings& FSettings;
  TRunReport& FReport;
  std::vector<TSlot> FSlots;
  std::set<std::string> FReserved;
  bool FAllGood = true;
  bool FStopRequested = false;
  int FStopSignal = 0;
  bool FStopping = false;
  std::map<const void*, TFileRef> FSenders;  // the sessions of the slots' tasks
  std::map<int, TFileRef> FRunningFiles;      // started and not ended, by number
  const TFileRef* FPreparing = nullptr;       // the job being checked and opened
  const std::thread::id FOwnThread = std::this_thread::get_id();
  std::mutex FStrayMutex;
  std::vector<TStrayLine> FStrayLines;
};

}  // namespace

TBatchResult RunBatch(const TBatchSettings& Settings, const std::vector<TJob>& Jobs, TRunReport& Report) {
  TBatchRunner runner(Settings, Report);
  const bool allGood = runner.Run(Jobs);
  return {allGood, runner.StopSignal()};
}

}  // namespace trevalo::cli
