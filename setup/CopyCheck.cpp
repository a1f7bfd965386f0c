// Whether a source stream may be copied into an output as it is: its first
// packets must decode without a fault. A stream that claims a codec but
// carries damaged data is encoded instead, so that its damage is found and
// counted by the run rather than written on unseen.
#include <algorithm>
#include <vector>

#include "base/Exceptions.h"
#include "base/Logger.h"
#include "ffmpeg/FFmpegLoader.h"
#include "ffmpeg/InputOpen.h"
#include "ffmpeg/LibraryNames.h"
#include "setup/Session.h"

namespace trevalo {
namespace {

// How much of a stream is decoded before it is copied: its first fifth of a
// second, or less when a second key picture comes sooner (what follows it
// depends on nothing before it). A stream whose data is not what it claims
// fails at its first pictures or sound blocks; most of the check's cost is the first
// key picture and the decoder's first buffers, so a longer span only adds to
// the wait before a copy, which on a short file is as long as the copy.
// Streams without timestamps stop at a number of packets, and a file whose
// stream gives nothing early on is not read to its end.
constexpr int64_t kCheckedUs = 200000;
constexpr int kCheckedPackets = 12;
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

// One stream under check, with a decoder of its own.
struct TStartCheck {
  int Index = -1;
  TCodecContextPtr Decoder;
  AVRational TimeBase{0, 1};
  int64_t First = AV_NOPTS_VALUE;
  int Packets = 0;
  int KeyPackets = 0;
  int Frames = 0;
  bool Clean = true;
  bool Done = false;
};

// A decoder for stream Index of Input that reports every fault it meets; null
// when the stream has none. Threads: for pictures, the run's share of cores.
TCodecContextPtr OpenCheckDecoder(const TInputFile& Input, int Index, int Threads) {
  const AVCodecParameters* parameters = Input.Context->streams[Index]->codecpar;
  const AVCodec* decoder = ff::avcodec_find_decoder(parameters->codec_id);
  if (!decoder) return nullptr;
  TCodecContextPtr codec(ff::avcodec_alloc_context3(decoder));
  if (!codec || ff::avcodec_parameters_to_context(codec.get(), parameters) < 0) return nullptr;
  codec->err_recognition |= AV_EF_EXPLODE | AV_EF_CRCCHECK;
  codec->pkt_timebase = Input.Context->streams[Index]->time_base;
  codec->thread_count = parameters->codec_type == AVMEDIA_TYPE_VIDEO ? Threads : 1;
  TCodecLockGuard lock;
  if (ff::avcodec_open2(codec.get(), decoder, nullptr) < 0) {
    codec.reset();
    return nullptr;
  }
  return codec;
}

// Whether Check has seen enough once Packet arrives (Packet itself is then
// not decoded): a second key picture, the checked span, or the packet bound.
bool CheckEnds(TStartCheck& Check, const AVPacket& Packet) {
  const int64_t at = Packet.dts != AV_NOPTS_VALUE ? Packet.dts : Packet.pts;
  if (at != AV_NOPTS_VALUE && Check.First == AV_NOPTS_VALUE) Check.First = at;
  const bool key = (Packet.flags & AV_PKT_FLAG_KEY) != 0;
  if (Check.Decoder->codec_type == AVMEDIA_TYPE_VIDEO && key && Check.KeyPackets > 0) return true;
  if (Check.Packets >= kCheckedPackets) return true;
  return at != AV_NOPTS_VALUE && Check.First != AV_NOPTS_VALUE &&
         ff::av_rescale_q(at - Check.First, Check.TimeBase, {1, 1000000}) >= kCheckedUs;
}

void DecodeStartPacket(TStartCheck& Check, const AVPacket& Packet, AVFrame& Frame) {
  if (CheckEnds(Check, Packet)) {
    Check.Done = true;
    return;
  }
  ++Check.Packets;
  if (Packet.flags & AV_PKT_FLAG_KEY) ++Check.KeyPackets;
  const int sent = ff::avcodec_send_packet(Check.Decoder.get(), &Packet);
  Check.Clean = (sent >= 0 || sent == AVERROR(EAGAIN)) && ReceiveClean(*Check.Decoder, Frame, Check.Frames);
  if (!Check.Clean) Check.Done = true;
}

// Decodes the first packets of the streams Indexes of a second opening of the
// file (the task's own reading must start at the beginning), all in one
// reading; each result goes into the stream's CleanStart. A stream that
// cannot be checked counts as not clean.
void CheckStreamStarts(TInputFile& Input, const std::vector<int>& Indexes, int Threads) {
  for (int index : Indexes) Input.Streams[index].CleanStart = false;
  if (IsNetworkUrl(Input.FileName)) return;  // read once only: it may be live
  std::vector<TStartCheck> checks;
  for (int index : Indexes) {
    TStartCheck check;
    check.Index = index;
    check.TimeBase = Input.Context->streams[index]->time_base;
    check.Decoder = OpenCheckDecoder(Input, index, Threads);
    if (check.Decoder) checks.push_back(std::move(check));
  }
  TOpenedInput copy;
  AVDictionary* options = nullptr;
  AVFormatContext* fresh = ff::avformat_alloc_context();
  const bool opened = fresh && OpenInputContainer(Input.FileName, Input.Context->iformat, &options, fresh, copy) >= 0;
  ff::av_dict_free(&options);
  TPacketPtr packet(ff::av_packet_alloc());
  TFramePtr frame(ff::av_frame_alloc());
  // Streams of some containers (FLV) appear with their first packets, not at
  // the opening, in the order of the task's own opening.
  auto pending = [&] { return std::any_of(checks.begin(), checks.end(), [](const TStartCheck& c) { return !c.Done; }); };
  for (int n = 0; opened && packet && frame && n < kReadPackets && pending(); ++n) {
    if (ff::av_read_frame(copy.Context.get(), packet.get()) < 0) break;
    for (TStartCheck& check : checks)
      if (check.Index == packet->stream_index && !check.Done) DecodeStartPacket(check, *packet, *frame);
    ff::av_packet_unref(packet.get());
  }
  for (TStartCheck& check : checks) {
    if (check.Clean && frame && ff::avcodec_send_packet(check.Decoder.get(), nullptr) >= 0)
      check.Clean = ReceiveClean(*check.Decoder, *frame, check.Frames);
    Input.Streams[check.Index].CleanStart = opened && check.Clean && check.Frames > 0;
    TCodecLockGuard lock;
    check.Decoder.reset();
  }
}

// The one stream of Type in Input, or -1 when there are none or several
// (which one a run would take is its own choice).
int OnlyStreamOf(const TInputFile& Input, AVMediaType Type) {
  int found = -1;
  for (unsigned i = 0; i < Input.Context->nb_streams; ++i) {
    if (Input.Context->streams[i]->codecpar->codec_type != Type) continue;
    if (found >= 0) return -1;
    found = static_cast<int>(i);
  }
  if (found >= 0 && Input.Context->streams[found]->discard == AVDISCARD_ALL) return -1;
  return found;
}

}  // namespace

int TSession::SoundCopySource(AVMediaType Type) {
  if (InputCount() != 1) return -1;
  TInputFile& input = FInputFiles[0];
  const int found = OnlyStreamOf(input, Type);
  if (found < 0) return -1;
  if (!input.Streams.at(found).CleanStart) {
    // The other kind's stream is checked in the same reading when its copy is still to be considered.
    std::vector<int> indexes{found};
    const bool videoAsked = Type == AVMEDIA_TYPE_AUDIO && Options.VideoCopyWhenSound != 0;
    const bool audioAsked = Type == AVMEDIA_TYPE_VIDEO && Options.AudioCopyWhenSound != 0;
    const int other = OnlyStreamOf(input, Type == AVMEDIA_TYPE_VIDEO ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO);
    if ((videoAsked || audioAsked) && other >= 0 && !input.Streams.at(other).CleanStart) indexes.push_back(other);
    CheckStreamStarts(input, indexes, RunCores(Options.ThreadCount, CodecThreads()));
  }
  if (*input.Streams[found].CleanStart) return found;
  TFFLogger::Get().Log(this, llInfo,
                       Format("The %s of %s does not decode cleanly at its start; it is encoded rather than copied",
                              Type == AVMEDIA_TYPE_VIDEO ? "video" : "sound", input.FileName.c_str()));
  return -1;
}

}  // namespace trevalo
