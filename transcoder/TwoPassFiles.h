// Names of the two-pass statistics logs: the first pass writes the encoder's
// rate-control statistics there, the second reads them back.
#pragma once

#include <string>
#include <vector>

namespace trevalo {

inline constexpr const char* kDefaultPassLogPrefix = "ffmpeg2pass";

// The log of the output stream at Position (0 for the first output stream of
// the first output file): Prefix, or "ffmpeg2pass" when it is empty, then "-",
// Position and ".log". A prefix that names no folder puts the file in Folder,
// so that the logs stay out of wherever the program happens to run; both
// passes of a job compute the same name. At most 1023 bytes.
std::string TwoPassLogFileName(const std::string& Prefix, int Position, const std::string& Folder);

// The prefix of a job that names none: "ffmpeg2pass" and a digest of its
// input files' full names. Both passes of a job read the same inputs and meet
// at one log; jobs of other inputs running beside it (other tasks, other
// processes) keep their statistics apart.
std::string DefaultPassLogPrefix(const std::vector<std::string>& InputFiles);

// The folder of the logs whose prefix names none: one of ours in the system's
// temporary folder, created when missing (empty when it cannot be).
std::string TwoPassLogFolder();

}  // namespace trevalo
