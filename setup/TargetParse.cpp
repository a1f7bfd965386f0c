// Option "target": the norm prefix of a target text, then the target itself.
#include <iterator>
#include <string>

#include "setup/OptionHandlers.h"
#include "setup/Session.h"

namespace trevalo {

void TSession::ParseTarget(const std::string& Value) {
  struct TNormPrefix {
    const char* Prefix;
    TTvNorm Norm;
  };
  static const TNormPrefix kPrefixes[] = {{"pal-", TTvNorm::Pal}, {"ntsc-", TTvNorm::Ntsc}, {"film-", TTvNorm::Film}};
  static const std::pair<const char*, TTarget> kTargets[] = {
      {"vcd", TTarget::Vcd}, {"svcd", TTarget::Svcd}, {"dvd", TTarget::Dvd}, {"dv", TTarget::Dv}, {"dv50", TTarget::Dv50}};
  std::string text = TrimBlanks(Value);
  // Without a prefix the norm is told from the frame rate or the inputs.
  TTvNorm norm = TTvNorm::Auto;
  for (const auto& [prefix, prefixNorm] : kPrefixes) {
    if (text.starts_with(prefix)) {
      text.erase(0, std::char_traits<char>::length(prefix));
      norm = prefixNorm;
      break;
    }
  }
  // Names compare exactly; an unknown one is refused once the norm is settled.
  TTarget target = TTarget::None;
  for (const auto& [name, named] : kTargets)
    if (text == name) target = named;
  SetTarget(target, norm, TTvNorm::Ntsc);
}

}  // namespace trevalo
