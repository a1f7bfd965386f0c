// The option table of the console program and its parser.
#include "cli/CommandLine.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <functional>

#include "base/Logger.h"
#include "base/Text.h"
#include "profiles/OutputProfiles.h"

namespace trevalo::cli {
namespace {

using TSetter = std::function<void(TCliSettings& Settings, const std::string& Value)>;

// The actions that read an option, as bits of TAction: an option given to an
// action that does not read it is a mistake, not something to ignore.
using TActionSet = unsigned;
// Each action becomes one bit by its enum number, so a set of actions is a plain OR of these bits
// and a test is a single AND.
constexpr TActionSet Bit(TAction Action) { return 1u << static_cast<unsigned>(Action); }
// The default UsedBy of a row: the option is read only when the run converts.
constexpr TActionSet kConverts = Bit(TAction::Convert);
// Only --json has this set: probing and listing formats report events too, so it is the one option
// besides the action choosers that they accept.
constexpr TActionSet kReports = Bit(TAction::Convert) | Bit(TAction::Probe) | Bit(TAction::ListFormats);
// The options that choose the action: how they combine is SetAction's to say.
constexpr TActionSet kChoosesAction = ~0u;

// What a value must look like before its meaning is checked: a number is
// plain decimal digits, never a sign, a blank, a base prefix or an exponent.
enum class TSyntax {
  Text,           // any non-empty text
  Digits,         // 0, 42
  // IsAutoWord takes "auto" by EqualsIgnoringCase, so the check of this form does not depend on
  // the letters' case.
  DigitsOrAuto,   // 3 or auto
  DecimalOrAuto,  // 25, 29.97 or auto
  SizeOrAuto,     // 640x480 or auto
};

// One option: its help, what it sets, the actions that read it and the form
// of its value. An earlier name of an option is matched whole only and is not
// shown.
struct TOptionRow {
  TOptionHelp Help;
  TSetter Set;
  // A row given while another action is chosen makes RefuseUnused throw, naming its long spelling.
  TActionSet UsedBy = kConverts;
  TSyntax Syntax = TSyntax::Text;
  // FindLong matches such a row only when typed whole, never as an abbreviation, and OptionHelp
  // leaves it out of the help.
  bool EarlierName = false;
};

bool IsAutoWord(std::string_view Text) { return EqualsIgnoringCase(Text, "auto"); }

// The empty text fails, so "x480" or "25." are refused by their empty part; only ASCII '0' to '9'
// pass, so signs, blanks and exponents fail.
bool AllDigits(std::string_view Text) {
  return !Text.empty() && std::all_of(Text.begin(), Text.end(), [](char C) { return C >= '0' && C <= '9'; });
}

// Checks the form only: ranges and meanings are left to the setters and to what later reads the
// choice texts.
bool Matches(TSyntax Syntax, std::string_view Value) {
  switch (Syntax) {
    case TSyntax::Text: return true;
    case TSyntax::Digits: return AllDigits(Value);
    case TSyntax::DigitsOrAuto: return IsAutoWord(Value) || AllDigits(Value);
    // "29.97" passes; ".5" and "25." fail on an empty side, and "1.2.3" fails because the part
    // after the first point, "2.3", is not all digits.
    case TSyntax::DecimalOrAuto: return IsAutoWord(Value) || IsPlainDecimal(Value);
    case TSyntax::SizeOrAuto: {
      // The first x of either case splits the value: "640x480" gives 640 and 480, while
      // "640x480x2" fails because "480x2" is not all digits.
      const size_t x = Value.find_first_of("xX");
      return IsAutoWord(Value) ||
             (x != std::string_view::npos && AllDigits(Value.substr(0, x)) && AllDigits(Value.substr(x + 1)));
    }
  }
  // Reached only by a value outside the enum; such a syntax accepts nothing.
  return false;
}

// Its wording is the "not ..." part of SetValue's message, so it must describe what Matches
// accepts for the same syntax.
const char* SyntaxText(TSyntax Syntax) {
  switch (Syntax) {
    case TSyntax::Text: return "a text";
    case TSyntax::Digits: return "a whole number in plain digits";
    case TSyntax::DigitsOrAuto: return "auto or a whole number in plain digits";
    case TSyntax::DecimalOrAuto: return "auto or a number in plain digits with an optional decimal point";
    case TSyntax::SizeOrAuto: return "auto or WIDTHxHEIGHT in plain digits";
  }
  return "";
}

// Setter of both --output and its earlier name --output-dir; "-" is refused here instead of being
// taken as a file name.
void SetOutput(TCliSettings& Settings, const std::string& Value) {
  if (Value == "-") throw TUsageError("--output -: writing to standard output is not supported (give a file or folder name)");
  Settings.Output = Value;
}

// PlainWholeNumber also refuses numbers beyond int, so with Min 1 both "0" and "99999999999"
// throw; the message says "not auto" because its caller has already taken the auto word.
int ParseCount(const std::string& Option, const std::string& Text, int Min) {
  const std::optional<int> value = PlainWholeNumber(Text);
  if (!value || *value < Min)
    throw TUsageError(Option + " " + Text + ": not auto or a whole number of at least " + std::to_string(Min));
  return *value;
}

// Indexed by the action's number, so the entries must follow TAction's order.
std::string_view ActionOption(TAction Action) {
  // The empty entry is never shown: SetAction names only an action other than Convert, and under
  // Convert every row's UsedBy holds the convert bit, so RefuseUnused finds nothing.
  static constexpr std::string_view kActionOptions[] = {"",          "--list-formats", "--probe",
                                                        "--help",    "--version",      "--engine-options help"};
  return kActionOptions[static_cast<int>(Action)];
}

// The actions exclude each other: "--probe F --list-formats" is a mistake,
// not a choice of the last one.
void SetAction(TCliSettings& Settings, TAction Action, std::string_view Option) {
  // Help absorbs any other action in either order: "--probe --help" and "--help --probe" both show
  // help.
  if (Settings.Action == TAction::Help || Action == TAction::Help) {
    Settings.Action = TAction::Help;  // help wins, as everywhere
    return;
  }
  // From Convert any action may be chosen and the same one may repeat; "--probe --list-formats"
  // throws "--list-formats: cannot be combined with --probe".
  if (Settings.Action != TAction::Convert && Settings.Action != Action)
    throw TUsageError(std::string(Option) + ": cannot be combined with " + std::string(ActionOption(Settings.Action)));
  Settings.Action = Action;
}

// The setter stores the value in the named member of Choice, so a repeated option keeps its last
// value.
TSetter Text(std::string TChoiceTexts::*Field) {
  return [Field](TCliSettings& s, const std::string& v) { s.Choice.*Field = v; };
}

// Words of a list joined by Separator.
template <typename TList, typename TWord>
std::string Joined(const TList& Items, std::string_view Separator, TWord Word) {
  std::string text;
  // The separator goes only between words; an empty list gives an empty text.
  for (const auto& item : Items) text += (text.empty() ? "" : std::string(Separator)) + Word(item);
  return text;
}

// The words of a list of the output formats, every format's together, in
// the order of their numbers ("auto" first): what completion offers and
// what a malformed value's message lists.
template <typename TListOf>
std::string ProfileWords(TListOf ListOf) {
  // ConsoleWord turns both auto labels into "auto", and each word is kept once, in first-seen
  // order, before the sort below.
  std::vector<std::string> words;
  for (const profiles::TOutputProfile* profile : profiles::AllProfiles())
    for (const std::string& item : ListOf(*profile))
      if (std::find(words.begin(), words.end(), ConsoleWord(item)) == words.end()) words.push_back(ConsoleWord(item));
  // "auto" first, then by the numbers in the words: 2 before 10, 320x240 before 640x480.
  const auto key = [](const std::string& Word) {
    std::vector<double> numbers;
    // Collects every run of digits and points as a number, left to right: "640x480" gives {640,
    // 480}, "16:9" gives {16, 9}, "29.97" gives {29.97}.
    for (size_t at = 0; at < Word.size();) {
      const size_t start = Word.find_first_of("0123456789", at);
      if (start == std::string::npos) break;
      // The point is part of a number, so "29.97" stays one value rather than 29 and 97.
      const size_t stop = Word.find_first_not_of("0123456789.", start);
      numbers.push_back(std::atof(Word.substr(start, stop - start).c_str()));
      at = stop == std::string::npos ? Word.size() : stop;
    }
    // The pair compares first on "not auto" (false sorts before true), then the numbers in order:
    // {320, 240} comes before {640, 480}; a word without digits has an empty list and sorts before
    // the other non-auto words.
    return std::make_pair(Word != "auto", numbers);
  };
  // Stable, so words with equal keys keep the order in which the profiles listed them.
  std::stable_sort(words.begin(), words.end(), [&](const std::string& A, const std::string& B) { return key(A) < key(B); });
  return Joined(words, " ", [](const std::string& Word) { return Word; });
}

// Everything here is a function static, built once on the first call; the parser, OptionHelp and
// the help text then share the one table.
const std::vector<TOptionRow>& OptionTable() {
  // The texts made of the lists they name; kept here so that the rows can view them.
  static const auto hz = [](int Rate) { return std::to_string(Rate); };
  static const auto word = [](std::string_view Name) { return std::string(Name); };
  static const std::string rateHelp = Joined(profiles::SampleRates(), ", ", hz) + " or auto";
  static const std::string rateWords = "auto " + Joined(profiles::SampleRates(), " ", hz);
  static const std::string levelHelp = "engine log on standard error (default fatal): " + Joined(kLogLevelNames, ", ", word);
  static const std::string levelWords = Joined(kLogLevelNames, " ", word);
  static const std::string qualityWords = ProfileWords([](const profiles::TOutputProfile& Profile) {
    std::vector<std::string> numbers;
    for (const profiles::TQuality& quality : Profile.Qualities)
      numbers.push_back(quality.Label == profiles::kAutoText ? "auto" : quality.Label.substr(0, quality.Label.find('.')));
    return numbers;
  });
  static const std::string sizeWords =
      ProfileWords([](const profiles::TOutputProfile& Profile) { return Profile.FrameSizes; });
  static const std::string frameRateWords =
      ProfileWords([](const profiles::TOutputProfile& Profile) { return Profile.FrameRates; });
  // The format names in AllProfiles order, neither sorted nor deduplicated.
  static const std::string formatWords = Joined(profiles::AllProfiles(), " ", [](const profiles::TOutputProfile* Profile) {
    return Profile->Name;
  });
  // The rows' order is the order of the help and of the short-name search; abbreviations are found
  // among all rows, so their order cannot settle an ambiguity.
  static const std::vector<TOptionRow> table = {
      {{"format", 'f', "NAME", "output format by short name (see --list-formats; default avi)", formatWords},
       Text(&TChoiceTexts::Format)},
      {{"quality", 'q', "N", "quality item of the format: 1, 2, ... or auto", qualityWords},
       Text(&TChoiceTexts::Quality), kConverts, TSyntax::DigitsOrAuto},
      {{"size", 0, "WxH", "frame size of the format's list (--list-formats) or auto", sizeWords},
       Text(&TChoiceTexts::Size), kConverts, TSyntax::SizeOrAuto},
      {{"rate", 0, "R", "frame rate of the format's list (--list-formats) or auto", frameRateWords},
       Text(&TChoiceTexts::Rate), kConverts, TSyntax::DecimalOrAuto},
      {{"video-codec", 0, "CODEC", "video codec of the format, by name or label, or auto", "auto"},
       Text(&TChoiceTexts::VideoCodec)},
      {{"audio-codec", 0, "CODEC", "audio codec of the format, by name or label, or auto", "auto"},
       Text(&TChoiceTexts::AudioCodec)},
      {{"sample-rate", 0, "HZ", rateHelp, rateWords}, Text(&TChoiceTexts::SampleRate), kConverts,
       TSyntax::DigitsOrAuto},
      {{"channels", 0, "N", "mono, stereo (1, 2) or auto", "auto mono stereo 1 2"}, Text(&TChoiceTexts::Channels)},
      {{"volume", 0, "N", "audio volume 0 to 512, 256 is normal", ""}, Text(&TChoiceTexts::Volume), kConverts,
       TSyntax::Digits},
      {{"video-bitrate", 0, "KBPS", "video bit rate 0 to 5000 kbit/s, over the quality's", ""},
       Text(&TChoiceTexts::VideoBitrate), kConverts, TSyntax::Digits},
      {{"audio-bitrate", 0, "KBPS", "audio bit rate 0 to 224 kbit/s, over the quality's", ""},
       Text(&TChoiceTexts::AudioBitrate), kConverts, TSyntax::Digits},
      {{"aspect", 0, "A", "display aspect: auto, 4:3 or 16:9", "auto 4:3 16:9"}, Text(&TChoiceTexts::Aspect)},
      {{"tv-type", 0, "NORM", "pal or ntsc, for vcd, svcd and dvd (sets size, rate, quality)", "pal ntsc"},
       Text(&TChoiceTexts::TvType)},
      {{"avi-container", 0, "", "write mpeg1, mpeg2, m1v and m2v into an AVI container", ""},
       [](TCliSettings& s, const std::string&) { s.Choice.AviContainer = true; }},
      {{"no-copy", 0, "", "encode every stream (by default streams that fit are copied)", ""},
       [](TCliSettings& s, const std::string&) { s.Choice.CopyStreams = false; }},
      {{"engine-options", 0, "TEXT", "engine options, name=value (ffmpeg's names); repeatable; help lists them",
        "help"},
       [](TCliSettings& s, const std::string& v) {
         // "help" is the one value never passed to the engine: it chooses an action instead, and
         // RefuseUnused then refuses any other --engine-options given with it.
         if (v == "help")
           SetAction(s, TAction::ListEngineOptions, "--engine-options help");
         else
           s.Choice.EngineOptions.push_back(v);
       },
       kConverts | Bit(TAction::ListEngineOptions)},
      {{"output", 'o', "PATH", "output file, when one FILE is given and PATH ends in the format's extension; else the output folder "
        "(default: Trevalo in the videos folder, ~/Videos/Trevalo)", ""}, SetOutput},
      {{"output-dir", 0, "DIR", "the earlier name of --output", ""}, SetOutput, kConverts, TSyntax::Text, true},
      {{"overwrite", 0, "", "replace existing outputs instead of adding _(n) to the name", ""},
       [](TCliSettings& s, const std::string&) { s.Overwrite = true; }},
      {{"manifest", 0, "FILE", "read jobs from FILE (- for standard input): INPUT [FORMAT [QUALITY]]", ""},
       [](TCliSettings& s, const std::string& v) {
         // A second --manifest is refused even when it names the same file.
         if (!s.Manifest.empty()) throw TUsageError("--manifest " + v + ": a run reads one manifest (already " + s.Manifest + ")");
         s.Manifest = v;
       }},
      {{"shard", 0, "I/N", "convert only share I (0 to N-1) of N equal shares of the inputs", ""},
       [](TCliSettings& s, const std::string& v) { s.Shard = ParseShard(v); }},
      {{"skip-existing", 0, "", "skip inputs whose finished output is already there", ""},
       [](TCliSettings& s, const std::string&) { s.SkipExisting = true; }},
      {{"jobs", 'j', "N", "convert N files at once, or auto: one per core it may use", "auto 1 2 4"},
       [](TCliSettings& s, const std::string& v) { s.Jobs = IsAutoWord(v) ? 0 : ParseCount("--jobs", v, 1); },
       kConverts, TSyntax::DigitsOrAuto},
      {{"dry-run", 'n', "", "list each file with its output name and convert nothing", ""},
       [](TCliSettings& s, const std::string&) { s.DryRun = true; }},
      {{"json", 0, "", "one JSON object per event on standard output (also --probe, --list-formats)", ""},
       [](TCliSettings& s, const std::string&) { s.Json = true; }, kReports},
      {{"progress", 0, "", "without a terminal, a progress line per file every few seconds", ""},
       [](TCliSettings& s, const std::string&) { s.Progress = true; }},
      {{"log-level", 0, "LEVEL", levelHelp, levelWords},
       [](TCliSettings& s, const std::string& v) { s.LogLevel = v; }},
      {{"verbose", 'v', "", "log engine messages down to info", ""},
       [](TCliSettings& s, const std::string&) { s.Verbose = true; }},
      {{"quiet", 0, "", "show no progress and no engine log; errors only", ""},
       [](TCliSettings& s, const std::string&) { s.Quiet = true; }},
      {{"list-formats", 0, "", "list the formats: codecs, qualities, sizes, rates, sample rates", ""},
       [](TCliSettings& s, const std::string&) { SetAction(s, TAction::ListFormats, "--list-formats"); },
       kChoosesAction},
      {{"probe", 0, "", "show the duration, size and streams of each FILE", ""},
       [](TCliSettings& s, const std::string&) { SetAction(s, TAction::Probe, "--probe"); }, kChoosesAction},
      {{"help", 'h', "", "show this help", ""},
       [](TCliSettings& s, const std::string&) { SetAction(s, TAction::Help, "--help"); }, kChoosesAction},
      {{"version", 'V', "", "show the program's and the libraries' versions", ""},
       [](TCliSettings& s, const std::string&) { SetAction(s, TAction::Version, "--version"); }, kChoosesAction},
  };
  return table;
}

// An exact long name, or the one long name that starts with Name.
const TOptionRow& FindLong(std::string_view Name, const std::string& Argument) {
  // Holds every row whose long name starts with Name, so an ambiguous abbreviation can list them
  // all.
  std::vector<const TOptionRow*> matches;
  for (const TOptionRow& row : OptionTable()) {
    // An exact name wins at once, even when it also starts other names: "--output" is taken
    // although "--output-dir" starts with it.
    if (row.Help.Long == Name) return row;
    // Earlier names are never abbreviated, so "--output-d" matches nothing and is unknown; an
    // empty name, as in "--=x", matches no row.
    if (!Name.empty() && !row.EarlierName && row.Help.Long.substr(0, Name.size()) == Name) matches.push_back(&row);
  }
  // "--ver" matches both --verbose and --version and so ends in the ambiguity message listing
  // both.
  if (matches.size() == 1) return *matches.front();
  // Argument is the text before any '=', so the message shows what was typed without its value.
  if (matches.empty()) throw TUsageError("unknown option '" + Argument + "'");
  std::string names;
  for (const TOptionRow* row : matches) names += " --" + std::string(row->Help.Long);
  throw TUsageError("option '" + Argument + "' is ambiguous; possibilities:" + names);
}

// Rows with Short 0 have no letter and are never matched; the first row with the letter wins.
const TOptionRow& FindShort(char Name) {
  for (const TOptionRow& row : OptionTable())
    if (row.Help.Short != 0 && row.Help.Short == Name) return row;
  throw TUsageError(std::string("unknown option '-") + Name + "'");
}

// Always the full long name, so messages name the option the same way however it was typed:
// abbreviated, by its letter, or by an earlier name.
std::string Spelling(const TOptionRow& Row) { return "--" + std::string(Row.Help.Long); }

// Reads the arguments one at a time; an option's value may be the next one.
class TArgumentReader {
 public:
  // Only views the arguments: NextValue hands out references into them, so they must outlive the
  // reader.
  explicit TArgumentReader(std::span<const std::string> Arguments) : FArguments(Arguments) {}

