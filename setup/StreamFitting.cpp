#include "setup/StreamFitting.h"

#include <climits>
#include <cstdlib>
#include <algorithm>
#include <iterator>
#include <span>
#include <utility>
#include <vector>

#include "base/Logger.h"
#include "ffmpeg/FFmpegLoader.h"
#include "ffmpeg/LibraryLog.h"
#include "ffmpeg/LibraryPtr.h"

namespace trevalo {

void FitSampleFormat(AVCodecContext* Codec, const AVCodec* Encoder) {
  if (!Encoder || !Encoder->sample_fmts) return;
  for (const AVSampleFormat* f = Encoder->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
    if (*f == Codec->sample_fmt) return;
  Codec->sample_fmt = Encoder->sample_fmts[0];
}

void FitSampleRate(const void* Sender, AVCodecContext* Codec, const AVCodec* Encoder) {
  if (!Encoder || !Encoder->supported_samplerates) return;
  int best = 0;
  long long bestDistance = INT_MAX;
  for (const int* rate = Encoder->supported_samplerates; *rate; ++rate) {
    const long long distance = std::llabs(static_cast<long long>(*rate) - Codec->sample_rate);
    if (distance < bestDistance) {
      best = *rate;
      bestDistance = distance;
    }
  }
  if (bestDistance != 0)
    TFFLogger::Get().LogFmt(Sender, llWarning, "Requested sampling rate unsupported using closest supported (%d)",
                            best);
  Codec->sample_rate = best;
}

void FitChannelLayout(const void* Sender, AVCodecContext* Codec, const AVCodec* Encoder) {
  if (!Encoder || !Encoder->ch_layouts || Codec->ch_layout.nb_channels <= 0) return;
  const AVChannelLayout* best = nullptr;
  const int wanted = Codec->ch_layout.nb_channels;
  for (const AVChannelLayout* layout = Encoder->ch_layouts; layout->nb_channels; ++layout) {
    if (ff::av_channel_layout_compare(layout, &Codec->ch_layout) == 0) return;
    const int channels = layout->nb_channels;
    const int bestChannels = best ? best->nb_channels : 0;
    // Same count first; then more channels, but not beyond the wanted ones.
    const bool better = !best || (channels == wanted && bestChannels != wanted) ||
                        (bestChannels != wanted && channels <= wanted && (bestChannels > wanted || channels > bestChannels));
    if (better) best = layout;
  }
  if (!best) return;
  char from[64] = "", to[64] = "";
  ff::av_channel_layout_describe(&Codec->ch_layout, from, sizeof from);
  ff::av_channel_layout_describe(best, to, sizeof to);
  TFFLogger::Get().LogFmt(Sender, llInfo, "Channel layout %s unsupported by the encoder, using %s", from, to);
  ff::av_channel_layout_uninit(&Codec->ch_layout);
  ff::av_channel_layout_copy(&Codec->ch_layout, best);
}

namespace {

// The audio bit rates of the common encoders' tables, bit/s.
constexpr int kUsualAudioBitRates[] = {8000,   16000,  24000,  32000,  40000,  48000,  56000,  64000,  80000,
                                       96000,  112000, 128000, 160000, 192000, 224000, 256000, 320000, 384000};

// An MPEG audio layer III frame carries one of its version's rates, bit/s:
// MPEG-1 at 32 kHz and above, MPEG-2 and 2.5 below. The MP3 encoder opens at
// any rate and codes the nearest of these, so the rate it was asked for
// would reach the container's headers (an AVI's stream header) as if coded.
constexpr int kMpeg1Layer3Rates[] = {32000,  40000,  48000,  56000,  64000,  80000,  96000,
                                     112000, 128000, 160000, 192000, 224000, 256000, 320000};
constexpr int kMpeg2Layer3Rates[] = {8000,  16000, 24000,  32000,  40000,  48000,  56000,
                                     64000, 80000, 96000, 112000, 128000, 144000, 160000};

// Whether the encoder opens with the codec's settings and this bit rate.
bool EncoderAccepts(const AVCodecContext* Codec, const AVCodec* Encoder, int64_t BitRate) {
  TCodecContextPtr trial(ff::avcodec_alloc_context3(Encoder));
  if (!trial) return false;
  trial->sample_fmt = Codec->sample_fmt;
  trial->sample_rate = Codec->sample_rate;
  if (ff::av_channel_layout_copy(&trial->ch_layout, &Codec->ch_layout) < 0) return false;
  trial->bit_rate = BitRate;
  trial->flags = Codec->flags;
  trial->strict_std_compliance = Codec->strict_std_compliance;
  trial->time_base = {1, Codec->sample_rate > 0 ? Codec->sample_rate : 1};
  // The refusals of the trials are not the user's business: they stay out of the log.
  TLibraryErrorCapture refusals(true);
  TCodecLockGuard lock;
  return ff::avcodec_open2(trial.get(), Encoder, nullptr) >= 0;
}

// Whether the encoder opens with the codec's settings at its bit rate or at any of the usual ones.
bool EncoderAcceptsSomeRate(const AVCodecContext* Codec, const AVCodec* Encoder) {
  if (EncoderAccepts(Codec, Encoder, Codec->bit_rate)) return true;
  for (const int rate : kUsualAudioBitRates)
    if (EncoderAccepts(Codec, Encoder, rate)) return true;
  return false;
}

}  // namespace

void FitUnlistedChannels(const void* Sender, AVCodecContext* Codec, const AVCodec* Encoder) {
  if (!Encoder || Encoder->ch_layouts || Codec->ch_layout.nb_channels <= 2 || Codec->sample_rate <= 0) return;
  if (EncoderAcceptsSomeRate(Codec, Encoder)) return;
  const int channels = Codec->ch_layout.nb_channels;
  ff::av_channel_layout_uninit(&Codec->ch_layout);
  ff::av_channel_layout_default(&Codec->ch_layout, 2);
  TFFLogger::Get().LogFmt(Sender, llInfo, "%d channels unsupported by %s, mixing down to stereo", channels,
                          Encoder->name);
}

void FitAudioBitRate(const void* Sender, AVCodecContext* Codec, const AVCodec* Encoder) {
  if (!Encoder || Codec->bit_rate <= 0 || Codec->sample_rate <= 0 || (Codec->flags & AV_CODEC_FLAG_QSCALE)) return;
  if (Encoder->id == AV_CODEC_ID_MP3) {
    const std::span<const int> rates(Codec->sample_rate >= 32000 ? std::span<const int>(kMpeg1Layer3Rates)
                                                                 : std::span<const int>(kMpeg2Layer3Rates));
    const int64_t asked = Codec->bit_rate;
    const int nearest = *std::min_element(rates.begin(), rates.end(), [asked](int A, int B) {
      return std::llabs(A - asked) < std::llabs(B - asked);
    });
    if (nearest == asked) return;
    TFFLogger::Get().LogFmt(Sender, llInfo, "Audio bit rate %lld unsupported by %s, using %d",
                            static_cast<long long>(asked), Encoder->name, nearest);
    Codec->bit_rate = nearest;
    return;
  }
  if (EncoderAccepts(Codec, Encoder, Codec->bit_rate)) return;
  // The usual rates by their distance from the asked one, the lower first on a tie.
  std::vector<int> candidates(std::begin(kUsualAudioBitRates), std::end(kUsualAudioBitRates));
  const int64_t asked = Codec->bit_rate;
  std::stable_sort(candidates.begin(), candidates.end(),
                   [asked](int A, int B) { return std::llabs(A - asked) < std::llabs(B - asked); });
  for (const int rate : candidates) {
    if (!EncoderAccepts(Codec, Encoder, rate)) continue;
    TFFLogger::Get().LogFmt(Sender, llInfo, "Audio bit rate %lld unsupported by %s, using %d",
                            static_cast<long long>(asked), Encoder->name, rate);
    Codec->bit_rate = rate;
    return;
  }
}

void FitPixelFormat(AVCodecContext* Codec, const AVCodec* Encoder) {
  if (!Encoder || !Encoder->pix_fmts) return;
  // The Motion JPEG encoder takes limited-range YUV only when non-standard
  // output is allowed; otherwise the same layout in full range stands in for it.
  if (Codec->codec_id == AV_CODEC_ID_MJPEG && Codec->strict_std_compliance > FF_COMPLIANCE_UNOFFICIAL) {
    static const std::pair<AVPixelFormat, AVPixelFormat> kFullRange[] = {
        {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P},
        {AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUVJ422P},
        {AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUVJ444P}};
    for (const auto& [limited, full] : kFullRange)
      if (Codec->pix_fmt == limited) Codec->pix_fmt = full;
  }
  for (const AVPixelFormat* f = Encoder->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
    if (*f == Codec->pix_fmt) return;
  if (Codec->codec_id == AV_CODEC_ID_MJPEG && Codec->strict_std_compliance < 0 &&
      (Codec->pix_fmt == AV_PIX_FMT_YUV420P || Codec->pix_fmt == AV_PIX_FMT_YUV422P))
    return;
  Codec->pix_fmt = Encoder->pix_fmts[0];
}

}  // namespace trevalo
