// The options a session knows by name. Setting one goes through
// TSession::SetOption; this lists them, for checks that must cover each.
#pragma once

#include <string>
#include <vector>

namespace trevalo {

// Every name of the option table, in dispatch order.
std::vector<std::string> OptionTableNames();

}  // namespace trevalo