  TCliSettings Parse() {
    // Once "--" is seen, every later argument is an input, even one starting with '-'.
    bool optionsEnded = false;
    while (FNext < FArguments.size()) {
      const std::string& argument = FArguments[FNext++];
      // "-" alone is an operand, as for every getopt program.
      if (optionsEnded || argument.size() < 2 || argument[0] != '-') FSettings.Inputs.push_back(argument);
      else if (argument == "--") optionsEnded = true;
      else if (argument[1] == '-') LongOption(argument);
      else ShortOptions(argument);
    }
    // Moves the settings out, so Parse is called once per reader; FGiven is not moved and stays
    // readable through Given.
    return std::move(FSettings);
  }

 private:
  void LongOption(const std::string& Argument) {
    const size_t equals = Argument.find('=');
    // The name lies between "--" and '=': "--jobs=2" gives "jobs"; with no '=' it is the rest of
    // the argument.
    const std::string_view name = std::string_view(Argument).substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const TOptionRow& row = FindLong(name, Argument.substr(0, equals));
    if (row.Help.ValueName.empty()) {
      // A switch with an attached value, as "--overwrite=yes", is refused instead of being
      // ignored.
      if (equals != std::string::npos) throw TUsageError(Spelling(row) + " takes no value");
      return SetSwitch(row);
    }
    // "--jobs=" gives an empty value, which SetValue refuses; "--jobs" alone takes the next
    // argument whatever it looks like.
    SetValue(row, equals != std::string::npos ? Argument.substr(equals + 1) : NextValue(row));
  }

