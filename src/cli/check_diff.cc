/*
 * Turns a page's old and new text into one unified diff in git's layout and writes it to standard
 * output with a single call. print_page_diff asks unified_hunks for hunks around the changed
 * spans, with three lines of context. It then writes the three header lines with the page name,
 * followed by each hunk head and its signed lines. diff_in_colour decides whether the colour codes
 * are filled in.
 */
#include "cli/check_diff.h"

#include <cstdlib>

#include "base/path_text.h"
#include "text/diff_hunks.h"

namespace splyce {
namespace {

// The unchanged lines kept before and after each change, the same number diff -u uses by default.
constexpr int64_t CONTEXT_LINES = 3;

// git's colours: bold names, cyan hunk heads, red and green lines.
struct Colours {
  // All are empty by default, so a diff without colour is the same text with no escape codes.
  // print_page_diff swaps in the coloured set only when asked.
  const char* meta = "";
  const char* hunk = "";
  const char* removed = "";
  const char* added = "";
  const char* reset = "";
};

// "start,count", or "start" alone for one line, as diff -u writes it.
std::string range(int64_t start, int64_t count) {
  // For example, range(5, 2) gives "5,2" and range(5, 1) gives "5". A count of 0 still gets
  // written, as "5,0".
  std::string text = std::to_string(start);
  if (count != 1) text.append(",").append(std::to_string(count));
  return text;
}

void add_line(std::string& text, const char* colour, char sign, std::string_view line, const char* reset) {
  text += colour;
  text += sign;
  text += line;
  text += reset;
  text += '\n';
}

// The name as git writes it: '/' between folders on every system.
std::string diff_name(const PathStyle& style, const std::string& page) {
  std::string name = page;
  for (char& c : name) {
    if (is_separator(style, c)) c = '/';
  }
  return name;
}

}  // namespace

bool diff_in_colour(ConsoleStreams& console) {
  const char* no_colour = std::getenv("NO_COLOR");
  return console.out_is_terminal() && (no_colour == nullptr || *no_colour == '\0');
}

void print_page_diff(const std::string& page, std::string_view before, std::string_view after,
                     const std::vector<ChangedSpan>& changed, bool colour, Console& console) {
  const std::vector<DiffHunk> hunks = unified_hunks(before, after, changed, CONTEXT_LINES);
  if (hunks.empty()) return;
  Colours c;
  if (colour) c = Colours{"\x1b[1m", "\x1b[36m", "\x1b[31m", "\x1b[32m", "\x1b[m"};
  const std::string name = diff_name(console.platform().path_style(), page);
  std::string text;
  for (const char* head : {"diff --git a/", "--- a/", "+++ b/"}) {
    text.append(c.meta).append(head).append(name);
    // Only the first header starts with 'd', and only it names both sides, as in "diff --git
    // a/x.html b/x.html".
    if (head[0] == 'd') text.append(" b/").append(name);
    text.append(c.reset).append("\n");
  }
  for (const DiffHunk& hunk : hunks) {
    text.append(c.hunk).append("@@ -").append(range(hunk.old_start, hunk.old_count));
    text.append(" +").append(range(hunk.new_start, hunk.new_count)).append(" @@").append(c.reset).append("\n");
    for (const HunkLine& line : hunk.lines) {
      switch (line.kind) {
        case HunkLine::Kind::context:
          add_line(text, "", ' ', line.line.text, "");
          break;
        case HunkLine::Kind::removed:
          add_line(text, c.removed, '-', line.line.text, c.reset);
          break;
        case HunkLine::Kind::added:
          add_line(text, c.added, '+', line.line.text, c.reset);
          break;
      }
      // A line that has no line end gets diff's marker right after it, so patch leaves that last
      // line unterminated.
      if (!line.line.ended) text += "\\ No newline at end of file\n";
    }
  }
  console.out_text(text);
}

}  // namespace splyce
