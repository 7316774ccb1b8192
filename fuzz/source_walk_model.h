// A plain model of the source walk in shared-mark mode: one loop that
// searches, pairs and stores as the rules read, with every message printed
// where it arises. It exists only to be compared with the walk the program
// uses, which pairs its marks through the mark walker.
#pragma once

#include <string>

#include "base/console.h"
#include "settings/outcome.h"
#include "marks/section_table.h"
#include "text/text_buffer.h"

namespace splyce::fuzz {

// Same contract as walk_source with a shared mark.
Outcome walk_source_plainly(const std::string& mark, bool need_border_marks, Console& console,
                            const TextBuffer& source, SectionTable& table);

}  // namespace splyce::fuzz
