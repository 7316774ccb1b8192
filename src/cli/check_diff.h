// splyce-check --diff: the change a page needs, or got, as a unified diff
// on standard output.
#pragma once

#include <string>
#include <string_view>

#include "base/console.h"
#include "text/diff_hunks.h"

namespace splyce {

// Colour as git gives it, where standard output is a terminal and NO_COLOR
// is not set (or empty).
bool diff_in_colour(ConsoleStreams& console);

// Writes the diff between the page's text and its new text, named from the
// current folder, with three lines of context and a header that `patch -p1`
// reads, as one piece. Line ends are no change.
void print_page_diff(const std::string& page, std::string_view before, std::string_view after,
                     const std::vector<ChangedSpan>& changed, bool colour, Console& console);

}  // namespace splyce
