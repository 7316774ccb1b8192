// The command line: options first, then SOURCE, then any DEST arguments.
#pragma once

#include <string>
#include <vector>

#include "base/console.h"
#include "settings/options.h"
#include "settings/outcome.h"

namespace splyce {

// Reads the arguments after the program's path into options (and the
// console's verbose flag), validates the marks and settles the destination
// mode. Returns OUTCOME_SUCCESS when the run goes on.
Outcome parse_options(const std::vector<std::string>& args, Options& options, Console& console,
                      const PathStyle& style);

// The verbose summary of the settings, and the simulation notice.
void print_option_summary(const Options& options, Console& console);

}  // namespace splyce
