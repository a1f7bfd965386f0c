// Codec presets: lookup, preset files and the application of their lines.
#include "setup/Presets.h"
#include "base/Text.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>

#include "base/Exceptions.h"
#include "setup/Session.h"
#include "base/Logger.h"
#include "base/FileContents.h"
#include "ffmpeg/LibraryNames.h"

namespace trevalo {

namespace {

// --- Translation of the built-in entries -----------------------------------

// Keys that only changed their name; the value keeps its meaning.
struct TRenamedKey {
  const char* OldKey;
  const char* NewKey;
};
constexpr TRenamedKey kRenamedKeys[] = {
    {"me_method", "motion-est"},  // same method names: dia, hex, umh, esa, tesa
    {"directpred", "direct-pred"},  // same numbers: 0 none, 1 spatial, 2 temporal, 3 auto
    {"cqp", "qp"},                  // constant quantiser
    {"wpredp", "weightp"},          // same numbers: 0 none, 1 simple, 2 smart
};

// The encoder's parameter string; options that only it can express are
// merged into one value per preset, since each setting replaces the last.
constexpr char kX264Params[] = "x264-params";

// Flag values of "flags" and "flags2" that became encoder options of their own.
struct TFlagSuccessor {
  const char* OldKey;
  const char* Flag;
  const char* NewKey;
  const char* OnValue;
  const char* OffValue;
};
constexpr TFlagSuccessor kFlagSuccessors[] = {
    // The encoder ignores the generic loop-filter flag now; deblocking is an
    // encoder parameter ("no-deblock=0" keeps the strengths, unlike "deblock=1").
    {"flags", "loop", kX264Params, "no-deblock=0", "no-deblock=1"},
    {"flags2", "wpred", "weightb", "1", "0"},
    {"flags2", "mixed_refs", "mixed-refs", "1", "0"},
    {"flags2", "dct8x8", "8x8dct", "1", "0"},
    {"flags2", "fastpskip", "fast-pskip", "1", "0"},
    {"flags2", "bpyramid", "b-pyramid", "normal", "none"},
    {"flags2", "mbtree", "mbtree", "1", "0"},
};

// The partition flags of the old "partitions" key, in the order of the
// encoder's comma-separated list that replaced them.
struct TPartition {
  const char* Flag;
  const char* Name;
};
constexpr TPartition kPartitions[] = {
    {"parti4x4", "i4x4"}, {"parti8x8", "i8x8"}, {"partp4x4", "p4x4"}, {"partp8x8", "p8x8"}, {"partb8x8", "b8x8"},
};
constexpr char kPartitionsKey[] = "partitions";

struct TFlagToken {
  char Sign;  // '+', '-' or 0 (a leading name without sign sets the flag)
  std::string Name;
};

// "+a-b+c" -> (+a) (-b) (+c).
std::vector<TFlagToken> SplitFlags(const std::string& Value) {
  std::vector<TFlagToken> tokens;
  size_t pos = 0;
  while (pos < Value.size()) {
    TFlagToken token{0, {}};
    if (Value[pos] == '+' || Value[pos] == '-') token.Sign = Value[pos++];
    const size_t end = Value.find_first_of("+-", pos);
    token.Name = Value.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    tokens.push_back(std::move(token));
    pos = end;
  }
  return tokens;
}

std::string TokenText(const TFlagToken& Token) {
  return Token.Sign ? std::string(1, Token.Sign) + Token.Name : Token.Name;
}

std::optional<std::string> TranslatePartitions(const std::string& Value) {
  std::vector<bool> enabled(std::size(kPartitions), false);
  for (const auto& token : SplitFlags(Value)) {
    auto it = std::find_if(std::begin(kPartitions), std::end(kPartitions),
                           [&](const TPartition& p) { return token.Name == p.Flag; });
    if (it == std::end(kPartitions)) return std::nullopt;
    enabled[static_cast<size_t>(it - std::begin(kPartitions))] = token.Sign != '-';
  }
  std::string list;
  for (size_t i = 0; i < enabled.size(); ++i)
    if (enabled[i]) {
      if (!list.empty()) list += ',';
      list += kPartitions[i].Name;
    }
  return list.empty() ? std::string("none") : list;
}

// Each flag with a successor becomes that option; the others stay flags of
// the old key, one pair per flag (signed flags are relative, so applying them
// one by one has the effect of the whole value).
std::vector<TOptionPair> TranslateFlags(const std::string& Key, const std::string& Value) {
  std::vector<TOptionPair> result;
  for (const auto& token : SplitFlags(Value)) {
    auto it = std::find_if(std::begin(kFlagSuccessors), std::end(kFlagSuccessors), [&](const TFlagSuccessor& s) {
      return Key == s.OldKey && token.Name == s.Flag;
    });
    if (it == std::end(kFlagSuccessors))
      result.push_back({Key, TokenText(token)});
    else
      result.push_back({it->NewKey, token.Sign == '-' ? it->OffValue : it->OnValue});
  }
  return result;
}

bool HasFlagSuccessors(const std::string& Key) {
  return std::any_of(std::begin(kFlagSuccessors), std::end(kFlagSuccessors),
                     [&](const TFlagSuccessor& s) { return Key == s.OldKey; });
}

// --- Preset texts -----------------------------------------------------------



// CR LF, CR and LF all end a line.
std::vector<std::string> SplitLines(const std::string& Text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(std::move(line));
      line.clear();
      if (c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

bool IsCodecKey(const std::string& LowerKey) {
  return LowerKey == "acodec" || LowerKey == "vcodec" || LowerKey == "scodec";
}

void ApplyBuiltinOption(const std::string& SearchName, const std::string& Key, const std::string& Value,
                        std::string& X264Params, const TPresetTarget& Target) {
  for (auto& pair : TranslateBuiltinOption(Key, Value)) {
    if (pair.Key == kX264Params) {
      X264Params += (X264Params.empty() ? "" : ":") + pair.Value;
      pair.Value = X264Params;
    }
    if (!Target.SetOption(pair.Key, pair.Value))
      TFFLogger::Get().LogFmt(Target.LogSender, llWarning,
                              "%s: option \"%s\" = \"%s\" not accepted by the codec library, skipped",
                              SearchName.c_str(), pair.Key.c_str(), pair.Value.c_str());
  }
}

}  // namespace

std::string FindBuiltinPreset(const std::string& Name) {
  const std::string wanted = LowerCase(Name);
  for (const auto& preset : BuiltinPresets())
    if (LowerCase(preset.Name) == wanted) return preset.Options;
  return {};
}

std::vector<TOptionPair> TranslateBuiltinOption(const std::string& Key, const std::string& Value) {
  for (const auto& renamed : kRenamedKeys)
    if (Key == renamed.OldKey) return {{renamed.NewKey, Value}};
  if (Key == kPartitionsKey) {
    // A flag outside the table has no successor: the pair stays as written
    // and the encoder rejects it.
    if (auto list = TranslatePartitions(Value)) return {{kPartitionsKey, *list}};
    return {{Key, Value}};
  }
  if (HasFlagSuccessors(Key)) return TranslateFlags(Key, Value);
  return {{Key, Value}};
}

void ApplyPresetText(const std::string& SearchName, const std::string& Text, bool Builtin,
                     const TPresetTarget& Target) {
  std::string x264Params;
  for (const auto& rawLine : SplitLines(TrimBlanks(Text))) {
    const std::string line = TrimBlanks(rawLine);
    if (line.empty()) continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == line.size())
      throw FFmpegException(Format("%s: Invalid syntax: \"%s\"", SearchName.c_str(), line.c_str()));
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    const std::string lowerKey = LowerCase(key);
    if (IsCodecKey(lowerKey)) {
      Target.SelectCodec(lowerKey, value);
    } else if (Builtin) {
      ApplyBuiltinOption(SearchName, key, value, x264Params, Target);
    } else if (!Target.SetOption(key, value)) {
      throw FFmpegException(Format("%s: Invalid option or argument: \"%s\", parsed as \"%s\" = \"%s\"",
                                   SearchName.c_str(), line.c_str(), key.c_str(), value.c_str()));
    }
  }
}

void TSession::LoadPreset(const std::string& OptionName, const std::string& PresetName) {
  if (OptionName.empty() || PresetName.empty()) return;
  std::string searchName = PresetName;
  std::string text;
  if (OptionName[0] != 'f') {
    text = FindBuiltinPreset(PresetName);
    if (text.empty()) {
      // A short name is completed with the chosen codec's name ("hq" -> "libx264-hq").
      const std::optional<std::string>* codec = nullptr;
      if (OptionName[0] == 'v' && Options.VideoCodecName)
        codec = &Options.VideoCodecName;
      else if (OptionName[0] == 'a' && Options.AudioCodecName)
        codec = &Options.AudioCodecName;
      else if (Options.SubtitleCodecName)
        codec = &Options.SubtitleCodecName;
      if (codec) {
        searchName = **codec + "-" + PresetName;
        text = FindBuiltinPreset(searchName);
      }
    }
  }
  const bool builtin = !text.empty();
  if (!builtin) {
    // Not built in: the name as given is a file name.
    std::vector<uint8_t> buffer;
    const int result = ReadFileToMemory(PresetName, buffer);
    if (result == -1) throw FFmpegException(Format("Preset \"%s\" not found", PresetName.c_str()));
    if (result != 0) throw FFmpegException(FormatErrorText(PresetName, result));
    text.assign(buffer.begin(), buffer.end() - 1);  // without the closing NUL
  }
  TPresetTarget target;
  target.SetOption = [this](const std::string& Key, const std::string& Value) { return SetCodecOption(Key, Value); };
  target.SelectCodec = [this](const std::string& Name, const std::string& Value) { SetOption(Name, Value); };
  target.LogSender = this;
  ApplyPresetText(searchName, text, builtin, target);
}

}  // namespace trevalo
