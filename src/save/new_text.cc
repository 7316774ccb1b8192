/*
 * Keeps a page's new text as edits on the loaded buffer. start() resets it, replace() appends
 * edits and tracks the length and room the buffer would have, and put_into() and file_size() walk
 * the pieces through each_piece.
 */
#include "save/new_text.h"

#include <algorithm>
#include <climits>
#include <new>

namespace splyce {

void NewText::start(const TextBuffer& old, const SectionTable* table) {
  old_ = &old;
  table_ = table;
  edits_.clear();
  length_ = old.length();
  room_ = old.capacity();
}

bool NewText::replace(int32_t start, int32_t end, int32_t section) {
  const int64_t difference = int64_t{table_->entry(section).length} - (end - start);
  const int64_t new_length = length_ + difference;
  int64_t room = room_;
  if (new_length + 1 > room) {
    // Grows as the buffer would: a new length of 999 needs 1000, so room becomes 1000*3/2+1000 =
    // 2500.
    room = (new_length + 1) * 3 / 2 + 1000;
    if (room > INT32_MAX) return false;
  }
  try {
    edits_.push_back(SectionEdit{start, end, section});
  } catch (const std::bad_alloc&) {
    return false;
  }
  length_ = new_length;
  room_ = room;
  return true;
}

void NewText::put_into(TextWriter& writer) const {
  each_piece([&writer](const char* bytes, int64_t count) { writer.put(bytes, count); });
}

int64_t NewText::file_size() const {
  int64_t size = 0;
  each_piece([&size](const char* bytes, int64_t count) {
    // Each LF adds one byte for its CR.
    if (count > 0) size += count + std::count(bytes, bytes + count, '\n');
  });
  return size;
}

}  // namespace splyce
