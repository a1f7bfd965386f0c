// The rows of the option table as users meet them: a retired option says what
// replaced it, and a number outside an option's range is refused, for every row.
#include <cmath>
#include <cstdio>
#include <string>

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

TEST_F(SessionOptionTest, RetiredOptionsSayWhatReplacedThem) {
  for (const TOptionInfo& row : OptionRows()) {
    if (!row.ReplacedBy) continue;
    SCOPED_TRACE(row.Name);
    Session.Reset();
    const std::string failure = FailureOf(row.Name, "1");
    if (!failure.empty()) {
      EXPECT_EQ(failure, std::string("Please use ") + row.ReplacedBy);
      continue;
    }
    // An option without effect is a warning of the file, naming the replacement.
    const auto warnings = Session.Warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(std::string("\"") + row.Name + "\""), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find(row.ReplacedBy), std::string::npos) << warnings[0];
  }
}

TEST_F(SessionOptionTest, NumbersOutsideARowsRangeAreRefusedAndItsLowestIsTaken) {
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
    if (row.Range.Max < 1e15) {
      EXPECT_NE(FailureOf(row.Name, Number(row.Range.Max + 1)), "");
    }
  }
  EXPECT_GT(bounded, 0);
}

}  // namespace
}  // namespace trevalo::testing
