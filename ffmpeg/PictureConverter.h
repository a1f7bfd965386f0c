// Conversion of decoded pictures into the engine's BGR24 bitmaps, for the
// probe, the previews and the picture hook.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/Bitmap.h"
#include "ffmpeg/FFmpegApi.h"
#include "ffmpeg/LibraryPtr.h"

namespace trevalo {

// Plane pointers and line sizes of one picture, as the library lays them out.
struct TPicturePlanes {
  uint8_t* Data[4] = {nullptr, nullptr, nullptr, nullptr};
  int LineSize[4] = {0, 0, 0, 0};
};

// Converts decoded pictures into BGR24 bitmaps, keeping its scaler and buffer
// between calls. Owned and used by one thread at a time.
struct TPictureConverter {
  int TargetPixelFormat = AV_PIX_FMT_BGR24;
  TBitmap OutputBitmap;
  bool HasBitmap = false;
  // Library-allocated (aligned) buffer behind ConvertedPicture.
  std::unique_ptr<uint8_t, TAvFreeDeleter> ConversionBuffer;
  int ConversionBufferSize = 0;
  TPicturePlanes ConvertedPicture;
  // The picture whose rows were copied last: ConvertedPicture or the caller's
  // own picture. The hook path writes the edited bitmap back through it.
  TPicturePlanes LastPicture;
  bool HasLastPicture = false;
  TSwsContextPtr CachedScaler;
  TSwsContextPtr ExtraScaler;  // kept here by other users of the record, released with it
};

void ResetPictureConverter(TPictureConverter& Converter);
// Converts a picture (planes and line sizes as the library gives them) into
// Converter.OutputBitmap. A BGR24 picture of even size whose rows are laid out
// like the bitmap's is copied as it is; anything else goes through the cached
// bicubic scaler. False for an invalid picture or when no scaler can be made.
bool PictureToBitmap(TPictureConverter& Converter, uint8_t* const Data[4], const int LineSize[4], int PixelFormat,
                     int Width, int Height);

}  // namespace trevalo
