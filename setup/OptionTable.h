// The options a session knows by name, one row each: where the option
// applies, one line of help, the range of a number and, for a retired option,
// what replaced it. Setting one goes through TSession::SetOption.
#pragma once

#include <string>
#include <vector>

namespace trevalo {

// Where an option takes effect: the whole task, the next input file opened,
// the next output file opened, or the next stream of its kind (combinable).
enum TOptionScope : unsigned { scGlobal = 0, scInput = 1, scOutput = 2, scStream = 4 };

// The values a number may take; an option without bounds takes any its kind can hold.
struct TOptionRange {
  bool Bounded = false;
  double Min = 0;
  double Max = 0;
  bool MinExcluded = false;  // values above Min, not Min itself

  bool Contains(double Value) const {
    return !Bounded || ((MinExcluded ? Value > Min : Value >= Min) && Value <= Max);
  }
  // "from 0 to 64", "above 0 up to 255"; empty without bounds.
  std::string Text() const;
};

struct TOptionInfo {
  const char* Name;
  unsigned Scope;          // TOptionScope bits
  const char* Help;        // one line
  TOptionRange Range;
  const char* ReplacedBy;  // a retired option: what to use instead; null otherwise
};

// Every row of the option table, in dispatch order.
std::vector<TOptionInfo> OptionRows();
// Every name of the option table, in dispatch order.
std::vector<std::string> OptionTableNames();
// The row of an option, or null when the table has none of that name.
const TOptionInfo* FindOptionInfo(const std::string& Name);
// "global", "input", "output", "stream" or a combination such as "input, stream".
std::string ScopeText(unsigned Scope);

class TSession;
// Sets option Name to Value on Scratch, a session of its own with nothing
// opened, to learn whether a task could take the value: throws
// FFmpegException with the reason when a number row's value does not parse
// or leaves its range, a retired row refuses itself, or a library option
// (g, maxrate) refuses the value. Rows of a syntax of their own without a
// range depend on the files and are left to the task, and so is a name that
// no option knows (the task warns of it).
void CheckOptionValue(TSession& Scratch, const std::string& Name, const std::string& Value);

}  // namespace trevalo
