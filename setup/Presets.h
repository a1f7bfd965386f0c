// Codec presets: named lists of key=value codec options, built in for the
// H.264 encoder or read from a file.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace trevalo {

struct TOptionsPreset {
  const char* Name;
  const char* Options;  // key=value lines, each ended by a line feed
};

// The 36 built-in entries for the H.264 encoder, in search order.
std::span<const TOptionsPreset> BuiltinPresets();

// The options text of the first built-in entry whose name equals Name ignoring
// case, or an empty string.
std::string FindBuiltinPreset(const std::string& Name);

struct TOptionPair {
  std::string Key;
  std::string Value;
};

// The built-in entries were written for an older generation of the codec
// library. Returns the options of this generation that have the same effect
// as Key=Value, in order; a pair that needs no rewriting comes back as it is.
std::vector<TOptionPair> TranslateBuiltinOption(const std::string& Key, const std::string& Value);

// Where the lines of a preset go.
struct TPresetTarget {
  // A codec option; false when no context knows the key or the value is rejected.
  std::function<bool(const std::string& Key, const std::string& Value)> SetOption;
  // The codec selection for "vcodec", "acodec" or "scodec" (passed in lower case).
  std::function<void(const std::string& OptionName, const std::string& Value)> SelectCodec;
  // Sender of the log lines.
  const void* LogSender = nullptr;
};

// Applies the key=value lines of Text in order. Lines before a failing one
// stay applied. A file's lines are applied as written and a rejected one
// raises FFmpegException; a built-in entry's lines are first translated, and a
// translated option that this library does not know is skipped with a
// warning, so that a built-in entry never fails. Syntax errors raise in both
// cases. SearchName names the preset in the messages.
void ApplyPresetText(const std::string& SearchName, const std::string& Text, bool Builtin,
                     const TPresetTarget& Target);

}  // namespace trevalo
