// splyce-check's line for each page that needs attention, and for a source
// or folder it could not use.
#pragma once

#include "base/console.h"
#include "job/check_site.h"
#include "settings/outcome.h"

namespace splyce {

// One line for the page: what is wrong with it, or that it was updated.
// Pages that cannot be read or written go to standard error.
void tell_finding(const PageFinding& finding, Console& console);

// The line for a source or folder that could not be used; false for an
// outcome that is not about them.
bool tell_source_trouble(Outcome outcome, const SourceTrouble& trouble, Console& console);

}  // namespace splyce
