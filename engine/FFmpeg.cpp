/*
 * Runs one conversion session through a lifecycle held in a single run state. Reset returns the
 * session to Idle. Start moves it to Running, or straight to Terminating when set-up refused it.
 * DoTerminate marks it Terminated and fires the end hook. Run executes the transcoder and then
 * each clean-up step through RunStep, so a throwing step records its error and the remaining steps
 * still run. Stop, Abort and the pause calls act on the member worker thread, and FStateMutex
 * decides which caller reports the end.
 */
#include "engine/FFmpeg.h"

#include "base/Exceptions.h"
#include "ffmpeg/FFmpegLoader.h"
#include "ffmpeg/LibraryLog.h"
#include "base/Logger.h"
#include "transcoder/Transcoder.h"

namespace trevalo {

// A function-local static, made on first call and shared by every session in the process.
std::mutex& PictureFlagLock() {
  static std::mutex lock;
  return lock;
}

TCustomFFmpeg::TCustomFFmpeg(int Capacity) : TSession(Capacity) { SetDefaults(); }

// The worker is stopped and joined first, so no running conversion still uses the state that
// FreeSession releases.
TCustomFFmpeg::~TCustomFFmpeg() {
  StopAndWait();
  FreeSession();
  ForgetLogContexts(this);
}

void TCustomFFmpeg::StopAndWait() {
  Abort(true);
  // A worker that has already made its terminate call may still be finishing.
  FWorker.Join();
}

TCustomFFmpeg::TRunState TCustomFFmpeg::RunState() const {
  std::lock_guard lock(FStateMutex);
  return FRunState;
}

void TCustomFFmpeg::SetDefaults() {
  ResetOptionState();
  FPictureFlags = 0;
  FFailed = false;
}

void TCustomFFmpeg::Reset() {
  // Without the libraries nothing is freed or reset, and the session keeps its state.
  if (!RequiredLibrariesLoaded()) return;
  FreeSession();
  SetDefaults();
  ClearWarnings();
  RunFigures = {};
  SetJoinMode(false);
  {
    std::lock_guard lock(FStateMutex);
    FRunState = TRunState::Idle;
    FSetUpFailure = nullptr;
  }
  FStopRequested = false;
  FCompleted = false;
  SetTotalDuration(-1);
  AllocateOptionContexts(OptionContexts, Options.SwsFlags);
}

std::string TCustomFFmpeg::ErrorMessage() const {
  std::lock_guard lock(FStateMutex);
  return FErrorMessage;
}

void TCustomFFmpeg::RecordError(const std::string& Message) {
  {
    std::lock_guard lock(FStateMutex);
    FErrorMessage = Message;
  }
  FFailed = true;
  try {
    TFFLogger::Get().Log(this, llQuiet, Message);
  } catch (...) {
    // A failing log handler must not cost the run its clean-up and its end notice.
  }
}

void TCustomFFmpeg::FailSetUp(std::exception_ptr Failure) {
  std::lock_guard lock(FStateMutex);
  if (!FSetUpFailure) FSetUpFailure = std::move(Failure);
}

TConvertThread* TCustomFFmpeg::Start(bool Threaded, TThreadPriority Priority) {
  // What the set-up refused comes first: it is why there may be nothing to run.
  std::exception_ptr refusal;
  {
    std::lock_guard lock(FStateMutex);
    refusal = FSetUpFailure;
  }
  // The output check comes before the input check. A task with an input but no output is refused
  // with the output message.
  if (!refusal && OutputFiles().empty())
    refusal = std::make_exception_ptr(FFmpegException("At least one output file must be specified"));
  if (!refusal && InputFiles().empty())
    refusal = std::make_exception_ptr(FFmpegException("At least one input file must be specified"));
  {
    std::lock_guard lock(FStateMutex);
    // A second Start returns null without running or reporting anything.
    if (FRunState != TRunState::Idle) return nullptr;  // a session runs at most once between resets
    if (refusal) {
      // A refused start goes to Terminating, so a concurrent Stop only waits instead of reporting
      // the end a second time.
      FRunState = TRunState::Terminating;
    } else {
      FRunState = TRunState::Running;
      FStopRequested = false;
      FCompleted = false;
    }
  }
  // The refusal becomes the run's error through RunStep, and the end is then reported in the
  // calling thread. No worker starts.
  if (refusal) {
    FreeSession();
    RunStep([&] { std::rethrow_exception(refusal); });
    DoTerminate();
    return nullptr;
  }
  if (!Threaded) {
    // Unthreaded, the whole run, end hook included, happens before Start returns.
    Run();
    return nullptr;
  }
  FWorker.Prepare(
      [this] {
        // The run's log lines travel with the component's other notices.
        TLogRouteScope route({FNotices, this});
        Run();
      },
      Priority);
  return &FWorker;
}

template <typename Step>
void TCustomFFmpeg::RunStep(Step&& step) {
  // Each failing step replaces the error message. When several steps throw, ErrorMessage holds the
  // last one, while Failed stays true.
  try {
    step();
  } catch (const std::exception& e) {
    RecordError(e.what());
  } catch (...) {
    RecordError("Unknown error");
  }
}

void TCustomFFmpeg::CloseCodecs(std::vector<AVCodecContext*>& Codecs) {
  // Every close happens under the codec lock. The vector is emptied, so a second call finds
  // nothing to close.
  TCodecLockGuard lock;
  for (AVCodecContext* codec : Codecs) ff::avcodec_close(codec);
  Codecs.clear();
}

void TCustomFFmpeg::Run() {
  // Encoders are closed before decoders, and the session is freed before the previewer goes.
  // DoTerminate comes last, so the end hook runs only after every earlier clean-up step.
  FCompleted = false;
  RunStep([&] { Transcode(); });
  RunStep([&] { CloseCodecs(OpenEncoders()); });
  RunStep([&] { CloseCodecs(OpenDecoders()); });
  RunStep([&] { FreeSession(); });
  RunStep([&] { ForgetLogContexts(this); });
  RunStep([&] { ClosePreviewer(); });
  RunStep([&] { DoTerminate(); });
}

void TCustomFFmpeg::Transcode() {
  TTranscoder transcoder(*this, *this);
  transcoder.Run();
}

void TCustomFFmpeg::DoTerminate() {
  // No notification leaves a paused worker.
  CheckPause();
  {
    std::lock_guard lock(FStateMutex);
    FRunState = TRunState::Terminated;
  }
  if (OnTerminateHook) OnTerminateHook(*this);
}

void TCustomFFmpeg::CheckPause() {
  // Once a stop is requested the pause is skipped, so a stopped worker never blocks here. A thread
  // other than the worker never blocks here either.
  if (FStopRequested) return;
  if (FWorker.IsCurrent()) FWorker.WaitWhileSuspended();
}

void TCustomFFmpeg::ReportProgress(const TSessionProgress& Progress) {
  CheckPause();
  if (OnProgressHook) OnProgressHook(*this, Progress);
}

void TCustomFFmpeg::Abort(bool Wait) {
  FStopRequested = true;
  if (RunState() == TRunState::Running) FWorker.Resume();  // a paused worker must see the request
  if (Wait) FWorker.Join();
}

void TCustomFFmpeg::Stop(bool Wait) {
  TRunState state;
  {
    std::lock_guard lock(FStateMutex);
    state = FRunState;
    // Idle is claimed as Terminating under the lock. A Start racing with this Stop then sees a
    // state other than Idle and returns null.
    if (state == TRunState::Idle) FRunState = TRunState::Terminating;
  }
  switch (state) {
    case TRunState::Running:
      Abort(Wait);
      break;
    case TRunState::Idle:
      // Never started: the session's own thread reports the end, so that the
      // caller, which may be a handler of another task's notice, never runs
      // the handlers of this one inside its own.
      FWorker.Prepare(
          [this] {
            TLogRouteScope route({FNotices, this});
            DoTerminate();
          },
          tpNormal);
      FWorker.Resume();
      if (Wait) FWorker.Join();
      break;
    case TRunState::Terminating:
      if (Wait) FWorker.Join();
      break;
    case TRunState::Terminated:
      break;
  }
}

void TCustomFFmpeg::SuspendWorker() {
  if (RunState() == TRunState::Running) FWorker.Suspend();
}

void TCustomFFmpeg::ResumeWorker() { FWorker.Resume(); }

void TCustomFFmpeg::SetPictureFlag(uint8_t Flag, bool Value) {
  {
    std::lock_guard lock(PictureFlagLock());
    // For example, flags 01 with Flag 10 and Value true give 11. Value false on 11 with Flag 10
    // gives 01.
    FPictureFlags = Value ? (FPictureFlags | Flag) : (FPictureFlags & ~Flag);
  }
  // The previewer is closed outside the flag lock, since ClosePreviewer takes its own mutex.
  if ((Flag & kPreviewWindowFlag) && !Value) ClosePreviewer();
}

bool TCustomFFmpeg::ShowPreviewWindow(const TBitmap& Bitmap, int FrameNumber, int64_t PTS) {
  std::lock_guard lock(FPreviewerMutex);
  if (!PreviewWindowFactory) return false;
  // The previewer is made on the first picture. WorkerNotices hands it the queue only when the
  // worker is the caller, and null otherwise.
  if (!FPreviewer) FPreviewer = std::make_unique<TPreviewer>(PreviewWindowFactory, WorkerNotices());
  return FPreviewer->Show(Bitmap, FrameNumber, PTS);
}

void TCustomFFmpeg::ClosePreviewer() {
  std::lock_guard lock(FPreviewerMutex);
  FPreviewer.reset();
}

uint8_t TCustomFFmpeg::PictureFlags() const {
  std::lock_guard lock(PictureFlagLock());
  return FPictureFlags;
}

void TCustomFFmpeg::PreviewBitmap(const TBitmap& Bitmap, int FrameNumber, int64_t PTS) {
  if (OnPreviewHook) OnPreviewHook(*this, Bitmap, FrameNumber, PTS);
}

void TCustomFFmpeg::PictureHook(TBitmap& Bitmap, int FrameNumber, int64_t PTS, bool& Update, bool& StopHook) {
  if (OnCustomHook) OnCustomHook(*this, Bitmap, FrameNumber, PTS, Update, StopHook);
}

}  // namespace trevalo
