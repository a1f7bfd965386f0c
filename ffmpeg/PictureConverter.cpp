/*
 * Turns decoded pictures into BGR24 bitmaps, keeping the scaler context and the conversion buffer
 * in the TPictureConverter between calls. PictureToBitmap either uses the caller's planes directly
 * or converts them through ConvertThroughScaler into the library-allocated buffer. It then copies
 * the rows into OutputBitmap and records in LastPicture which planes they came from.
 * ResetPictureConverter frees all of that state and restores the BGR24 target.
 */
#include "ffmpeg/PictureConverter.h"

#include <algorithm>
#include <cstring>

namespace trevalo {

// Both scalers and the buffer are freed through their deleters; the target format goes back to
// BGR24 as well.
void ResetPictureConverter(TPictureConverter& Converter) {
  Converter.OutputBitmap = TBitmap();
  Converter.HasBitmap = false;
  Converter.ConversionBuffer.reset();
  Converter.ConversionBufferSize = 0;
  Converter.CachedScaler.reset();
  Converter.ExtraScaler.reset();
  Converter.TargetPixelFormat = AV_PIX_FMT_BGR24;
  Converter.ConvertedPicture = TPicturePlanes();
  Converter.LastPicture = TPicturePlanes();
  Converter.HasLastPicture = false;
}

namespace {

// Rows of a 24-bit bitmap are padded to 32 bits.
int BitmapLineSize(int Width) { return (Width * 24 + 31) / 32 * 4; }

bool ConvertThroughScaler(TPictureConverter& Converter, uint8_t* const Data[4], const int LineSize[4],
                          int PixelFormat, int Width, int Height) {
  const auto target = static_cast<AVPixelFormat>(Converter.TargetPixelFormat);
  // The scaler aborts the process on a format it has no description of,
  // instead of failing: check both ends first.
  const auto source = static_cast<AVPixelFormat>(PixelFormat);
  // av_pix_fmt_desc_get gives null for a format the library does not describe at all.
  if (!ff::av_pix_fmt_desc_get(source) || ff::sws_isSupportedInput(source) <= 0 ||
      ff::sws_isSupportedOutput(target) <= 0)
    return false;
  // Alignment 1 means rows are packed with no padding. Example: BGR24 at 100x50 needs 300 * 50 =
  // 15000 bytes.
  const int needed = ff::av_image_get_buffer_size(target, Width, Height, 1);
  if (needed <= 0) return false;
  // The buffer only grows, so smaller pictures reuse a larger one. The old buffer is freed and the
  // size zeroed first, so a failed allocation leaves an empty record.
  if (!Converter.ConversionBuffer || Converter.ConversionBufferSize < needed) {
    Converter.ConversionBuffer.reset();
    Converter.ConversionBufferSize = 0;
    Converter.ConversionBuffer.reset(static_cast<uint8_t*>(ff::av_malloc(static_cast<size_t>(needed))));
    if (!Converter.ConversionBuffer) return false;
    Converter.ConversionBufferSize = needed;
  }
  TPicturePlanes& converted = Converter.ConvertedPicture;
  if (ff::av_image_fill_arrays(converted.Data, converted.LineSize, Converter.ConversionBuffer.get(), target, Width,
                               Height, 1) < 0)
    return false;
  // The cached context is freed by the call when it cannot be reused.
  Converter.CachedScaler.reset(ff::sws_getCachedContext(Converter.CachedScaler.release(), Width, Height,
                                                        static_cast<AVPixelFormat>(PixelFormat), Width, Height,
                                                        target, SWS_BICUBIC, nullptr, nullptr, nullptr));
  // When the call fails, the old context has already been given to it, so the record holds none
  // and the next call starts afresh.
  if (!Converter.CachedScaler) return false;
  // sws_scale returns the height of the output slice; zero or less means nothing was converted.
  if (ff::sws_scale(Converter.CachedScaler.get(), Data, LineSize, 0, Height, converted.Data, converted.LineSize) <= 0)
    return false;
  // This points into ConversionBuffer and stays valid only until that buffer is reallocated or
  // reset.
  Converter.LastPicture = converted;
  return true;
}

}  // namespace

bool PictureToBitmap(TPictureConverter& Converter, uint8_t* const Data[4], const int LineSize[4], int PixelFormat,
                     int Width, int Height) {
  if (!Data || !LineSize || !Data[0] || Width <= 0 || Height <= 0) return false;
  const auto target = static_cast<AVPixelFormat>(Converter.TargetPixelFormat);
  // Also rejects sizes whose byte count would overflow.
  if (ff::av_image_get_buffer_size(target, Width, Height, 1) <= 0) return false;

  // The bitmap's rows are padded to 32 bits. Example: width 100 gives (2400 + 31) / 32 * 4 = 300
  // bytes, so a line size of 300 qualifies; width 102 gives 308, so a tightly packed 306-byte line
  // goes through the scaler.
  const bool direct = PixelFormat == Converter.TargetPixelFormat && Width % 2 == 0 && Height % 2 == 0 &&
                      LineSize[0] == BitmapLineSize(Width);
  if (direct) {
    TPicturePlanes caller;
    for (int i = 0; i < 4; ++i) {
      caller.Data[i] = Data[i];
      caller.LineSize[i] = LineSize[i];
    }
    // LastPicture then aliases the caller's planes and is valid only while the caller's picture
    // lives.
    Converter.LastPicture = caller;
  } else if (!ConvertThroughScaler(Converter, Data, LineSize, PixelFormat, Width, Height)) {
    return false;
  }
  Converter.HasLastPicture = true;

  TBitmap& bitmap = Converter.OutputBitmap;
  // The bitmap is resized only when the picture size changes.
  if (!Converter.HasBitmap || bitmap.Width() != Width || bitmap.Height() != Height) {
    bitmap.SetSize(Width, Height);
    Converter.HasBitmap = true;
  }
  const TPicturePlanes& source = Converter.LastPicture;
  // On the scaler path line size is Width * 3, which can be shorter than the bitmap stride; bytes
  // beyond it in each row are not written.
  const size_t rowBytes = static_cast<size_t>(std::min(source.LineSize[0], bitmap.Stride()));
  for (int row = 0; row < Height; ++row)
    std::memcpy(bitmap.ScanLine(row), source.Data[0] + static_cast<ptrdiff_t>(row) * source.LineSize[0], rowBytes);
  return true;
}

}  // namespace trevalo
