#include "engine/FFmpeg.h"

#include <filesystem>

#include "engine/Exceptions.h"
#include "engine/FFmpegLoader.h"
#include "engine/FFmpegLogger.h"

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
  Abort(true);
  // A worker that has already made its terminate call may still be finishing.
  WaitServing(*FThreadDone);
  WaitServing(*FTerminateDone);
  FreeSession();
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
  FRunning = false;
  FStopRequested = false;
  FCompleted = false;
  FTerminated = false;
  FTotalDuration = -1;
  AllocateOptionContexts(OptionContexts, Options.SwsFlags);
}

void TCustomFFmpeg::CloseOutputFiles() {
  for (auto& output : FOutputFiles) {
    AVFormatContext* context = output.Context.get();
    if (context && context->oformat && !(context->oformat->flags & AVFMT_NOFILE) && context->pb)
      ff::avio_closep(&context->pb);
    output.Context.reset();
    // An output that never received a byte is of no use to anybody.
    std::error_code ec;
    const std::filesystem::path path(output.FileName);
    if (!output.FileName.empty() && std::filesystem::is_regular_file(path, ec) &&
        std::filesystem::file_size(path, ec) == 0 && !ec)
      std::filesystem::remove(path, ec);
    if (FJoinMode) break;
  }
  FOutputFiles.clear();
}

void TCustomFFmpeg::FreeSession() {
  if (!RequiredLibrariesLoaded()) return;
  FreeOptionContexts(OptionContexts);
  CloseOutputFiles();
  FInputFiles.clear();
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
  TFFLogger::Get().Log(this, llQuiet, Message);
  {
    std::lock_guard lock(FStateMutex);
    FErrorMessage = Message;
  }
  FFailed = true;
}

std::shared_ptr<TConvertThread> TCustomFFmpeg::Worker() const {
  std::lock_guard lock(FStateMutex);
  return FWorker;
}

std::shared_ptr<TConvertThread> TCustomFFmpeg::Start(bool Threaded, TThreadPriority Priority) {
  if (FRunning || FTerminated) return nullptr;  // a session runs at most once between resets
  try {
    if (FOutputFiles.empty()) {
      FreeSession();
      throw FFmpegException("At least one output file must be specified");
    }
    if (FInputFiles.empty()) {
      FreeSession();
      throw FFmpegException("At least one input file must be specified");
    }
  } catch (const std::exception& e) {
    RecordError(e.what());
    DoTerminate();
    return nullptr;
  }
  FRunning = true;
  FStopRequested = false;
  FCompleted = false;
  FTerminated = false;
  if (!Threaded) {
    Run();
    return nullptr;
  }
  auto worker = TConvertThread::Create([this] { Run(); }, FThreadDone, Priority);
  std::lock_guard lock(FStateMutex);
  FWorker = worker;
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

void TCustomFFmpeg::CloseCodecs(std::vector<TCodecContextPtr>& Codecs) {
  std::lock_guard lock(CodecLock());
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
  // The stream set-up and the packet loop run here; until they exist a run
  // ends at once, as a run without packets would.
  CheckPause();
  SetCompleted(!FStopRequested);
}

void TCustomFFmpeg::DoTerminate() {
  // No notification leaves a paused worker.
  CheckPause();
  FRunning = false;
  FTerminated = true;
  {
    std::lock_guard lock(FStateMutex);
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
  if (FRunning) {
    Abort(Wait);
  } else if (FTerminated) {
    return;
  } else {
    // Never started: report the end from a thread of its own.
    auto done = FTerminateDone;
    done->Reset();
    StartShortThread([this, done] {
      try {
        DoTerminate();
      } catch (...) {
      }
      done->Set();
    });
    if (Wait) WaitServing(*done);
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
