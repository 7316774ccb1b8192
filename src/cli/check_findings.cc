/*
 * Turns each page finding, and each source or folder trouble, into one line that starts with
 * "splyce-check:". tell_finding picks the text by the finding's kind. For an out-of-date page it
 * also looks at whether another run held the page, whether the page was read-only, and whether
 * --fix failed to write it. Lines about pages that could not be read or written, recovery files,
 * folders and unused excludes go to standard error. The rest go to standard output. The system's
 * reason comes from the platform's text for the stored reason code.
 */
#include "cli/check_findings.h"

#include <string>

namespace splyce {
namespace {

// ": " and the system's words, or nothing where it gave none.
std::string because(Console& console, int reason) {
  const std::string text = console.platform().reason_text(reason);
  // For example, where the platform gives "Permission denied", the line ends in ": Permission
  // denied". An empty text ends the line at the name, with no dangling colon.
  return text.empty() ? text : ": " + text;
}

void tell_mark_problem(const PageFinding& finding, Console& console) {
  const char* page = finding.page.c_str();
  switch (finding.mark.kind) {
    case MarkProblem::Kind::unpaired:
      console.out("splyce-check: %s: mark \"%s\" not in pairs\n", page, finding.mark.id.c_str());
      break;
    case MarkProblem::Kind::no_end_mark:
      console.out("splyce-check: %s: a start mark without an end mark\n", page);
      break;
    case MarkProblem::Kind::too_large:
      console.out("splyce-check: %s: too large once updated\n", page);
      break;
  }
}

}  // namespace

void tell_finding(const PageFinding& finding, Console& console) {
  const char* page = finding.page.c_str();
  switch (finding.kind) {
    case PageFinding::Kind::out_of_date:
      // held is tested first, so a page another run holds gets this line even under --fix, and its
      // reason code is not read.
      if (finding.held) {
        console.err("splyce-check: %s: out of date, not written: another run holds it\n", page);
      } else if (finding.fixing && finding.read_only) {
        console.err("splyce-check: %s: out of date, not written%s\n", page, because(console, finding.reason).c_str());
      } else if (finding.fixing) {
        console.err("splyce-check: %s: out of date, cannot write it%s\n", page,
                    because(console, finding.reason).c_str());
      } else {
        console.out("splyce-check: %s: out of date\n", page);
      }
      break;
    case PageFinding::Kind::updated:
      console.out("splyce-check: %s: updated\n", page);
      break;
    case PageFinding::Kind::mark_problem:
      tell_mark_problem(finding, console);
      break;
    case PageFinding::Kind::unreadable:
      console.err("splyce-check: %s: cannot read it%s\n", page, because(console, finding.reason).c_str());
      break;
    case PageFinding::Kind::recovery:
      console.err("splyce-check: %s: recovery file %s holds its new text\n", page, finding.other.c_str());
      break;
    case PageFinding::Kind::folder_not_listed:
      // For this kind, finding.page holds the name of the folder, not of a page.
      console.err("splyce-check: Cannot list folder %s%s\n", page, because(console, finding.reason).c_str());
      break;
    case PageFinding::Kind::stray_recovery:
      console.err("splyce-check: Recovery file %s holds the new text of a page\n", page);
      break;
    case PageFinding::Kind::unused_exclude:
      console.err("splyce-check: --exclude %s: no folder or page matches it\n", page);
      break;
    case PageFinding::Kind::no_block:
      console.out("splyce-check: %s: holds no block of the source\n", page);
      break;
    case PageFinding::Kind::unknown_id:
      console.out("splyce-check: %s: id \"%s\" is not in the source\n", page, finding.other.c_str());
      break;
  }
}

bool tell_source_trouble(Outcome outcome, const SourceTrouble& trouble, Console& console) {
  const char* name = trouble.name.c_str();
  // Only these three outcomes are about the source or its folder. For any other outcome, nothing
  // is written and false is returned, so the caller prints its own message.
  switch (outcome) {
    case OUTCOME_SOURCE_INACCESSIBLE:
      console.err("splyce-check: Cannot read source file %s%s\n", name, because(console, trouble.reason).c_str());
      return true;
    case OUTCOME_SOURCE_TOO_LARGE:
      console.err("splyce-check: Source file too large: %s\n", name);
      return true;
    case OUTCOME_DIRECTORY_INACCESSIBLE:
      console.err("splyce-check: Cannot list the folder of %s%s\n", name, because(console, trouble.reason).c_str());
      return true;
    default:
      return false;
  }
}

}  // namespace splyce
