// What the console program reads from media files with the engine's probe:
// the facts a translation needs, a report of a file as the file list shows
// it, and whether an existing output is finished media.
#pragma once

#include <cstdint>
#include <string>

#include "probe/AVProbe.h"
#include "profiles/ProfileTranslation.h"

namespace trevalo::cli {

// Which source an output was made from: its name (without the folder), size
// and time of last change, as one line. Empty when the source cannot be
// looked at.
std::string SourceIdentity(const std::string& Input);

// Records Identity on a finished output beside what its metadata holds: as an
// extended attribute, for the formats that keep no text tags (MPEG).
void MarkOutputSource(const std::string& FileName, const std::string& Identity);

// What stands at an output's name, for a run that skips finished outputs.
enum class TExistingOutput {
  Foreign,     // made from something else, or no media of ours: leave it alone
  Unfinished,  // made from this source but damaged or cut off: convert again
  Finished,    // made from this source, opens, and as long as it (within 1 s)
};
TExistingOutput ExamineExistingOutput(const std::string& FileName, const std::string& Identity,
                                      int64_t SourceDurationUs);

// Duration, size and streams of a file, as text lines or one JSON object.
// False with the reason in Text when the file cannot be opened.
bool DescribeMedia(const std::string& FileName, bool Json, std::string& Text);

}  // namespace trevalo::cli
