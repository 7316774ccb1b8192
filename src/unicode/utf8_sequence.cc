/*
 * Decodes one UTF-8 sequence into its code, and encodes a code as UTF-16; decode_utf8 checks the
 * lead byte's range, then each continuation byte, then the shortest-form and upper bounds.
 */
#include "unicode/utf8_sequence.h"

namespace splyce {

Utf8Sequence decode_utf8(std::string_view bytes, std::size_t at) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  std::size_t length = 0;
  char32_t code = 0;
  char32_t least = 0;  // the smallest code of this length: shorter forms are refused
  if (lead < 0x80) return {lead, 1};
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    least = 0x10000;
  } else {
    return {};
  }
  // Needs at < bytes.size(), so this subtraction cannot wrap; a sequence that the end of the bytes
  // cuts short is refused.
  if (bytes.size() - at < length) return {};
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(bytes[at + k]);
    if ((next & 0xC0) != 0x80) return {};
    code = (code << 6) | (next & 0x3F);
  }
  if (code < least || code > 0x10FFFF) return {};
  return {code, length};
}

void append_utf16(std::u16string& out, char32_t code) {
  if (code >= 0x10000) {
    // For example, 0x1F600 less 0x10000 is 0xF600: 0xF600 >> 10 is 0x3D, giving 0xD83D, and 0xF600
    // & 0x3FF is 0x200, giving 0xDE00.
    out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
    out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
  } else {
    out += static_cast<char16_t>(code);
  }
}

}  // namespace splyce
