// Small helpers shared by the engine: error and time texts, codec and media
// type names, metadata lookup, whole-file reading and picture-to-bitmap conversion.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/Bitmap.h"
#include "engine/FFmpegApi.h"
#include "engine/LibraryPtr.h"

namespace trevalo {

// Name, ": " and the text of a library error code.
std::string FormatErrorText(const std::string& Name, int Code);
// "HH:MM:SS.mmm" of microseconds, "N/A" for the no-timestamp value.
std::string FormatTimestamp(int64_t Time);
// Display name of the codec of a context: "short(long name)", or a tag text.
std::string CodecDisplayName(const AVCodecContext* Context, bool Encoder);
// Same for codec parameters (a stream that has no codec context of ours).
std::string CodecDisplayName(const AVCodecParameters* Parameters, bool Encoder);
// "Video", "Audio", "Data", "Subtitle", "Attachment", "Unknown".
std::string MediaTypeName(int Type);
// The value stored under Key (compared ignoring case), or Default.
std::string GetMetadataValue(const AVDictionary* Metadata, const std::string& Key, const std::string& Default);
// Reads a whole regular file; the buffer ends with an extra NUL that its size
// counts. Returns 0, -1 (cannot open, or not a regular file) or -12 (no memory).
int ReadFileToMemory(const std::string& FileName, std::vector<uint8_t>& Buffer);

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
