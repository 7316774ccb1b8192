// What a Windows console is given: UTF-16, CR LF, U+FFFD for bytes that are
// no UTF-8, in pieces that never split a surrogate pair.
#include "unicode/console_text.h"

#include <gtest/gtest.h>

namespace splyce {
namespace {

// Each case pairs UTF-8 input with the exact UTF-16 units expected.
TEST(ConsoleText, Utf8BecomesUtf16WithCrLf) {
  struct Case {
    const char* name;
    std::string utf8;
    std::u16string units;
  };
  // Each byte that starts no valid sequence becomes one U+FFFD: the cut "\xE2\x82" before 'z'
  // gives two, and the four bytes beyond U+10FFFF give four. An LF gains a CR even after an
  // existing CR, and an encoded surrogate passes through as its lone unit.
  const Case cases[] = {
      {"empty", "", u""},
      {"ascii line", "splyce: Updated a.htm\n", u"splyce: Updated a.htm\r\n"},
      {"German help", "f\xC3\xBCr \xC3\x84nderungen\n", u"f\u00FCr \u00C4nderungen\r\n"},
      {"three bytes", "\xE2\x82\xAC", u"\u20AC"},
      {"four bytes", "\xF0\x9F\x98\x80\n", u"\U0001F600\r\n"},
      {"CR LF stays one line end", "a\r\n", u"a\r\r\n"},
      {"stray continuation", "a\x80z", u"a\uFFFDz"},
      {"cut sequence at the end", "a\xC3", u"a\uFFFD"},
      {"cut sequence before ascii", "\xE2\x82z", u"\uFFFD\uFFFDz"},
      {"overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"never a lead byte", "\xFF\xFE", u"\uFFFD\uFFFD"},
      {"lone surrogate of a name", "\xED\xA0\x80", std::u16string(1, char16_t{0xD800})},
      {"NUL", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(console_text(c.utf8), c.units) << c.name;
  }
}

TEST(ConsoleText, PiecesNeverSplitASurrogatePair) {
  const std::u16string text = u"ab\U0001F600cd";  // a b high low c d
  // A limit beyond the text gives the whole text.
  EXPECT_EQ(console_piece(text, 100), text.size());
  EXPECT_EQ(console_piece(text, 6), 6u);
  EXPECT_EQ(console_piece(text, 2), 2u);
  EXPECT_EQ(console_piece(text, 3), 2u) << "the high half waits for its low half";
  EXPECT_EQ(console_piece(text, 4), 4u);
  EXPECT_EQ(console_piece(u"\U0001F600", 1), 1u) << "a piece of one unit still moves on";
  EXPECT_EQ(console_piece(u"", 5), 0u);
}

// A long text goes out whole, piece by piece.
TEST(ConsoleText, LongTextInPiecesIsWhole) {
  std::string line;
  // Each line is 8 bytes and becomes 6 units: one for the umlaut, two for the emoji, one for 'x'
  // and two for CR LF.
  for (int i = 0; i < 5000; ++i) line += "\xC3\xBC\xF0\x9F\x98\x80x\n";
  const std::u16string units = console_text(line);
  std::u16string joined;
  std::u16string_view left = units;
  while (!left.empty()) {
    // 8191 mod 6 is 1, so the cuts drift through the 6-unit lines and some land just after a high
    // surrogate, where the piece must end one unit early.
    const std::size_t take = console_piece(left, 8191);
    // A take of zero would leave the loop spinning forever.
    ASSERT_GT(take, 0u);
    joined += left.substr(0, take);
    left.remove_prefix(take);
  }
  EXPECT_EQ(joined, units);
  EXPECT_EQ(units.size(), 5000u * 6);
}

}  // namespace
}  // namespace splyce
