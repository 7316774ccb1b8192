#include "marks/mark_text.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace splyce {
namespace {

// Leftmost needle in haystack. glibc's memmem is linear; the portable loop
// lets memchr do the scanning.
const char* search_plain(const char* haystack, std::size_t n, const char* needle, std::size_t m) {
#if defined(__GLIBC__)
  return static_cast<const char*>(memmem(haystack, n, needle, m));
#else
  if (m == 0) return haystack;
  if (m > n) return nullptr;
  const char* last = haystack + (n - m);
  for (const char* p = haystack; p <= last; ++p) {
    p = static_cast<const char*>(std::memchr(p, needle[0], static_cast<std::size_t>(last - p) + 1));
    if (p == nullptr) return nullptr;
    if (std::memcmp(p + 1, needle + 1, m - 1) == 0) return p;
  }
  return nullptr;
#endif
}

// Leftmost needle in haystack. Sixteen positions at a time are kept as
// candidates when both the needle's first and last bytes are found there;
// only those are compared whole. A text that keeps making false candidates
// (a mark of one repeated byte in a long run of it) has its rest searched by
// search_plain, so the time stays linear.
const char* search_bytes(const char* haystack, std::size_t n, const char* needle, std::size_t m) {
  if (m == 1) return static_cast<const char*>(std::memchr(haystack, needle[0], n));
#if defined(__SSE2__)
  if (m < 2 || n < m) return search_plain(haystack, n, needle, m);
  const __m128i first = _mm_set1_epi8(needle[0]);
  const __m128i last = _mm_set1_epi8(needle[m - 1]);
  const auto candidates = [&](std::size_t at) {
    const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(haystack + at));
    const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(haystack + at + m - 1));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(heads, first), _mm_cmpeq_epi8(tails, last))));
  };
  const std::size_t end = n - (m - 1);  // blocks start before end - 15
  std::size_t spent = 0;                // bytes compared in vain
  std::size_t at = 0;
  for (;;) {
    // The hot loop: nothing but the filter, two blocks at a time.
    unsigned mask = 0;
    std::size_t covered = 32;  // positions from `at` that mask stands for
    while (at + 32 <= end) {
      const unsigned low = candidates(at);
      const unsigned high = candidates(at + 16);
      if ((low | high) != 0) {
        mask = low | high << 16;
        break;
      }
      at += 32;
    }
    if (mask == 0 && at + 16 <= end) {
      covered = 16;
      mask = candidates(at);
      if (mask == 0) at += 16;
    }
    if (mask == 0) break;
    for (; mask != 0; mask &= mask - 1) {
      const char* candidate = haystack + at + static_cast<std::size_t>(__builtin_ctz(mask));
      if (std::memcmp(candidate + 1, needle + 1, m - 2) == 0) return candidate;
      spent += m;
      if (spent > at + 4096) return search_plain(haystack + at, n - at, needle, m);
    }
    at += covered;
  }
  return search_plain(haystack + at, n - at, needle, m);
#else
  return search_plain(haystack, n, needle, m);
#endif
}

}  // namespace

const char* find_in_buffer(const char* start, std::string_view mark, int64_t length) {
  if (length <= 0 || start == nullptr || start[length] != '\0') return nullptr;
  // The mark holds no NUL, so a match inside the region never spans one of
  // the file's NUL bytes; only the part of the mark up to a NUL ever counts.
  const std::string_view needle = mark.substr(0, mark.find('\0'));
  return search_bytes(start, static_cast<std::size_t>(length), needle.data(), needle.size());
}

namespace {

// Which bytes are id characters, looked up rather than tested: a page may
// hold millions of ids.
constexpr std::array<bool, 256> ID_CHARS = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[static_cast<std::size_t>(c)] =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  return table;
}();

}  // namespace

bool is_id_char(char c) { return ID_CHARS[static_cast<unsigned char>(c)]; }

int32_t id_length(const char* position) {
  int32_t n = 0;
  while (n < MAX_ID_LENGTH && is_id_char(position[n])) ++n;
  return n;
}

bool ids_equal(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  const int32_t n = id_length(a);
  // Equal id characters up to n, and b's id ends there too.
  for (int32_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return n == MAX_ID_LENGTH || !is_id_char(b[n]);
}

std::string id_for_display(const char* position) {
  if (position == nullptr) return {};
  return std::string(position, static_cast<std::size_t>(id_length(position)));
}

}  // namespace splyce
