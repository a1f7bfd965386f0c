// The rows of the option table as users meet them: a retired option says what
// replaced it, and a number is taken within an option's whole range and
// refused outside it, for every row.
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "setup/OptionTable.h"
#include "setup/OptionTestSupport.h"
#include "base/Exceptions.h"

namespace trevalo::testing {
namespace {

std::string Number(double Value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", Value);
  return text;
}

// A retired option whose replacement is another option line ("vfilters=pad")
// changed the output: it is refused, naming that line, so that nothing is
// converted without it. One that only asked the program for something (a
// listing, the licence) has no effect and says so in a warning of the file.
bool ReplacedByAnOptionLine(const TOptionInfo& Row) {
  const std::string replacement = Row.ReplacedBy;
  const size_t equals = replacement.find('=');
  return equals != std::string::npos && FindOptionInfo(replacement.substr(0, equals)) != nullptr;
}

TEST_F(SessionOptionTest, RetiredOptionsSayWhatReplacedThem) {
  int refused = 0, noticed = 0;
  for (const TOptionInfo& row : OptionRows()) {
    if (!row.ReplacedBy) continue;
    SCOPED_TRACE(row.Name);
    Session.Reset();
    const std::string failure = FailureOf(row.Name, "1");
    const auto warnings = Session.Warnings();
    if (ReplacedByAnOptionLine(row)) {
      ++refused;
      EXPECT_EQ(failure, std::string("Please use ") + row.ReplacedBy);
      EXPECT_TRUE(warnings.empty());
      continue;
    }
    ++noticed;
    EXPECT_EQ(failure, "");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(std::string("\"") + row.Name + "\""), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find(row.ReplacedBy), std::string::npos) << warnings[0];
  }
  // The table has rows of both kinds.
  EXPECT_GT(refused, 0);
  EXPECT_GT(noticed, 0);
}

// The crop bands of a 320x240 picture, with the picture's size along each.
const std::map<std::string, int> kCropBands = {
    {"croptop", 240}, {"cropbottom", 240}, {"cropleft", 320}, {"cropright", 320}};

TEST_F(SessionOptionTest, NumbersOutsideARowsRangeAreRefusedAndItsLowestAndHighestAreTaken) {
  int bounded = 0;
  for (const TOptionInfo& row : OptionRows()) {
    if (!row.Range.Bounded) continue;
    ++bounded;
    SCOPED_TRACE(row.Name);
    Session.Reset();
    Session.SetOption("s", "320x240");  // so that a crop band has a picture to come off
    const double lowest = row.Range.MinExcluded ? std::floor(row.Range.Min) + 1 : row.Range.Min;
    EXPECT_EQ(FailureOf(row.Name, Number(lowest)), "");
    EXPECT_NE(FailureOf(row.Name, Number(row.Range.MinExcluded ? row.Range.Min : row.Range.Min - 1)), "");
    if (row.Range.Max >= 1e15) continue;
    // A crop band also leaves at least one row or column of the picture: its top is the picture's size less one.
    double highest = std::floor(row.Range.Max);
    if (const auto band = kCropBands.find(row.Name); band != kCropBands.end()) highest = band->second - 1;
    Session.Reset();
    Session.SetOption("s", "320x240");
    EXPECT_EQ(FailureOf(row.Name, Number(highest)), "");
    Session.Reset();
    Session.SetOption("s", "320x240");
    EXPECT_NE(FailureOf(row.Name, Number(highest + 1)), "");
  }
  EXPECT_GT(bounded, 0);
}

// A value checked before any file is opened (as the console program checks
// its engine options once) is refused exactly when setting it would refuse
// it, with the same words; a malformed number and a number outside a row's
// range are refused, and so is a value a library option cannot take. Names
// no option knows and values that depend on the files are left to the task.
TEST_F(SessionOptionTest, CheckingAValueRefusesWhatSettingItWouldRefuse) {
  int refused = 0;
  for (const TOptionInfo& row : OptionRows()) {
    std::vector<std::string> values = {"abc", "12", "-1", "2.5", "99999999999999999999"};
    if (row.Range.Bounded) values.push_back(Number(row.Range.Max + 1));
    for (const std::string& value : values) {
      SCOPED_TRACE(std::string(row.Name) + "=" + value);
      TCustomFFmpeg scratch(1);
      scratch.Reset();
      std::string checked;
      try {
        CheckOptionValue(scratch, row.Name, value);
      } catch (const std::exception& e) {
        checked = e.what();
      }
      if (checked.empty()) continue;
      ++refused;
      Session.Reset();
      EXPECT_EQ(FailureOf(row.Name, value), checked);
    }
  }
  EXPECT_GT(refused, 20);
  TCustomFFmpeg scratch(1);
  scratch.Reset();
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"g", "abc"}, {"maxrate", "fast"}, {"threads", "65"}, {"vsync", "often"}})
    EXPECT_THROW(CheckOptionValue(scratch, name, value), FFmpegException) << name << "=" << value;
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"g", "12"}, {"maxrate", "2M"}, {"threads", "4"}, {"frobnicate", "1"}, {"map", "0.5"}, {"ss", "00:01"}})
    EXPECT_NO_THROW(CheckOptionValue(scratch, name, value)) << name << "=" << value;
}

}  // namespace
}  // namespace trevalo::testing
