// UTF-8 read one sequence at a time, for the two ways the program turns its
// UTF-8 bytes into UTF-16: names for the file system, lines for a console.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace splyce {

struct Utf8Sequence {
  char32_t code = 0;
  std::size_t length = 0;  // 0: no sequence starts there
};

// The code of the sequence at `at` (before the end of `bytes`) and its
// length; length 0 when no whole, shortest sequence of a code up to U+10FFFF
// starts there. The three-byte form of a surrogate is taken as that unit: a
// name's lone unit has that form.
Utf8Sequence decode_utf8(std::string_view bytes, std::size_t at);

// Appends the code as one UTF-16 unit, or as a surrogate pair above U+FFFF.
void append_utf16(std::u16string& out, char32_t code);

}  // namespace splyce
