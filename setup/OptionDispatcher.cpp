// Minimal dispatcher: the full option table replaces this file.
#include "engine/Exceptions.h"
#include "engine/FFmpeg.h"

namespace trevalo {

// Only "f" and "v" act here, and any other name is ignored without error. std::stoi throws
// std::invalid_argument or std::out_of_range for a "v" value that is not a number in int range.
void TCustomFFmpeg::SetOption(const std::string& Name, const std::string& Value) {
  if (Name == "f") {
    Options.ForcedFormatName = Value;
  } else if (Name == "v") {
    SetVerbose(std::stoi(Value));
  }
}

}  // namespace trevalo

namespace trevalo {

// Reports every name as not taken.
bool TCustomFFmpeg::SetCodecOption(const std::string& Name, const std::string& Value) { return false; }

bool TCustomFFmpeg::SetCodecOptionInt(const std::string& Name, int Value) {
  // The integer goes on as decimal text, so the result is whatever SetCodecOption gives for that
  // text.
  return SetCodecOption(Name, std::to_string(Value));
}

void TCustomFFmpeg::SetMetadata(const std::string& Key, const std::string& Value) {
  // Appends, so a repeated key is kept twice, in the order set.
  Options.Metadata.emplace_back(Key, Value);
}

}  // namespace trevalo
