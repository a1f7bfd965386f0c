// The console program's arguments: one table row per option (names, value,
// help), parsed as GNU getopt_long parses into the settings of one run.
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
  bool CopyStreams = true;  // copy the streams that already fit the format
  std::vector<std::string> EngineOptions;
};

// Share Index (0 .. Count - 1) of Count shares.
struct TShard {
  int Index = 0;
  int Count = 1;
};

enum class TAction { Convert, ListFormats, Probe, Help, Version, ListEngineOptions };

struct TCliSettings {
  TAction Action = TAction::Convert;
  TChoiceTexts Choice;
  std::optional<std::string> Output;  // -o as given; nullopt: the default output folder
  bool Overwrite = false;
  std::vector<std::string> Inputs;  // the FILE operands (the files to probe with --probe)
  std::string Manifest;
  std::optional<TShard> Shard;
  bool SkipExisting = false;
  int Jobs = 1;  // 0: one per core
  std::string LogLevel;  // empty: from --verbose/--quiet
  bool Verbose = false;
  bool Quiet = false;
  bool Json = false;
  bool Progress = false;  // plain progress lines when standard error is no terminal
  bool DryRun = false;
};

// Parses the arguments after the program name: "--name=value", "--name
// value", unambiguous abbreviations of long names, "-xVALUE", "-x VALUE",
// grouped switches ("-vh"), operands anywhere, and "--" before operands that
// start with a dash. Throws TUsageError naming the option: for an empty or
// malformed value, and for an option or operand that the chosen action does
// not use (--probe with -f, --list-formats with FILE).
TCliSettings ParseCommandLine(std::span<const std::string> Arguments);

// "I/N" with 0 <= I < N, both in plain digits. Throws TUsageError naming the text.
TShard ParseShard(std::string_view Text);

// The number that Text writes in plain decimal digits: nullopt for anything
// else (a sign, blanks, "0x19", "2.5e1", an empty text) and beyond int.
std::optional<int> PlainWholeNumber(std::string_view Text);
// Digits with at most one decimal point between digits: "25", "29.97".
bool IsPlainDecimal(std::string_view Text);
// An item of a format's list as the console writes it: "auto" for the
// dialog's "Auto" and "Auto - Original", else the item itself.
std::string ConsoleWord(const std::string& Item);

// One option as the help, the manual page and the completion show it.
struct TOptionHelp {
  std::string_view Long;
  char Short = 0;
  std::string_view ValueName;  // empty for a switch
  std::string_view Help;
  std::string_view Values;  // words the value may be, blank-separated, for completion
};
std::vector<TOptionHelp> OptionHelp();

// The help text: usage, every option with its help, exit statuses, examples.
std::string HelpText(std::string_view Program);
// Two lines for standard error when the program is run without arguments.
std::string ShortUsage(std::string_view Program);

// The texts shared by the help, the manual page and the README.
inline constexpr std::string_view kSynopsis = "[OPTIONS] FILE...";
inline constexpr std::string_view kExitStatusText =
    "0 when every file converted (or was skipped), 1 when some failed or were stopped, 2 for a usage error "
    "(nothing is written then); a run stopped by a signal ends with 128 + its number: 130 for SIGINT (Ctrl-C), "
    "143 for SIGTERM, 129 for SIGHUP, 141 for SIGPIPE. A program that cannot write its standard output ends with 1.";
inline constexpr std::string_view kInputNamesText =
    "A FILE that names a network address (http://, https://, rtmp://, ...) is read from the network; a local "
    "file whose name looks like one needs a leading ./ . A FILE of - (standard input) is refused; --manifest - reads "
    "the jobs from standard input.";

}  // namespace trevalo::cli
