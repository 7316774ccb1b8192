// Loads the source file and fills the section table from its marks.
#pragma once

#include <string>

#include "base/console.h"
#include "text/text_buffer.h"
#include "settings/options.h"
#include "settings/outcome.h"
#include "marks/section_table.h"

namespace splyce {

// Loads the source, reached as `source_name` (options.source_path is how it
// is shown), into `source` and fills `table`. Returns OUTCOME_SUCCESS,
// OUTCOME_SOURCE_INACCESSIBLE, OUTCOME_SOURCE_TOO_LARGE or OUTCOME_REPORTED.
Outcome extract_sections(const Options& options, Console& console, const std::string& source_name, TextBuffer& source,
                         SectionTable& table);

// Prints what a store into the table came to: the progress lines and, for a
// refusal, the error. Returns OUTCOME_SUCCESS when stored, else
// OUTCOME_REPORTED.
Outcome report_store(Console& console, const SectionTable& table, const StoreResult& result);

// The walk alone, over a loaded text.
Outcome walk_source(const Options& options, Console& console, const TextBuffer& source, SectionTable& table);

}  // namespace splyce
