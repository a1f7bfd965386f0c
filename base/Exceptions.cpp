/*
 * Raises assertion failures with the unit and line appended, and formats printf-style text into a
 * std::string in two passes, one to measure and one to write.
 */
#include "base/Exceptions.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace trevalo {

void RaiseAssertion(const std::string& Message, const char* Unit, int Line) {
  const std::string text = Message.empty() ? std::string("Assertion failure") : Message;
  throw EAssertionFailed(text + " (" + Unit + ", line " + std::to_string(Line) + ")");
}

std::string Format(const char* Fmt, ...) {
  va_list args;
  va_start(args, Fmt);
  va_list copy;
  // vsnprintf consumes a va_list, so the sizing pass uses a copy and args stays fresh for the
  // writing pass.
  va_copy(copy, args);
  const int size = std::vsnprintf(nullptr, 0, Fmt, copy);
  va_end(copy);
  std::string result;
  if (size > 0) {
    std::vector<char> buffer(static_cast<size_t>(size) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), Fmt, args);
    result.assign(buffer.data(), static_cast<size_t>(size));
  }
  va_end(args);
  return result;
}

}  // namespace trevalo
