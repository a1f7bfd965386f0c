// One encoder on a thread of its own. Reading, decoding, scaling and the other
// streams go on while a picture is encoded, so a run keeps more than one core
// busy even with encoders that have no threads of their own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ffmpeg/FFmpegApi.h"
#include "ffmpeg/LibraryPtr.h"

namespace trevalo {

// Sends Frame (nullptr: the end, which drains the encoder) and hands every
// packet the encoder gives to Deliver as it comes (an encoder's statistics
// for a packet last only until the next one); false when the encoder refuses.
// A second end is no failure.
bool EncodeFrame(AVCodecContext& Encoder, const AVFrame* Frame, const std::function<void(TPacketPtr)>& Deliver);

class TEncoderWorker {
 public:
  // Depth: how many frames may wait for the encoder before Send waits.
  // Batch: how many frames wake the encoder's thread; small frames (audio)
  // are cheaper to encode a few at a time than to wake a thread for each.
  // FailureText: the message of the exception that reports a failed encoder.
  // Stopped: whether the run was asked to stop; from then on the frames sent
  // or still queued are let go instead of encoded, and no wait outlasts the
  // frame the encoder is busy with.
  // Prepare: a step this thread runs on the frames sent with Prepare set,
  // before it encodes them (bringing a picture to the encoder's size); the
  // message of a step that throws becomes the failure's.
  using TPrepare = std::function<TFramePtr(const AVFrame&)>;
  TEncoderWorker(AVCodecContext& Encoder, size_t Depth, size_t Batch, std::string FailureText,
                 std::function<bool()> Stopped = nullptr, TPrepare Prepare = nullptr);
  ~TEncoderWorker();
  TEncoderWorker(const TEncoderWorker&) = delete;
  TEncoderWorker& operator=(const TEncoderWorker&) = delete;

  // Queues a new reference to Frame (nullptr: the end of the stream, which
  // drains the encoder); with Prepare, the frame goes through the prepare
  // step first. Throws when the encoder has failed.
  void Send(const AVFrame* Frame, bool Prepare = false);
  // Whether the encoder is short of work: its queue is less than half full.
  // A sender with work that either side may do hands it over then.
  bool Hungry();
  // The packets encoded so far, in order; with WaitAll, once every frame sent
  // has been encoded. Throws when the encoder has failed.
  std::vector<TPacketPtr> Take(bool WaitAll);

 private:
  struct TJob {
    TFramePtr Frame;
    bool End = false;
    bool Prepare = false;
  };
  void Work();
  void ThrowIfFailed() const;
  bool Stopping() const { return FStopped && FStopped(); }

  AVCodecContext& FEncoder;
  const size_t FDepth;
  const size_t FBatch;
  const std::string FFailureText;
  const std::function<bool()> FStopped;
  const TPrepare FPrepare;
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::deque<TJob> FJobs;
  size_t FPending = 0;  // jobs queued or being encoded
  std::vector<TPacketPtr> FPackets;
  bool FFailed = false;
  std::string FFailure;  // the prepare step's message, when it was that which failed
  bool FQuit = false;
  std::thread FThread;  // last: starts when everything it uses exists
};

}  // namespace trevalo
