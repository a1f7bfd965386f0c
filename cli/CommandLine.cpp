// The option table of the console program and its parser.
#include "cli/CommandLine.h"

#include <charconv>
#include <functional>

#include "base/Logger.h"
#include "profiles/OutputProfiles.h"

namespace trevalo::cli {
namespace {

using TSetter = std::function<void(TCliSettings& Settings, const std::string& Value)>;

// One option: its help and what it sets. An earlier name of an option is
// matched whole only and is not shown.
struct TOptionRow {
  TOptionHelp Help;
  TSetter Set;
  bool EarlierName = false;
};

void SetOutput(TCliSettings& Settings, const std::string& Value) {
  if (Value == "-") throw TUsageError("--output -: writing to standard output is not supported (give a file or folder name)");
  Settings.Output = Value;
}

int ParseCount(const std::string& Option, const std::string& Text, int Min) {
  int value = 0;
  const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
  if (error != std::errc() || end != Text.data() + Text.size() || value < Min)
    throw TUsageError(Option + " " + Text + ": not auto or a whole number of at least " + std::to_string(Min));
  return value;
}

// The actions exclude each other: "--probe F --list-formats" is a mistake,
// not a choice of the last one.
void SetAction(TCliSettings& Settings, TAction Action, std::string_view Option) {
  static constexpr std::string_view kActionOptions[] = {"",          "--list-formats", "--probe",
                                                        "--help",    "--version",      "--engine-options help"};
  if (Settings.Action == TAction::Help || Action == TAction::Help) {
    Settings.Action = TAction::Help;  // help wins, as everywhere
    return;
  }
  if (Settings.Action != TAction::Convert && Settings.Action != Action)
    throw TUsageError(std::string(Option) + ": cannot be combined with " +
                      std::string(kActionOptions[static_cast<int>(Settings.Action)]));
  Settings.Action = Action;
}

TSetter Text(std::string TChoiceTexts::*Field) {
  return [Field](TCliSettings& s, const std::string& v) { s.Choice.*Field = v; };
}

// Words of a list joined by Separator.
template <typename TList, typename TWord>
std::string Joined(const TList& Items, std::string_view Separator, TWord Word) {
  std::string text;
  for (const auto& item : Items) text += (text.empty() ? "" : std::string(Separator)) + Word(item);
  return text;
}

const std::vector<TOptionRow>& OptionTable() {
  // The texts made of the lists they name; kept here so that the rows can view them.
  static const auto hz = [](int Rate) { return std::to_string(Rate); };
  static const auto word = [](std::string_view Name) { return std::string(Name); };
  static const std::string rateHelp = Joined(profiles::SampleRates(), ", ", hz) + " or auto";
  static const std::string rateWords = "auto " + Joined(profiles::SampleRates(), " ", hz);
  static const std::string levelHelp =
      "engine log on standard error (default fatal): " + Joined(kLogLevelNames, ", ", word);
  static const std::string levelWords = Joined(kLogLevelNames, " ", word);
  static const std::vector<TOptionRow> table = {
      {{"format", 'f', "NAME", "output format by short name (see --list-formats; default avi)", ""},
       Text(&TChoiceTexts::Format)},
      {{"quality", 'q', "N", "quality item of the format: 1, 2, ... or auto", "auto"}, Text(&TChoiceTexts::Quality)},
      {{"size", 0, "WxH", "frame size from the format's list (see --list-formats), or auto", "auto"},
       Text(&TChoiceTexts::Size)},
      {{"rate", 0, "R", "frame rate from the format's list (see --list-formats), or auto", "auto"},
       Text(&TChoiceTexts::Rate)},
      {{"video-codec", 0, "CODEC", "video codec of the format, by name or label, or auto", "auto"},
       Text(&TChoiceTexts::VideoCodec)},
      {{"audio-codec", 0, "CODEC", "audio codec of the format, by name or label, or auto", "auto"},
       Text(&TChoiceTexts::AudioCodec)},
      {{"sample-rate", 0, "HZ", rateHelp, rateWords},
       Text(&TChoiceTexts::SampleRate)},
      {{"channels", 0, "N", "mono, stereo (1, 2) or auto", "auto mono stereo"}, Text(&TChoiceTexts::Channels)},
      {{"volume", 0, "N", "audio volume 0 to 512, 256 is normal", ""}, Text(&TChoiceTexts::Volume)},
      {{"video-bitrate", 0, "KBPS", "video bit rate 0 to 5000 kbit/s, over the quality's", ""},
       Text(&TChoiceTexts::VideoBitrate)},
      {{"audio-bitrate", 0, "KBPS", "audio bit rate 0 to 224 kbit/s, over the quality's", ""},
       Text(&TChoiceTexts::AudioBitrate)},
      {{"aspect", 0, "A", "display aspect: auto, 4:3 or 16:9", "auto 4:3 16:9"}, Text(&TChoiceTexts::Aspect)},
      {{"tv-type", 0, "NORM", "pal or ntsc, for vcd, svcd and dvd (sets their size, rate and quality)", "pal ntsc"},
       Text(&TChoiceTexts::TvType)},
      {{"avi-container", 0, "", "write mpeg1, mpeg2, m1v and m2v into an AVI container", ""},
       [](TCliSettings& s, const std::string&) { s.Choice.AviContainer = true; }},
      {{"no-copy", 0, "",
        "encode every stream; by default streams that already fit the format are copied (faster, no quality lost)",
        ""},
       [](TCliSettings& s, const std::string&) { s.Choice.CopyStreams = false; }},
      {{"engine-options", 0, "TEXT", "extra engine options, name=value lines (ffmpeg's names); repeatable; help lists them", ""},
       [](TCliSettings& s, const std::string& v) {
         if (v == "help")
           SetAction(s, TAction::ListEngineOptions, "--engine-options help");
         else
           s.Choice.EngineOptions.push_back(v);
       }},
      {{"output", 'o', "PATH",
        "output file, when one FILE is given and PATH ends in the format's extension; else the output folder "
        "(default: Trevalo in the videos folder, ~/Videos/Trevalo)",
        ""},
       SetOutput},
      {{"output-dir", 0, "DIR", "the earlier name of --output", ""}, SetOutput, true},
      {{"overwrite", 0, "", "replace existing outputs instead of adding _(n) to the name", ""},
       [](TCliSettings& s, const std::string&) { s.Overwrite = true; }},
      {{"manifest", 0, "FILE", "read jobs from FILE: one per line, INPUT [FORMAT [QUALITY]]", ""},
       [](TCliSettings& s, const std::string& v) {
         if (!s.Manifest.empty()) throw TUsageError("--manifest " + v + ": a run reads one manifest (already " + s.Manifest + ")");
         s.Manifest = v;
       }},
      {{"shard", 0, "I/N", "convert only share I (0 to N-1) of N equal shares of the inputs", ""},
       [](TCliSettings& s, const std::string& v) { s.Shard = ParseShard(v); }},
      {{"skip-existing", 0, "", "skip inputs whose finished output is already there", ""},
       [](TCliSettings& s, const std::string&) { s.SkipExisting = true; }},
      {{"jobs", 'j', "N", "convert N files at once, or auto for one per core this process may use (default 1)", "auto 1 2 4"},
       [](TCliSettings& s, const std::string& v) { s.Jobs = v == "auto" ? 0 : ParseCount("--jobs", v, 1); }},
      {{"dry-run", 'n', "", "list each file with its output name and convert nothing", ""},
       [](TCliSettings& s, const std::string&) { s.DryRun = true; }},
      {{"json", 0, "", "write one JSON object per event to standard output (with --probe, --list-formats: JSON)", ""},
       [](TCliSettings& s, const std::string&) { s.Json = true; }},
      {{"progress", 0, "", "without a terminal, write a progress line per file every few seconds", ""},
       [](TCliSettings& s, const std::string&) { s.Progress = true; }},
      {{"log-level", 0, "LEVEL", levelHelp, levelWords},
       [](TCliSettings& s, const std::string& v) { s.LogLevel = v; }},
      {{"verbose", 'v', "", "log engine messages down to info", ""},
       [](TCliSettings& s, const std::string&) { s.Verbose = true; }},
      {{"quiet", 0, "", "show no progress and no engine log; errors only", ""},
       [](TCliSettings& s, const std::string&) { s.Quiet = true; }},
      {{"list-formats", 0, "", "list the output formats with codecs, qualities, frame sizes, rates and sample rates", ""},
       [](TCliSettings& s, const std::string&) { SetAction(s, TAction::ListFormats, "--list-formats"); }},
      {{"probe", 0, "", "show the duration, size and streams of each FILE", ""},
       [](TCliSettings& s, const std::string&) { SetAction(s, TAction::Probe, "--probe"); }},
      {{"help", 'h', "", "show this help", ""},
       [](TCliSettings& s, const std::string&) { SetAction(s, TAction::Help, "--help"); }},
      {{"version", 'V', "", "show the program's and the libraries' versions", ""},
       [](TCliSettings& s, const std::string&) { SetAction(s, TAction::Version, "--version"); }},
  };
  return table;
}

// An exact long name, or the one long name that starts with Name.
const TOptionRow& FindLong(std::string_view Name, const std::string& Argument) {
  std::vector<const TOptionRow*> matches;
  for (const TOptionRow& row : OptionTable()) {
    if (row.Help.Long == Name) return row;
    if (!Name.empty() && !row.EarlierName && row.Help.Long.substr(0, Name.size()) == Name) matches.push_back(&row);
  }
  if (matches.size() == 1) return *matches.front();
  if (matches.empty()) throw TUsageError("unknown option '" + Argument + "'");
  std::string names;
  for (const TOptionRow* row : matches) names += " --" + std::string(row->Help.Long);
  throw TUsageError("option '" + Argument + "' is ambiguous; possibilities:" + names);
}

const TOptionRow& FindShort(char Name) {
  for (const TOptionRow& row : OptionTable())
    if (row.Help.Short != 0 && row.Help.Short == Name) return row;
  throw TUsageError(std::string("unknown option '-") + Name + "'");
}

std::string Spelling(const TOptionRow& Row) { return "--" + std::string(Row.Help.Long); }

// Reads the arguments one at a time; an option's value may be the next one.
class TArgumentReader {
 public:
  explicit TArgumentReader(std::span<const std::string> Arguments) : FArguments(Arguments) {}

