#include "ui/model/DisplayText.h"

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>

namespace trevalo::model {
namespace {

// The "#.##" float pattern: two decimals at most, no trailing zeros, and no
// digit forced before the decimal point (0.5 gives ".5", 0 gives "").
std::string FormatTwoDecimals(double Value) {
  // printf rounds an exact half to even (1.125 to "1.12"); the pattern rounds
  // halves away from zero, so the rounding is done here and printf only
  // prints the already rounded value.
  const double rounded = std::round(Value * 100) / 100;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", rounded);
  std::string text = buffer;
  const size_t point = text.find('.');
  if (point != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  const bool negative = !text.empty() && text.front() == '-';
  const size_t digits = negative ? 1 : 0;
  if (text.compare(digits, std::string::npos, "0") == 0) return "";
  if (text.compare(digits, 2, "0.") == 0) text.erase(digits, 1);
  return text;
}

std::string PadTwo(int64_t Value) {
  std::string text = std::to_string(Value);
  if (text.size() < 2) text.insert(0, 2 - text.size(), '0');
  return text;
}

}  // namespace

std::string FormatFileSize(int64_t Bytes) {
  constexpr int64_t kKilo = 1024;
  constexpr int64_t kMega = 1048576;
  constexpr int64_t kGiga = 1073741824;
  if (Bytes > kGiga) return FormatTwoDecimals(static_cast<double>(Bytes) / kGiga) + " GB";
  if (Bytes > kMega) return FormatTwoDecimals(static_cast<double>(Bytes) / kMega) + " MB";
  if (Bytes > kKilo) return FormatTwoDecimals(static_cast<double>(Bytes) / kKilo) + " KB";
  return FormatTwoDecimals(static_cast<double>(Bytes)) + " bytes";
}

std::string FormatDuration(int32_t Seconds) {
  const int64_t s = Seconds;
  const int64_t hours = s / 3600;
  const int64_t minutes = s / 60 - hours * 60;
  return PadTwo(hours) + ":" + PadTwo(minutes) + ":" + PadTwo(s % 60);
}

std::string AddFinalPeriod(std::string Message) {
  if (!Message.empty() && static_cast<unsigned char>(Message.back()) > '.') Message += '.';
  return Message;
}

int ToIntDef(std::string_view Text, int Default) {
  int value = 0;
  const char* first = Text.data();
  const char* last = Text.data() + Text.size();
  if (first != last && *first == '+') {
    ++first;
    if (first != last && *first == '-') return Default;
  }
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last || first == last) return Default;
  return value;
}

int SaturateToInt(int64_t Value) {
  if (Value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (Value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(Value);
}

}  // namespace trevalo::model
