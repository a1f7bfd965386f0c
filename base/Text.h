// Small text helpers without any library dependency, shared by the engine and the models.
#pragma once

#include <cctype>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace trevalo {

// Blanks and control characters, which option and edit texts may carry around their values.
inline bool IsBlank(char C) { return static_cast<unsigned char>(C) <= ' '; }

inline std::string TrimBlanks(std::string_view Text) {
  size_t first = 0;
  size_t last = Text.size();
  while (first < last && IsBlank(Text[first])) ++first;
  while (last > first && IsBlank(Text[last - 1])) --last;
  return std::string(Text.substr(first, last - first));
}

inline std::string LowerCase(std::string_view Text) {
  std::string lower(Text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

inline std::string UpperCase(std::string_view Text) {
  std::string upper(Text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// ASCII letters compared without their case.
inline bool EqualsIgnoringCase(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(A[i])) != std::tolower(static_cast<unsigned char>(B[i]))) return false;
  return true;
}

// Microseconds as hh:mm:ss.mmm (the hours not limited to two digits); "N/A"
// for the value that stands for no timestamp (the lowest one). Division
// truncates toward zero, so a negative time shows its sign on every field.
inline std::string FormatTimestamp(int64_t Microseconds) {
  if (Microseconds == std::numeric_limits<int64_t>::min()) return "N/A";
  const int64_t seconds = Microseconds / 1000000;
  const int64_t millis = (Microseconds % 1000000) * 1000 / 1000000;
  char text[64];
  std::snprintf(text, sizeof text, "%.2" PRId64 ":%.2" PRId64 ":%.2" PRId64 ".%.3" PRId64, seconds / 60 / 60,
                (seconds / 60) % 60, seconds % 60, millis);
  return text;
}

// A value kept as one field of a line of text (the saved list, the record of
// our outputs): backslash, tab and line breaks escaped, so that any file name
// survives.
inline std::string EscapeField(std::string_view Value) {
  std::string text;
  for (char c : Value) {
    switch (c) {
      case '\\': text += "\\\\"; break;
      case '\t': text += "\\t"; break;
      case '\n': text += "\\n"; break;
      case '\r': text += "\\r"; break;
      default: text += c;
    }
  }
  return text;
}

// The reverse; none for a backslash that starts no escape above.
inline std::optional<std::string> UnescapeField(std::string_view Text) {
  std::string value;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] != '\\') {
      value += Text[i];
      continue;
    }
    if (++i == Text.size()) return std::nullopt;
    switch (Text[i]) {
      case '\\': value += '\\'; break;
      case 't': value += '\t'; break;
      case 'n': value += '\n'; break;
      case 'r': value += '\r'; break;
      default: return std::nullopt;
    }
  }
  return value;
}

}  // namespace trevalo