  TCliSettings Parse() {
    bool optionsEnded = false;
    while (FNext < FArguments.size()) {
      const std::string& argument = FArguments[FNext++];
      // "-" alone is an operand, as for every getopt program.
      if (optionsEnded || argument.size() < 2 || argument[0] != '-') FSettings.Inputs.push_back(argument);
      else if (argument == "--") optionsEnded = true;
      else if (argument[1] == '-') LongOption(argument);
      else ShortOptions(argument);
    }
    return std::move(FSettings);
  }

 private:
  void LongOption(const std::string& Argument) {
    const size_t equals = Argument.find('=');
    const std::string_view name = std::string_view(Argument).substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const TOptionRow& row = FindLong(name, Argument.substr(0, equals));
    if (row.Help.ValueName.empty()) {
      if (equals != std::string::npos) throw TUsageError(Spelling(row) + " takes no value");
      return row.Set(FSettings, "");
    }
    SetValue(row, equals != std::string::npos ? Argument.substr(equals + 1) : NextValue(row));
  }

  // An empty value is a mistake, never "not given": "-q \"$Q\"" with Q unset
  // must not go unnoticed.
  void SetValue(const TOptionRow& Row, const std::string& Value) {
    if (Value.empty())
      throw TUsageError(Spelling(Row) + ": the value is empty (give " + std::string(Row.Help.ValueName) + ")");
    Row.Set(FSettings, Value);
  }

