#include "transcoder/PictureScaler.h"

#include <string>
#include <utility>

#include "base/Exceptions.h"

namespace trevalo {

void TPictureScaler::Prepare(int Width, int Height, int PixelFormat) {
  if (FContext && Width == FSourceWidth && Height == FSourceHeight && PixelFormat == FSourceFormat) return;
  FContext.reset();
  // The scaler is refused for a size or pixel format it cannot take: the message says which.
  const char* from = ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(PixelFormat));
  const char* to = ff::av_get_pix_fmt_name(FTarget.Format);
  const bool noSize = Width <= 0 || Height <= 0;
  const std::string refused =
      Format("Cannot get resampling context: the pictures cannot be scaled from %dx%d (%s) to %dx%d (%s)%s", Width,
              Height, from ? from : "no pixel format", FTarget.Width, FTarget.Height, to ? to : "no pixel format",
              noSize || !from ? "; the input's picture size or pixel format is missing or damaged" : "");
  if (noSize) throw FFmpegException(refused);
  TSwsContextPtr scaler(ff::sws_alloc_context());
  if (!scaler) throw FFmpegException(refused);
  const std::pair<const char*, int64_t> settings[] = {
      {"srcw", Width},          {"srch", Height},          {"src_format", PixelFormat},
      {"dstw", FTarget.Width},  {"dsth", FTarget.Height},  {"dst_format", FTarget.Format},
      {"sws_flags", FTarget.Flags}, {"threads", FTarget.Threads}};
  for (const auto& [name, value] : settings)
    if (ff::av_opt_set_int(scaler.get(), name, value, 0) < 0) throw FFmpegException(refused);
  if (ff::sws_init_context(scaler.get(), nullptr, nullptr) < 0) throw FFmpegException(refused);
  FContext = std::move(scaler);
  FSourceWidth = Width;
  FSourceHeight = Height;
  FSourceFormat = PixelFormat;
}

// A kept picture whose buffer nobody else holds any more (the encoder and its
// queue let go of each picture when done with it), or else a new one.
// Scaling into a buffer used a moment ago finds it in the cache and costs the
// system no new pages; a fresh buffer for every picture cost both, a third of
// the scaler's time at DVD size.
AVFrame& TPictureScaler::FreePicture() {
  // As many as are in flight at once: the encoder's queue and the pictures it holds for reordering.
  constexpr size_t kKeptPictures = 12;
  for (TFramePtr& kept : FPictures)
    if (ff::av_frame_is_writable(kept.get())) return *kept;
  TFramePtr fresh(ff::av_frame_alloc());
  if (!fresh) throw FFmpegException(kOutOfMemoryText);
  fresh->format = FTarget.Format;
  fresh->width = FTarget.Width;
  fresh->height = FTarget.Height;
  if (ff::av_frame_get_buffer(fresh.get(), 0) < 0) throw FFmpegException(kOutOfMemoryText);
  if (FPictures.size() >= kKeptPictures) FPictures.erase(FPictures.begin());
  FPictures.push_back(std::move(fresh));
  return *FPictures.back();
}

TFramePtr TPictureScaler::Scale(const AVFrame& Source) {
  Prepare(Source.width, Source.height, Source.format);
  AVFrame& target = FreePicture();
  if (ff::sws_scale_frame(FContext.get(), &target, &Source) < 0) throw FFmpegException("Cannot scale the picture");
  // The encoder gets a reference of its own; the kept picture's buffer is free again when it drops it.
  TFramePtr scaled(ff::av_frame_alloc());
  if (!scaled || ff::av_frame_ref(scaled.get(), &target) < 0) throw FFmpegException(kOutOfMemoryText);
  // What the encoder reads off a picture besides its data.
  scaled->pts = Source.pts;
  scaled->pict_type = Source.pict_type;
  scaled->quality = Source.quality;
  scaled->interlaced_frame = Source.interlaced_frame;
  scaled->top_field_first = Source.top_field_first;
  return scaled;
}

}  // namespace trevalo
