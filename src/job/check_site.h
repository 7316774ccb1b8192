// The job of splyce-check: every page of the source's folder and its
// subfolders checked against the source, or with --fix brought up to date.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/console.h"
#include "dest/section_replacement.h"
#include "settings/options.h"
#include "settings/outcome.h"
#include "text/diff_hunks.h"

namespace splyce {

struct CheckOptions {
  Options run;  // the marks and the source; test_mode unless fixing
  bool fix = false;
  bool diff = false;     // each page's change shown as a unified diff
  bool crlf = false;     // every page written with CR LF, as splyce writes; else each keeps its own
  bool list = false;     // also names pages without a block and ids the source lacks
  bool quiet = false;    // no line for a page that is only out of date or updated
  bool version = false;  // only the version is asked for
  std::vector<std::string> excludes;
};

// A page that needs attention, for the caller to tell.
struct PageFinding {
  enum class Kind {
    out_of_date,   // would change; with --fix: could not be written (`reason`, `held`)
    updated,       // with --fix: holds its new text
    mark_problem,  // `mark` tells which
    unreadable,    // `reason`, `load`
    recovery,      // `other` is the recovery file beside it: a rewrite was cut short
    // Met on the way, before the pages: `page` names the folder, the
    // recovery file or (as given) the pattern.
    folder_not_listed,  // `reason`
    stray_recovery,     // a recovery file that names no page
    unused_exclude,     // an --exclude pattern that left nothing out; no failure
    // With --list only, and no failure:
    no_block,    // holds no pair of the source's marks
    unknown_id,  // holds a pair whose id, `other`, the source lacks
  };
  Kind kind = Kind::out_of_date;
  std::string page;   // from the folder the check started in
  std::string other;  // the recovery file, named the same way; or the id
  int reason = 0;     // the system's, where it gave one
  bool held = false;    // another run kept the page throughout
  bool fixing = false;  // with --fix
  bool read_only = false;  // not written, as nobody may write it
  MarkProblem mark;
  // With --diff, for a page out of date or updated: its text and its new
  // text, both without CR, valid while the finding is told.
  std::string_view before;
  std::string_view after;
  const std::vector<ChangedSpan>* changed = nullptr;  // where they differ
};

using FindingSink = std::function<void(const PageFinding&)>;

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
};

// Where the source could not be used: the name as typed and the system's reason.
struct SourceTrouble {
  std::string name;
  int reason = 0;
};

// Reads the source's sections (moving into its folder), finds the pages and
// checks each, handing every page that needs attention to `tell` in page
// order. A page that cannot be written is told and the check goes on.
// Returns OUTCOME_SUCCESS with the counts filled, or the outcome of a source
// or folder that could not be used, with `trouble` filled, for the caller to
// tell.
Outcome check_site(const CheckOptions& options, Console& console, const FindingSink& tell, CheckCounts& counts,
                   SourceTrouble& trouble);

}  // namespace splyce
