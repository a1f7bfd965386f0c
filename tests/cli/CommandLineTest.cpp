// The console program's parser as a function: numbers, empty values and the
// options each action reads, over the real option table.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "cli/CommandLine.h"

namespace trevalo::cli {
namespace {

TCliSettings Parse(const std::vector<std::string>& Arguments) { return ParseCommandLine(Arguments); }

// The message of the usage error that Arguments give, or "" when they parse.
std::string UsageError(const std::vector<std::string>& Arguments) {
  try {
    Parse(Arguments);
  } catch (const TUsageError& error) {
    return error.what();
  }
  return "";
}

// A value each option takes, so that only the rule under test can refuse it.
std::string GoodValue(const TOptionHelp& Row) {
  // Returns the first word of a space-separated value list: Values "auto 1 2" gives "auto", and a
  // list with no space comes back whole because find gives npos; engine-options is checked first
  // so it gets a key=value pair instead.
  const std::string values(Row.Values);
  if (Row.Long == "engine-options") return "g=12";
  if (!values.empty()) return values.substr(0, values.find(' '));
  // "0/2" is a shard with index 0 below count 2; a value name of N or KBPS gets "1", and every
  // other value name, such as a path, gets "out".
  if (Row.ValueName == "I/N") return "0/2";
  if (Row.ValueName == "N" || Row.ValueName == "KBPS") return "1";
  return "out";
}

TEST(CommandLine, NumbersArePlainDecimalDigits) {
  struct TCase {
    std::vector<std::string> Args;
    const char* Named;  // the start of the message: the option and the value
  };
  // Each case ends in the input "f", so only the value can be refused; the message shows the value
  // as given, so " 25" yields two spaces after --rate, "--rate=25 " keeps its trailing blank, and
  // -q and -j are named as --quality and --jobs.
  const std::vector<TCase> refused = {
      {{"--rate", "0x19", "f"}, "--rate 0x19: not "},
      {{"--rate", "2.5e1", "f"}, "--rate 2.5e1: not "},
      {{"--rate", " 25", "f"}, "--rate  25: not "},
      {{"--rate=25 ", "f"}, "--rate 25 : not "},
      {{"--rate", "+25", "f"}, "--rate +25: not "},
      {{"--rate", "25.", "f"}, "--rate 25.: not "},
      {{"--rate", ".5", "f"}, "--rate .5: not "},
      {{"--volume", "-1", "f"}, "--volume -1: not "},
      {{"--volume", "256.0", "f"}, "--volume 256.0: not "},
      {{"--video-bitrate", "1e3", "f"}, "--video-bitrate 1e3: not "},
      {{"--audio-bitrate", "0x80", "f"}, "--audio-bitrate 0x80: not "},
      {{"--sample-rate", "4.41e4", "f"}, "--sample-rate 4.41e4: not "},
      {{"-q", "+5", "f"}, "--quality +5: not "},
      {{"--size", "640x-480", "f"}, "--size 640x-480: not "},
      {{"--size", "640 x 480", "f"}, "--size 640 x 480: not "},
      {{"-j", "0x2", "f"}, "--jobs 0x2: not "},
      {{"-j", " 2", "f"}, "--jobs  2: not "},
      {{"-j", "99999999999", "f"}, "--jobs 99999999999: not "},
      {{"--shard", "-0/1", "f"}, "--shard -0/1: not "},
      {{"--shard", "0/+2", "f"}, "--shard 0/+2: not "},
      {{"--shard", " 0/2", "f"}, "--shard  0/2: not "},
      {{"--shard", "0x0/2", "f"}, "--shard 0x0/2: not "},
  };
  for (const TCase& c : refused) {
    const std::string message = UsageError(c.Args);
    // rfind with position 0 matches only at index 0, so this checks that the message starts with
    // Named.
    EXPECT_EQ(message.rfind(c.Named, 0), 0u) << c.Named << " gave: " << message;
  }
  // The message names the values the option allows.
  EXPECT_NE(UsageError({"--rate", "0x19", "f"}).find("29.97"), std::string::npos);
  EXPECT_NE(UsageError({"--volume", "-1", "f"}).find("0 to 512"), std::string::npos);
  EXPECT_NE(UsageError({"--shard", "-0/1", "f"}).find("0 <= I < N"), std::string::npos);

  // Accepted spellings: an upper-case X in the size, quality "auto", volume 0 at the bottom of its
  // range, and jobs "02" with a leading zero, read as 2; the rate stays the text "29.97".
  const TCliSettings taken = Parse({"--rate", "29.97", "--size", "640X480", "-q", "auto", "--volume", "0",
                                    "--sample-rate", "44100", "-j", "02", "--shard", "3/4", "f"});
  EXPECT_EQ(taken.Choice.Rate, "29.97");
  EXPECT_EQ(taken.Choice.Size, "640X480");
  EXPECT_EQ(taken.Jobs, 2);
  EXPECT_EQ(taken.Shard->Index, 3);
  EXPECT_EQ(taken.Shard->Count, 4);
  // An upper-case AUTO for -j is accepted and stored as Jobs 0.
  EXPECT_EQ(Parse({"-j", "AUTO", "f"}).Jobs, 0);
}

TEST(CommandLine, PlainNumbersAsFunctions) {
  EXPECT_EQ(PlainWholeNumber("0"), 0);
  // 2147483647 is the largest accepted, and 2147483648 in the list below is one past it and
  // refused, as are signs, blanks, "-0", hex and exponents.
  EXPECT_EQ(PlainWholeNumber("2147483647"), 2147483647);
  for (const char* text : {"", "-0", "+1", " 1", "1 ", "0x1", "1e3", "1.0", "2147483648", "\xd9\xa1"})
    EXPECT_FALSE(PlainWholeNumber(text).has_value()) << text;
  // A plain decimal needs digits on both sides of at most one dot, so "25." and ".5" fail while
  // "0.5" passes.
  for (const char* text : {"25", "29.97", "0.5"}) EXPECT_TRUE(IsPlainDecimal(text)) << text;
  for (const char* text : {"", ".", "25.", ".5", "2.5.1", "2.5e1", "-1", "1,5", "inf", "nan"})
    EXPECT_FALSE(IsPlainDecimal(text)) << text;
}

TEST(CommandLine, AnEmptyValueNamesTheOptionAndWhatToGive) {
  for (const TOptionHelp& row : OptionHelp()) {
    if (row.ValueName.empty()) continue;
    const std::string name = "--" + std::string(row.Long);
    // For a row with Long "shard" and ValueName "I/N" this would expect "--shard: the value is
    // empty (give I/N)".
    const std::string expected = name + ": the value is empty (give " + std::string(row.ValueName) + ")";
    // Both spellings of an empty value, "--name=" and "--name" followed by "", must give the same
    // exact message.
    EXPECT_EQ(UsageError({name + "=", "f"}), expected);
    EXPECT_EQ(UsageError({name, "", "f"}), expected);
  }
}

// Every option is read by conversions; --probe and --list-formats read only
// --json, --version and --engine-options help nothing: any other option given
// to them is named in one usage error.
TEST(CommandLine, AnOptionTheActionDoesNotUseIsAUsageError) {
  struct TActionCase {
    std::vector<std::string> Args;
    std::string Action;
    // The options that the action accepts; every other option from the table must be refused.
    std::vector<std::string> Reads;
  };
  const std::vector<TActionCase> actions = {
      {{"--probe", "clip.flv"}, "--probe", {"--json"}},
      {{"--list-formats"}, "--list-formats", {"--json"}},
      {{"--version"}, "--version", {}},
      {{"--engine-options", "help"}, "--engine-options help", {}},
  };
  // These are never added as the extra option; --help, for one, makes the parse a Help action, as
  // checked further down.
  const std::vector<std::string> kActionOptions = {"--probe", "--list-formats", "--version", "--help"};
  for (const TActionCase& action : actions) {
    for (const TOptionHelp& row : OptionHelp()) {
      const std::string name = "--" + std::string(row.Long);
      if (std::find(kActionOptions.begin(), kActionOptions.end(), name) != kActionOptions.end()) continue;
      // That pairing has its own message, checked at the end of this test.
      if (name == "--engine-options" && action.Action == "--engine-options help") continue;  // below
      std::vector<std::string> args = action.Args;
      args.push_back(name);
      // A value from GoodValue leaves the action rule as the only reason to refuse.
      if (!row.ValueName.empty()) args.push_back(GoodValue(row));
      SCOPED_TRACE(action.Action + " " + name);
      const bool reads = std::find(action.Reads.begin(), action.Reads.end(), name) != action.Reads.end();
      const std::string message = UsageError(args);
      if (reads) {
        EXPECT_EQ(message, "");
      } else {
        EXPECT_NE(message.find(action.Action + " does not use " + name), std::string::npos) << message;
      }
      // A short spelling is named by its long name.
      if (!reads && row.Short) {
        // args[action.Args.size()] is the slot where the long name was pushed; it becomes "-" plus
        // the short letter, and the value after it stays.
        args[action.Args.size()] = std::string("-") + row.Short;
        EXPECT_NE(UsageError(args).find(" does not use " + name), std::string::npos);
      }
    }
  }
  // Every option not used is named, once.
  EXPECT_EQ(UsageError({"--probe", "a.flv", "-f", "mp4", "-o", "dir", "-f", "avi", "-j", "4"}),
            "--probe does not use --format, --output, --jobs (they apply to conversions only)");
  EXPECT_EQ(UsageError({"--probe", "a.flv", "--log-level", "info"}).rfind("--probe does not use --log-level", 0), 0u);
  // Help wins over everything, as with every program.
  EXPECT_EQ(Parse({"--probe", "-f", "mp4", "--help", "-j", "3"}).Action, TAction::Help);
  // A conversion reads them all.
  const TCliSettings convert = Parse({"-f", "mp4", "-o", "dir", "-j", "4", "--json", "--log-level", "info", "a.flv"});
  EXPECT_EQ(convert.Action, TAction::Convert);
  EXPECT_EQ(convert.Choice.Format, "mp4");
  EXPECT_EQ(UsageError({"--engine-options", "help", "--engine-options", "g=1"}),
            "--engine-options help lists the options; it takes no other --engine-options");
}

// The value lists that completion offers and messages name come from the
// formats themselves.
TEST(CommandLine, ValueListsComeFromTheFormats) {
  std::map<std::string, std::string> values;
  for (const TOptionHelp& row : OptionHelp()) values[std::string(row.Long)] = std::string(row.Values);
  // The leading space in each search term makes the match start at a word boundary, and the order
  // checks show rates and sizes listed smallest first after "auto".
  EXPECT_EQ(values["rate"].rfind("auto ", 0), 0u) << values["rate"];
  for (const char* rate : {" 25", " 29.97", " 23.976", " 14.985"}) EXPECT_NE(values["rate"].find(rate), std::string::npos) << rate;
  EXPECT_LT(values["rate"].find(" 14.985"), values["rate"].find(" 25"));
  for (const char* size : {" 320x240", " 640x480", " 1920x1080"}) EXPECT_NE(values["size"].find(size), std::string::npos) << size;
  EXPECT_LT(values["size"].find(" 320x240"), values["size"].find(" 1920x1080"));
  EXPECT_EQ(values["quality"].rfind("auto 1 2 ", 0), 0u) << values["quality"];
  EXPECT_NE(values["format"].find("mp4"), std::string::npos);
  // "auto" is only in lower case.
  EXPECT_EQ(values["rate"].find("Auto"), std::string::npos);
}

}  // namespace
}  // namespace trevalo::cli
