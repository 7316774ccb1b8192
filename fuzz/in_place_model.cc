/*
 * Rewrites each marked section of a loaded destination text with the matching section from the
 * source table. replace_sections_in_place copies the buffer and walks the copy with search and
 * report_found, pairing each opening mark with a closing one. It then settles the section's bounds
 * and hands any changed section to replace_section, which grows the copy and shifts its tail.
 * After each edit the cursor moves by the size change, so the next search starts past the new
 * content. The copy replaces the caller's buffer only when the result is changed.
 */
#include "fuzz/in_place_model.h"

#include <climits>
#include <cstring>
#include <utility>

#include "base/path_text.h"
#include "marks/mark_text.h"

namespace splyce::fuzz {
namespace {

// Marks both a failed search and a cursor that ends the walk; every real position is an offset
// from the buffer start and so is never negative.
constexpr int64_t NONE = -1;

// Grows the buffer when needed, moves the tail, copies the section in.
bool replace_section(TextBuffer& text, int64_t content_start, int64_t content_end, const char* content,
                     int64_t size, Console& console) {
  // Example: replacing a 5-byte section with 8 bytes gives a difference of 3, so a 100-byte text
  // needs a new length of 103 plus one byte for its terminating NUL.
  const int64_t difference = size - (content_end - content_start);
  const int64_t new_length = text.length() + difference;
  if (new_length + 1 > text.capacity()) {
    // Growth keeps room for the NUL: a new length of 103 asks for 104 * 3 / 2 + 1000 = 1156 bytes.
    // A size past INT32_MAX cannot be allocated, so the edit fails and the caller reports the file
    // as too large.
    const int64_t grown = (new_length + 1) * 3 / 2 + 1000;
    if (grown > INT32_MAX) return false;
    TextBuffer larger;
    if (!larger.allocate(static_cast<int32_t>(grown))) return false;
    // The NUL is copied too, so the larger buffer holds the same terminated text before the tail
    // moves.
    std::memcpy(larger.bytes(), text.bytes(), static_cast<std::size_t>(text.length()) + 1);
    larger.set_length(text.length());
    text = std::move(larger);
  }
  char* bytes = text.bytes();
  if (difference != 0) {
    console.progress("splyce: Changing the section's size by %+li bytes and replacing the content.\n",
                     static_cast<long>(difference));
    // Moves everything from the old section end, NUL included, to its new place; the regions
    // overlap, hence memmove. This runs before the copy-in, so a growing section does not
    // overwrite the tail.
    std::memmove(bytes + content_end + difference, bytes + content_end,
                 static_cast<std::size_t>(text.length() - content_end + 1));
  } else {
    console.progress("splyce: Need not to change section's size. Replacing the content directly.\n");
  }
  // An empty section only removes bytes, and the copy is skipped.
  if (size > 0) std::memcpy(bytes + content_start, content, static_cast<std::size_t>(size));
  text.set_length(static_cast<int32_t>(new_length));
  return true;
}

// Returns the offset of the first match at or after from, looking only up to the text's length, or
// NONE.
int64_t search(const TextBuffer& text, int64_t from, const std::string& mark) {
  const char* found = find_in_buffer(text.bytes() + from, mark, text.length() - from);
  return found == nullptr ? NONE : found - text.bytes();
}

// Prints the id that follows the mark, not the mark itself, together with the mark's offset.
void report_found(Console& console, const TextBuffer& text, int64_t at, const std::string& mark) {
  console.progress("splyce: Found mark \"%s\" at position %i.\n",
                   id_for_display(text.bytes() + at + mark.size()).c_str(), static_cast<int>(at));
}

}  // namespace

UpdateResult replace_sections_in_place(const Options& options, Console& console, const SectionTable& table,
                                       TextBuffer& text, const std::string& full_path) {
  // The walk edits the buffer itself; a give-up must leave the old text, so
  // the edit runs on a copy that takes the buffer's place only on success.
  TextBuffer work;
  // If the copy cannot be allocated, the page is left alone and reported unchanged.
  if (!work.allocate(text.capacity())) return UpdateResult::unchanged;
  std::memcpy(work.bytes(), text.bytes(), static_cast<std::size_t>(text.length()) + 1);
  work.set_length(text.length());

  // With a shared mark, one string opens and closes each section and an id follows it; otherwise
  // the start and end marks differ and carry no id.
  const bool shared = options.shared_mark.has_value();
  const std::string& opening_mark = shared ? *options.shared_mark : *options.start_mark;
  const std::string& closing_mark = shared ? *options.shared_mark : *options.end_mark;
  const std::string display(display_name(console.platform().path_style(), full_path));

  UpdateResult result = UpdateResult::unchanged;
  bool first_pass = true;
  int64_t cursor = 0;
  while (cursor != NONE) {
    const int64_t opening = search(work, cursor, opening_mark);
    if (opening == NONE) {
      if (first_pass) console.progress("splyce: No mark found in this file.\n");
      break;
    }
    report_found(console, work, opening, opening_mark);
    const int64_t id_at = opening + static_cast<int64_t>(opening_mark.size());
    // Only a shared mark carries an id; in two-mark mode the content starts right after the start
    // mark.
    const int64_t id_len = shared ? id_length(work.bytes() + id_at) : 0;
    int64_t content_start = id_at + id_len;
    int64_t content_end = search(work, content_start, closing_mark);
    if (content_end != NONE) {
      report_found(console, work, content_end, closing_mark);
      // The cursor lands just after the closing mark, where the closing id begins; the same_id
      // check below reads that id at cursor.
      cursor = content_end + static_cast<int64_t>(closing_mark.size());
    } else {
      cursor = NONE;
    }

    if (!shared) {
      if (content_end == NONE) {
        console.out("splyce: No end mark in %s\n", display.c_str());
        return UpdateResult::mark_problem;
      }
    } else {
      const bool found = content_end != NONE;
      const bool same_id = found && ids_equal(work.bytes() + id_at, work.bytes() + cursor);
      // A first mark with no partner, or with a partner of another id, takes the text from offset
      // 0 up to the mark as its section, unless border marks are required. The walk then resumes
      // right after this mark's id. Example: with mark MARK, the text "abc MARKnav x" makes bytes
      // 0 to 3 the section with id nav.
      if (first_pass && !options.need_border_marks && (!found || !same_id)) {
        console.progress("splyce: First mark is unique, assuming start of file as start of section.\n");
        content_start = 0;
        content_end = opening;
        cursor = id_at + id_len;
      } else if (!first_pass && !options.need_border_marks && !found) {
        console.progress("splyce: Last mark is unique, assuming end of file as end of section.\n");
        content_end = work.length();
      } else if (!(found && same_id)) {
        console.out("splyce: Mark \"%s\" not in pairs in %s\n", id_for_display(work.bytes() + id_at).c_str(),
                    display.c_str());
        return UpdateResult::mark_problem;
      }
    }
    first_pass = false;

    // In two-mark mode the table is searched with the empty id.
    const int32_t section = table.find_index(shared ? work.bytes() + id_at : "");
    if (section < 0) {
      console.progress("splyce: No mark with this id in source file.\n");
      continue;
    }
    const char* content = table.entry(section).content;
    const int32_t size = table.entry(section).length;
    const int64_t old_size = content_end - content_start;
    // The same length and the same bytes mean no edit. The result becomes identical only while it
    // is still unchanged, so a single changed section makes the whole result changed.
    if (size == old_size &&
        (size == 0 || std::memcmp(work.bytes() + content_start, content, static_cast<std::size_t>(size)) == 0)) {
      console.progress("splyce: Section is up-to-date.\n");
      if (result == UpdateResult::unchanged) result = UpdateResult::identical;
      continue;
    }
    result = UpdateResult::changed;
    // A failed grow abandons the copy, along with any edits already made to it.
    if (!replace_section(work, content_start, content_end, content, size, console)) {
      console.err("splyce: File grows too large: %s\n", full_path.c_str());
      return UpdateResult::mark_problem;
    }
    // Shifts the cursor by the size change so it still points just past the closing mark; for
    // example, a 5-byte section replaced by 8 bytes moves it 3 bytes on.
    if (cursor != NONE) cursor += size - old_size;
  }
  // On any result but changed, the copy is dropped and the caller's buffer is untouched.
  if (result == UpdateResult::changed) text = std::move(work);
  return result;
}

}  // namespace splyce::fuzz
