#include "engine/FFmpegEngine.h"

#include <algorithm>
#include <thread>

#include "base/Exceptions.h"
#include "ffmpeg/FFmpegLoader.h"
#include "base/Logger.h"
#include "base/MainThread.h"
#include "engine/Threads.h"
#include "setup/StreamMaps.h"

namespace trevalo {

// ---- TFFmpeg ----------------------------------------------------------------

TFFmpeg::TFFmpeg(int Capacity)
    : TCustomFFmpeg(Capacity), FInputOptions(Capacity), FOutputOptions(Capacity), FInputProbes(Capacity) {}

TFFmpeg::~TFFmpeg() { StopAndWait(); }

TInputOptions* TFFmpeg::StoredInputOptions(int Index) {
  return Index >= 0 && Index < Capacity() ? FInputOptions[Index].get() : nullptr;
}

TOutputOptions* TFFmpeg::StoredOutputOptions(int Index) {
  return Index >= 0 && Index < Capacity() ? FOutputOptions[Index].get() : nullptr;
}

void TFFmpeg::StoreInputOptions(int Index, const TInputOptions& Options) {
  if (Index >= 0 && Index < Capacity()) FInputOptions[Index] = std::make_unique<TInputOptions>(Options);
}

void TFFmpeg::StoreOutputOptions(int Index, const TOutputOptions& Options) {
  if (Index >= 0 && Index < Capacity()) FOutputOptions[Index] = std::make_unique<TOutputOptions>(Options);
}

void TFFmpeg::ResetStoredOutputOptions(int Index) {
  if (auto* stored = StoredOutputOptions(Index)) InitOutputOptions(*stored);
}

void TFFmpeg::CloseInputFiles() {
  std::lock_guard lock(FProbeMutex);
  for (auto& probe : FInputProbes)
    if (probe && probe->Borrowed()) probe->Close();
  TCustomFFmpeg::CloseInputFiles();
}

TAVProbe* TFFmpeg::InputProbe(int Index) {
  if (Index < 0 || Index >= Capacity()) return nullptr;
  std::lock_guard lock(FProbeMutex);
  auto& probe = FInputProbes[Index];
  if (!probe) probe = std::make_unique<TAVProbe>();
  // The session frees its inputs when a run ends: a probe still pointing at a
  // freed container is detached before anybody reads through it.
  if (probe->Borrowed() && (Index >= InputCount() || InputFile(Index).Context.get() != probe->Context()))
    probe->Close();
  return probe.get();
}

// ---- TFFmpegList ------------------------------------------------------------

int TFFmpegList::Add(std::unique_ptr<TFFmpeg> Task) {
  std::unique_lock lock(FMutex);
  FItems.push_back(std::shared_ptr<TFFmpeg>(std::move(Task)));
  return static_cast<int>(FItems.size()) - 1;
}

void TFFmpegList::Delete(int Index) {
  std::shared_ptr<TFFmpeg> task;
  {
    std::unique_lock lock(FMutex);
    if (Index < 0 || Index >= static_cast<int>(FItems.size()))
      throw std::out_of_range(Format("List index out of bounds (%d)", Index));
    task = std::move(FItems[Index]);
    FItems.erase(FItems.begin() + Index);
  }
  // Freed outside the lock: a task waits for its worker, which may look the list up.
}

void TFFmpegList::Clear() {
  std::vector<std::shared_ptr<TFFmpeg>> items;
  {
    std::unique_lock lock(FMutex);
    items.swap(FItems);
  }
  for (auto& item : items) item.reset();  // in list order
}

int TFFmpegList::Count() const {
  std::shared_lock lock(FMutex);
  return static_cast<int>(FItems.size());
}

TFFmpeg& TFFmpegList::operator[](int Index) const {
  std::shared_lock lock(FMutex);
  if (Index < 0 || Index >= static_cast<int>(FItems.size()))
    throw std::out_of_range(Format("List index out of bounds (%d)", Index));
  return *FItems[Index];
}

int TFFmpegList::IndexOf(const TCustomFFmpeg* Task) const {
  std::shared_lock lock(FMutex);
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == Task) return static_cast<int>(i);
  return -1;
}

