// Target presets: replaced by the target table.
#include "engine/Exceptions.h"
#include "engine/FFmpeg.h"

namespace trevalo {

void TCustomFFmpeg::SetTarget(const std::string& Target, const std::string& Norm, const std::string& DefaultNorm) {
  throw FFmpegException("Unknown target: " + Target);
}

}  // namespace trevalo
