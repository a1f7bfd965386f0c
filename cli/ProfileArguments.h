// Turns the console program's choice texts into a profile choice, allowing
// exactly what the options dialog allows for the same profile.
#pragma once

#include <stdexcept>
#include <string>

#include "cli/CommandLine.h"
#include "profiles/ProfileTranslation.h"

namespace trevalo::cli {

// A choice the profile does not allow; the message names the option and the value.
class TChoiceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws TChoiceError for an unknown format, an unknown quality, or a value
// outside the profile's lists and the dialog's ranges.
profiles::TProfileChoice MakeChoice(const TChoiceTexts& Texts);

}  // namespace trevalo::cli