  void SetSwitch(const TOptionRow& Row) {
    // Recorded before setting, so RefuseUnused also sees switches.
    FGiven.push_back(&Row);
    Row.Set(FSettings, "");
  }

  // An empty value is a mistake, never "not given": "-q \"$Q\"" with Q unset
  // must not go unnoticed; nor is " 25" or 0x19 a number.
  void SetValue(const TOptionRow& Row, const std::string& Value) {
    if (Value.empty())
      throw TUsageError(Spelling(Row) + ": the value is empty (give " + std::string(Row.Help.ValueName) + ")");
    if (!Matches(Row.Syntax, Value))
      throw TUsageError(Spelling(Row) + " " + Value + ": not " + SyntaxText(Row.Syntax) + " (" + AllowedText(Row) + ")");
    // Recorded only after the form checks pass; the setter may still throw, as ParseCount,
    // ParseShard and the manifest setter do.
    FGiven.push_back(&Row);
    Row.Set(FSettings, Value);
  }

  // The values a row allows, as its message names them.
  static std::string AllowedText(const TOptionRow& Row) {
    // A row without a list of values falls back to its help sentence in the message.
    if (Row.Help.Values.empty()) return std::string(Row.Help.Help);
    std::string words(Row.Help.Values);
    // Searching from blank + 2 steps past the ", " just put in: "auto 1 2 4" becomes "auto, 1, 2,
    // 4".
    for (size_t blank = words.find(' '); blank != std::string::npos; blank = words.find(' ', blank + 2))
      words.replace(blank, 1, ", ");
    return "one of " + words;
  }

