// Names between the program, which holds them as UTF-8 bytes, and a file
// system that holds them as UTF-16 units. Every sequence of units round-trips,
// a lone surrogate included (it takes the three-byte form that its code
// would have), so that every name the file system holds can be reached.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace splyce {

std::string utf8_from_utf16(std::u16string_view units);

// Nothing when the bytes are not UTF-8 in the sense above.
std::optional<std::u16string> utf16_from_utf8(std::string_view bytes);

}  // namespace splyce
