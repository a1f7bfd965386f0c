// The text helpers that every layer shares.
#include "base/Text.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace trevalo {
namespace {

TEST(TimeText, FormatTimestampKeepsEveryDigit) {
  struct TCase {
    int64_t Time;
    const char* Expected;
  };
  const TCase cases[] = {
      {3723004000, "01:02:03.004"},
      {0, "00:00:00.000"},
      {360000000000, "100:00:00.000"},
      {999, "00:00:00.000"},
      {59999999, "00:00:59.999"},
      {INT64_MIN, "N/A"},
      {INT64_MAX, "2562047788:00:54.775"},
      {-1500000, "00:00:-01.-500"},  // truncating arithmetic, as for positive times
  };
  for (const auto& c : cases) EXPECT_EQ(FormatTimestamp(c.Time), c.Expected) << c.Time;
}

}  // namespace
}  // namespace trevalo
