// A page's new text as one string, for checks.
#pragma once

#include <string>

#include "save/new_text.h"

namespace splyce::testing {

inline std::string text_of(const NewText& text) {
  std::string whole;
  whole.reserve(static_cast<std::size_t>(text.length()));
  text.each_piece([&whole](const char* bytes, int64_t count) {
    if (count > 0) whole.append(bytes, static_cast<std::size_t>(count));
  });
  return whole;
}

}  // namespace splyce::testing
