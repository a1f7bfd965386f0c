#include "engine/FFmpeg.h"

#include "base/Exceptions.h"
#include "ffmpeg/FFmpegLoader.h"
#include "base/Logger.h"
#include "transcoder/Transcoder.h"

namespace trevalo {

std::mutex& PictureFlagLock() {
  static std::mutex lock;
  return lock;
}

TCustomFFmpeg::TCustomFFmpeg(int Capacity) : TSession(Capacity) { SetDefaults(); }

TCustomFFmpeg::~TCustomFFmpeg() {
  StopAndWait();
  FreeSession();
}

void TCustomFFmpeg::StopAndWait() {
  Abort(true);
  // A worker that has already made its terminate call may still be finishing.
  WaitServing(*FThreadDone);
  WaitServing(*FTerminateDone);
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

std::shared_ptr<TConvertThread> TCustomFFmpeg::Worker() const {
  std::lock_guard lock(FStateMutex);
  return FWorker;
}

void TCustomFFmpeg::FailSetUp(std::exception_ptr Failure) {
  std::lock_guard lock(FStateMutex);
  if (!FSetUpFailure) FSetUpFailure = std::move(Failure);
}

std::shared_ptr<TConvertThread> TCustomFFmpeg::Start(bool Threaded, TThreadPriority Priority) {
  // What the set-up refused comes first: it is why there may be nothing to run.
  std::exception_ptr refusal;
  {
    std::lock_guard lock(FStateMutex);
    refusal = FSetUpFailure;
  }
  if (!refusal && OutputFiles().empty())
    refusal = std::make_exception_ptr(FFmpegException("At least one output file must be specified"));
  if (!refusal && InputFiles().empty())
    refusal = std::make_exception_ptr(FFmpegException("At least one input file must be specified"));
  std::shared_ptr<TConvertThread> worker;
  {
    std::lock_guard lock(FStateMutex);
    if (FRunState != TRunState::Idle) return nullptr;  // a session runs at most once between resets
    if (refusal) {
      FRunState = TRunState::Terminating;
    } else {
      FRunState = TRunState::Running;
      FStopRequested = false;
      FCompleted = false;
      if (Threaded) FWorker = worker = TConvertThread::Create([this] { Run(); }, FThreadDone, Priority);
    }
  }
  if (refusal) {
    FreeSession();
    RunStep([&] { std::rethrow_exception(refusal); });
    DoTerminate();
    return nullptr;
  }
  if (!Threaded) Run();
  return worker;
}

template <typename Step>
void TCustomFFmpeg::RunStep(Step&& step) {
  try {
    step();
  } catch (const std::exception& e) {
    RecordError(e.what());
  } catch (...) {
    RecordError("Unknown error");
  }
}

void TCustomFFmpeg::CloseCodecs(std::vector<AVCodecContext*>& Codecs) {
  TCodecLockGuard lock;
  for (AVCodecContext* codec : Codecs) ff::avcodec_close(codec);
  Codecs.clear();
}

void TCustomFFmpeg::Run() {
  FCompleted = false;
  RunStep([&] { Transcode(); });
  RunStep([&] { CloseCodecs(OpenEncoders()); });
  RunStep([&] { CloseCodecs(OpenDecoders()); });
  RunStep([&] { FreeSession(); });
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
    FWorker.reset();
  }
  if (OnTerminateHook) OnTerminateHook(*this);
}

void TCustomFFmpeg::CheckPause() {
  if (FStopRequested) return;
  if (auto worker = Worker()) worker->WaitWhileSuspended();
}

void TCustomFFmpeg::ReportProgress(const TSessionProgress& Progress) {
  CheckPause();
  if (OnProgressHook) OnProgressHook(*this, Progress);
}

void TCustomFFmpeg::Abort(bool Wait) {
  FStopRequested = true;
  auto worker = Worker();
  if (!worker) return;
  if (worker->Suspended()) worker->Resume();
  if (Wait) WaitServing(*FThreadDone);
}

void TCustomFFmpeg::Stop(bool Wait) {
  TRunState state;
  {
    std::lock_guard lock(FStateMutex);
    state = FRunState;
    if (state == TRunState::Idle) {
      FRunState = TRunState::Terminating;
      FTerminateDone->Reset();
    }
  }
  switch (state) {
    case TRunState::Running:
      Abort(Wait);
      break;
    case TRunState::Idle: {
      // Never started: report the end from a thread of its own.
      auto done = FTerminateDone;
      TDoTerminateThread::Start([this, done] {
        try {
          DoTerminate();
        } catch (...) {
        }
        done->Set();
      });
      if (Wait) WaitServing(*done);
      break;
    }
    case TRunState::Terminating:
      if (Wait) WaitServing(*FTerminateDone);
      break;
    case TRunState::Terminated:
      break;
  }
}

bool TCustomFFmpeg::HasWorker() const { return Worker() != nullptr; }

void TCustomFFmpeg::SuspendWorker() {
  if (auto worker = Worker(); worker && !worker->Suspended()) worker->Suspend();
}

void TCustomFFmpeg::ResumeWorker() {
  if (auto worker = Worker(); worker && worker->Suspended()) worker->Resume();
}

bool TCustomFFmpeg::WorkerSuspended() const {
  auto worker = Worker();
  return worker && worker->Suspended();
}

void TCustomFFmpeg::SetPictureFlag(uint8_t Flag, bool Value) {
  {
    std::lock_guard lock(PictureFlagLock());
    FPictureFlags = Value ? (FPictureFlags | Flag) : (FPictureFlags & ~Flag);
  }
  if ((Flag & kPreviewWindowFlag) && !Value) ClosePreviewer();
}

bool TCustomFFmpeg::ShowPreviewWindow(const TBitmap& Bitmap, int FrameNumber, int64_t PTS) {
  std::lock_guard lock(FPreviewerMutex);
  if (!PreviewWindowFactory) return false;
  if (!FPreviewer) FPreviewer = std::make_unique<TPreviewer>(PreviewWindowFactory);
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
