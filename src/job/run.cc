#include "job/run.h"

#include "dest/destination_selection.h"
#include "dest/page_pipeline.h"
#include "dest/section_replacement.h"
#include "marks/section_table.h"
#include "source/source_extraction.h"

namespace splyce {
namespace {

// Pages in flight hold back a request to end the run: it takes effect
// between pages, with the pages not yet moved left as they were. True when
// it came.
bool ended_between_pages(Console& console, PagePipeline& pipeline) {
  if (!pipeline.pending() || !console.platform().end_requested()) return false;
  pipeline.discard();
  return true;
}

// False when the run is to stop after this page.
bool take_destination(const Options& options, Console& console, const SectionTable& table,
                      DestinationSelection& destinations, PagePipeline& pipeline, PageRewrite& rewrite,
                      bool& any_file_changed) {
  if (walk_destination(options, console, table, destinations.text(), destinations.full_path(), rewrite.text) !=
      UpdateResult::changed) {
    return pipeline.finish_ready() && !ended_between_pages(console, pipeline);
  }
  any_file_changed = true;
  if (ended_between_pages(console, pipeline)) return false;
  return pipeline.write(destinations.full_path(), destinations.file_path(), destinations.loaded(),
                        destinations.page_file(), rewrite);
}

Outcome run_destination_loop(const Options& options, Console& console, const SectionTable& table,
                             DestinationSelection& destinations, SyncQueue& syncs) {
  bool any_file_changed = false;
  PageRewrite rewrite;
  PagePipeline pipeline(options, console, table, syncs);
  destinations.set_earlier_writes(&pipeline);
  bool stopped = false;
  while (!stopped && destinations.next_destination()) {
    stopped = !take_destination(options, console, table, destinations, pipeline, rewrite, any_file_changed);
    destinations.release_destination();
  }
  if (!stopped && (ended_between_pages(console, pipeline) || !pipeline.finish())) stopped = true;
  destinations.set_earlier_writes(nullptr);
  // A page another run kept stops the run as a page that cannot be written does.
  if (stopped || destinations.stopped()) return OUTCOME_REPORTED;
  if (!any_file_changed) console.out("splyce: No file has been changed.\n");
  return OUTCOME_SUCCESS;
}

}  // namespace

Outcome run_job(const Options& options, Console& console, SyncQueue* syncs) {
  // The source text stays loaded while its sections are copied into pages.
  TextBuffer source;
  SectionTable table;
  Outcome outcome = extract_sections(options, console, source, table);
  if (outcome != OUTCOME_SUCCESS) return outcome;
  DestinationSelection destinations(options, console, table.total_section_size());
  outcome = destinations.open_destinations();
  if (outcome != OUTCOME_SUCCESS) return outcome;
  SyncInTurn in_turn(1);
  return run_destination_loop(options, console, table, destinations, syncs != nullptr ? *syncs : in_turn);
}

}  // namespace splyce
