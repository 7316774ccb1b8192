// The command line of splyce-check: options, then SOURCE alone.
#pragma once

#include <string>
#include <vector>

#include "job/check_site.h"
#include "base/console.h"
#include "settings/outcome.h"

namespace splyce {

// Reads the arguments after the program's path. The marks are validated as
// splyce validates them, and border marks are required with a shared mark.
// Returns OUTCOME_SUCCESS when the check goes on (or, with `version` set,
// only the version is to be shown), a help outcome, a mark
// outcome whose message is splyce's, or OUTCOME_REPORTED after a usage
// error printed here.
Outcome parse_check_options(const std::vector<std::string>& args, CheckOptions& options, Console& console,
                            const PathStyle& style);

}  // namespace splyce
