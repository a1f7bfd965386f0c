/*
 * Pins the exact texts of the display helpers: file sizes, durations, and integers read from edit
 * fields with a default.
 */
#include "ui/model/DisplayText.h"

#include <gtest/gtest.h>

#include <limits>

namespace trevalo::model {
namespace {

TEST(DisplayText, FileSizes) {
  // A unit is used only above 1024 of the unit below, so 1024 stays "1024 bytes" and 1025 becomes
  // "1 KB". At most two decimals are kept and trailing zeros are dropped: 1234567 / 1048576 =
  // 1.177 gives "1.18 MB", and 1029 / 1024 = 1.0049 gives "1 KB".
  const std::pair<int64_t, const char*> cases[] = {
      {0, " bytes"},
      {512, "512 bytes"},
      {1024, "1024 bytes"},
      {1025, "1 KB"},
      {1536, "1.5 KB"},
      {1048576, "1024 KB"},
      {1048577, "1 MB"},
      {1572864, "1.5 MB"},
      {1073741824, "1024 MB"},
      {1073741825, "1 GB"},
      {5368709120, "5 GB"},
      {1288490189, "1.2 GB"},
      {1234567, "1.18 MB"},
      // Exact halves of the second decimal round away from zero.
      {1152, "1.13 KB"},
      {1664, "1.63 KB"},
      {1179648, "1.13 MB"},
      {1207959552, "1.13 GB"},
      {1029, "1 KB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(FormatFileSize(bytes), text) << bytes;
}

TEST(DisplayText, Durations) {
  // Hours are neither wrapped nor held to two digits: 360000 s is "100:00:00".
  const std::pair<int32_t, const char*> cases[] = {
      {0, "00:00:00"}, {59, "00:00:59"}, {3725, "01:02:05"}, {360000, "100:00:00"}, {86399, "23:59:59"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(FormatDuration(seconds), text) << seconds;
}

TEST(DisplayText, NumbersFromEditTexts) {
  EXPECT_EQ(ToIntDef("750", 0), 750);
  EXPECT_EQ(ToIntDef("-56", 0), -56);
  EXPECT_EQ(ToIntDef("+12", 0), 12);
  // A leading space, a doubled sign, a trailing letter, or a value beyond int all return the given
  // default.
  for (const char* bad : {"", "abc", "12k", " 5", "+-3", "99999999999"})
    EXPECT_EQ(ToIntDef(bad, 64), 64) << bad;
  EXPECT_EQ(SaturateToInt(std::numeric_limits<int64_t>::max()), std::numeric_limits<int>::max());
  EXPECT_EQ(SaturateToInt(std::numeric_limits<int64_t>::min()), std::numeric_limits<int>::min());
}

}  // namespace
}  // namespace trevalo::model
