// Replaces the marked sections of one loaded destination by the source's
// sections, and writes the destination back when anything changed.
#pragma once

#include <string>

#include "dest/new_text.h"
#include "base/console.h"
#include "port/platform.h"
#include "text/text_buffer.h"
#include "settings/options.h"
#include "marks/section_table.h"

namespace splyce {

enum class UpdateResult {
  unchanged,  // nothing to write: no usable pair, or the walk gave up
  identical,  // some section was compared and found up to date, none replaced
  changed,    // some section was replaced
};

// Walks the marks of `text` and replaces every section that differs from the
// source. On `changed`, `new_text` describes the new text; otherwise it is
// `text` unchanged. `text` itself is never touched. Costs time linear in the
// text, and memory for a small record per replaced section.
UpdateResult replace_sections(const Options& options, Console& console, const SectionTable& table,
                              const TextBuffer& text, const std::string& full_path, NewText& new_text);

// Reports the page in verbose runs, replaces its sections (as
// replace_sections) and reports it when it is identical.
UpdateResult walk_destination(const Options& options, Console& console, const SectionTable& table,
                              const TextBuffer& text, const std::string& full_path, NewText& new_text);

// What rewriting pages needs, kept from page to page.
struct PageRewrite {
  NewText text;
  TextWriter writer;
};

// Replaces the sections, then reports the file (by `full_path`) and writes it
// back (through `file_path`), provided it is still what it was when it was
// loaded (`loaded`). Returns false when
// the write failed: the run's outcome is then OUTCOME_REPORTED and no further
// destination may be taken.
bool update_destination(const Options& options, Console& console, const SectionTable& table,
                        const TextBuffer& text, const std::string& full_path, const std::string& file_path,
                        const FileInfo& loaded, PageRewrite& rewrite, bool& any_file_changed);

// The second half of update_destination, for a walk that found the page
// changed (`rewrite.text` holds its new text): writes it back through
// `file_path`, unless in test mode, and reports it by `full_path`. False when
// the write failed, as there.
bool write_changed_destination(const Options& options, Console& console, const std::string& full_path,
                               const std::string& file_path, const FileInfo& loaded, PageRewrite& rewrite);

}  // namespace splyce
