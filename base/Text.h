// Small text helpers without any library dependency, shared by the engine and the models.
#pragma once

#include <cctype>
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

}  // namespace trevalo