std::vector<std::shared_ptr<TFFmpeg>> TFFmpegList::Snapshot() const {
  std::shared_lock lock(FMutex);
  return FItems;
}

template <typename Fn>
void TFFmpegList::ForEach(Fn&& fn) {
  for (auto& item : Snapshot()) fn(*item);
}

void TFFmpegList::Pause() { ForEach([](TFFmpeg& t) { t.SuspendWorker(); }); }
void TFFmpegList::Resume() { ForEach([](TFFmpeg& t) { t.ResumeWorker(); }); }
void TFFmpegList::Stop(bool Wait) { ForEach([&](TFFmpeg& t) { t.Stop(Wait); }); }
void TFFmpegList::Abort(bool Wait) { ForEach([&](TFFmpeg& t) { t.Abort(Wait); }); }
void TFFmpegList::SetPictureFlag(uint8_t Flag, bool Value) {
  ForEach([&](TFFmpeg& t) { t.SetPictureFlag(Flag, Value); });
}

// ---- TFFmpegEngine ----------------------------------------------------------

namespace {

enum class TNoticeKind { Progress, Preview };

// Notices of one kind and task merge in the main thread's queue: a distinct
// address inside the task for each kind.
const void* NoticeKey(const TCustomFFmpeg& Task, TNoticeKind Kind) {
  return reinterpret_cast<const char*>(&Task) + static_cast<int>(Kind);
}

}  // namespace

TFFmpegEngine::TFFmpegEngine() = default;

TFFmpegEngine::~TFFmpegEngine() {
  // Start nothing more, stop every conversion and wait for its worker, then free the tasks.
  {
    std::lock_guard lock(FTerminateLock);
    FTasksToStart = 0;
  }
  FTasks.Abort(true);
  FTasks.Clear();
  // Terminate notifications still on their way refer to this component; their
  // handlers may need the main thread meanwhile.
  for (;;) {
    {
      std::unique_lock lock(FDeliveryMutex);
      if (FDeliveryDone.wait_for(lock, std::chrono::milliseconds(kWaitSliceMs), [&] { return FDeliveries == 0; }))
        break;
    }
    ServeWhileWaiting();
  }
  // No delivery may still hold one of the event locks.
  for (auto* lock : {&FHookLock, &FPreviewLock, &FProgressLock, &FTerminateLock}) {
    lock->lock();
    lock->unlock();
  }
  // Notices still queued for the main thread refer to this component: on the
  // main thread they are delivered now, anywhere else they are dropped.
  if (IsMainThread()) ServeMainThreadCalls();
  CancelMainThreadCalls(this);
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
  if (FWorking) throw EInvalidOperation(Format("Cannot %s while working.", Operation));
}

template <typename Call>
bool TFFmpegEngine::Guarded(Call&& Operation) {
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

void TFFmpegEngine::UnloadLibraries() { TFFmpegLoader::Instance().Unload(kRequiredLibraries); }

int TFFmpegEngine::AddTask(const std::string& FileName, TInputOptions* Options) {
  CheckNotWorking("AddTask");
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
    task->OnPreviewHook = [this](TCustomFFmpeg& t, const TBitmap& b, int n, int64_t pts) {
      DoPreviewBitmap(t, b, n, pts);
    };
    if (Options) {
      if (Options->FileName.empty()) Options->FileName = FileName;
      task->StoreInputOptions(task->InputCount(), *Options);
      ApplyInputOptions(*task, *Options);
    }
    task->OpenInputFile(FileName);
    const int input = task->InputCount() - 1;
    task->InputProbe(input)->Attach(task->InputFile(input).Context.get());
    task->OnProgressHook = [this](TCustomFFmpeg& t, const TSessionProgress& p) { DoProgress(t, p); };
    task->OnTerminateHook = [this](TCustomFFmpeg& t) { DoTerminate(t); };
    index = FTasks.Add(std::move(task));
  });
  return index;
}

