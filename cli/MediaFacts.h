// What the console program reads from media files with the engine's probe:
// the facts a translation needs, a report of a file as the file list shows
// it, and whether an existing output is finished media.
#pragma once

#include <cstdint>
#include <string>

#include "probe/AVProbe.h"
#include "profiles/ProfileTranslation.h"

namespace trevalo::cli {

// What stands at an output's name, for a run that skips finished outputs.
enum class TExistingOutput {
  Foreign,     // made from something else, or no media of ours: leave it alone
  Unfinished,  // made from this source but partial, damaged or cut off: convert again
  Finished,    // made from this source, finished, opens, and as long as it (within 1 s)
};
// Identity is the source's (SourceIdentity). What Trevalo made is known from
// the output folder's record of our outputs; an output that the record does
// not know counts as ours when its metadata names the source (outputs copied
// without their folder's record). A source of unknown duration never makes
// an output count as finished.
TExistingOutput ExamineExistingOutput(const std::string& FileName, const std::string& Identity,
                                      int64_t SourceDurationUs);

// How long a media file plays, as its container says, in microseconds; -1
// when it cannot be opened or does not say.
int64_t MediaDurationUs(const std::string& FileName);

// Duration, size and streams of a file, as text lines or one JSON object.
// False with the reason in Text when the file cannot be opened.
bool DescribeMedia(const std::string& FileName, bool Json, std::string& Text);

}  // namespace trevalo::cli
