// The job a command line asks for: the sections read from the source, then
// every destination updated in turn.
#pragma once

#include "base/console.h"
#include "base/sync_queue.h"
#include "settings/options.h"
#include "settings/outcome.h"

namespace splyce {

// Reads the source's sections and updates every destination, reporting each
// page as it goes. Returns OUTCOME_SUCCESS, OUTCOME_REPORTED after an error
// printed where it happened, or the outcome of a source or folder that could
// not be used, whose message is the caller's to print. Everything the job
// loaded is released when it returns. New files are synced on `syncs`, whose
// depth is how many pages may be on their way at once.
Outcome run_job(const Options& options, Console& console, SyncQueue& syncs);

}  // namespace splyce
