// The console program's arguments: one table row per option (names, value,
// help), parsed into the settings of one run.
#pragma once

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace trevalo::cli {

// A mistake in the arguments: the program prints it and exits with status 2.
class TUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The texts that choose what each output becomes, as given; checked against
// the chosen profile (see ProfileArguments.h).
struct TChoiceTexts {
  std::string Format = "avi";
  std::string Quality;
  std::string Size;
  std::string Rate;
  std::string VideoCodec;
  std::string AudioCodec;
  std::string SampleRate;
  std::string Channels;
  std::string Volume;
  std::string VideoBitrate;
  std::string AudioBitrate;
  std::string Aspect;
  std::string TvType;
  bool AviContainer = false;
  std::vector<std::string> EngineOptions;
};

// Share Index (0 .. Count - 1) of Count shares.
struct TShard {
  int Index = 0;
  int Count = 1;
};

enum class TAction { Convert, ListFormats, Probe, Help, Version };

struct TCliSettings {
  TAction Action = TAction::Convert;
  TChoiceTexts Choice;
  std::string OutputDir;  // empty: the default output folder
  bool Overwrite = false;
  std::vector<std::string> Inputs;
  std::string Manifest;
  std::optional<TShard> Shard;
  bool SkipExisting = false;
  int Jobs = 1;  // 0: one per core
  std::string LogLevel;  // empty: from --verbose/--quiet
  bool Verbose = false;
  bool Quiet = false;
  bool Json = false;
  std::string ProbeFile;
};

// Parses the arguments after the program name. Throws TUsageError.
TCliSettings ParseCommandLine(std::span<const std::string> Arguments);

// "I/N" with 0 <= I < N. Throws TUsageError naming the text.
TShard ParseShard(std::string_view Text);

// The help text: usage, every option with its help, and examples.
std::string HelpText(std::string_view Program);

}  // namespace trevalo::cli
