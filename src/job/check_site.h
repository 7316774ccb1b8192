// The job of splyce-check: every page of the source's folder and its
// subfolders checked against the source, or with --fix brought up to date.
#pragma once

#include <string>
#include <vector>

#include "base/console.h"
#include "settings/options.h"
#include "settings/outcome.h"

namespace splyce {

struct CheckOptions {
  Options run;  // the marks and the source; test_mode unless fixing
  bool fix = false;
  std::vector<std::string> excludes;
};

// What the check found, page by page; each page counts once.
struct CheckCounts {
  int64_t pages = 0;
  int64_t out_of_date = 0;    // with --fix: those that could not be written
  int64_t updated = 0;        // with --fix
  int64_t mark_problems = 0;  // marks not in pairs, a missing end mark, a page too large
  int64_t unreadable = 0;     // a load that failed, a name that cannot be used
  int64_t recovery = 0;       // a recovery file beside the page: a rewrite was cut short
  int64_t no_block = 0;       // no pair of the source's marks, or empty
  int64_t folders_not_listed = 0;

  int64_t attention() const { return out_of_date + updated + mark_problems + unreadable + recovery; }
  // Anything that fails the check.
  bool failed() const { return attention() > 0 || folders_not_listed > 0; }
};

// Reads the source's sections (moving into its folder), finds the pages and
// checks each, printing splyce's line for every page that is not identical.
// Returns OUTCOME_SUCCESS with the counts filled, or the outcome of a source
// or folder that could not be used, whose message is the caller's to print.
Outcome check_site(const CheckOptions& options, Console& console, CheckCounts& counts);

}  // namespace splyce
