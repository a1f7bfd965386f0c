// The output formats as --list-formats shows them: for each format its
// description, extension, codecs with the encoders that the loaded libraries
// give for them, qualities, frame sizes, frame rates and sample rates, as
// aligned text or as one JSON array. The libraries must be loaded.
#pragma once

#include <string>

namespace trevalo::cli {

std::string FormatListing(bool Json);

// The engine's options as --engine-options help shows them: one aligned line
// per option with where it applies, what it does and the range of a number;
// a retired option names what to use instead.
std::string EngineOptionListing();

}  // namespace trevalo::cli
