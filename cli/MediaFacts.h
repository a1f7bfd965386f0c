// What the console program reads from media files with the engine's probe:
// the facts a translation needs, a report of a file as the file list shows
// it, and whether an existing output is finished media.
#pragma once

#include <cstdint>
#include <string>

#include "engine/AVProbe.h"
#include "profiles/ProfileTranslation.h"

namespace trevalo::cli {

// An output that opens, has a picture or sound stream, and is about as long
// as its source (when both durations are known). A file cut short by an
// interrupted run is not valid.
bool IsValidOutput(const std::string& FileName, int64_t SourceDurationUs);

// Duration, size and streams of a file, as text lines or one JSON object.
// False with the reason in Text when the file cannot be opened.
bool DescribeMedia(const std::string& FileName, bool Json, std::string& Text);

}  // namespace trevalo::cli
