/*
 * Resolves an encoder name against the loaded libraries: an empty name or one they have comes back
 * unchanged, and a missing one yields its listed successor only when that is present.
 */
#include "setup/EncoderSuccessors.h"

#include "ffmpeg/FFmpegApi.h"

namespace trevalo {

std::string EncoderInUse(const std::string& Name) {
  if (Name.empty() || ff::avcodec_find_encoder_by_name(Name.c_str())) return Name;
  for (const TEncoderSuccessor& entry : kEncoderSuccessors)
    if (Name == entry.Missing && ff::avcodec_find_encoder_by_name(entry.Successor)) return entry.Successor;
  return {};
}

}  // namespace trevalo
