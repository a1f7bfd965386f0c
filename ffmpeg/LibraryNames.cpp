/*
 * Turns library values into the texts the engine shows: error codes, codec names, media type names
 * and metadata values. Error codes are first looked up in a fixed table of the engine's own texts,
 * then passed to av_strerror, and finally shown as a bare number. Codec names come from the codec
 * that the bound library finds for the id, then from a codec attached to the context, then from
 * the four-byte codec tag.
 */
#include "ffmpeg/LibraryNames.h"

#include <cerrno>
#include <cinttypes>
#include <iterator>

#include "base/Exceptions.h"
#include "base/Text.h"

namespace trevalo {

namespace {

// One row of the error text table.
struct TErrorText {
  int Code;
  const char* Text;
};

// Texts of the error codes that reach the user: the system's error numbers the
// engine has always named, then the library's own codes for the same conditions.
constexpr TErrorText kErrorTexts[] = {
    {AVERROR(ENOENT), "No such file or directory"},
    {AVERROR(EIO), "I/O error"},
    {AVERROR(ENOMEM), "Not enough memory"},
    {AVERROR(EINVAL), "Invalid data found when processing input"},
    {AVERROR_INVALIDDATA, "Invalid data found when processing input"},
    {AVERROR_EOF, "End of file"},
    {AVERROR_PATCHWELCOME, "Not yet implemented in FFmpeg"},
    {AVERROR_PROTOCOL_NOT_FOUND, "Unsupported network protocol"},
    {AVERROR(EPROTONOSUPPORT), "Unsupported network protocol"},
    {AVERROR_DEMUXER_NOT_FOUND, "Unknown format"},
    {AVERROR_MUXER_NOT_FOUND, "Unknown format"},
    {AVERROR_DECODER_NOT_FOUND, "Unknown format"},
    {kErrorNotRegularFile, "Not a regular file"},
};

// Indexed by the library's AVMediaType values, starting at video = 0.
const char* kMediaTypeNames[] = {"Video", "Audio", "Data", "Subtitle", "Attachment"};

// A null text gives an empty string.
std::string Trim(const char* Text) { return Text ? TrimBlanks(Text) : std::string(); }

// The naming rules shared by codec contexts and codec parameters.
std::string CodecName(AVCodecID Id, uint32_t Tag, const AVCodec* Attached, bool Encoder) {
  // The codec found by id in the bound library wins over the one attached to the context. Example:
  // name "x" with long name "Y" gives "x(Y)", and an empty long name gives just "x".
  const AVCodec* codec = Encoder ? ff::avcodec_find_encoder(Id) : ff::avcodec_find_decoder(Id);
  if (codec) {
    const std::string longName = Trim(codec->long_name);
    if (longName.empty()) return codec->name;
    return std::string(codec->name) + "(" + longName + ")";
  }
  // Transport stream ids get a fixed name when the library finds no codec for them.
  if (Id == AV_CODEC_ID_MPEG2TS) return "mpeg2ts";
  if (Attached) {
    const std::string name = Trim(Attached->name);
    if (!name.empty()) return name;
  }
  // The tag's lowest byte is its first character. Example: Tag 0x31637661 gives 'a','v','c','1'
  // and the text "avc1 / 0x31637661".
  const char bytes[4] = {static_cast<char>(Tag & 0xFF), static_cast<char>((Tag >> 8) & 0xFF),
                         static_cast<char>((Tag >> 16) & 0xFF), static_cast<char>((Tag >> 24) & 0xFF)};
  bool printable = true;
  // Every byte must be printable ASCII (32 to 126); otherwise, for example for tag 0, only the hex
  // form "0x0000" is returned.
  for (char b : bytes) printable = printable && static_cast<unsigned char>(b) >= 32 && static_cast<unsigned char>(b) <= 126;
  if (printable) return Format("%c%c%c%c / 0x%04X", bytes[0], bytes[1], bytes[2], bytes[3], Tag);
  return Format("0x%04x", Tag);
}
}  // namespace

std::string FormatErrorText(const std::string& Name, int Code) {
  // The first matching row wins, so codes that share a condition also share one text.
  for (const auto& entry : kErrorTexts)
    if (entry.Code == Code) return Name + ": " + entry.Text;
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  // Zero and positive values are no error codes: the system would call them "Success".
  if (Code < 0 && ff::av_strerror && ff::av_strerror(Code, text, sizeof text) == 0 && text[0])
    return Name + ": " + text;
  // Reached for codes of zero or above, when av_strerror is unbound or fails, or when it gives an
  // empty text. Example: Code 5 gives "Name: Error number 5 occurred".
  return Name + ": " + Format("Error number %d occurred", Code);
}

std::string CodecDisplayName(const AVCodecContext* Context, bool Encoder) {
  if (!Context) return {};
  // The codec attached to the context serves only as a fallback name, used when the library finds
  // no codec for the id.
  return CodecName(Context->codec_id, Context->codec_tag, Context->codec, Encoder);
}

std::string CodecDisplayName(const AVCodecParameters* Parameters, bool Encoder) {
  if (!Parameters) return {};
  return CodecName(Parameters->codec_id, Parameters->codec_tag, nullptr, Encoder);
}

std::string MediaTypeName(int Type) {
  // Negative values, the library's unknown type among them, and values past the table give
  // "Unknown".
  if (Type < 0 || Type >= static_cast<int>(std::size(kMediaTypeNames))) return "Unknown";
  return kMediaTypeNames[Type];
}

std::string GetMetadataValue(const AVDictionary* Metadata, const std::string& Key, const std::string& Default) {
  const AVDictionaryEntry* entry = ff::av_dict_get(Metadata, Key.c_str(), nullptr, 0);
  return entry && entry->value ? std::string(entry->value) : Default;
}

}  // namespace trevalo
