/*
 * Parses splyce-check's own options, then hands the kept mark options and the single source path
 * to splyce's parser, and sets the run's border-mark and test-mode flags from the result. Help and
 * version end parsing at once; usage errors are printed with a hint and reported as
 * OUTCOME_REPORTED.
 */
#include "cli/check_command_line.h"

#include "cli/command_line.h"

namespace splyce {
namespace {

constexpr const char* TRY_HELP = "Try: splyce-check --help\nVersuchen Sie: splyce-check --hilfe\n";

Outcome usage_error(Console& console, const char* message, const std::string& option = {}) {
  // With no option text, only the message and the hint are printed.
  console.err("splyce-check: %s%s%s\n%s", message, option.empty() ? "" : ": ", option.c_str(), TRY_HELP);
  return OUTCOME_REPORTED;
}

}  // namespace

Outcome parse_check_options(const std::vector<std::string>& args, CheckOptions& options, Console& console,
                            const PathStyle& style) {
  // The marks go on to splyce's own parser, as splyce would read them.
  std::vector<std::string> splyce_args;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Help and --version return before any later argument is checked, even one that would be an
    // error.
    if (arg == "--help" || arg == "-h") return OUTCOME_HELP_EN;
    if (arg == "--hilfe") return OUTCOME_HELP_DE;
    if (arg == "--version") {
      options.version = true;
      return OUTCOME_SUCCESS;
    }
    if (arg == "--fix") {
      options.fix = true;
    } else if (arg == "--diff") {
      options.diff = true;
    } else if (arg == "--crlf") {
      options.crlf = true;
    } else if (arg == "--list") {
      options.list = true;
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--exclude") {
      // --exclude takes the next argument, which must be a non-empty pattern.
      if (++i >= args.size() || args[i].empty()) return usage_error(console, "Option --exclude needs a pattern.");
      options.excludes.push_back(args[i]);
    } else if (arg.starts_with("-s=") || arg.starts_with("-e=") || arg.starts_with("-a=")) {
      splyce_args.push_back(arg);
    } else if (arg == "--") {
      ++i;
      break;
    } else if (arg.starts_with("-")) {
      return usage_error(console, "Option not recognized", arg);
    } else {
      break;
    }
  }
  // i now indexes the first argument after the options; exactly one must remain, so "a.c b.c" is
  // rejected.
  if (i >= args.size()) return usage_error(console, "Missing source file name.");
  if (i + 1 < args.size()) return usage_error(console, "Only the source file is named; its folder is the site.");
  splyce_args.push_back("--");
  splyce_args.push_back(args[i]);
  const Outcome outcome = parse_options(splyce_args, options.run, console, style);
  if (outcome != OUTCOME_SUCCESS) return outcome;
  // A page that lost one mark of a pair fails, rather than being rewritten
  // from the start or to the end of the file.
  options.run.need_border_marks = options.run.shared_mark.has_value();
  options.run.test_mode = !options.fix;
  return OUTCOME_SUCCESS;
}

}  // namespace splyce
