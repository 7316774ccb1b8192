/*
 * Turns UTF-8 lines into the UTF-16 a console shows and cuts that text into pieces for writing:
 * console_text decodes one sequence at a time through decode_utf8 and append_utf16, and
 * console_piece then picks how much of that result each console call gets.
 */
#include "unicode/console_text.h"

#include "unicode/utf8_sequence.h"

namespace splyce {
namespace {

constexpr char16_t REPLACEMENT = 0xFFFD;

}  // namespace

std::u16string console_text(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size() + 16);
  std::size_t i = 0;
  while (i < utf8.size()) {
    const Utf8Sequence sequence = decode_utf8(utf8, i);
    if (sequence.length == 0) {
      out += REPLACEMENT;
      ++i;
      continue;
    }
    if (sequence.code == '\n') {
      out += u"\r\n";
    } else {
      append_utf16(out, sequence.code);
    }
    i += sequence.length;
  }
  return out;
}

std::size_t console_piece(std::u16string_view text, std::size_t most) {
  if (text.size() <= most) return text.size();
  if (most == 0) return 0;
  const char16_t last = text[most - 1];
  // A high surrogate whose low half would go to the next piece waits for it.
  const bool splits_pair = last >= 0xD800 && last <= 0xDBFF && text[most] >= 0xDC00 && text[most] <= 0xDFFF;
  // When most is 1 the pair is split anyway, so that every call still makes progress.
  return splits_pair && most > 1 ? most - 1 : most;
}

}  // namespace splyce
