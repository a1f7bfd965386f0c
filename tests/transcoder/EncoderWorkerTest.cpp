// The encoder's own thread, on a real encoder: it gives what encoding in line
// gives, reports an encoder that refuses a frame, and never hangs its owner.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "common/TestSupport.h"
#include "ffmpeg/FFmpegApi.h"
#include "ffmpeg/LibraryPtr.h"
#include "transcoder/EncoderWorker.h"

namespace trevalo {
namespace {

constexpr int kRate = 44100;

class EncoderWorkerTest : public test::TLibraryTest {
 protected:
  // An opened MPEG audio layer 2 encoder: built in, no threads of its own.
  TCodecContextPtr OpenEncoder() {
    const AVCodec* codec = ff::avcodec_find_encoder(AV_CODEC_ID_MP2);
    EXPECT_NE(codec, nullptr);
    if (!codec) return nullptr;
    TCodecContextPtr context(ff::avcodec_alloc_context3(codec));
    context->sample_fmt = AV_SAMPLE_FMT_S16;
    context->sample_rate = kRate;
    context->bit_rate = 128000;
    context->time_base = {1, kRate};
    ff::av_channel_layout_default(&context->ch_layout, 2);
    EXPECT_GE(ff::avcodec_open2(context.get(), codec, nullptr), 0);
    return context;
  }

  // Frame Index of a rising tone, Samples long (the encoder's frame size unless a test wants another).
  static TFramePtr ToneFrame(int Index, int Samples) {
    TFramePtr frame(ff::av_frame_alloc());
    frame->format = AV_SAMPLE_FMT_S16;
    frame->sample_rate = kRate;
    frame->nb_samples = Samples;
    frame->pts = static_cast<int64_t>(Index) * Samples;
    ff::av_channel_layout_default(&frame->ch_layout, 2);
    EXPECT_GE(ff::av_frame_get_buffer(frame.get(), 0), 0);
    auto* samples = reinterpret_cast<int16_t*>(frame->data[0]);
    for (int i = 0; i < Samples * 2; ++i) samples[i] = static_cast<int16_t>((Index * 997 + i * 31) % 20000 - 10000);
    return frame;
  }

