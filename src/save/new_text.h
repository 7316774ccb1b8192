// A page's new text, kept as the loaded text plus the list of regions that
// sections take over, and produced piece by piece only while it is written:
// rewriting a page needs no second copy of it in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "text/text_buffer.h"
#include "text/text_mode.h"
#include "marks/section_table.h"

namespace splyce {

// The old bytes [start, end) give way to the content of one section.
struct SectionEdit {
  int32_t start;
  int32_t end;
  int32_t section;  // index in the SectionTable
};

class NewText {
 public:
  // Starts over from `old` unchanged, keeping the list's memory from the last
  // page. Both must outlive the use of this text; table may be null while no
  // section is placed.
  void start(const TextBuffer& old, const SectionTable* table);

  // Length and capacity the loaded buffer would have now, had every
  // replacement been made in it, growing it as the tool always has.
  int64_t length() const { return length_; }
  int64_t room() const { return room_; }
  bool changed() const { return !edits_.empty(); }
  // The regions replaced so far, in order.
  const std::vector<SectionEdit>& edits() const { return edits_; }
  // Bytes the text takes in a file, where each LF is written as CR LF.
  int64_t file_size() const;

  // Puts the section in place of the old bytes [start, end), which lie after
  // every earlier region. False, with nothing changed, when the text would
  // grow beyond what a buffer can hold or the list cannot grow.
  bool replace(int32_t start, int32_t end, int32_t section);

  // Hands the whole new text to writer, in order.
  void put_into(TextWriter& writer) const;
  // Hands the new text to `sink(bytes, count)` piece by piece, in order.
  template <typename Sink>
  void each_piece(Sink&& sink) const {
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

 private:

  const TextBuffer* old_ = nullptr;
  const SectionTable* table_ = nullptr;
  std::vector<SectionEdit> edits_;
  int64_t length_ = 0;
  int64_t room_ = 0;
};

}  // namespace splyce
