// The output formats as --list-formats shows them: for each format its
// description, extension, codecs with the encoders that the loaded libraries
// give for them, qualities, frame sizes, frame rates and sample rates, as
// aligned text or as one JSON array. The libraries must be loaded.
#pragma once

#include <string>

namespace trevalo::cli {

std::string FormatListing(bool Json);

}  // namespace trevalo::cli