  static std::string Bytes(const AVPacket& Packet) {
    return std::to_string(Packet.pts) + ":" + std::string(reinterpret_cast<const char*>(Packet.data), Packet.size);
  }
};

TEST_F(EncoderWorkerTest, GivesThePacketsOfInLineEncodingInOrder) {
  constexpr int kFrames = 40;
  TCodecContextPtr inLine = OpenEncoder();
  TCodecContextPtr threaded = OpenEncoder();
  ASSERT_TRUE(inLine && threaded);
  const int samples = inLine->frame_size;

  std::vector<std::string> expected;
  TPacketPtr packet(ff::av_packet_alloc());
  for (int i = 0; i <= kFrames; ++i) {
    TFramePtr frame = i < kFrames ? ToneFrame(i, samples) : nullptr;
    ASSERT_GE(ff::avcodec_send_frame(inLine.get(), frame.get()), 0);
    while (ff::avcodec_receive_packet(inLine.get(), packet.get()) >= 0) {
      expected.push_back(Bytes(*packet));
      ff::av_packet_unref(packet.get());
    }
  }

  std::vector<std::string> got;
  TEncoderWorker worker(*threaded, 4, 2, "Audio encoding failed");
  for (int i = 0; i < kFrames; ++i) {
    TFramePtr frame = ToneFrame(i, samples);
    worker.Send(frame.get());
    // The caller may send the same picture again at another time (a repeated
    // picture): what was sent keeps its own time.
    frame->pts = -1;
    for (auto& p : worker.Take(false)) got.push_back(Bytes(*p));
  }
  worker.Send(nullptr);
  for (auto& p : worker.Take(true)) got.push_back(Bytes(*p));
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
  // A second end, as a run that drains twice sends, is no failure and gives nothing.
  worker.Send(nullptr);
  EXPECT_TRUE(worker.Take(true).empty());
}

// The prepare step (a picture's scaling, in a run) runs on the encoder's
// thread, only on the frames sent for it, and what it gives is encoded in the
// frames' order. Here it swaps a frame's tone for another one's.
TEST_F(EncoderWorkerTest, FramesSentForPreparationArePreparedOnItsThreadThenEncoded) {
  constexpr int kFrames = 30;
  constexpr int kShift = 1000;
  TCodecContextPtr inLine = OpenEncoder();
  TCodecContextPtr threaded = OpenEncoder();
  ASSERT_TRUE(inLine && threaded);
  const int samples = inLine->frame_size;
  auto prepared = [&](int Index) {
    TFramePtr frame = ToneFrame(Index + kShift, samples);
    frame->pts = static_cast<int64_t>(Index) * samples;
    return frame;
  };

  std::vector<std::string> expected;
  TPacketPtr packet(ff::av_packet_alloc());
  for (int i = 0; i <= kFrames; ++i) {
    TFramePtr frame = i < kFrames ? prepared(i) : nullptr;
    ASSERT_GE(ff::avcodec_send_frame(inLine.get(), frame.get()), 0);
    while (ff::avcodec_receive_packet(inLine.get(), packet.get()) >= 0) {
      expected.push_back(Bytes(*packet));
      ff::av_packet_unref(packet.get());
    }
  }

  std::set<std::thread::id> preparedOn;
  int preparations = 0;
  TEncoderWorker worker(*threaded, 4, 1, "Audio encoding failed", nullptr, [&](const AVFrame& Frame) {
    preparedOn.insert(std::this_thread::get_id());
    ++preparations;
    return prepared(static_cast<int>(Frame.pts / samples));
  });
  std::vector<std::string> got;
  for (int i = 0; i < kFrames; ++i) {
    const bool prepare = i % 2 == 0;
    TFramePtr frame = prepare ? ToneFrame(i, samples) : prepared(i);
    worker.Send(frame.get(), prepare);
    for (auto& p : worker.Take(false)) got.push_back(Bytes(*p));
  }
  worker.Send(nullptr);
  for (auto& p : worker.Take(true)) got.push_back(Bytes(*p));
  EXPECT_TRUE(got == expected);
  EXPECT_EQ(preparations, kFrames / 2);
  ASSERT_EQ(preparedOn.size(), 1u);
  EXPECT_NE(*preparedOn.begin(), std::this_thread::get_id());
}

// A prepare step that fails (a scaler refusing a new picture size) ends the
// run with its own reason, not the encoder's general one.
TEST_F(EncoderWorkerTest, APreparationThatFailsFailsTheOwnerWithItsReason) {
  TCodecContextPtr context = OpenEncoder();
  ASSERT_TRUE(context);
  const std::string reason = "Cannot get resampling context: the pictures cannot be scaled from 0x0";
  TEncoderWorker worker(*context, 2, 1, "Audio encoding failed", nullptr,
                        [&](const AVFrame&) -> TFramePtr { throw FFmpegException(reason); });
  TFramePtr plain = ToneFrame(0, context->frame_size);
  worker.Send(plain.get());
  EXPECT_EQ(worker.Take(true).size(), 1u);
  TFramePtr refused = ToneFrame(1, context->frame_size);
  worker.Send(refused.get(), true);
  try {
    worker.Take(true);
    FAIL() << "the failed preparation was not reported";
  } catch (const FFmpegException& e) {
    EXPECT_EQ(std::string(e.what()), reason);
  }
  EXPECT_THROW(worker.Send(plain.get()), FFmpegException);
}

TEST_F(EncoderWorkerTest, AFrameTheEncoderRefusesFailsTheOwnerAndNothingHangs) {
  TCodecContextPtr context = OpenEncoder();
  ASSERT_TRUE(context);
  TEncoderWorker worker(*context, 2, 1, "Audio encoding failed");
  // More samples than the encoder's frame: it refuses the frame.
  TFramePtr tooLong = ToneFrame(0, context->frame_size * 3);
  worker.Send(tooLong.get());
  try {
    worker.Take(true);
    FAIL() << "the refused frame was not reported";
  } catch (const FFmpegException& e) {
    EXPECT_STREQ(e.what(), "Audio encoding failed");
  }
  TFramePtr next = ToneFrame(1, context->frame_size);
  EXPECT_THROW(worker.Send(next.get()), FFmpegException);
}

TEST_F(EncoderWorkerTest, AfterAStopFramesAreLetGoAndNoWaitOutlastsTheEncoderCall) {
  TCodecContextPtr context = OpenEncoder();
  ASSERT_TRUE(context);
  std::atomic<bool> stopped{false};
  TEncoderWorker worker(*context, 2, 1, "Audio encoding failed", [&] { return stopped.load(); });
  TFramePtr frame = ToneFrame(0, context->frame_size);
  worker.Send(frame.get());
  EXPECT_EQ(worker.Take(true).size(), 1u);  // MP2 gives a packet per frame, at once
  stopped = true;
  // A queue of two takes a hundred frames at once: none is waited for, none is encoded.
  for (int i = 1; i <= 100; ++i) {
    TFramePtr next = ToneFrame(i, context->frame_size);
    worker.Send(next.get());
  }
  EXPECT_TRUE(worker.Take(true).empty());
  // The end still drains the encoder, and nothing reports a failure.
  worker.Send(nullptr);
  EXPECT_NO_THROW(worker.Take(true));
}

TEST_F(EncoderWorkerTest, GoesAwayWithFramesStillQueuedAndLetsThemGo) {
  TCodecContextPtr context = OpenEncoder();
  ASSERT_TRUE(context);
  std::vector<TFramePtr> frames;
  {
    // A batch larger than what is sent: the thread is not woken for them, so
    // (unless it started late and found them) they are still queued here.
    TEncoderWorker worker(*context, 64, 64, "Audio encoding failed");
    for (int i = 0; i < 50; ++i) {
      frames.push_back(ToneFrame(i, context->frame_size));
      worker.Send(frames.back().get());
    }
  }
  for (const auto& frame : frames) EXPECT_TRUE(ff::av_frame_is_writable(frame.get()));  // ours alone again
}

}  // namespace
}  // namespace trevalo
