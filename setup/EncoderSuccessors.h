// Encoders that this build of the libraries may lack, and the encoder that
// takes the place of each in the same containers.
#pragma once

#include <string>

namespace trevalo {

struct TEncoderSuccessor {
  const char* Missing;
  const char* Successor;
};
inline constexpr TEncoderSuccessor kEncoderSuccessors[] = {
    {"libfaac", "aac"},
    {"libopencore_amrnb", "aac"},
};

// The encoder that a conversion asking for Name really uses with the loaded
// libraries: Name itself, its successor when the libraries lack it, or
// nothing when neither is there. The libraries must be loaded.
std::string EncoderInUse(const std::string& Name);

}  // namespace trevalo
