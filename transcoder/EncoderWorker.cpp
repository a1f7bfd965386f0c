#include "transcoder/EncoderWorker.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "base/Exceptions.h"

namespace trevalo {
namespace {

constexpr auto kStopCheckInterval = std::chrono::milliseconds(20);

}  // namespace

bool EncodeFrame(AVCodecContext& Encoder, const AVFrame* Frame, const std::function<void(TPacketPtr)>& Deliver) {
  const int sent = ff::avcodec_send_frame(&Encoder, Frame);
  if (sent == AVERROR_EOF && !Frame) return true;  // drained before
  if (sent < 0) return false;
  for (;;) {
    TPacketPtr packet(ff::av_packet_alloc());
    if (!packet) return false;
    const int received = ff::avcodec_receive_packet(&Encoder, packet.get());
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
    if (received < 0) return false;
    Deliver(std::move(packet));
  }
}

TEncoderWorker::TEncoderWorker(AVCodecContext& Encoder, size_t Depth, size_t Batch, std::string FailureText,
                               std::function<bool()> Stopped, TPrepare Prepare)
    : FEncoder(Encoder), FDepth(std::max<size_t>(Depth, 1)), FBatch(std::clamp<size_t>(Batch, 1, FDepth)),
      FFailureText(std::move(FailureText)), FStopped(std::move(Stopped)), FPrepare(std::move(Prepare)),
      FThread([this] { Work(); }) {}

TEncoderWorker::~TEncoderWorker() {
  {
    std::lock_guard lock(FMutex);
    FQuit = true;
  }
  FChanged.notify_all();
  FThread.join();
}

void TEncoderWorker::ThrowIfFailed() const {
  if (FFailed) throw FFmpegException(FFailure.empty() ? FFailureText : FFailure);
}

bool TEncoderWorker::Hungry() {
  std::lock_guard lock(FMutex);
  return FJobs.size() < FDepth / 2;
}

void TEncoderWorker::Send(const AVFrame* Frame, bool Prepare) {
  TJob job;
  job.End = Frame == nullptr;
  job.Prepare = Frame && Prepare && FPrepare;
  if (Frame) {
    job.Frame.reset(ff::av_frame_clone(Frame));
    if (!job.Frame) throw FFmpegException(kOutOfMemoryText);
  }
  std::unique_lock lock(FMutex);
  // A stop is no event of ours: it is looked at between short waits.
  while (!FFailed && FJobs.size() >= FDepth) {
    if (!job.End && Stopping()) return;  // the run is ending: the frame goes unencoded
    FChanged.wait_for(lock, kStopCheckInterval);
  }
  ThrowIfFailed();
  const bool end = job.End;
  FJobs.push_back(std::move(job));
  ++FPending;
  const bool wake = end || FJobs.size() >= FBatch;
  lock.unlock();
  if (wake) FChanged.notify_all();
}

std::vector<TPacketPtr> TEncoderWorker::Take(bool WaitAll) {
  std::unique_lock lock(FMutex);
  if (WaitAll) FChanged.wait(lock, [&] { return FFailed || FPending == 0; });
  ThrowIfFailed();
  return std::exchange(FPackets, {});
}

void TEncoderWorker::Work() {
  std::unique_lock lock(FMutex);
  for (;;) {
    FChanged.wait(lock, [&] { return FQuit || !FJobs.empty(); });
    if (FQuit) return;
    TJob job = std::move(FJobs.front());
    FJobs.pop_front();
    // After a failure or a stop the rest is only taken off the queue; the end
    // still drains what the encoder holds.
    const bool skip = FFailed || (!job.End && Stopping());
    // A full queue's sender is woken when half of it is free, not for every
    // frame taken: one wake-up for a run of frames, each way.
    const bool room = FJobs.size() == FDepth / 2;
    lock.unlock();
    if (room) FChanged.notify_all();
    std::string failure;
    if (!skip && job.Prepare) {
      try {
        job.Frame = FPrepare(*job.Frame);
      } catch (const std::exception& Error) {
        failure = Error.what();
      }
    }
    std::vector<TPacketPtr> packets;
    const bool encoded = skip || (failure.empty() &&
                                  EncodeFrame(FEncoder, job.End ? nullptr : job.Frame.get(),
                                              [&](TPacketPtr Packet) { packets.push_back(std::move(Packet)); }));
    job.Frame.reset();
    lock.lock();
    if (!encoded) FFailed = true;
    if (!failure.empty() && FFailure.empty()) FFailure = failure;
    for (auto& packet : packets) FPackets.push_back(std::move(packet));
    --FPending;
    if (!encoded || FPending == 0) FChanged.notify_all();  // for a sender or a Take waiting on them
  }
}

}  // namespace trevalo
