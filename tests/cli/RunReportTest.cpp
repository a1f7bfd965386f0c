// The report's text helpers as functions: JSON strings of any bytes, names on
// one line, names fitted to terminal columns, and the run's share done.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "cli/RunReport.h"

namespace trevalo::cli {
namespace {

// Terminal columns are counted in UTF-8, as the program sets its locale.
class RunReportText : public testing::Test {
 protected:
  void SetUp() override { std::setlocale(LC_CTYPE, "C.UTF-8"); }
};

TEST_F(RunReportText, JsonStringsHoldAnyBytes) {
  struct TCase {
    std::string Text;
    std::string Json;
  };
  const std::vector<TCase> cases = {
      {"plain.flv", "\"plain.flv\""},
      {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
      {"a\nb\tc\x1b\x7f", "\"a\\u000ab\\u0009c\\u001b\\u007f\""},
      {"caf\xc3\xa9 \xe6\x97\xa5", "\"caf\xc3\xa9 \xe6\x97\xa5\""},          // UTF-8 stays as it is
      {"bad\xff\xc3", "\"bad\\udcff\\udcc3\""},                                // not UTF-8: surrogate escapes
      {"\xc0\xaf", "\"\\udcc0\\udcaf\""},                                      // an overlong form is not UTF-8
      {"\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""},                           // nor is an encoded surrogate
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
  };
  for (const TCase& c : cases) EXPECT_EQ(JsonString(c.Text), c.Json) << c.Json;
}

TEST_F(RunReportText, NamesStayOnOneLine) {
  EXPECT_EQ(LineSafe("a\nb\rc\td\x1b" "e\\f\x7f"), "a\\nb\\rc\\td\\x1be\\\\f\\x7f");
  EXPECT_EQ(LineSafe("caf\xc3\xa9"), "caf\xc3\xa9");
}

TEST_F(RunReportText, NamesFitTheColumnsTheyAreGiven) {
  const std::string wide = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.flv";  // three wide characters, 10 columns
  EXPECT_EQ(TextColumns(wide), 10);
  EXPECT_EQ(FitColumns("short.flv", 20), "short.flv");
  EXPECT_EQ(FitColumns("a-long-name.flv", 10), "...ame.flv");
  EXPECT_EQ(FitColumns(wide, 9), "...\xe8\xaa\x9e.flv");  // a wide character is not split
  EXPECT_EQ(FitColumns(wide, 8), "....flv");
  for (int columns = 0; columns <= 12; ++columns) {
    EXPECT_LE(TextColumns(FitColumns(wide, columns)), columns) << columns;
    EXPECT_LE(TextColumns(CutColumns(wide, columns)), columns) << columns;
  }
  EXPECT_EQ(CutColumns(wide, 5), "\xe6\x97\xa5\xe6\x9c\xac");
  EXPECT_EQ(CutColumns("total 1/2", 5), "total");
}

// The whole run's share is weighed by duration: one long file of three
// decides most of it, and files of unknown duration count as the mean.
TEST_F(RunReportText, TheRunsShareIsWeighedByDuration) {
  const int64_t second = 1000000;
  // 10 s done of 10 s + 40 s + 50 s.
  EXPECT_DOUBLE_EQ(RunFraction({{10 * second, 1.0}, {40 * second, 0.0}, {50 * second, 0.0}}, 0), 0.1);
  // Half of a 40 s file: 20 s of 100 s.
  EXPECT_DOUBLE_EQ(RunFraction({{10 * second, 0.0}, {40 * second, 0.5}, {50 * second, 0.0}}, 0), 0.2);
  // An unknown duration and a file not yet opened count as the 20 s mean: 10 s of 60 s.
  EXPECT_DOUBLE_EQ(RunFraction({{10 * second, 1.0}, {30 * second, 0.0}, {-1, 0.0}}, 1), 10.0 / 80.0);
  // Nothing known: every file alike.
  EXPECT_DOUBLE_EQ(RunFraction({{-1, 1.0}, {-1, 0.5}}, 2), 0.375);
  EXPECT_DOUBLE_EQ(RunFraction({}, 0), 1.0);
}

TEST_F(RunReportText, AMessageNamesNoFileTheReportNames) {
  EXPECT_EQ(WithoutFileName("odd/trunc.flv: input ended at 5.3 s", "odd/trunc.flv"), "input ended at 5.3 s");
  EXPECT_EQ(WithoutFileName("'odd/trunc.flv': cannot be opened", "odd/trunc.flv"), "cannot be opened");
  EXPECT_EQ(WithoutFileName("other.flv: input ended", "odd/trunc.flv"), "other.flv: input ended");
  EXPECT_EQ(WithoutFileName("input ended", ""), "input ended");
}

}  // namespace
}  // namespace trevalo::cli
