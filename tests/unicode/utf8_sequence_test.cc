// One UTF-8 sequence at a time: what names and console lines both read.
#include "unicode/utf8_sequence.h"

#include <gtest/gtest.h>

#include "unicode/console_text.h"
#include "unicode/wide_text.h"

namespace splyce {
namespace {

TEST(Utf8Sequence, EachLengthAndItsLimits) {
  struct Case {
    const char* bytes;
    char32_t code;
    std::size_t length;
  };
  const Case cases[] = {
      {"A", U'A', 1},
      {"\x7F", 0x7F, 1},
      {"\xC2\x80", 0x80, 2},
      {"\xDF\xBF", 0x7FF, 2},
      {"\xE0\xA0\x80", 0x800, 3},
      {"\xED\xA0\x80", 0xD800, 3},
      {"\xEF\xBF\xBF", 0xFFFF, 3},
      {"\xF0\x90\x80\x80", 0x10000, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
  };
  for (const Case& c : cases) {
    const Utf8Sequence got = decode_utf8(c.bytes, 0);
    EXPECT_EQ(got.code, c.code) << c.bytes;
    EXPECT_EQ(got.length, c.length) << c.bytes;
  }
}

TEST(Utf8Sequence, NoSequenceStartsThere) {
  const char* const refused[] = {
      "\x80", "\xC0\x80", "\xC1\xBF", "\xE0\x9F\xBF", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80",
      "\xFF", "\xC3",     "\xE2\x82", "\xC3\x41"};
  for (const char* bytes : refused) EXPECT_EQ(decode_utf8(bytes, 0).length, 0U) << bytes;
  // A sequence is read from where it starts, up to the end of the bytes.
  EXPECT_EQ(decode_utf8("a\xC3\xBC", 1).code, 0xFCU);
  EXPECT_EQ(decode_utf8("a\xC3\xBC", 2).length, 0U);
}

TEST(Utf8Sequence, Utf16UnitsOrAPair) {
  std::u16string out;
  append_utf16(out, U'A');
  append_utf16(out, 0xFFFD);
  append_utf16(out, 0x1F600);
  EXPECT_EQ(out, u"A\uFFFD\U0001F600");
}

// Names and console lines read the same bytes alike: where a name is UTF-8,
// the console shows the same units; where it is not, a U+FFFD stands in.
TEST(Utf8Sequence, NamesAndConsoleAgreeOnEveryShortSequence) {
  for (unsigned first = 0; first < 0x100; ++first) {
    for (unsigned second = 0x70; second < 0xD0; ++second) {
      const std::string bytes{static_cast<char>(first), static_cast<char>(second), '\xBF', '\xBF'};
      if (first == '\n' || second == '\n') continue;
      const std::optional<std::u16string> name = utf16_from_utf8(bytes);
      const std::u16string console = console_text(bytes);
      if (name) {
        EXPECT_EQ(console, *name) << first << ' ' << second;
      } else {
        EXPECT_NE(console.find(u'\uFFFD'), std::u16string::npos) << first << ' ' << second;
      }
    }
  }
}

}  // namespace
}  // namespace splyce
