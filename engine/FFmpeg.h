// A transcoder session: the whole state of one conversion, configured through
// options and files, run once in the caller's thread or on a worker thread.
#pragma once

#include <atomic>
#include <exception>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/Bitmap.h"
#include "base/Logger.h"
#include "base/NoticeQueue.h"
#include "engine/Previewer.h"
#include "engine/Threads.h"
#include "setup/Session.h"
#include "transcoder/RunControl.h"

namespace trevalo {

class TCustomFFmpeg;

using TTerminateHook = std::function<void(TCustomFFmpeg& Sender)>;
using TProgressHook = std::function<void(TCustomFFmpeg& Sender, const TSessionProgress& Progress)>;
using TPreviewHook = std::function<void(TCustomFFmpeg& Sender, const TBitmap& Bitmap, int FrameNumber, int64_t PTS)>;
using TCustomHook = std::function<void(TCustomFFmpeg& Sender, TBitmap& Bitmap, int FrameNumber, int64_t PTS,
                                       bool& Update, bool& StopHook)>;

// A session with its lifecycle: reset, one run in the caller's thread or on a
// worker thread that is a member of the session, pause, stop and the end
// notice. It is the run control of its own conversion.
class TCustomFFmpeg : public TSession, private TRunControl {
 public:
  // Capacity: number of input and of output files, 1..512.
  explicit TCustomFFmpeg(int Capacity);
  ~TCustomFFmpeg() override;

  // Lifecycle.
  void Reset();
  void SetDefaults();
  // Runs the conversion; threaded: returns the suspended worker for the caller
  // to resume (owned by the session), else null.
  TConvertThread* Start(bool Threaded, TThreadPriority Priority);
  void Run();
  void Abort(bool Wait);
  void Stop(bool Wait);
  // Waits until the session's worker has ended, also one that has ended the
  // run and is still busy with its end notice (at once when none runs, or
  // when called by the worker itself).
  void JoinWorker() { FWorker.Join(); }

  // A set-up step of the task failed (an output that could not be set up as
  // asked): the run ends failed with that error instead of converting the
  // rest. The first failure is kept; a reset forgets it.
  void FailSetUp(std::exception_ptr Failure);

  // Pausing the worker (at the transcode loop's next safe point).
  void SuspendWorker();
  void ResumeWorker();
  // The system id of the thread that converts (or converted) on a worker; 0 when none did.
  uint32_t WorkerThreadId() const { return FWorker.SystemId(); }
  // Whether the calling thread is the session's worker.
  bool OnWorkerThread() const { return FWorker.IsCurrent(); }

  // Where the run's notices go when it runs on a worker: its log lines and
  // its preview window's pictures (set by the component before the run; null:
  // delivered on the converting thread). Sender names the session in them.
  void SetNoticeQueue(TNoticeQueue* Queue) { FNotices = Queue; }

  // Picture flags (preview window, preview bitmap), under the process-wide lock.
  // Clearing the preview-window flag closes the task's preview window.
  void SetPictureFlag(uint8_t Flag, bool Value) override;
  uint8_t PictureFlags() const override;

  // Run flags.
  bool Running() const { return RunState() == TRunState::Running; }
  bool StopRequested() const override { return FStopRequested; }
  bool Interrupted() const override { return FStopRequested; }
  bool Completed() const { return FCompleted; }
  bool Terminated() const { return RunState() == TRunState::Terminated; }
  bool Failed() const { return FFailed; }
  std::string ErrorMessage() const;

  // Threads for each codec left at an automatic thread count (0: the codec chooses).
  int CodecThreads() const override { return FCodecThreads; }
  void SetCodecThreads(int Value) { FCodecThreads = Value; }

  // Shortest time between two progress reports and between two preview bitmaps.
  int64_t ProgressIntervalUs() const override { return FProgressIntervalUs; }
  void SetProgressIntervalUs(int64_t Value) { FProgressIntervalUs = Value; }
  int64_t PreviewIntervalUs() const override { return FPreviewIntervalUs; }
  void SetPreviewIntervalUs(int64_t Value) { FPreviewIntervalUs = Value; }

  // Hooks installed by the component.
  TTerminateHook OnTerminateHook;
  TProgressHook OnProgressHook;
  TPreviewHook OnPreviewHook;
  TCustomHook OnCustomHook;
  // Makes the task's preview window; none: no window is shown.
  TPreviewWindowFactory PreviewWindowFactory;

 protected:
  // The conversion proper. Ends with Completed := not StopRequested.
  virtual void Transcode();
  // A safe point of the conversion: blocks while the worker is paused.
  void CheckPause() override;
  // Records an error of the run.
  void RecordError(const std::string& Message);
  // Sends a progress report through the progress hook (after CheckPause).
  void ReportProgress(const TSessionProgress& Progress) override;
  // Stops a running conversion and joins its worker. Classes that override
  // Transcode call it in their destructor, before their own members go.
  void StopAndWait();

  void SetCompleted(bool Value) override { FCompleted = Value; }

 private:
  // The rest of the run control, for the conversion.
  bool WantsProgress() const override { return static_cast<bool>(OnProgressHook); }
  bool WantsPreviewBitmaps() const override { return static_cast<bool>(OnPreviewHook); }
  void PreviewBitmap(const TBitmap& Bitmap, int FrameNumber, int64_t PTS) override;
  bool HasPictureHook() const override { return static_cast<bool>(OnCustomHook); }
  void PictureHook(TBitmap& Bitmap, int FrameNumber, int64_t PTS, bool& Update, bool& StopHook) override;
  bool WantsPreviewWindow() const override { return static_cast<bool>(PreviewWindowFactory); }
  bool ShowPreviewWindow(const TBitmap& Bitmap, int FrameNumber, int64_t PTS) override;
  void ClosePreviewer();

  void DoTerminate();
  template <typename Step>
  void RunStep(Step&& step);
  void CloseCodecs(std::vector<AVCodecContext*>& Codecs);
  // The notice queue when the calling thread is this session's worker.
  TNoticeQueue* WorkerNotices() const { return FWorker.IsCurrent() ? FNotices : nullptr; }

  // One state, changed under FStateMutex, so that a start, a stop and the end
  // of a run never both decide that they are the one to report the end.
  enum class TRunState { Idle, Running, Terminating, Terminated };
  TRunState RunState() const;
  TRunState FRunState = TRunState::Idle;
  std::atomic<bool> FStopRequested{false};
  std::atomic<bool> FCompleted{false};
  std::atomic<bool> FFailed{false};
  std::atomic<int64_t> FProgressIntervalUs{500000};
  std::atomic<int64_t> FPreviewIntervalUs{100000};
  std::atomic<uint8_t> FPictureFlags{0};
  std::atomic<int> FCodecThreads{0};
  mutable std::mutex FStateMutex;  // guards the run state and the error texts
  std::string FErrorMessage;
  std::exception_ptr FSetUpFailure;  // why the run must not start, set during set-up
  TNoticeQueue* FNotices = nullptr;  // the component's, which outlives the session
  std::mutex FPreviewerMutex;  // the worker shows pictures while the front end may close the window
  std::unique_ptr<TPreviewer> FPreviewer;
  // Last: it joins before anything it uses goes.
  TConvertThread FWorker;
};

// Process-wide lock of the sessions' picture flags.
std::mutex& PictureFlagLock();

}  // namespace trevalo