  // "-vh" is -v and -h; "-j2" and "-o dir" give a value; the value of a
  // short option takes the rest of its argument.
  void ShortOptions(const std::string& Argument) {
    for (size_t i = 1; i < Argument.size(); ++i) {
      const TOptionRow& row = FindShort(Argument[i]);
      if (row.Help.ValueName.empty()) {
        row.Set(FSettings, "");
        continue;
      }
      SetValue(row, i + 1 < Argument.size() ? Argument.substr(i + 1) : NextValue(row));
      return;
    }
  }

  const std::string& NextValue(const TOptionRow& Row) {
    if (FNext >= FArguments.size())
      throw TUsageError(Spelling(Row) + " needs a value (" + std::string(Row.Help.ValueName) + ")");
    return FArguments[FNext++];
  }

  std::span<const std::string> FArguments;
  size_t FNext = 0;
  TCliSettings FSettings;
};

// The operands and options that a run of the chosen action would not use.
void RefuseUnused(const TCliSettings& Settings) {
  switch (Settings.Action) {
    case TAction::ListFormats:
    case TAction::Version:
    case TAction::ListEngineOptions:
      if (!Settings.Inputs.empty())
        throw TUsageError(std::string(Settings.Action == TAction::Version       ? "--version"
                                      : Settings.Action == TAction::ListFormats ? "--list-formats"
                                                                                : "--engine-options help") +
                          " takes no FILE (got '" + Settings.Inputs.front() + "')");
      break;
    case TAction::Probe:
      if (Settings.Inputs.empty()) throw TUsageError("--probe needs a FILE to probe");
      if (!Settings.Manifest.empty()) throw TUsageError("--probe takes FILEs, not --manifest");
      break;
    case TAction::Help:
    case TAction::Convert: break;
  }
  if (Settings.Action != TAction::Convert && Settings.DryRun) throw TUsageError("--dry-run applies to conversions only");
}

}  // namespace

TShard ParseShard(std::string_view Text) {
  const size_t slash = Text.find('/');
  const std::string text(Text);
  const auto number = [&](std::string_view Part, int& Value) {
    const auto [end, error] = std::from_chars(Part.data(), Part.data() + Part.size(), Value);
    return error == std::errc() && end == Part.data() + Part.size() && !Part.empty();
  };
  TShard shard;
  if (slash == std::string_view::npos || !number(Text.substr(0, slash), shard.Index) ||
      !number(Text.substr(slash + 1), shard.Count) || shard.Count < 1 || shard.Index < 0 ||
      shard.Index >= shard.Count)
    throw TUsageError("--shard " + text + ": not I/N with 0 <= I < N (for example 0/4)");
  return shard;
}

TCliSettings ParseCommandLine(std::span<const std::string> Arguments) {
  TCliSettings settings = TArgumentReader(Arguments).Parse();
  RefuseUnused(settings);
  return settings;
}

std::vector<TOptionHelp> OptionHelp() {
  std::vector<TOptionHelp> help;
  for (const TOptionRow& row : OptionTable())
    if (!row.EarlierName) help.push_back(row.Help);
  return help;
}

std::string HelpText(std::string_view Program) {
  const std::string program(Program);
  std::string text = "Usage: " + program + " " + std::string(kSynopsis) + "\n"
                     "       " + program + " --probe FILE...\n"
                     "       " + program + " --list-formats\n"
                     "Converts video files into the chosen output format.\n\nOptions:\n";
  for (const TOptionHelp& row : OptionHelp()) {
    std::string names = row.Short ? std::string("-") + row.Short + ", " : std::string("    ");
    names.append("--").append(row.Long);
    if (!row.ValueName.empty()) names.append(" ").append(row.ValueName);
    if (names.size() < 28) names.resize(28, ' ');
    else names += "\n" + std::string(30, ' ');
    text += "  " + names + std::string(row.Help) + "\n";
  }
  text += "\nLong options may be abbreviated while the abbreviation is unambiguous; values follow as\n"
          "--jobs=2, --jobs 2, -j2 or -j 2. Progress and problems go to standard error, events\n"
          "(--json or plain lines) to standard output.\n\n" +
          std::string(kInputNamesText) + "\n\nExit status: " + std::string(kExitStatusText) + "\n" +
          "\nExamples:\n"
          "  " + program + " -f mp4 -q 5 -o out/ clip1.flv clip2.flv\n"
          "  " + program + " -f mp3 -o song.mp3 clip.flv\n"
          "  " + program + " --manifest jobs.txt --shard 0/4 --skip-existing -j auto --json\n";
  return text;
}

std::string ShortUsage(std::string_view Program) {
  const std::string program(Program);
  return "Usage: " + program + " " + std::string(kSynopsis) + "\nTry '" + program + " --help' for more information.\n";
}

}  // namespace trevalo::cli
