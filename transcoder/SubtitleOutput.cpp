// Encoding decoded subtitles for an output stream, with the DVB two-packet case.
#include "transcoder/SubtitleOutput.h"

#include <algorithm>

#include "base/Exceptions.h"
#include "base/Logger.h"
#include "ffmpeg/LibraryPtr.h"

namespace trevalo {
namespace {

constexpr size_t kSubtitleBufferSize = 1048576;
constexpr AVRational kMicroseconds{1, 1000000};
constexpr AVRational kMilliseconds{1, 1000};
// DVB subtitles carry their display times on the 90 kHz clock of the transport stream.
constexpr int64_t kDvbTicksPerMs = 90;

}  // namespace

void EncodeSubtitle(const TSubtitleTarget& Target, int64_t PacketPts, AVSubtitle& Subtitle,
                    std::vector<uint8_t>& Buffer, const std::function<void(AVPacket&)>& Write) {
  if (PacketPts == AV_NOPTS_VALUE) {
    if (Target.ExitOnError) throw FFmpegException("Subtitle packets must have a pts");
    TFFLogger::Get().Log(Target.LogSender, llError, "Subtitle packets must have a pts");
    return;
  }
  if (Buffer.empty()) Buffer.resize(kSubtitleBufferSize);
  const bool dvb = Target.Encoder->codec_id == AV_CODEC_ID_DVB_SUBTITLE;
  const int packets = dvb ? 2 : 1;
  for (int i = 0; i < packets; ++i) {
    Subtitle.pts = ff::av_rescale_q(PacketPts, Target.InputTimeBase, kMicroseconds) +
                   ff::av_rescale_q(Subtitle.start_display_time, kMilliseconds, kMicroseconds);
    // The encoder takes a start of 0: the shift is in pts now.
    Subtitle.end_display_time -= Subtitle.start_display_time;
    Subtitle.start_display_time = 0;
    // The second DVB packet clears the page: it carries no picture.
    const unsigned rects = Subtitle.num_rects;
    if (dvb && i == 1) Subtitle.num_rects = 0;
    const int size =
        ff::avcodec_encode_subtitle(Target.Encoder, Buffer.data(), static_cast<int>(Buffer.size()), &Subtitle);
    Subtitle.num_rects = rects;
    if (size < 0) throw FFmpegException("Subtitle encoding failed");

    TPacketPtr packet(ff::av_packet_alloc());
    if (!packet || ff::av_new_packet(packet.get(), size) < 0) throw FFmpegException(kOutOfMemoryText);
    std::copy(Buffer.begin(), Buffer.begin() + size, packet->data);
    packet->stream_index = Target.StreamIndex;
    packet->pts = ff::av_rescale_q(Subtitle.pts, kMicroseconds, Target.OutputTimeBase);
    if (dvb) {
      packet->pts += kDvbTicksPerMs * (i == 0 ? Subtitle.start_display_time : Subtitle.end_display_time);
    } else {
      // Containers that store a display span per block (Matroska) read it from the duration.
      packet->duration = ff::av_rescale_q(Subtitle.end_display_time, kMilliseconds, Target.OutputTimeBase);
    }
    packet->dts = packet->pts;
    Write(*packet);
  }
}

}  // namespace trevalo
