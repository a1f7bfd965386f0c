// The engine component: a list of conversion tasks, run one after another in
// the caller's thread or several at once on worker threads, reporting through
// four events.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "engine/AVProbe.h"
#include "base/Bitmap.h"
#include "engine/FFmpeg.h"
#include "setup/OptionApply.h"
#include "base/OptionRecords.h"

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

// A task: a session plus copies of the option records it was set up with.
class TFFmpeg : public TCustomFFmpeg {
 public:
  explicit TFFmpeg(int Capacity);
  ~TFFmpeg() override;

  TInputOptions* StoredInputOptions(int Index);
  TOutputOptions* StoredOutputOptions(int Index);
  void StoreInputOptions(int Index, const TInputOptions& Options);
  void StoreOutputOptions(int Index, const TOutputOptions& Options);
  void ResetStoredOutputOptions(int Index);
  // The probe of input slot Index, created on first request; null outside the capacity.
  TAVProbe* InputProbe(int Index);

 private:
  std::vector<std::unique_ptr<TInputOptions>> FInputOptions;
  std::vector<std::unique_ptr<TOutputOptions>> FOutputOptions;
  std::vector<std::unique_ptr<TAVProbe>> FInputProbes;
  std::mutex FProbeMutex;  // the worker detaches the probes when it frees the inputs

 protected:
  void CloseInputFiles() override;
};

// The tasks of a component, owned by it.
class TFFmpegList {
 public:
  int Add(std::unique_ptr<TFFmpeg> Task);
  void Delete(int Index);
  void Clear();
  int Count() const;
  TFFmpeg& operator[](int Index) const;  // std::out_of_range for a bad index
  int IndexOf(const TCustomFFmpeg* Task) const;

  // Broadcasts, in list order.
  void Pause();
  void Resume();
  void Stop(bool Wait);
  void Abort(bool Wait);
  void SetPictureFlag(uint8_t Flag, bool Value);

 private:
  template <typename Fn>
  void ForEach(Fn&& fn);
  // A copy of the list to go through without holding the lock: a broadcast
  // may wait for workers, and what it serves meanwhile may clear the list.
  std::vector<std::shared_ptr<TFFmpeg>> Snapshot() const;
  // Workers look tasks up while the main thread broadcasts; only adding and
  // removing tasks take the lock exclusively.
  mutable std::shared_mutex FMutex;
  std::vector<std::shared_ptr<TFFmpeg>> FItems;
};

class TFFmpegEngine {
 public:
  TFFmpegEngine();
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
  // Makes the preview windows of the tasks added from now on (main thread, before AddTask);
  // without one, Preview shows nothing.
  void SetPreviewWindowFactory(TNamedPreviewWindowFactory Factory) { FPreviewWindowFactory = std::move(Factory); }
  int ProgressInterval() const { return FProgressInterval; }
  void SetProgressInterval(int Milliseconds);
  // Read by workers while the caller may change them.
  std::atomic<TThreadPriority> ThreadPriority{tpNormal};
  std::atomic<bool> TriggerEventInMainThread{true};
  int Verbose = 1;
  int MaxFilesPerTask = 20;
  std::string LastErrorMessage() const;
  int TaskCount() const;

  // Events.
  TCustomHookEvent OnCustomHook;
  TPreviewBitmapEvent OnPreviewBitmap;
  TProgressEvent OnProgress;
  TTerminateEvent OnTerminate;

  // Operations.
  bool LoadLibraries(const std::string& LibraryPath);
  void UnloadLibraries();
  int AddTask(const std::string& FileName, TInputOptions* Options);
  bool SetOutputFile(int TaskIndex, const std::string& FileName, TOutputOptions* Options);
  void RemoveTask(int TaskIndex);
  void ClearTasks();
  void StartTask(int ThreadCount);
  void Pause();
  void Resume();
  void Stop(bool Wait);
  TFFmpeg& Task(int TaskIndex) const { return FTasks[TaskIndex]; }
  // The probe of a task's input (null for a file index outside the task's capacity).
  TAVProbe* TaskProbe(int TaskIndex, int FileIndex) const { return FTasks[TaskIndex].InputProbe(FileIndex); }
  // The component's own probe, for the caller's use; the tasks do not touch it.
  TAVProbe& Probe() const { return *FProbe; }

  // Run state.
  bool Working() const { return FWorking; }
  bool AllTerminated() const { return FAllTerminated; }
  bool ThreadMode() const { return FThreadMode; }

 protected:
  // Makes the session object of a new task.
  virtual std::unique_ptr<TFFmpeg> CreateTask(int Capacity);

  virtual void DoCustomHook(TCustomFFmpeg& Task, TBitmap& Bitmap, int FrameNumber, int64_t PTS, bool& Update,
                            bool& StopHook);
  virtual void DoPreviewBitmap(TCustomFFmpeg& Task, const TBitmap& Bitmap, int FrameNumber, int64_t PTS);
  virtual void DoProgress(TCustomFFmpeg& Task, const TSessionProgress& Progress);
  virtual void DoTerminate(TCustomFFmpeg& Task);

 private:
  void CheckNotWorking(const char* Operation) const;
  void StartNextTask();
  void DeliverTerminate(const TTerminateInfo& Info);
  void DeliverFinal();
  void SetLastErrorMessage(const std::string& Text);
  // The one place where a call's failure becomes its result: false, with the
  // exception's message in LastErrorMessage.
  template <typename Call>
  bool Guarded(Call&& Operation);
  void SetUpOutput(TFFmpeg& Task, const std::string& FileName, TOutputOptions* Options);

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
  int FNextTaskIndex = -1;
  int FTasksToStart = 0;
  int FFinishedCount = 0;

  std::recursive_mutex FHookLock, FPreviewLock, FProgressLock, FTerminateLock;
  THookInfo FHookInfo;
  TPreviewInfo FPreviewInfo;
  TProgressInfo FProgressInfo;
  TTerminateInfo FTerminateInfo;

  // Terminate-delivery threads still running; the destructor waits for them.
  std::mutex FDeliveryMutex;
  std::condition_variable FDeliveryDone;
  int FDeliveries = 0;
};

}  // namespace trevalo
