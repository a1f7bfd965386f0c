// Option values with a syntax of their own: strict numbers, times, ratios,
// codes, matrices, maps and names, each parsed apart from the option state.
#include "setup/OptionValues.h"

#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>

#include "base/Exceptions.h"
#include "base/Text.h"
#include "ffmpeg/FFmpegApi.h"

namespace trevalo {
namespace {


// The text of a number without the blanks around it and without a leading
// "+" (which std::from_chars does not take); false when nothing is left.
bool NumberRange(const std::string& Trimmed, const char*& Begin, const char*& End) {
  Begin = Trimmed.data();
  End = Begin + Trimmed.size();
  if (Begin != End && *Begin == '+') {
    ++Begin;
    if (Begin != End && *Begin == '-') return false;
  }
  return Begin != End;
}

template <typename T>
bool ParseWholeInteger(const std::string& Text, T& Value) {
  const std::string trimmed = TrimBlanks(Text);
  const char *begin, *end;
  if (!NumberRange(trimmed, begin, end)) return false;
  const auto [stop, error] = std::from_chars(begin, end, Value, 10);
  return error == std::errc() && stop == end;
}

bool ParseWholeFloat(const std::string& Text, float& Value) {
  const std::string trimmed = TrimBlanks(Text);
  const char *begin, *end;
  if (!NumberRange(trimmed, begin, end)) return false;
  double number = 0;
  const auto [stop, error] = std::from_chars(begin, end, number, std::chars_format::general);
  if (error != std::errc() || stop != end || !std::isfinite(number) || std::fabs(number) > FLT_MAX) return false;
  Value = static_cast<float>(number);
  return true;
}

[[noreturn]] void RaiseNotInteger(const std::string& Text) {
  throw FFmpegException("'" + Text + "' is not a valid integer value");
}

[[noreturn]] void RaiseNotFloat(const std::string& Text) {
  throw FFmpegException("'" + Text + "' is not a valid floating point value");
}

}  // namespace

// A number as C strtol reads it in base 0 (decimal, 0x hexadecimal, leading-0
// octal), held to the 32-bit range so that an absurd index stays absurd
// instead of wrapping round to a valid one.
int ReadBase0Number(const char*& Cursor) {
  char* stop = nullptr;
  const long long number = std::strtoll(Cursor, &stop, 0);
  Cursor = stop;
  if (number > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (number < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(number);
}

// Skips the one separator character that may follow a number.
void SkipSeparator(const char*& Cursor) {
  if (*Cursor) ++Cursor;
}

// The number at the start of a text, as C strtod reads it (blanks first,
// nothing readable gives 0), independent of the process's locale. A number
// that is no finite double (1e400, inf, nan) would turn timestamps into
// garbage, so it is refused.
double LeadingDouble(const char* Text) {
  while (*Text && std::isspace(static_cast<unsigned char>(*Text))) ++Text;
  const char* begin = Text;
  if (*begin == '+' && begin[1] != '-') ++begin;
  const char* end = begin + std::strlen(begin);
  double number = 0;
  const auto [stop, error] = std::from_chars(begin, end, number, std::chars_format::general);
  if (error == std::errc::result_out_of_range || (error == std::errc() && !std::isfinite(number)))
    RaiseNotFloat(Text);
  return error == std::errc() ? number : 0.0;
}


int StrToIntStrict(const std::string& Text) {
  int value = 0;
  if (!ParseWholeInteger(Text, value)) RaiseNotInteger(Text);
  return value;
}

int64_t StrToInt64Strict(const std::string& Text) {
  int64_t value = 0;
  if (!ParseWholeInteger(Text, value)) RaiseNotInteger(Text);
  return value;
}

float StrToFloatStrict(const std::string& Text) {
  float value = 0;
  if (!ParseWholeFloat(Text, value)) RaiseNotFloat(Text);
  return value;
}

int64_t ParseTime(const std::string& OptionName, const std::string& Text, bool IsDuration) {
  int64_t time = 0;
  if (ff::av_parse_time(&time, Text.c_str(), IsDuration ? 1 : 0) < 0)
    throw FFmpegException(Format("Invalid %s specification for %s: %s", IsDuration ? "duration" : "date",
                                 OptionName.c_str(), Text.c_str()));
  return time;
}

float ParseAspectRatio(const std::string& Text) {
  const size_t colon = Text.find(':');
  if (colon == std::string::npos) {
    float ratio = 0;
    return ParseWholeFloat(Text, ratio) ? ratio : 0.0f;
  }
  int x = 0, y = 0;
  if (!ParseWholeInteger(Text.substr(0, colon), x)) x = 0;
  if (!ParseWholeInteger(Text.substr(colon + 1), y)) y = 0;
  return y > 0 ? static_cast<float>(static_cast<double>(x) / y) : 0.0f;
}

uint32_t FourCharacterCode(const std::string& Text) {
  uint32_t tag = 0;
  for (size_t i = 0; i < 4 && i < Text.size(); ++i) tag |= static_cast<uint32_t>(static_cast<uint8_t>(Text[i])) << (8 * i);
  return tag;
}

void ParseMatrix(const std::string& Text, std::array<uint16_t, 64>& Matrix) {
  Matrix.fill(0);
  const char* cursor = Text.c_str();
  for (int i = 0; i < 64; ++i) {
    // Each coefficient is the number at the start of its field; its low 16 bits are kept.
    Matrix[i] = static_cast<uint16_t>(std::strtoll(cursor, nullptr, 10));
    if (i == 63) break;
    cursor = std::strchr(cursor, ',');
    if (!cursor) throw FFmpegException(Format("Syntax error in matrix \"%s\" at coeff %d", Text.c_str(), i));
    ++cursor;
  }
}

TStreamMap ParseStreamMap(const std::string& Text) {
  const char* cursor = Text.c_str();
  TStreamMap map;
  map.FileIndex = ReadBase0Number(cursor);
  SkipSeparator(cursor);
  map.StreamIndex = ReadBase0Number(cursor);
  if (*cursor) {
    SkipSeparator(cursor);
    map.SyncFileIndex = ReadBase0Number(cursor);
    SkipSeparator(cursor);
    map.SyncStreamIndex = ReadBase0Number(cursor);
  } else {
    map.SyncFileIndex = map.FileIndex;
    map.SyncStreamIndex = map.StreamIndex;
  }
  return map;
}

TMetaDataMap ParseMetaDataMap(const std::string& Text) {
  const char* cursor = Text.c_str();
  TMetaDataMap map;
  map.OutFile = ReadBase0Number(cursor);
  SkipSeparator(cursor);
  map.InFile = ReadBase0Number(cursor);
  return map;
}

std::string BitstreamFilterName(const std::string& Value) {
  const size_t equals = Value.find('=');
  return (equals != std::string::npos && equals >= 1) ? Value.substr(0, equals) : Value;
}

std::string VstatsFileNameNow() {
  std::error_code error;
  std::string folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path().string();
  if (error) folder = std::filesystem::current_path(error).string();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char clock[16];
  std::strftime(clock, sizeof clock, "%H%M%S", &local);
  return Format("%svstats_%s.log", folder.c_str(), clock);
}

}  // namespace trevalo
