#include "setup/StreamFitting.h"

#include <climits>
#include <cstdlib>
#include <utility>

#include "base/Logger.h"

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
