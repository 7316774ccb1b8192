#include "unicode/console_text.h"

namespace splyce {
namespace {

constexpr char16_t REPLACEMENT = 0xFFFD;

// The code of the UTF-8 sequence at `at` and its length; length 0 when no
// whole, shortest sequence starts there.
struct Decoded {
  char32_t code = 0;
  std::size_t length = 0;
};

Decoded decode(std::string_view bytes, std::size_t at) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  std::size_t length = 0;
  char32_t code = 0;
  char32_t least = 0;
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
  if (bytes.size() - at < length) return {};
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(bytes[at + k]);
    if ((next & 0xC0) != 0x80) return {};
    code = (code << 6) | (next & 0x3F);
  }
  if (code < least || code > 0x10FFFF) return {};
  return {code, length};
}

}  // namespace

std::u16string console_text(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size() + 16);
  std::size_t i = 0;
  while (i < utf8.size()) {
    const Decoded d = decode(utf8, i);
    if (d.length == 0) {
      out += REPLACEMENT;
      ++i;
      continue;
    }
    if (d.code == '\n') {
      out += u"\r\n";
    } else if (d.code >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((d.code - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((d.code - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(d.code);
    }
    i += d.length;
  }
  return out;
}

std::size_t console_piece(std::u16string_view text, std::size_t most) {
  if (text.size() <= most) return text.size();
  if (most == 0) return 0;
  const char16_t last = text[most - 1];
  // A high surrogate whose low half would go to the next piece waits for it.
  const bool splits_pair = last >= 0xD800 && last <= 0xDBFF && text[most] >= 0xDC00 && text[most] <= 0xDFFF;
  return splits_pair && most > 1 ? most - 1 : most;
}

}  // namespace splyce
