// Text for a Windows console, which shows UTF-16 whatever its code page:
// the program's UTF-8 lines as UTF-16 units, in pieces a console call takes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace splyce {

// The text as the console is to show it: each LF as CR LF, and each byte
// that starts no UTF-8 sequence, or starts one that is cut or malformed, as
// U+FFFD. A surrogate in the three-byte form of a name's lone unit stays
// that unit, as in names.
std::u16string console_text(std::string_view utf8);

// The length of the piece of `text` to write next: all of it up to `most`
// units, never ending between the two halves of a surrogate pair.
std::size_t console_piece(std::u16string_view text, std::size_t most);

}  // namespace splyce
