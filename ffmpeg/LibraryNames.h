// Texts the engine makes of library values: error codes, codec
// and media type names, metadata lookups.
#pragma once

#include <cstdint>
#include <string>

#include "ffmpeg/FFmpegApi.h"

namespace trevalo {

// The engine's own code for a name that denotes something other than a
// regular file (a named pipe, a device) where a media file is expected.
inline constexpr int kErrorNotRegularFile = FFERRTAG('N', 'R', 'E', 'G');

// Name, ": " and the text of a library error code: the engine's own text for
// the codes it names, else the system's or the library's own text.
std::string FormatErrorText(const std::string& Name, int Code);
// Display name of the codec of a context: "short(long name)", or a tag text.
std::string CodecDisplayName(const AVCodecContext* Context, bool Encoder);
// Same for codec parameters (a stream that has no codec context of ours).
std::string CodecDisplayName(const AVCodecParameters* Parameters, bool Encoder);
// "Video", "Audio", "Data", "Subtitle", "Attachment", "Unknown".
std::string MediaTypeName(int Type);
// The value stored under Key (compared ignoring case), or Default.
std::string GetMetadataValue(const AVDictionary* Metadata, const std::string& Key, const std::string& Default);

}  // namespace trevalo
