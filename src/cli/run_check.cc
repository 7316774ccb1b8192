/*
 * Runs one splyce-check from the arguments to the exit status. parse_check_options fills
 * CheckOptions. On success, check_site walks the site, fills CheckCounts and hands each
 * PageFinding to a sink lambda, which prints a diff, a line or nothing. print_summary then writes
 * the closing line. Any other outcome prints help, a source-trouble line or the shared final
 * message, and a positive outcome gives exit status 2.
 */
#include "cli/run_check.h"

#include "cli/check_command_line.h"
#include "cli/check_diff.h"
#include "cli/check_findings.h"
#include "cli/check_help_texts.h"
#include "cli/run_splyce.h"
#include "job/check_site.h"

namespace splyce {
namespace {

// Pages that need attention, and trouble: a usage error, a source or a
// folder that could not be used.
constexpr int EXIT_ATTENTION = 1;
constexpr int EXIT_TROUBLE = 2;

// For example, counted(1, "page", "pages") gives "1 page" and counted(0, ...) gives "0 pages".
std::string counted(int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

void add_part(std::string& parts, int64_t count, const char* one, const char* many) {
  if (count == 0) return;
  // The first part opens the parenthesis and later parts follow after a comma. Zero counts are
  // left out, so with nothing to list no parentheses appear.
  parts += parts.empty() ? " (" : ", ";
  parts += counted(count, one, many);
}

// One line, in English, whatever happened: scripts and people read the same.
void print_summary(const CheckCounts& counts, Console& console) {
  std::string parts;
  add_part(parts, counts.updated, "updated", "updated");
  add_part(parts, counts.out_of_date, "out of date", "out of date");
  add_part(parts, counts.mark_problems, "mark problem", "mark problems");
  add_part(parts, counts.unreadable, "unreadable", "unreadable");
  add_part(parts, counts.recovery, "with a recovery file", "with a recovery file");
  add_part(parts, counts.folders_not_listed, "folder not listed", "folders not listed");
  if (!parts.empty()) parts += ")";
  const int64_t attention = counts.attention();
  // For example, with attention() at 2 of 10 pages, 2 out of date and 1 page without a block, the
  // line reads "splyce-check: 2 of 10 pages need attention (2 out of date); 1 page holds no
  // block".
  console.out("splyce-check: %s of %s %s attention%s; %s no block\n", std::to_string(attention).c_str(),
              counted(counts.pages, "page", "pages").c_str(), attention == 1 ? "needs" : "need", parts.c_str(),
              counted(counts.no_block, "page holds", "pages hold").c_str());
}

}  // namespace

int run_check(Platform& platform, const std::vector<std::string>& args) {
  Console console(platform);
  CheckOptions options;
  Outcome outcome = parse_check_options(args, options, console, platform.path_style());
  if (outcome == OUTCOME_SUCCESS && options.version) {
    console.out("splyce-check %s\n", check_version);
    return 0;
  }
  SourceTrouble trouble;
  if (outcome == OUTCOME_SUCCESS) {
    CheckCounts counts;
    const bool colour = options.diff && diff_in_colour(platform);
    const FindingSink tell = [&console, &options, colour](const PageFinding& finding) {
      // Routine means just updated, or out of date without --fix. With --diff and a recorded
      // change, a routine finding becomes a diff. --quiet silences the other routine findings,
      // while problems always print.
      const bool routine =
          finding.kind == PageFinding::Kind::updated || (finding.kind == PageFinding::Kind::out_of_date && !finding.fixing);
      if (routine && options.diff && finding.changed != nullptr) {
        // The diff names the page and shows what it needs, or got (a page
        // finished from a recovery file has no diff of its own: its line).
        print_page_diff(finding.page, finding.before, finding.after, *finding.changed, colour, console);
      } else if (!options.quiet || !routine) {
        tell_finding(finding, console);
      }
    };
    outcome = check_site(options, console, tell, counts, trouble);
    if (outcome == OUTCOME_SUCCESS) {
      print_summary(counts, console);
      // A folder that could not be listed outranks pages needing attention, giving 2 even though
      // the summary was printed.
      if (counts.folders_not_listed > 0) return EXIT_TROUBLE;
      return counts.attention() > 0 ? EXIT_ATTENTION : 0;
    }
  }
  if (outcome == OUTCOME_HELP_EN) {
    console.out("%s", check_help_text_en);
  } else if (outcome == OUTCOME_HELP_DE) {
    console.out("%s", check_help_text_de);
  } else if (!tell_source_trouble(outcome, trouble, console)) {
    print_final_message(outcome, console, "splyce-check");
  }
  return outcome > 0 ? EXIT_TROUBLE : 0;
}

}  // namespace splyce