bool TFFmpegEngine::SetOutputFile(int TaskIndex, const std::string& FileName, TOutputOptions* Options) {
  CheckNotWorking("SetOutputFile");
  TFFmpeg& task = FTasks[TaskIndex];
  return Guarded([&] {
    if (task.OutputCount() >= task.Capacity())
      throw FFmpegException(Format("max output files %d reached", task.Capacity()));
    RequireLibraries();
    SetUpOutput(task, FileName, Options);
  });
}

void TFFmpegEngine::SetUpOutput(TFFmpeg& Task, const std::string& FileName, TOutputOptions* Options) {
  const int slot = Task.OutputCount();
  TStreamDefaults defaults;
  try {
    bool join = false;
    TOutputNaming naming;
    if (Options) {
      naming = {Options->KeepExisting, Options->FileExt};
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
  FTasks.Delete(TaskIndex);
}

void TFFmpegEngine::ClearTasks() {
  if (FWorking && !FAllTerminated) throw EInvalidOperation("Cannot ClearTasks while working.");
  FTasks.Clear();
  SetLastErrorMessage("");
  {
    std::lock_guard lock(FTerminateLock);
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
    std::lock_guard lock(FTerminateLock);
    FFinishedCount = 0;
    FNextTaskIndex = 0;
    FTasksToStart = FTasks.Count();
  }
  FAllTerminated = false;
  FThreadMode = ThreadCount > 0;
  FWorking = true;
  // Tasks that run side by side share the cores between their codecs.
  const int sideBySide = FThreadMode ? std::min(ThreadCount, FTasks.Count()) : 1;
  const int share = sideBySide > 1 ? std::max(1, static_cast<int>(std::thread::hardware_concurrency()) / sideBySide) : 0;
  for (int i = 0; i < FTasks.Count(); ++i) FTasks[i].SetCodecThreads(share);
  for (;;) {
    {
      std::lock_guard lock(FTerminateLock);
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
    std::lock_guard lock(FTerminateLock);
    if (FTasksToStart <= 0) return;
    --FTasksToStart;
    task = &FTasks[FNextTaskIndex];
    ++FNextTaskIndex;
  }
  task->SetProgressIntervalUs(static_cast<int64_t>(FProgressInterval) * 1000);
  if (FThreadMode) {
    if (auto worker = task->Start(true, ThreadPriority)) worker->Resume();
  } else {
    task->Start(false, ThreadPriority);
  }
}

void TFFmpegEngine::DeliverTerminate(const TTerminateInfo& Info) {
  if (!FThreadMode) {
    OnTerminate(*this, Info);
    return;
  }
  if (TriggerEventInMainThread) {
    // In the main thread's queue behind the task's progress and log lines, so
    // that a task's notices arrive in order and the end of the run comes last.
    PostToMainThread(this, [this, info = Info] {
      if (OnTerminate) OnTerminate(*this, info);
    });
    return;
  }
  {
    std::lock_guard lock(FDeliveryMutex);
    ++FDeliveries;
  }
  auto delivered = [this] {
    std::lock_guard lock(FDeliveryMutex);
    --FDeliveries;
    FDeliveryDone.notify_all();
  };
  // The handler runs on a thread of its own, with its own copy of the record.
  // The end of the run is handed over only after every task's own notice: a
  // handler that starts the next run on it must not meet a notice of this one.
  const bool final = Info.TaskIndex == -1;
  try {
    TDoTerminateThread::Start([this, info = Info, handler = OnTerminate, delivered, final] {
      if (final) {
        std::unique_lock lock(FDeliveryMutex);
        FDeliveryDone.wait(lock, [&] { return FDeliveries <= 1; });
      }
      try {
        handler(*this, info);
      } catch (...) {
      }
      delivered();
    });
  } catch (...) {
    delivered();
    throw;
  }
}

void TFFmpegEngine::DeliverFinal() {
  if (!OnTerminate) {
    FAllTerminated = true;
    return;
  }
  FTerminateInfo = TTerminateInfo{-1, true, false, "", {}};
  if (FThreadMode) {
    FAllTerminated = true;  // before delivery, so that the handler may clear the tasks
    DeliverTerminate(FTerminateInfo);
  } else {
    DeliverTerminate(FTerminateInfo);
    FAllTerminated = true;  // after: the last task is still on the call stack
  }
}

void TFFmpegEngine::DoTerminate(TCustomFFmpeg& Task) {
  bool final = false;
  bool startNext = false;
  {
    std::lock_guard lock(FTerminateLock);
    if (OnTerminate) {
      FTerminateInfo = TTerminateInfo{FTasks.IndexOf(&Task), Task.Completed(), Task.Failed(), Task.ErrorMessage(),
                                      Task.Failed() ? std::vector<std::string>{} : Task.Warnings()};
      FTerminateInfo.InputEndedUs = Task.RunFigures.InputEndedUs;
      FTerminateInfo.InputDurationUs = Task.RunFigures.InputDurationUs;
      FTerminateInfo.DamagedPackets = Task.RunFigures.DamagedPackets;
      FTerminateInfo.OutputFiles = Task.RunFigures.OutputFiles;
      DeliverTerminate(FTerminateInfo);
    }
    ++FFinishedCount;
    if (FTasksToStart < 1)
      final = FFinishedCount >= FTasks.Count();
    else
      startNext = FThreadMode;
  }
  // Outside the lock: starting a task may log, and a log line may wait for the
  // main thread, which may itself be waiting for this lock in Stop.
  if (final) {
    std::lock_guard lock(FTerminateLock);
    DeliverFinal();
  }
  if (startNext) StartNextTask();
}

void TFFmpegEngine::DoProgress(TCustomFFmpeg& Task, const TSessionProgress& Progress) {
  if (!OnProgress) return;
  std::lock_guard lock(FProgressLock);
  FProgressInfo = TProgressInfo{FTasks.IndexOf(&Task), Progress.FileIndex, Progress.FrameNumber, Progress.FPS,
                                Progress.Quality, Progress.BitRate, Progress.CurrentSize, Progress.CurrentDuration,
                                Progress.TotalDuration};
  if (TriggerEventInMainThread) {
    // A copy for the main thread; a newer report of the task replaces one that
    // has not been shown yet.
    PostToMainThread(
        this,
        [this, info = FProgressInfo]() mutable {
          if (OnProgress) OnProgress(*this, &info);
        },
        NoticeKey(Task, TNoticeKind::Progress));
  } else {
    OnProgress(*this, &FProgressInfo);
  }
}

void TFFmpegEngine::DoPreviewBitmap(TCustomFFmpeg& Task, const TBitmap& Bitmap, int FrameNumber, int64_t PTS) {
  if (!OnPreviewBitmap) return;
  std::lock_guard lock(FPreviewLock);
  FPreviewInfo = TPreviewInfo{FTasks.IndexOf(&Task), &Bitmap, FrameNumber, PTS};
  if (TriggerEventInMainThread) {
    PostToMainThread(
        this,
        [this, info = FPreviewInfo, bitmap = std::make_shared<const TBitmap>(Bitmap)]() mutable {
          info.Bitmap = bitmap.get();
          if (OnPreviewBitmap) OnPreviewBitmap(*this, info);
        },
        NoticeKey(Task, TNoticeKind::Preview));
  } else {
    OnPreviewBitmap(*this, FPreviewInfo);
  }
}

void TFFmpegEngine::DoCustomHook(TCustomFFmpeg& Task, TBitmap& Bitmap, int FrameNumber, int64_t PTS, bool& Update,
                                 bool& StopHook) {
  if (!OnCustomHook) return;
  std::lock_guard lock(FHookLock);
  FHookInfo = THookInfo{FTasks.IndexOf(&Task), &Bitmap, FrameNumber, PTS, Update, StopHook};
  OnCustomHook(*this, &FHookInfo);
  Update = FHookInfo.Update;
  StopHook = FHookInfo.StopHook;
}

void TFFmpegEngine::Pause() {
  if (FThreadMode) FTasks.Pause();
}

void TFFmpegEngine::Resume() {
  if (FThreadMode) FTasks.Resume();
}

void TFFmpegEngine::Stop(bool Wait) {
  {
    std::lock_guard lock(FTerminateLock);
    FTasksToStart = 0;
  }
  FTasks.Stop(Wait);
}

}  // namespace trevalo
