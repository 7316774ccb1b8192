// Replaces the marked sections of one loaded destination by the source's
// sections, and writes the destination back when anything changed.
#pragma once

#include <string>
#include <vector>

#include "save/new_text.h"
#include "base/console.h"
#include "port/platform.h"
#include "text/text_buffer.h"
#include "settings/options.h"
#include "marks/section_table.h"

namespace splyce {

enum class UpdateResult {
  unchanged,     // nothing to write: no usable pair
  mark_problem,  // nothing to write: the walk met marks it cannot pair, or a text too large, and said so
  identical,     // some section was compared and found up to date, none replaced
  changed,       // some section was replaced
};

// Why a walk gave up, for a caller that tells it in its own words.
struct MarkProblem {
  enum class Kind {
    unpaired,     // a mark of `id` has no partner
    no_end_mark,  // a start mark has no end mark after it
    too_large,    // the new text would be too large
  };
  Kind kind = Kind::unpaired;
  std::string id;  // as shown to the user
  // Where asked for, the ids of the page's pairs that the source lacks, as
  // shown, whatever the walk came to.
  bool want_unknown_ids = false;
  std::vector<std::string> unknown_ids;
};

// Walks the marks of `text` and replaces every section that differs from the
// source. On `changed`, `new_text` describes the new text; otherwise it is
// `text` unchanged. `text` itself is never touched. Costs time linear in the
// text, and memory for a small record per replaced section.
UpdateResult replace_sections(const Options& options, Console& console, const SectionTable& table,
                              const TextBuffer& text, const std::string& full_path, NewText& new_text,
                              MarkProblem* problem = nullptr);

// Reports the page in verbose runs, replaces its sections (as
// replace_sections) and reports it when it is identical, unless this run
// `wrote` it already (finished it from a recovery file): the caller reports
// that page as updated.
UpdateResult walk_destination(const Options& options, Console& console, const SectionTable& table,
                              const TextBuffer& text, const std::string& full_path, NewText& new_text,
                              bool wrote = false);

// What rewriting pages needs, kept from page to page.
struct PageRewrite {
  NewText text;
  TextWriter writer;
};

}  // namespace splyce
