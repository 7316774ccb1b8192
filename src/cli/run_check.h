// One whole run of splyce-check, from the arguments to the exit status.
#pragma once

#include <string>
#include <vector>

#include "port/platform.h"

namespace splyce {

// Runs splyce-check with the arguments after its own path; returns the exit
// status: 1 when a page needs attention (with --fix: also when one was
// updated) or the check could not be made, else 0.
int run_check(Platform& platform, const std::vector<std::string>& args);

}  // namespace splyce
