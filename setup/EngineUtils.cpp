/*
 * Turns library values into text for the user and decoded pictures into bitmaps. Error codes are
 * looked up in a fixed table, with a numeric text when the code is not listed. A codec is named
 * from the registered encoder or decoder for its id, then from its attached codec, then from its
 * four-character tag. ReadFileToMemory loads a regular file whole and adds a trailing NUL.
 * PictureToBitmap fills a TPictureConverter's bitmap, either straight from the caller's planes or
 * through a scaler and buffer that the converter keeps between calls, and records the copied
 * planes in LastPicture; ResetPictureConverter drops all of that state.
 */
#include "setup/EngineUtils.h"
#include "engine/Text.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

#include "engine/Exceptions.h"

namespace trevalo {

namespace {

// FormatErrorText scans the table in order and takes the first entry with an equal code.
struct TErrorText {
  int Code;
  const char* Text;
};

// Texts of the error codes that reach the user. The first values are the ones
// the engine has always named; the later ones are the same conditions as this
// library generation reports them.
constexpr TErrorText kErrorTexts[] = {
    {-2, "No such file or directory"},
    {-5, "I/O error"},
    {-12, "Not enough memory"},
    {-22, "Invalid data found when processing input"},
    {-32, "End of file"},
    {-33, "Number syntax expected in filename"},
    {-42, "Unknown format"},
    {-10043, "Unsupported network protocol"},
    {-1163346256, "Not yet implemented in FFmpeg"},
    {AVERROR_INVALIDDATA, "Invalid data found when processing input"},
    {AVERROR_EOF, "End of file"},
    {AVERROR_PATCHWELCOME, "Not yet implemented in FFmpeg"},
    {AVERROR_PROTOCOL_NOT_FOUND, "Unsupported network protocol"},
    {AVERROR(EPROTONOSUPPORT), "Unsupported network protocol"},
    {AVERROR_DEMUXER_NOT_FOUND, "Unknown format"},
    {AVERROR_MUXER_NOT_FOUND, "Unknown format"},
    {AVERROR_DECODER_NOT_FOUND, "Unknown format"},
};

// Equals the library's no-timestamp value, INT64_MIN, which FormatTimestamp shows as N/A instead
// of a time.
constexpr int64_t kNoTimestamp = INT64_MIN;

// Indexed by media type value, from 0 for video to 4 for attachment, following the library's enum
// order.
const char* kMediaTypeNames[] = {"Video", "Audio", "Data", "Subtitle", "Attachment"};

// A null name gives an empty string, so a missing name and a blank one are handled alike.
std::string Trim(const char* Text) { return Text ? TrimBlanks(Text) : std::string(); }

// The naming rules shared by codec contexts and codec parameters.
std::string CodecName(AVCodecID Id, uint32_t Tag, const AVCodec* Attached, bool Encoder) {
  // Only the codec id is used here, so a registered codec wins over the attached one and over the
  // tag.
  const AVCodec* codec = Encoder ? ff::avcodec_find_encoder(Id) : ff::avcodec_find_decoder(Id);
  if (codec) {
    const std::string longName = Trim(codec->long_name);
    if (longName.empty()) return codec->name;
    return std::string(codec->name) + "(" + longName + ")";
  }
  // With no codec registered for this id, it still gets a fixed short name.
  if (Id == AV_CODEC_ID_MPEG2TS) return "mpeg2ts";
  if (Attached) {
    const std::string name = Trim(Attached->name);
    if (!name.empty()) return name;
  }
  // The tag is split lowest byte first, so its first character is its lowest byte.
  const char bytes[4] = {static_cast<char>(Tag & 0xFF), static_cast<char>((Tag >> 8) & 0xFF),
                         static_cast<char>((Tag >> 16) & 0xFF), static_cast<char>((Tag >> 24) & 0xFF)};
  bool printable = true;
  for (char b : bytes) printable = printable && static_cast<unsigned char>(b) >= 32 && static_cast<unsigned char>(b) <= 126;
  // %04X pads to at least four hex digits, so a full 32-bit tag prints all eight.
  if (printable) return Format("%c%c%c%c / 0x%04X", bytes[0], bytes[1], bytes[2], bytes[3], Tag);
  // Any byte outside 32..126 falls back to the hex value alone, in lower case.
  return Format("0x%04x", Tag);
}

// Lets unique_ptr close the file on every return path of ReadFileToMemory.
struct TFileCloser {
  void operator()(FILE* File) const { std::fclose(File); }
};

}  // namespace

std::string FormatErrorText(const std::string& Name, int Code) {
  for (const auto& entry : kErrorTexts)
    if (entry.Code == Code) return Name + ": " + entry.Text;
  // For a code not in the table, e.g. Name "in.mp4" and code -7, the result is "in.mp4: Error
  // number -7 occurred".
  return Name + ": " + Format("Error number %d occurred", Code);
}

// Worked example: 3725500000 us gives 3725 s, so 1 hour, 2 minutes and 5 seconds with 500 ms,
// which prints as "01:02:05.500"; hours are not reduced, so a time past 99 hours prints more
// digits.
std::string FormatTimestamp(int64_t Time) {
  if (Time == kNoTimestamp) return "N/A";
  // C++ division truncates toward zero and the remainder keeps the dividend's sign.
  const int64_t seconds = Time / 1000000;
  const int64_t hours = seconds / 60 / 60;
  const int64_t minutes = (seconds / 60) % 60;
  const int64_t secs = seconds % 60;
  // The sub-millisecond part is dropped: 123999 us gives 123.
  const int64_t millis = (Time % 1000000) * 1000 / 1000000;
  return Format("%.2" PRId64 ":%.2" PRId64 ":%.2" PRId64 ".%.3" PRId64, hours, minutes, secs, millis);
}

std::string CodecDisplayName(const AVCodecContext* Context, bool Encoder) {
  if (!Context) return {};
  // The context's own codec is the attached codec, used only when none is registered for its id.
  return CodecName(Context->codec_id, Context->codec_tag, Context->codec, Encoder);
}

std::string CodecDisplayName(const AVCodecParameters* Parameters, bool Encoder) {
  if (!Parameters) return {};
  // Parameters carry no codec, so naming falls from the registered codec straight to the tag.
  return CodecName(Parameters->codec_id, Parameters->codec_tag, nullptr, Encoder);
}

std::string MediaTypeName(int Type) {
  if (Type < 0 || Type >= static_cast<int>(std::size(kMediaTypeNames))) return "Unknown";
  return kMediaTypeNames[Type];
}

std::string GetMetadataValue(const AVDictionary* Metadata, const std::string& Key, const std::string& Default) {
  // With flags 0, the key must match in full but case is ignored; an entry with a null value also
  // gives Default.
  const AVDictionaryEntry* entry = ff::av_dict_get(Metadata, Key.c_str(), nullptr, 0);
  return entry && entry->value ? std::string(entry->value) : Default;
}

int ReadFileToMemory(const std::string& FileName, std::vector<uint8_t>& Buffer) {
  std::unique_ptr<FILE, TFileCloser> file(std::fopen(FileName.c_str(), "rb"));
  if (!file) return -1;
  // Only a regular file has a size to read up to: a directory or a device
  // would report a meaningless one.
  struct stat info {};
  if (::fstat(::fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  // Seeking to the end and reading the position with ftell gives the size; a negative size or a
  // failed rewind ends the read with -1.
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(file.get());
  if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return -1;
  try {
    // One extra zero byte lets the content be used as NUL-terminated text; an allocation failure
    // returns -12, the code that the error table calls "Not enough memory".
    Buffer.assign(static_cast<size_t>(size) + 1, 0);
  } catch (const std::bad_alloc&) {
    return -12;
  } catch (const std::length_error&) {
    return -12;
  }
  // A short read is not an error: whatever was read is kept.
  const size_t read = std::fread(Buffer.data(), 1, static_cast<size_t>(size), file.get());
  Buffer.resize(read + 1);  // the file may have shrunk meanwhile; the last byte stays the NUL
  Buffer[read] = 0;
  return 0;
}

// Returns the converter to its just-built state, freeing the buffer and both scalers and setting
// the target back to BGR24, so the next picture rebuilds them.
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

// Changes only the pixel format, keeping width and height; on success LastPicture points into
// ConversionBuffer.
bool ConvertThroughScaler(TPictureConverter& Converter, uint8_t* const Data[4], const int LineSize[4],
                          int PixelFormat, int Width, int Height) {
  const auto target = static_cast<AVPixelFormat>(Converter.TargetPixelFormat);
  // The scaler aborts the process on a format it has no description of,
  // instead of failing: check both ends first.
  const auto source = static_cast<AVPixelFormat>(PixelFormat);
  if (!ff::av_pix_fmt_desc_get(source) || ff::sws_isSupportedInput(source) <= 0 ||
      ff::sws_isSupportedOutput(target) <= 0)
    return false;
  // Alignment 1 means rows are packed with no padding: 640x480 BGR24 needs 640*480*3 = 921600
  // bytes.
  const int needed = ff::av_image_get_buffer_size(target, Width, Height, 1);
  if (needed <= 0) return false;
  // The buffer only grows, so a smaller picture reuses a larger buffer; the size is set only after
  // allocation succeeds, so a failed allocation leaves both empty.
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
  if (!Converter.CachedScaler) return false;
  // sws_scale returns the height of the output; zero or less means nothing was written.
  if (ff::sws_scale(Converter.CachedScaler.get(), Data, LineSize, 0, Height, converted.Data, converted.LineSize) <= 0)
    return false;
  Converter.LastPicture = converted;
  return true;
}

}  // namespace

bool PictureToBitmap(TPictureConverter& Converter, uint8_t* const Data[4], const int LineSize[4], int PixelFormat,
                     int Width, int Height) {
  // Missing planes and non-positive sizes are rejected before anything is allocated.
  if (!Data || !LineSize || !Data[0] || Width <= 0 || Height <= 0) return false;
  const auto target = static_cast<AVPixelFormat>(Converter.TargetPixelFormat);
  // Also rejects sizes whose byte count would overflow.
  if (ff::av_image_get_buffer_size(target, Width, Height, 1) <= 0) return false;

  // The picture is used in place only when its rows are already padded like the bitmap's: width
  // 640 gives (640*24+31)/32*4 = 1920 bytes per row, so BGR24 640x480 with line size 1920
  // qualifies; width 642 needs 1928 bytes, not its packed 1926.
  const bool direct = PixelFormat == Converter.TargetPixelFormat && Width % 2 == 0 && Height % 2 == 0 &&
                      LineSize[0] == BitmapLineSize(Width);
  if (direct) {
    TPicturePlanes caller;
    for (int i = 0; i < 4; ++i) {
      caller.Data[i] = Data[i];
      caller.LineSize[i] = LineSize[i];
    }
    // LastPicture then holds the caller's own pointers, so writing back through it changes the
    // caller's picture.
    Converter.LastPicture = caller;
  } else if (!ConvertThroughScaler(Converter, Data, LineSize, PixelFormat, Width, Height)) {
    return false;
  }
  Converter.HasLastPicture = true;

  TBitmap& bitmap = Converter.OutputBitmap;
  // The bitmap is resized only when the picture's size changes, so pictures of one size reuse it.
  if (!Converter.HasBitmap || bitmap.Width() != Width || bitmap.Height() != Height) {
    bitmap.SetSize(Width, Height);
    Converter.HasBitmap = true;
  }
  const TPicturePlanes& source = Converter.LastPicture;
  // Copying the shorter of the source row and the bitmap stride overruns neither, even when packed
  // scaler rows are shorter than padded bitmap rows.
  const size_t rowBytes = static_cast<size_t>(std::min(source.LineSize[0], bitmap.Stride()));
  for (int row = 0; row < Height; ++row)
    std::memcpy(bitmap.ScanLine(row), source.Data[0] + static_cast<ptrdiff_t>(row) * source.LineSize[0], rowBytes);
  return true;
}

}  // namespace trevalo
