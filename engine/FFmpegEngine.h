// The engine component: a list of conversion tasks, run one after another in
// the caller's thread or several at once on worker threads, reporting through
// four events. Its notices take one road: a worker queues a copy of each
// (progress merged per task, previews, log lines, the end of a task) in the
// component's own queue and goes on; the front end's wake-up function wakes
// the front end, which delivers them on its own thread with DeliverNotices.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/Bitmap.h"
#include "base/NoticeQueue.h"
#include "base/OptionRecords.h"
#include "probe/AVProbe.h"
#include "engine/FFmpeg.h"
#include "engine/TaskList.h"
#include "setup/OptionApply.h"

namespace trevalo {

class TFFmpegEngine;

struct THookInfo {
  int TaskIndex = 0;
  TBitmap* Bitmap = nullptr;
  int FrameNumber = 0;
  int64_t PTS = 0;
  bool Update = true;
  bool StopHook = false;
};
using PHookInfo = THookInfo*;

struct TPreviewInfo {
  int TaskIndex = 0;
  const TBitmap* Bitmap = nullptr;
  int FrameNumber = 0;
  int64_t PTS = 0;
};

using TCustomHookEvent = std::function<void(TFFmpegEngine& Sender, PHookInfo AHookInfo)>;
using TPreviewBitmapEvent = std::function<void(TFFmpegEngine& Sender, const TPreviewInfo& APreviewInfo)>;
using TProgressEvent = std::function<void(TFFmpegEngine& Sender, PProgressInfo AProgressInfo)>;
using TTerminateEvent = std::function<void(TFFmpegEngine& Sender, const TTerminateInfo& ATerminateInfo)>;

// The public operations are for the front end's thread (the one that
// delivers the notices); Pause, Resume and Stop may also come from a handler.
class TFFmpegEngine {
 public:
  TFFmpegEngine();
  // Stops every task, joins its worker and frees it; the notices still queued
  // are dropped, never delivered. A derived component that overrides
  // DoCustomHook (called on the workers) stops the run in its own destructor.
  virtual ~TFFmpegEngine();
  TFFmpegEngine(const TFFmpegEngine&) = delete;
  TFFmpegEngine& operator=(const TFFmpegEngine&) = delete;

  // Properties.
  static constexpr const char* Version = "3.3";
  std::string About;
  bool Preview() const { return FPreview; }
  void SetPreview(bool Value);
  bool PreviewBitmap() const { return FPreviewBitmap; }
  void SetPreviewBitmap(bool Value);
  // Makes the preview windows of the tasks added from now on (front end's thread, before AddTask);
  // without one, Preview shows nothing.
  void SetPreviewWindowFactory(TNamedPreviewWindowFactory Factory) { FPreviewWindowFactory = std::move(Factory); }
  int ProgressInterval() const { return FProgressInterval; }
  void SetProgressInterval(int Milliseconds);
  // Read by workers while the caller may change them.
  std::atomic<TThreadPriority> ThreadPriority{tpNormal};
  // True: in thread mode the notices and the run's log lines go through the
  // queue and reach the events on the thread that calls DeliverNotices.
  // False: the events run on the worker that has the news (and the handlers
  // may not clear the tasks there). Without thread mode every event runs in
  // the thread that called StartTask.
  std::atomic<bool> TriggerEventInMainThread{true};
  int Verbose = 1;
  int MaxFilesPerTask = 20;
  // Tasks that the process runs at once, in this engine and in others beside
  // it, so that their codecs share the cores among them; 0: the tasks that
  // StartTask runs at once in this engine.
  int TasksSideBySide = 0;
  std::string LastErrorMessage() const;
  int TaskCount() const;

  // Events.
  TCustomHookEvent OnCustomHook;
  TPreviewBitmapEvent OnPreviewBitmap;
  TProgressEvent OnProgress;
  TTerminateEvent OnTerminate;

  // Notices. Wakeup is called on a worker, with the queue locked, each time a
  // notice is queued: it must only wake the front end (set an event, post a
  // toolkit event), which then calls DeliverNotices on its own thread. It is
  // no longer called once the component's destructor has begun.
  void SetNoticeWakeup(std::function<void()> Wakeup) { FNotices.SetWakeup(std::move(Wakeup)); }
  // Delivers the queued notices to the events on the calling thread, in the
  // order they were queued; waits up to WaitMs for one when none is queued.
  // Returns whether any was delivered.
  bool DeliverNotices(int WaitMs = 0) { return FNotices.Deliver(WaitMs); }

