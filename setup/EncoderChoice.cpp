/*
 * Finds the encoder an output actually gets for a requested name: the name itself when the loaded
 * libraries have it, otherwise the successor listed for it in a fixed table when the libraries
 * have that instead.
 */
#include "setup/EncoderChoice.h"

#include "ffmpeg/FFmpegApi.h"

namespace trevalo {
namespace {

struct TEncoderSuccessor {
  std::string_view Missing;
  const char* Successor;
};
constexpr TEncoderSuccessor kEncoderSuccessors[] = {
    {"libfaac", "aac"},
    {"libopencore_amrnb", "aac"},
};

}  // namespace

const char* EncoderSuccessor(std::string_view Missing) {
  for (const auto& entry : kEncoderSuccessors)
    if (entry.Missing == Missing) return entry.Successor;
  return nullptr;
}

std::string EncoderInUse(const std::string& Name) {
  if (ff::avcodec_find_encoder_by_name(Name.c_str())) return Name;
  const char* successor = EncoderSuccessor(Name);
  // The result is empty when the name has no table entry, or when the libraries lack its successor
  // too.
  return successor && ff::avcodec_find_encoder_by_name(successor) ? successor : "";
}

}  // namespace trevalo
