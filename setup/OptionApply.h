// How the option records of a task become session options.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/OptionRecords.h"

namespace trevalo {

class TSession;

struct TOptionLine {
  std::string Name;  // lower-cased
  std::string Value;
};

// Splits an ExtOptions text into option lines: the text is trimmed, every line
// break and every "<CRLF>" (exact case) ends a line, the part before the first
// "=" is the lower-cased name and the rest the value (neither is trimmed).
std::vector<TOptionLine> ParseExtOptions(const std::string& Text);

// Name=value lines used while one output file is set up. Looking a value up
// ignores case; setting an empty value leaves no line.
class TDefaultsList {
 public:
  std::string Value(const std::string& Name) const;
  void SetValue(const std::string& Name, const std::string& Value);
  void Append(const std::string& Name, const std::string& Value);
  // Removes and returns the first line named exactly Name; false when there is none.
  bool TakeExact(const std::string& Name, std::string& Value);
  const std::vector<std::pair<std::string, std::string>>& Lines() const { return FLines; }

 private:
  std::vector<std::pair<std::string, std::string>> FLines;
};

void ApplyInputOptions(TSession& Task, const TInputOptions& Options);
void ApplyOutputOptions(TSession& Task, const TOutputOptions& Options, TDefaultsList& Defaults);
void AddExtraStreams(TSession& Task, const TOutputOptions& Options, TDefaultsList& Defaults);
void TakeStreamOption(TSession& Task, TDefaultsList& Defaults, const std::string& Name);

// Seconds since 1970 (UTC) of a local date-time given in days since 1899-12-30.
int64_t LocalDateTimeToUnixSeconds(double Days);

}  // namespace trevalo