  // Operations.
  bool LoadLibraries(const std::string& LibraryPath);
  int AddTask(const std::string& FileName, TInputOptions* Options);
  bool SetOutputFile(int TaskIndex, const std::string& FileName, TOutputOptions* Options);
  void RemoveTask(int TaskIndex);
  void ClearTasks();
  void StartTask(int ThreadCount);
  void Pause();
  void Resume();
  // Ends the running tasks and those not started yet, each with its end
  // notice. With Wait, returns once every worker it stopped, and every one
  // that started meanwhile, has ended (from a handler on a worker: every one
  // that was running).
  void Stop(bool Wait);
  TFFmpeg& Task(int TaskIndex) const { return FTasks[TaskIndex]; }
  // The probe of a task's input (null for a file index outside the task's capacity).
  TAVProbe* TaskProbe(int TaskIndex, int FileIndex) const { return FTasks[TaskIndex].InputProbe(FileIndex); }
  // The component's own probe, for the caller's use; the tasks do not touch it.
  TAVProbe& Probe() const { return *FProbe; }
  // Opens a file in the component's own probe: false with the reason in LastErrorMessage.
  bool LoadProbeFile(const std::string& FileName);
  // The task that converts on a thread (by its system id), -1 when none does.
  int TaskOfThread(uint32_t ThreadId) const { return FTasks.IndexOfWorker(ThreadId); }

  // Run state.
  bool Working() const { return FWorking; }
  bool AllTerminated() const { return FAllTerminated; }

 protected:
  // Makes the session object of a new task.
  virtual std::unique_ptr<TFFmpeg> CreateTask(int Capacity);

  // On the worker, synchronously: the handler may change the picture.
  virtual void DoCustomHook(TCustomFFmpeg& Task, TBitmap& Bitmap, int FrameNumber, int64_t PTS, bool& Update,
                            bool& StopHook);
  // On the thread that delivers the notices (see TriggerEventInMainThread),
  // each with its own copy of the record.
  virtual void DoPreviewBitmap(const TPreviewInfo& Info);
  virtual void DoProgress(const TProgressInfo& Info);
  virtual void DoTerminate(const TTerminateInfo& Info);

 private:
  // The notice routing, on the thread that has the news. It makes no virtual
  // call, so a worker never meets a derived component half destroyed.
  enum TNoticeKind { nkProgress = 1, nkPreview, nkTerminate };
  bool Queued() const { return FThreadMode && TriggerEventInMainThread; }
  void RouteProgress(TFFmpeg& Task, const TSessionProgress& Progress);
  void RoutePreview(TFFmpeg& Task, const TBitmap& Bitmap, int FrameNumber, int64_t PTS);
  void TaskEnded(TFFmpeg& Task);
  void AnnounceEnd(uint64_t TaskId, const TTerminateInfo& Info);
  void AnnounceFinal();
  void DropNotices(uint64_t TaskId);

  void CheckNotWorking(const char* Operation) const;
  void StartNextTask();
  void SetLastErrorMessage(const std::string& Text);
  // The one place where a call's failure becomes its result: false, with the
  // exception's message in LastErrorMessage.
  template <typename Call>
  bool Guarded(Call&& Operation);
  void SetUpOutput(TFFmpeg& Task, const std::string& FileName, TOutputOptions* Options);

  // Declared first, so that it goes last: the workers push into it until they are joined.
  TNoticeQueue FNotices;
  TFFmpegList FTasks;
  std::unique_ptr<TAVProbe> FProbe = std::make_unique<TAVProbe>();
  bool FPreview = false;
  bool FPreviewBitmap = false;
  TNamedPreviewWindowFactory FPreviewWindowFactory;
  std::atomic<int> FProgressInterval{500};
  mutable std::mutex FErrorMutex;
  std::string FLastErrorMessage;

  std::atomic<bool> FWorking{false};
  std::atomic<bool> FAllTerminated{false};
  std::atomic<bool> FThreadMode{false};
  // The run's counters, changed by StartTask, Stop and the finishing workers.
  std::mutex FRunMutex;
  int FNextTaskIndex = -1;
  int FTasksToStart = 0;
  int FFinishedCount = 0;
  // The hook's handler may run on several workers at once; one at a time it sees its record.
  std::mutex FHookMutex;
};

}  // namespace trevalo
