// Small helpers shared by the engine: error and time texts, codec and media
// type names, metadata lookup, whole-file reading and picture-to-bitmap conversion.
#pragma once

#include <cstdint>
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
std::string GetMetadataValue(const AVDictionary* Metadata, const std::string& Key, const std::string& Default);
// Reads a whole file; the buffer ends with an extra NUL that the size counts.
// Returns 0, -1 (cannot open) or -12 (no memory).
int ReadFileToMemory(const std::string& FileName, std::vector<uint8_t>& Buffer);

// Converts decoded pictures into BGR24 bitmaps, keeping its scaler and buffer between calls.
struct TPictureConverter {
  int TargetPixelFormat = AV_PIX_FMT_BGR24;
  TBitmap OutputBitmap;
  bool HasBitmap = false;
  std::vector<uint8_t> ConversionBuffer;
  TSwsContextPtr CachedScaler;
  TSwsContextPtr ExtraScaler;  // kept here by other users of the record, released with it
};

void ResetPictureConverter(TPictureConverter& Converter);
// Converts a picture (planes and line sizes as the library gives them) into
// Converter.OutputBitmap. False when no scaler can be made for it.
bool PictureToBitmap(TPictureConverter& Converter, const uint8_t* const Data[4], const int LineSize[4],
                     int PixelFormat, int Width, int Height);

}  // namespace trevalo
