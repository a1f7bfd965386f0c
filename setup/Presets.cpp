// Codec presets: replaced by the built-in table and preset files.
#include "engine/Exceptions.h"
#include "engine/FFmpeg.h"

namespace trevalo {

void TCustomFFmpeg::LoadPreset(const std::string& OptionName, const std::string& PresetName) {
  throw FFmpegException("File for preset '" + PresetName + "' not found");
}

}  // namespace trevalo
