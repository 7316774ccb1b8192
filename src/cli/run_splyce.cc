/*
 * Runs one splyce job from the arguments to the exit status, and holds the message for each
 * outcome, which splyce-check also uses. run_splyce parses the arguments, then prints the verbose
 * summary and runs the job only when parsing succeeded. finish_run prints the outcome's message
 * and waits for Enter when --wait or --warten was given. It returns 1 for a positive outcome, else
 * 0.
 */
#include "cli/run_splyce.h"

#include "cli/command_line.h"
#include "cli/help_texts.h"
#include "job/run.h"

namespace splyce {
namespace {

constexpr const char* TRY_HELP = "Try: splyce --help\nVersuchen Sie: splyce --hilfe\n";

}  // namespace

void print_final_message(Outcome outcome, Console& console, const char* program) {
  // OUTCOME_SUCCESS and OUTCOME_REPORTED print nothing here; for the latter, the message was
  // already written where the outcome arose.
  switch (outcome) {
    case OUTCOME_HELP_DE:
      console.out("%s", help_text_de);
      break;
    case OUTCOME_HELP_EN:
      console.out("%s", help_text_en);
      break;
    case OUTCOME_MISSING_SOURCE:
      console.err("%s: Missing source file name.\n%s", program, TRY_HELP);
      break;
    case OUTCOME_UNKNOWN_OPTION:
      console.err("%s: Option not recognized.\n%s", program, TRY_HELP);
      break;
    case OUTCOME_SOURCE_INACCESSIBLE:
      console.err("%s: Could not access source file.\n", program);
      break;
    case OUTCOME_SOURCE_TOO_LARGE:
      console.err("%s: File size too large.\n", program);
      break;
    case OUTCOME_DIRECTORY_INACCESSIBLE:
      console.err("%s: Cannot access destination directory.\n", program);
      break;
    case OUTCOME_START_WITHOUT_END:
      console.err("%s: Option -s requires option -e, and vice versa.\n", program);
      break;
    case OUTCOME_SHARED_WITH_PAIR:
      console.err("%s: Option -a may not be combined with -s nor -e.\n", program);
      break;
    case OUTCOME_BORDER_MARKS_WITH_PAIR:
      console.err("%s: Option --need-start-mark may not be combined with -s nor -e.\n", program);
      break;
    case OUTCOME_SUCCESS:
    case OUTCOME_REPORTED:
      break;
  }
}

namespace {

// The single end of every run: final message, wait, exit status.
int finish_run(Outcome outcome, const Options& options, Console& console) {
  print_final_message(outcome, console);
  // The wait comes after the final message, so the message is shown before the program stops for a
  // key.
  if (options.wait_prompt != WaitPrompt::none) {
    console.out("%s", options.wait_prompt == WaitPrompt::german ? "--- Bitte die Eingabetaste druecken. --- "
                                                                : "--- Please press Enter. --- ");
    console.platform().read_char();
  }
  // Unlike splyce-check, every failure gives the same status, 1.
  return outcome > 0 ? 1 : 0;
}

}  // namespace

int run_splyce(Platform& platform, const std::vector<std::string>& args, SyncQueue& syncs) {
  Console console(platform);
  Options options;
  Outcome outcome = parse_options(args, options, console, platform.path_style());
  if (outcome == OUTCOME_SUCCESS) {
    print_option_summary(options, console);
    outcome = run_job(options, console, syncs);
  }
  return finish_run(outcome, options, console);
}

}  // namespace splyce
