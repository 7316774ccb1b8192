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

template <typename Sink>
void NewText::each_piece(Sink&& sink) const {
  const char* old = old_->bytes();
  int64_t copied = 0;
  for (const SectionEdit& edit : edits_) {
    sink(old + copied, edit.start - copied);
    const SectionEntry& section = table_->entry(edit.section);
    sink(section.content, section.length);
    copied = edit.end;
  }
  sink(old + copied, old_->length() - copied);
}

void NewText::put_into(TextWriter& writer) const {
  each_piece([&writer](const char* bytes, int64_t count) { writer.put(bytes, count); });
}

int64_t NewText::file_size() const {
  int64_t size = 0;
  each_piece([&size](const char* bytes, int64_t count) {
    if (count > 0) size += count + std::count(bytes, bytes + count, '\n');
  });
  return size;
}

std::string NewText::str() const {
  std::string text;
  text.reserve(static_cast<std::size_t>(length_));
  each_piece([&text](const char* bytes, int64_t count) {
    if (count > 0) text.append(bytes, static_cast<std::size_t>(count));
  });
  return text;
}

}  // namespace splyce
