#include "engine/FFmpeg.h"

#include <filesystem>

#include "engine/Exceptions.h"
#include "engine/FFmpegLoader.h"
#include "engine/FFmpegLogger.h"
#include "transcoder/Transcoder.h"

namespace trevalo {

std::mutex& PictureFlagLock() {
  static std::mutex lock;
  return lock;
}

TCustomFFmpeg::TCustomFFmpeg(int Capacity) : FCapacity(Capacity) {
  TRV_ASSERT(Capacity >= 1 && Capacity <= kMaxFileCapacity, "", "FFmpeg");
  SetDefaults();
}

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
  Options = TOptionState{};
  Options.InputTsScales.assign(static_cast<size_t>(FCapacity) * kMaxStreams, 0.0);
  FPictureFlags = 0;
  FFailed = false;
  FTotalDuration = -1;
}

void TCustomFFmpeg::Reset() {
  if (!RequiredLibrariesLoaded()) return;
  FreeSession();
  SetDefaults();
  FJoinMode = false;
  {
    std::lock_guard lock(FStateMutex);
    FRunState = TRunState::Idle;
  }
  FStopRequested = false;
  FCompleted = false;
  FTotalDuration = -1;
  AllocateOptionContexts(OptionContexts, Options.SwsFlags);
}

void TCustomFFmpeg::CloseOutputFiles() {
  for (auto& output : FOutputFiles) {
    if (output.JoinedTo >= 0) continue;  // a joined repeat owns nothing
    // The streams' codec contexts and then the container, before its file.
    output.Streams.clear();
    if (output.Context) output.Context->pb = nullptr;
    output.Context.reset();
    output.IO.reset();
    // An output that never received a byte is of no use to anybody.
    std::error_code ec;
    const std::filesystem::path path(output.FileName);
    if (!output.FileName.empty() && std::filesystem::is_regular_file(path, ec) &&
        std::filesystem::file_size(path, ec) == 0 && !ec)
      std::filesystem::remove(path, ec);
  }
  FOutputFiles.clear();
}

void TCustomFFmpeg::FreeSession() {
  if (!RequiredLibrariesLoaded()) return;
  FreeOptionContexts(OptionContexts);
  {
    // The files' streams own codec contexts, which may be open.
    TCodecLockGuard lock;
    CloseOutputFiles();
    CloseInputFiles();
  }
  Options.VideoCodecName.reset();
  Options.AudioCodecName.reset();
  Options.SubtitleCodecName.reset();
  Options.VstatsFileName.reset();
  Options.VideoStandard.reset();
  Options.IntraMatrix.reset();
  Options.InterMatrix.reset();
  Options.VideoLanguage.clear();
  Options.AudioLanguage.clear();
  Options.SubtitleLanguage.clear();
  Options.SubtitleCodecTag = 0;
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

std::shared_ptr<TConvertThread> TCustomFFmpeg::Start(bool Threaded, TThreadPriority Priority) {
  std::string refusal;
  if (FOutputFiles.empty())
    refusal = "At least one output file must be specified";
  else if (FInputFiles.empty())
    refusal = "At least one input file must be specified";
  std::shared_ptr<TConvertThread> worker;
  {
    std::lock_guard lock(FStateMutex);
    if (FRunState != TRunState::Idle) return nullptr;  // a session runs at most once between resets
    if (!refusal.empty()) {
      FRunState = TRunState::Terminating;
    } else {
      FRunState = TRunState::Running;
      FStopRequested = false;
      FCompleted = false;
      if (Threaded) FWorker = worker = TConvertThread::Create([this] { Run(); }, FThreadDone, Priority);
    }
  }
  if (!refusal.empty()) {
    FreeSession();
    RecordError(refusal);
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
  RunStep([&] { CloseCodecs(FOpenEncoders); });
  RunStep([&] { CloseCodecs(FOpenDecoders); });
  RunStep([&] { FreeSession(); });
  RunStep([&] { DoTerminate(); });
}

void TCustomFFmpeg::Transcode() {
  TTranscoder transcoder(*this);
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
  std::lock_guard lock(PictureFlagLock());
  FPictureFlags = Value ? (FPictureFlags | Flag) : (FPictureFlags & ~Flag);
}

uint8_t TCustomFFmpeg::PictureFlags() const {
  std::lock_guard lock(PictureFlagLock());
  return FPictureFlags;
}

void TCustomFFmpeg::SetStartTime(int64_t Value) {
  if (Value != kNoTimestamp) Options.StartTime = Value;
}

void TCustomFFmpeg::SetRecordingTime(int64_t Value) {
  if (Value == kNoTimestamp) return;
  Options.RecordingTime = Value;
  FTotalDuration = Value;
}

}  // namespace trevalo