  // "-vh" is -v and -h; "-j2" and "-o dir" give a value; the value of a
  // short option takes the rest of its argument.
  void ShortOptions(const std::string& Argument) {
    // Starts at 1 to pass the leading '-'.
    for (size_t i = 1; i < Argument.size(); ++i) {
      const TOptionRow& row = FindShort(Argument[i]);
      if (row.Help.ValueName.empty()) {
        SetSwitch(row);
        continue;
      }
      // "-vj2" sets -v, then gives -j the value "2"; "-jv" gives -j the value "v", which then
      // fails the syntax check.
      SetValue(row, i + 1 < Argument.size() ? Argument.substr(i + 1) : NextValue(row));
      // The value used up the rest of the argument, so no letters are left to read.
      return;
    }
  }

  // The next argument is taken as it is, so "-o -v" makes "-v" the output, not the verbose switch.
  const std::string& NextValue(const TOptionRow& Row) {
    if (FNext >= FArguments.size())
      throw TUsageError(Spelling(Row) + " needs a value (" + std::string(Row.Help.ValueName) + ")");
    return FArguments[FNext++];
  }

  std::span<const std::string> FArguments;
  size_t FNext = 0;
  TCliSettings FSettings;
  // May hold a row more than once; RefuseUnused names each once.
  std::vector<const TOptionRow*> FGiven;  // the options given, in their order

