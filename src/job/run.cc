#include "job/run.h"

#include "dest/destination_selection.h"
#include "dest/section_replacement.h"
#include "marks/section_table.h"
#include "source/source_extraction.h"

namespace splyce {
namespace {

Outcome run_destination_loop(const Options& options, Console& console, const SectionTable& table,
                             DestinationSelection& destinations) {
  Outcome outcome = OUTCOME_SUCCESS;
  bool any_file_changed = false;
  PageRewrite rewrite;
  while (destinations.next_destination()) {
    const bool written = update_destination(options, console, table, destinations.text(), destinations.full_path(),
                                            destinations.file_path(), destinations.loaded(), rewrite,
                                            any_file_changed);
    destinations.release_destination();
    if (!written) {
      outcome = OUTCOME_REPORTED;
      break;
    }
  }
  // A page another run kept stops the run as a page that cannot be written does.
  if (destinations.stopped()) return OUTCOME_REPORTED;
  if (!any_file_changed) console.out("splyce: No file has been changed.\n");
  return outcome;
}

}  // namespace

Outcome run_job(const Options& options, Console& console) {
  // The source text stays loaded while its sections are copied into pages.
  TextBuffer source;
  SectionTable table;
  Outcome outcome = extract_sections(options, console, source, table);
  if (outcome != OUTCOME_SUCCESS) return outcome;
  DestinationSelection destinations(options, console, table.total_section_size());
  outcome = destinations.open_destinations();
  if (outcome != OUTCOME_SUCCESS) return outcome;
  return run_destination_loop(options, console, table, destinations);
}

}  // namespace splyce
