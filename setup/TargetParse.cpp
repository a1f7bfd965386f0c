// Option "target": the norm prefix of a target text, then the target itself.
#include <iterator>
#include <string>

#include "setup/Session.h"
#include "setup/OptionHandlers.h"

namespace trevalo {

void TSession::ParseTarget(const std::string& Value) {
  struct TNormPrefix {
    const char* Prefix;
    const char* Norm;
  };
  static const TNormPrefix kPrefixes[] = {{"pal-", "pal"}, {"ntsc-", "ntsc"}, {"film-", "film"}};
  const std::string text = TrimBlanks(Value);
  for (const auto& [prefix, norm] : kPrefixes) {
    if (text.starts_with(prefix)) {
      SetTarget(text.substr(std::char_traits<char>::length(prefix)), norm, "ntsc");
      return;
    }
  }
  // Without a prefix the norm is told from the frame rate or the inputs.
  SetTarget(text, "auto", "ntsc");
}

}  // namespace trevalo
