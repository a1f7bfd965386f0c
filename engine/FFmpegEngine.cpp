/*
 * Keeps the list of tasks and runs them. StartTask hands out task indexes from counters under
 * FRunMutex, either running every task in order in the caller's thread or starting up to
 * ThreadCount workers. Each task's end hook, TaskEnded, starts the next pending task in thread
 * mode and announces the final end once all have finished. Progress, preview and end notices pass
 * through the Route functions, which call the events directly or queue copies keyed by task id and
 * notice kind. Set-up calls turn failures into false or -1 through Guarded.
 */
#include "engine/FFmpegEngine.h"

#include <algorithm>
#include <thread>

#include "base/Exceptions.h"
#include "base/Logger.h"
#include "base/OutputLedger.h"
#include "engine/Threads.h"
#include "ffmpeg/FFmpegLoader.h"
#include "setup/StreamMaps.h"

namespace trevalo {

TFFmpegEngine::TFFmpegEngine() = default;

TFFmpegEngine::~TFFmpegEngine() {
  // Nobody is woken for this component any more; start nothing more, stop
  // every conversion and join its worker, then free the tasks. What they
  // queued meanwhile goes with the queue.
  FNotices.SetWakeup(nullptr);
  {
    // No task is left pending, so a task that finishes while the list aborts starts no other.
    std::lock_guard lock(FRunMutex);
    FTasksToStart = 0;
  }
  FTasks.Abort(true);
  FTasks.Clear();
  FNotices.Drop();
}

std::unique_ptr<TFFmpeg> TFFmpegEngine::CreateTask(int Capacity) { return std::make_unique<TFFmpeg>(Capacity); }

void TFFmpegEngine::SetPreview(bool Value) {
  FPreview = Value;
  FTasks.SetPictureFlag(kPreviewWindowFlag, Value);
}

void TFFmpegEngine::SetPreviewBitmap(bool Value) {
  FPreviewBitmap = Value;
  FTasks.SetPictureFlag(kPreviewBitmapFlag, Value);
}

// A value of 50 becomes 100, and 250 stays 250.
void TFFmpegEngine::SetProgressInterval(int Milliseconds) { FProgressInterval = Milliseconds <= 100 ? 100 : Milliseconds; }

std::string TFFmpegEngine::LastErrorMessage() const {
  std::lock_guard lock(FErrorMutex);
  return FLastErrorMessage;
}

void TFFmpegEngine::SetLastErrorMessage(const std::string& Text) {
  std::lock_guard lock(FErrorMutex);
  FLastErrorMessage = Text;
}

int TFFmpegEngine::TaskCount() const { return FTasks.Count(); }

void TFFmpegEngine::CheckNotWorking(const char* Operation) const {
  // FWorking stays true from StartTask until ClearTasks. After a run, the tasks must be cleared
  // before any is added, removed or given an output.
  if (FWorking) throw EInvalidOperation(Format("Cannot %s while working.", Operation));
}

template <typename Call>
bool TFFmpegEngine::Guarded(Call&& Operation) {
  // Only std::exception and classes derived from it are caught. Anything else leaves the call.
  try {
    Operation();
    return true;
  } catch (const std::exception& e) {
    SetLastErrorMessage(e.what());
    return false;
  }
}

namespace {

void RequireLibraries() {
  if (!RequiredLibrariesLoaded()) throw FFmpegException("The FFmpeg libraries are not loaded.");
}

}  // namespace

bool TFFmpegEngine::LoadLibraries(const std::string& LibraryPath) {
  return Guarded([&] {
    auto& loader = TFFmpegLoader::Instance();
    loader.SetLibPath(LibraryPath);
    loader.Load(kRequiredLibraries);
  });
}

int TFFmpegEngine::AddTask(const std::string& FileName, TInputOptions* Options) {
  CheckNotWorking("AddTask");
  // The result stays -1 when any step fails. The partly built task is then destroyed and never
  // joins the list.
  int index = -1;
  Guarded([&] {
    RequireLibraries();
    auto task = CreateTask(MaxFilesPerTask);
    task->Reset();
    task->SetVerbose(Verbose);
    task->SetPictureFlag(kPreviewWindowFlag, FPreview);
    task->SetPictureFlag(kPreviewBitmapFlag, FPreviewBitmap);
    if (FPreviewWindowFactory)
      task->PreviewWindowFactory = [factory = FPreviewWindowFactory, FileName](std::function<void()> ClosedByUser) {
        return factory(FileName, std::move(ClosedByUser));
      };
    task->SetNoticeQueue(&FNotices);
    // The hooks capture the task by raw pointer. They are members of the task, so they never
    // outlive it.
    task->OnPreviewHook = [this, t = task.get()](TCustomFFmpeg&, const TBitmap& b, int n, int64_t pts) {
      RoutePreview(*t, b, n, pts);
    };
    if (Options) {
      // An empty FileName in the caller's record is filled in with the added file, which changes
      // the caller's record.
      if (Options->FileName.empty()) Options->FileName = FileName;
      // The options are stored at InputCount(), the index the file about to be opened will take.
      task->StoreInputOptions(task->InputCount(), *Options);
      ApplyInputOptions(*task, *Options);
    }
    task->OpenInputFile(FileName);
    // The file just opened is the last input, and its probe is attached to that file's format
    // context.
    const int input = task->InputCount() - 1;
    task->InputProbe(input)->Attach(task->InputFile(input).Context.get());
    task->OnProgressHook = [this, t = task.get()](TCustomFFmpeg&, const TSessionProgress& p) { RouteProgress(*t, p); };
    task->OnTerminateHook = [this, t = task.get()](TCustomFFmpeg&) { TaskEnded(*t); };
    index = FTasks.Add(std::move(task));
  });
  return index;
}

bool TFFmpegEngine::LoadProbeFile(const std::string& FileName) {
  return Guarded([&] { FProbe->LoadFile(FileName); });
}

bool TFFmpegEngine::SetOutputFile(int TaskIndex, const std::string& FileName, TOutputOptions* Options) {
  CheckNotWorking("SetOutputFile");
  TFFmpeg& task = FTasks[TaskIndex];
  return Guarded([&] {
    // For example, with capacity 20 and 20 outputs already set, the call fails with "max output
    // files 20 reached".
    if (task.OutputCount() >= task.Capacity())
      throw FFmpegException(Format("max output files %d reached", task.Capacity()));
    RequireLibraries();
    SetUpOutput(task, FileName, Options);
  });
}

namespace {

// The identity of a task's first input when it is a local file: an output
// is "ours for this input" by it.
std::string SourceIdentityOf(const TFFmpeg& Task) {
  // A task without inputs, or one whose first input is a network address, gives an empty identity.
  if (Task.InputCount() == 0) return "";
  const std::string& name = Task.InputFile(0).FileName;
  return IsNetworkUrl(name) ? "" : SourceIdentity(UrlToFileName(name));
}

}  // namespace

void TFFmpegEngine::SetUpOutput(TFFmpeg& Task, const std::string& FileName, TOutputOptions* Options) {
  // Slot is the index the new output takes. On failure, outputs from it onward are discarded.
  const int slot = Task.OutputCount();
  TStreamDefaults defaults;
  try {
    bool join = false;
    TOutputNaming naming;
    if (Options) {
      naming = {Options->KeepExisting, Options->FileExt, SourceIdentityOf(Task)};
      if (Options->FileName.empty()) Options->FileName = FileName;
      Task.StoreOutputOptions(slot, *Options);
      ApplyOutputOptions(Task, *Options, defaults);
      if (Options->CustomHook)
        Task.OnCustomHook = [this](TCustomFFmpeg& t, TBitmap& b, int n, int64_t pts, bool& update, bool& stop) {
          DoCustomHook(t, b, n, pts, update, stop);
        };
      join = Options->Join;
    } else {
      Task.ResetStoredOutputOptions(slot);
    }
    Task.OpenOutputFile(FileName, join, naming);
    // Extra streams are added after the file is open, using the defaults that ApplyOutputOptions
    // filled in. The stream maps are checked last, once every stream exists.
    if (Options) AddExtraStreams(Task, *Options, defaults);
    CheckStreamMaps(Task);
  } catch (...) {
    // A file opened by this call goes again: the caller is told that there is
    // no output, and the task's run ends failed with the same reason.
    Task.DiscardOutputFiles(slot);
    Task.ResetStoredOutputOptions(slot);
    Task.FailSetUp(std::current_exception());
    throw;
  }
}

void TFFmpegEngine::RemoveTask(int TaskIndex) {
  CheckNotWorking("RemoveTask");
  // The id is read before Delete, because the task goes with it. Its queued notices are then
  // dropped, so none reaches a handler for a removed task.
  const uint64_t id = FTasks[TaskIndex].Id();
  FTasks.Delete(TaskIndex);
  DropNotices(id);
}

void TFFmpegEngine::DropNotices(uint64_t TaskId) {
  // Each notice kind is dropped by its key of task id and kind.
  for (int kind : {nkProgress, nkPreview, nkTerminate}) FNotices.Drop({TaskId, kind});
}

void TFFmpegEngine::ClearTasks() {
  // A worker cannot wait for its own end: a handler that runs there leaves the tasks alone.
  if ((FWorking && !FAllTerminated) || FTasks.OnAWorkerThread())
    throw EInvalidOperation("Cannot ClearTasks while working.");
  std::vector<uint64_t> ids;
  // The ids are gathered first, because Clear destroys the tasks that hold them.
  for (int i = 0; i < FTasks.Count(); ++i) ids.push_back(FTasks[i].Id());
  FTasks.Clear();
  for (uint64_t id : ids) DropNotices(id);
  SetLastErrorMessage("");
  {
    std::lock_guard lock(FRunMutex);
    FFinishedCount = 0;
    FNextTaskIndex = -1;
    FTasksToStart = 0;
  }
  FAllTerminated = false;
  FThreadMode = false;
  FWorking = false;
}

void TFFmpegEngine::StartTask(int ThreadCount) {
  CheckNotWorking("StartTask");
  {
    std::lock_guard lock(FRunMutex);
    FFinishedCount = 0;
    FNextTaskIndex = 0;
    // Every task is pending again, handed out from index 0.
    FTasksToStart = FTasks.Count();
  }
  FAllTerminated = false;
  FThreadMode = ThreadCount > 0;
  FWorking = true;
  // Tasks that run side by side share the cores between their codecs.
  const int sideBySide =
      TasksSideBySide > 0 ? TasksSideBySide : FThreadMode ? std::min(ThreadCount, FTasks.Count()) : 1;
  const int share = sideBySide > 1 ? std::max(1, static_cast<int>(std::thread::hardware_concurrency()) / sideBySide) : 0;
  for (int i = 0; i < FTasks.Count(); ++i) FTasks[i].SetCodecThreads(share);
  // In thread mode the loop starts ThreadCount tasks and leaves the rest to TaskEnded. With 3
  // threads and 5 tasks it starts tasks 0 to 2, and 2 stay pending. Unthreaded, each StartNextTask
  // runs a whole task, so the loop runs them all in order.
  for (;;) {
    {
      std::lock_guard lock(FRunMutex);
      if (FTasksToStart <= 0) break;
    }
    StartNextTask();
    if (FThreadMode) {
      if (ThreadCount < 2) break;
      --ThreadCount;
    }
  }
}

void TFFmpegEngine::StartNextTask() {
  TFFmpeg* task;
  {
    std::lock_guard lock(FRunMutex);
    // Returning quietly covers a stop that zeroed the count between the caller's check and this
    // lock.
    if (FTasksToStart <= 0) return;
    --FTasksToStart;
    // The index is taken and advanced under the same lock, so two finishing workers never start
    // the same task.
    task = &FTasks[FNextTaskIndex];
    ++FNextTaskIndex;
  }
  // Milliseconds become microseconds: 500 becomes 500000.
  task->SetProgressIntervalUs(static_cast<int64_t>(FProgressInterval) * 1000);
  if (FThreadMode) {
    // A null worker means the task was refused or was not Idle. Nothing needs resuming then.
    if (auto* worker = task->Start(true, ThreadPriority)) worker->Resume();
  } else {
    task->Start(false, ThreadPriority);
  }
}

// ---- Notice routing ----------------------------------------------------------

void TFFmpegEngine::RouteProgress(TFFmpeg& Task, const TSessionProgress& Progress) {
  const TProgressInfo info{Task.ListIndex(),   Progress.FileIndex,   Progress.FrameNumber,
                           Progress.FPS,       Progress.Quality,     Progress.BitRate,
                           Progress.CurrentSize, Progress.CurrentDuration, Progress.TotalDuration};
  // Delivery is direct when unthreaded, or in thread mode with events on the worker.
  if (!Queued()) return DoProgress(info);
  // A newer report of the task replaces one that has not been delivered yet.
  FNotices.Push([this, info] { DoProgress(info); }, {Task.Id(), nkProgress}, true);
}

void TFFmpegEngine::RoutePreview(TFFmpeg& Task, const TBitmap& Bitmap, int FrameNumber, int64_t PTS) {
  if (!Queued()) return DoPreviewBitmap(TPreviewInfo{Task.ListIndex(), &Bitmap, FrameNumber, PTS});
  FNotices.Push(
      [this, info = TPreviewInfo{Task.ListIndex(), nullptr, FrameNumber, PTS},
       bitmap = std::make_shared<const TBitmap>(Bitmap)]() mutable {
        info.Bitmap = bitmap.get();
        DoPreviewBitmap(info);
      },
      {Task.Id(), nkPreview}, true);
}

void TFFmpegEngine::TaskEnded(TFFmpeg& Task) {
  // Warnings are passed only for a task that did not fail.
  TTerminateInfo info{Task.ListIndex(), Task.Completed(), Task.Failed(), Task.ErrorMessage(),
                      Task.Failed() ? std::vector<std::string>{} : Task.Warnings()};
  info.InputEndedUs = Task.RunFigures.InputEndedUs;
  info.InputDurationUs = Task.RunFigures.InputDurationUs;
  info.DamagedPackets = Task.RunFigures.DamagedPackets;
  info.OutputFiles = Task.RunFigures.OutputFiles;
  info.CopiedStreams = Task.RunFigures.CopiedStreams;
  // Every task's notice comes before the end of the run: a queued one is in
  // the queue before the count says the task is done, a direct one has been
  // delivered by then.
  const bool queued = Queued();
  if (!queued) AnnounceEnd(Task.Id(), info);
  bool final = false;
  bool startNext = false;
  {
    std::lock_guard lock(FRunMutex);
    if (queued) AnnounceEnd(Task.Id(), info);
    // The final notice goes to the end that finds nothing left to start and the finished count at
    // the task count. Otherwise thread mode starts the next task. With 5 tasks on 3 workers, the
    // first two ends start tasks 3 and 4, and the fifth end announces the final notice.
    ++FFinishedCount;
    if (FTasksToStart < 1)
      final = FFinishedCount >= FTasks.Count();
    else
      startNext = FThreadMode;
  }
  // Both calls run after the lock is released, so handlers and the next Start never run while
  // holding FRunMutex.
  if (final) AnnounceFinal();
  if (startNext) StartNextTask();
}

void TFFmpegEngine::AnnounceEnd(uint64_t TaskId, const TTerminateInfo& Info) {
  // End notices are queued without the replace flag that progress and previews use, so each task's
  // end is delivered.
  if (Queued())
    FNotices.Push([this, Info] { DoTerminate(Info); }, {TaskId, nkTerminate});
  else
    DoTerminate(Info);
}

void TFFmpegEngine::AnnounceFinal() {
  // The final notice carries task index -1 and id 0.
  const TTerminateInfo info{-1, true, false, "", {}};
  if (FThreadMode) {
    FAllTerminated = true;  // before delivery, so that the handler may clear the tasks
    AnnounceEnd(0, info);
  } else {
    AnnounceEnd(0, info);
    FAllTerminated = true;  // after: the last task is still on the call stack
  }
}

void TFFmpegEngine::DoTerminate(const TTerminateInfo& Info) {
  if (OnTerminate) OnTerminate(*this, Info);
}

void TFFmpegEngine::DoProgress(const TProgressInfo& Info) {
  if (!OnProgress) return;
  // The handler gets a pointer to its own copy, never to the queued record.
  TProgressInfo copy = Info;
  OnProgress(*this, &copy);
}

void TFFmpegEngine::DoPreviewBitmap(const TPreviewInfo& Info) {
  if (OnPreviewBitmap) OnPreviewBitmap(*this, Info);
}

void TFFmpegEngine::DoCustomHook(TCustomFFmpeg& Task, TBitmap& Bitmap, int FrameNumber, int64_t PTS, bool& Update,
                                 bool& StopHook) {
  if (!OnCustomHook) return;
  std::lock_guard lock(FHookMutex);
  // A session that is not a TFFmpeg gives task index -1.
  const auto* task = dynamic_cast<const TFFmpeg*>(&Task);
  THookInfo info{task ? task->ListIndex() : -1, &Bitmap, FrameNumber, PTS, Update, StopHook};
  OnCustomHook(*this, &info);
  // The handler's choices are copied back into the worker's flags.
  Update = info.Update;
  StopHook = info.StopHook;
}

void TFFmpegEngine::Pause() {
  // Unthreaded, Pause and Resume do nothing, since the caller's own thread is the one converting.
  if (FThreadMode) FTasks.Pause();
}

void TFFmpegEngine::Resume() {
  if (FThreadMode) FTasks.Resume();
}

void TFFmpegEngine::Stop(bool Wait) {
  {
    std::lock_guard lock(FRunMutex);
    // The pending count is zeroed first, so a task that ends during the stop starts no next one.
    FTasksToStart = 0;
  }
  FTasks.Stop(Wait);
}

}  // namespace trevalo