 public:
  const std::vector<const TOptionRow*>& Given() const { return FGiven; }
};

// The operands and options that a run of the chosen action would not use.
void RefuseUnused(const TCliSettings& Settings, const std::vector<const TOptionRow*>& Given) {
  // Returning before any check means "--help --volume 3 x.flv" just shows the help.
  if (Settings.Action == TAction::Help) return;  // help wins, whatever else is given
  // Under Convert this is empty, but then no row is unused and no check below refuses anything.
  const std::string action(ActionOption(Settings.Action));
  std::vector<std::string> unused;
  for (const TOptionRow* row : Given) {
    const std::string name = Spelling(*row);
    // "--probe --jobs 2 f" gives "--probe does not use --jobs (it applies to conversions only)".
    if ((row->UsedBy & Bit(Settings.Action)) == 0 && std::find(unused.begin(), unused.end(), name) == unused.end())
      unused.push_back(name);
  }
  if (!unused.empty())
    throw TUsageError(action + " does not use " + Joined(unused, ", ", [](const std::string& Name) { return Name; }) +
                      " (" + (unused.size() == 1 ? "it applies" : "they apply") + " to conversions only)");
  switch (Settings.Action) {
    case TAction::ListFormats:
    case TAction::Version:
      // Any operand is refused, and the first one is named.
      if (!Settings.Inputs.empty()) throw TUsageError(action + " takes no FILE (got '" + Settings.Inputs.front() + "')");
      break;
    case TAction::ListEngineOptions:
      if (!Settings.Inputs.empty()) throw TUsageError(action + " takes no FILE (got '" + Settings.Inputs.front() + "')");
      // Refused in either order, since a value given before "help" was already stored and one
      // after it is stored too.
      if (!Settings.Choice.EngineOptions.empty())
        throw TUsageError(action + " lists the options; it takes no other --engine-options");
      break;
    case TAction::Probe:
      // Only probing requires an operand here; conversion is not checked in this function.
      if (Settings.Inputs.empty()) throw TUsageError("--probe needs a FILE to probe");
      break;
    case TAction::Help:
    case TAction::Convert: break;
  }
}

}  // namespace

// "1/4" gives Index 1 and Count 4; "4/4", "0/0", "-1/4", "1/" and "1" all throw, a sign failing as
// not plain digits.
TShard ParseShard(std::string_view Text) {
  const size_t slash = Text.find('/');
  // A copy of the text for the message.
  const std::string text(Text);
  const auto number = [&](std::string_view Part, int& Value) {
    const std::optional<int> value = PlainWholeNumber(Part);
    if (value) Value = *value;
    return value.has_value();
  };
  TShard shard;
  // The lambda sets a field only on success, and the checks run left to right, so the range tests
  // see both numbers.
  if (slash == std::string_view::npos || !number(Text.substr(0, slash), shard.Index) ||
      !number(Text.substr(slash + 1), shard.Count) || shard.Count < 1 || shard.Index < 0 ||
      shard.Index >= shard.Count)
    throw TUsageError("--shard " + text + ": not I/N with 0 <= I < N (for example 0/4)");
  return shard;
}

TCliSettings ParseCommandLine(std::span<const std::string> Arguments) {
  // The whole line is read before RefuseUnused runs, so an action's option may come anywhere among
  // the arguments.
  TArgumentReader reader(Arguments);
  TCliSettings settings = reader.Parse();
  RefuseUnused(settings, reader.Given());
  return settings;
}

// Leading zeros are taken, "007" gives 7; digits that overflow int make from_chars fail and give
// nullopt.
std::optional<int> PlainWholeNumber(std::string_view Text) {
  if (!AllDigits(Text)) return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
  if (error != std::errc() || end != Text.data() + Text.size()) return std::nullopt;
  return value;
}

// Either side of the single point must be digits: "25", "29.97" pass; "25.", ".5" and "1.2.3"
// fail.
bool IsPlainDecimal(std::string_view Text) {
  const size_t point = Text.find('.');
  if (point == std::string_view::npos) return AllDigits(Text);
  return AllDigits(Text.substr(0, point)) && AllDigits(Text.substr(point + 1));
}

// Both the auto and the original-size labels show as "auto" on the console.
std::string ConsoleWord(const std::string& Item) {
  if (Item == profiles::kAutoText || Item == profiles::kOriginalSizeText) return "auto";
  return Item;
}

// Rows of earlier names are hidden from the help, but their long names are still matched when
// typed whole.
std::vector<TOptionHelp> OptionHelp() {
  std::vector<TOptionHelp> help;
  for (const TOptionRow& row : OptionTable())
    if (!row.EarlierName) help.push_back(row.Help);
  return help;
}

// Text broken into lines of at most Width columns at blanks, every line but
// the first indented by Indent blanks (the first is where the caller put it).
std::string Wrapped(std::string_view Text, size_t Width, size_t Indent, size_t FirstColumn) {
  std::string wrapped;
  size_t column = FirstColumn;
  size_t at = 0;
  while (at < Text.size()) {
    // With no blank left, find gives npos and min clamps to the end, so the last word runs to the
    // text's end.
    const size_t end = std::min(Text.find(' ', at), Text.size());
    const std::string_view word = Text.substr(at, end - at);
    // True only for the very first word, which never breaks, even when longer than Width.
    const bool lineStart = column == FirstColumn && wrapped.empty();
    // The 1 counts the blank before the word: at column 75 with Width 80, a 5-letter word gives 81
    // and moves to a new line at Indent.
    if (!lineStart && column + 1 + word.size() > Width) {
      wrapped += "\n" + std::string(Indent, ' ');
      column = Indent;
    } else if (!lineStart) {
      wrapped += ' ';
      ++column;
    }
    wrapped += word;
    column += word.size();
    // Skips the one blank; several blanks in a row give empty words, each still adding a blank.
    at = end + 1;
  }
  return wrapped;
}

std::string HelpText(std::string_view Program) {
  constexpr size_t kWidth = 80;
  // The help sentences start at this column: two leading blanks plus names padded to 28.
  constexpr size_t kHelpColumn = 30;
  const std::string program(Program);
  std::string text = "Usage: " + program + " " + std::string(kSynopsis) + "\n"
                     "       " + program + " --probe FILE...\n"
                     "       " + program + " --list-formats\n"
                     "Converts video files into the chosen output format.\n\nOptions:\n";
  for (const TOptionHelp& row : OptionHelp()) {
    // Options without a letter get four blanks, so every long name lines up after "-f, ".
    std::string names = row.Short ? std::string("-") + row.Short + ", " : std::string("    ");
    names.append("--").append(row.Long);
    if (!row.ValueName.empty()) names.append(" ").append(row.ValueName);
    // Names of 28 characters or more end their own line, and the help follows on the next one.
    if (names.size() < kHelpColumn - 2) names.resize(kHelpColumn - 2, ' ');
    else names += "\n" + std::string(kHelpColumn - 2, ' ');
    text += "  " + names + Wrapped(row.Help, kWidth, kHelpColumn, kHelpColumn) + "\n";
  }
  text += "\n" +
          Wrapped("Long options may be abbreviated while the abbreviation is unambiguous; values follow as "
                  "--jobs=2, --jobs 2, -j2 or -j 2. Numbers are written in plain decimal digits. Progress and "
                  "problems go to standard error, events (--json or plain lines) to standard output.",
                  kWidth, 0, 0) +
          "\n\n" + Wrapped(kInputNamesText, kWidth, 0, 0) + "\n\n" +
          Wrapped("Exit status: " + std::string(kExitStatusText), kWidth, 0, 0) + "\n" +
          "\nExamples:\n"
          "  " + program + " -f mp4 -q 5 -o out/ clip1.flv clip2.flv\n"
          "  " + program + " -f mp3 -o song.mp3 clip.flv\n"
          "  " + program + " --manifest jobs.txt --shard 0/4 --skip-existing -j auto --json\n";
  return text;
}

std::string ShortUsage(std::string_view Program) {
  const std::string program(Program);
  // The two-line text for a usage mistake, pointing to --help for the full list.
  return "Usage: " + program + " " + std::string(kSynopsis) + "\nTry '" + program + " --help' for more information.\n";
}

}  // namespace trevalo::cli
