// Which encoder an output gets for a codec asked for by name: some encoders
// (libfaac, libopencore_amrnb) are missing from today's library builds and
// have a successor that writes the same containers.
#pragma once

#include <string>
#include <string_view>

namespace trevalo {

// The encoder that takes the place of Missing, or null when it has none.
const char* EncoderSuccessor(std::string_view Missing);

// The encoder an output asking for Name gets from the loaded libraries: Name
// itself when they have it, else its successor when they have that, else empty.
std::string EncoderInUse(const std::string& Name);

}  // namespace trevalo
