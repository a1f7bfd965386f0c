// The option table of the console program and its parser.
#include "cli/CommandLine.h"

#include <charconv>
#include <functional>

namespace trevalo::cli {
namespace {

using TSetter = std::function<void(TCliSettings& Settings, const std::string& Value)>;

// One option: its names, the name of its value (empty for a switch), one line
// of help, and what it sets.
struct TOptionRow {
  std::string_view Long;
  char Short;
  std::string_view ValueName;
  std::string_view Help;
  TSetter Set;
};

int ParseCount(const std::string& Option, const std::string& Text, int Min) {
  int value = 0;
  const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
  if (error != std::errc() || end != Text.data() + Text.size() || value < Min)
    throw TUsageError(Option + ": '" + Text + "' is not a whole number of at least " + std::to_string(Min));
  return value;
}

const std::vector<TOptionRow>& OptionTable() {
  static const std::vector<TOptionRow> table = {
      {"format", 'f', "NAME", "output format by short name (see --list-formats; default avi)",
       [](TCliSettings& s, const std::string& v) { s.Choice.Format = v; }},
      {"quality", 'q', "N", "quality item of the format: 1, 2, ... or auto",
       [](TCliSettings& s, const std::string& v) { s.Choice.Quality = v; }},
      {"size", 0, "WxH", "frame size from the format's list, or auto",
       [](TCliSettings& s, const std::string& v) { s.Choice.Size = v; }},
      {"rate", 0, "R", "frame rate from the format's list, or auto",
       [](TCliSettings& s, const std::string& v) { s.Choice.Rate = v; }},
      {"video-codec", 0, "CODEC", "video codec of the format, by name or label, or auto",
       [](TCliSettings& s, const std::string& v) { s.Choice.VideoCodec = v; }},
      {"audio-codec", 0, "CODEC", "audio codec of the format, by name or label, or auto",
       [](TCliSettings& s, const std::string& v) { s.Choice.AudioCodec = v; }},
      {"sample-rate", 0, "HZ", "8000, 11025, 22050, 24000, 32000, 44100, 48000 or auto",
       [](TCliSettings& s, const std::string& v) { s.Choice.SampleRate = v; }},
      {"channels", 0, "N", "mono, stereo (1, 2) or auto",
       [](TCliSettings& s, const std::string& v) { s.Choice.Channels = v; }},
      {"volume", 0, "N", "audio volume 0 to 512, 256 is normal",
       [](TCliSettings& s, const std::string& v) { s.Choice.Volume = v; }},
      {"video-bitrate", 0, "KBPS", "video bit rate 0 to 5000 kbit/s, over the quality's",
       [](TCliSettings& s, const std::string& v) { s.Choice.VideoBitrate = v; }},
      {"audio-bitrate", 0, "KBPS", "audio bit rate 0 to 224 kbit/s, over the quality's",
       [](TCliSettings& s, const std::string& v) { s.Choice.AudioBitrate = v; }},
      {"aspect", 0, "A", "display aspect: auto, 4:3 or 16:9",
       [](TCliSettings& s, const std::string& v) { s.Choice.Aspect = v; }},
      {"tv-type", 0, "NORM", "pal or ntsc, for vcd, svcd and dvd (sets their size, rate and quality)",
       [](TCliSettings& s, const std::string& v) { s.Choice.TvType = v; }},
      {"avi-container", 0, "", "write mpeg1, mpeg2, m1v and m2v into an AVI container",
       [](TCliSettings& s, const std::string&) { s.Choice.AviContainer = true; }},
      {"engine-options", 0, "TEXT", "extra engine options, name=value lines (ffmpeg's names); repeatable",
       [](TCliSettings& s, const std::string& v) { s.Choice.EngineOptions.push_back(v); }},
      {"output-dir", 'o', "DIR", "folder for the outputs (default ~/VideoOutput)",
       [](TCliSettings& s, const std::string& v) { s.OutputDir = v; }},
      {"overwrite", 0, "", "reuse existing output names instead of adding _(n)",
       [](TCliSettings& s, const std::string&) { s.Overwrite = true; }},
      {"manifest", 0, "FILE", "read jobs from FILE: one per line, INPUT [FORMAT [QUALITY]]",
       [](TCliSettings& s, const std::string& v) { s.Manifest = v; }},
      {"shard", 0, "I/N", "convert only share I (0 to N-1) of N equal shares of the inputs",
       [](TCliSettings& s, const std::string& v) { s.Shard = ParseShard(v); }},
      {"skip-existing", 0, "", "skip inputs whose output exists and opens as valid media",
       [](TCliSettings& s, const std::string&) { s.SkipExisting = true; }},
      {"jobs", 'j', "N", "convert N files at once, or auto for one per core (default 1)",
       [](TCliSettings& s, const std::string& v) { s.Jobs = v == "auto" ? 0 : ParseCount("--jobs", v, 1); }},
      {"json", 0, "", "write one JSON object per event to standard output",
       [](TCliSettings& s, const std::string&) { s.Json = true; }},
      {"log-level", 0, "LEVEL", "engine log on standard error (default fatal): quiet, panic, fatal, error, warning, info, verbose, debug",
       [](TCliSettings& s, const std::string& v) { s.LogLevel = v; }},
      {"verbose", 'v', "", "log engine messages down to info",
       [](TCliSettings& s, const std::string&) { s.Verbose = true; }},
      {"quiet", 0, "", "show no progress and no engine log; errors only",
       [](TCliSettings& s, const std::string&) { s.Quiet = true; }},
      {"list-formats", 0, "", "list the output formats with their codecs and qualities",
       [](TCliSettings& s, const std::string&) { s.Action = TAction::ListFormats; }},
      {"probe", 0, "FILE", "show a file's duration, size and streams",
       [](TCliSettings& s, const std::string& v) {
         s.Action = TAction::Probe;
         s.ProbeFile = v;
       }},
      {"help", 'h', "", "show this help",
       [](TCliSettings& s, const std::string&) { s.Action = TAction::Help; }},
      {"version", 0, "", "show the program's and the libraries' versions",
       [](TCliSettings& s, const std::string&) { s.Action = TAction::Version; }},
  };
  return table;
}

const TOptionRow* FindLong(std::string_view Name) {
  for (const TOptionRow& row : OptionTable())
    if (row.Long == Name) return &row;
  return nullptr;
}

const TOptionRow* FindShort(char Name) {
  for (const TOptionRow& row : OptionTable())
    if (row.Short != 0 && row.Short == Name) return &row;
  return nullptr;
}

std::string Spelling(const TOptionRow& Row) { return "--" + std::string(Row.Long); }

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
    throw TUsageError("--shard: '" + text + "' is not I/N with 0 <= I < N (for example 0/4)");
  return shard;
}

TCliSettings ParseCommandLine(std::span<const std::string> Arguments) {
  TCliSettings settings;
  bool optionsEnded = false;
  for (size_t i = 0; i < Arguments.size(); ++i) {
    const std::string& argument = Arguments[i];
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      settings.Inputs.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    const TOptionRow* row = nullptr;
    std::optional<std::string> inlineValue;
    if (argument[1] == '-') {
      const size_t equals = argument.find('=');
      row = FindLong(std::string_view(argument).substr(2, equals == std::string::npos ? std::string::npos : equals - 2));
      if (equals != std::string::npos) inlineValue = argument.substr(equals + 1);
    } else if (argument.size() == 2) {
      row = FindShort(argument[1]);
    }
    if (!row) throw TUsageError("unknown option '" + argument + "'");
    if (row->ValueName.empty()) {
      if (inlineValue) throw TUsageError(Spelling(*row) + " takes no value");
      row->Set(settings, "");
      continue;
    }
    if (!inlineValue) {
      if (i + 1 >= Arguments.size()) throw TUsageError(Spelling(*row) + " needs a value (" + std::string(row->ValueName) + ")");
      inlineValue = Arguments[++i];
    }
    row->Set(settings, *inlineValue);
  }
  return settings;
}

std::string HelpText(std::string_view Program) {
  const std::string program(Program);
  std::string text = "Usage: " + program + " [OPTIONS] FILE...\n"
                     "Converts video files into the chosen output format.\n\nOptions:\n";
  for (const TOptionRow& row : OptionTable()) {
    std::string names = row.Short ? std::string("-") + row.Short + ", " : std::string("    ");
    names.append("--").append(row.Long);
    if (!row.ValueName.empty()) names.append(" ").append(row.ValueName);
    if (names.size() < 28) names.resize(28, ' ');
    else names += "\n" + std::string(28, ' ');
    text += "  " + names + std::string(row.Help) + "\n";
  }
  text += "\nExit status: 0 when every file converted, 1 when some failed, 2 for a usage error.\n"
          "\nExamples:\n"
          "  " + program + " -f mp4 -q 5 -o out/ clip1.flv clip2.flv\n"
          "  " + program + " --manifest jobs.txt --shard 0/4 --skip-existing -j auto --json\n";
  return text;
}

}  // namespace trevalo::cli
