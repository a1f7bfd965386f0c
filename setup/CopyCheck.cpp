// Whether a source stream may be copied into an output as it is: its first
// packets must decode without a fault. A stream that claims a codec but
// carries damaged data is encoded instead, so that its damage is found and
// counted by the run rather than written on unseen.
#include <climits>

#include "base/Exceptions.h"
#include "base/Logger.h"
#include "ffmpeg/FFmpegLoader.h"
#include "ffmpeg/InputOpen.h"
#include "ffmpeg/LibraryNames.h"
#include "setup/Session.h"

namespace trevalo {
namespace {

// How much of the stream is decoded before it is copied: the first seconds,
// enough to span several whole pictures of common streams, and a bound on the
// packets read for it.
constexpr int64_t kCheckedUs = 5 * 1000000;
constexpr int kCheckedPackets = 150;
constexpr int kReadPackets = 4000;

// Receives what the decoder has; false at the first picture or sound block
// that came out damaged or could not be decoded.
bool ReceiveClean(AVCodecContext& Decoder, AVFrame& Frame, int& Frames) {
  for (;;) {
    const int received = ff::avcodec_receive_frame(&Decoder, &Frame);
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
    if (received < 0) return false;
    const bool damaged = Frame.decode_error_flags != 0 || (Frame.flags & AV_FRAME_FLAG_CORRUPT);
    ff::av_frame_unref(&Frame);
    if (damaged) return false;
    ++Frames;
  }
}

// Decodes the first packets of stream Index of a second opening of the file
// (the task's own reading must start at the beginning).
bool FirstPacketsDecode(const TInputFile& Input, int Index) {
  if (IsNetworkUrl(Input.FileName)) return false;  // read once only: it may be live
  const AVCodecParameters* parameters = Input.Context->streams[Index]->codecpar;
  const AVCodec* decoder = ff::avcodec_find_decoder(parameters->codec_id);
  if (!decoder) return false;
  TOpenedInput copy;
  AVDictionary* options = nullptr;
  AVFormatContext* fresh = ff::avformat_alloc_context();
  const bool opened = fresh && OpenInputContainer(Input.FileName, Input.Context->iformat, &options, fresh, copy) >= 0;
  ff::av_dict_free(&options);
  // Streams of some containers (FLV) appear with their first packets, not at the opening.
  if (!opened) return false;

  TCodecContextPtr codec(ff::avcodec_alloc_context3(decoder));
  if (!codec || ff::avcodec_parameters_to_context(codec.get(), parameters) < 0) return false;
  // Every fault counts, and on one thread each shows at its own packet.
  codec->err_recognition |= AV_EF_EXPLODE | AV_EF_CRCCHECK;
  codec->thread_count = 1;
  {
    TCodecLockGuard lock;
    if (ff::avcodec_open2(codec.get(), decoder, nullptr) < 0) return false;
  }
  TPacketPtr packet(ff::av_packet_alloc());
  TFramePtr frame(ff::av_frame_alloc());
  if (!packet || !frame) return false;
  int frames = 0, checked = 0;
  int64_t first = AV_NOPTS_VALUE;
  bool clean = true;
  for (int n = 0; clean && n < kReadPackets && checked < kCheckedPackets; ++n) {
    if (ff::av_read_frame(copy.Context.get(), packet.get()) < 0) break;
    if (packet->stream_index == Index) {
      ++checked;
      const int64_t at = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
      if (at != AV_NOPTS_VALUE && first == AV_NOPTS_VALUE) first = at;
      const int sent = ff::avcodec_send_packet(codec.get(), packet.get());
      clean = (sent >= 0 || sent == AVERROR(EAGAIN)) && ReceiveClean(*codec, *frame, frames);
      const AVRational base = copy.Context->streams[Index]->time_base;
      if (at != AV_NOPTS_VALUE && ff::av_rescale_q(at - first, base, {1, 1000000}) >= kCheckedUs) checked = INT_MAX;
    }
    ff::av_packet_unref(packet.get());
  }
  if (clean && ff::avcodec_send_packet(codec.get(), nullptr) >= 0) clean = ReceiveClean(*codec, *frame, frames);
  TCodecLockGuard lock;
  codec.reset();
  return clean && frames > 0;
}

}  // namespace

int TSession::SoundCopySource(AVMediaType Type) const {
  if (InputCount() != 1) return -1;
  const TInputFile& input = FInputFiles[0];
  int found = -1;
  for (unsigned i = 0; i < input.Context->nb_streams; ++i) {
    if (input.Context->streams[i]->codecpar->codec_type != Type) continue;
    if (found >= 0) return -1;  // which one a run would take is its own choice
    found = static_cast<int>(i);
  }
  if (found < 0 || input.Context->streams[found]->discard == AVDISCARD_ALL) return -1;
  if (FirstPacketsDecode(input, found)) return found;
  TFFLogger::Get().Log(this, llInfo,
                       Format("The %s of %s does not decode cleanly at its start; it is encoded rather than copied",
                              Type == AVMEDIA_TYPE_VIDEO ? "video" : "sound", input.FileName.c_str()));
  return -1;
}

}  // namespace trevalo
