// Exception classes of the engine.
#pragma once

#include <stdexcept>
#include <string>

namespace trevalo {

// A user-facing error of a session or an option: the message is shown as it stands.
class FFmpegException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a conversion that runs out of memory reports.
inline constexpr const char* kOutOfMemoryText = "Not enough memory to go on converting";

// A broken precondition. The message names the unit and line that checked it.
class EAssertionFailed : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Raised by operations that the component refuses while it converts.
class EInvalidOperation : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

[[noreturn]] void RaiseAssertion(const std::string& Message, const char* Unit, int Line);

// EngineAssert(cond, "text", "Unit"): raises "text (Unit, line N)", or
// "Assertion failure (Unit, line N)" when the text is empty.
#define TRV_ASSERT(Cond, Message, Unit)                         \
  do {                                                          \
    if (!(Cond)) ::trevalo::RaiseAssertion(Message, Unit, __LINE__); \
  } while (0)

// Formats like printf into a std::string.
std::string Format(const char* Fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace trevalo
