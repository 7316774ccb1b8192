/*
 * Checks that utf8_from_utf16 and utf16_from_utf8 undo each other, both for names in several
 * scripts and for names holding lone surrogates, which are written as three-byte sequences. It
 * also checks that utf16_from_utf8 gives no value for byte strings that are not UTF-8.
 */
#include "unicode/wide_text.h"

#include <gtest/gtest.h>

namespace splyce {
namespace {

TEST(WideText, NamesInEveryScriptRoundTrip) {
  const std::u16string names[] = {
      u"", u"Omega.htm", u"\u03A9mega.htm", u"\u65E5\u672C.htm", u"caf\u00E9.htm", u"\U0001F600.htm",
      u"\u00FF\u0100\u07FF\u0800\uFFFF",
  };
  for (const std::u16string& name : names) {
    const std::string bytes = utf8_from_utf16(name);
    EXPECT_EQ(utf16_from_utf8(bytes), name) << bytes;
  }
  EXPECT_EQ(utf8_from_utf16(u"\u03A9mega.htm"), "\xCE\xA9mega.htm");
  EXPECT_EQ(utf8_from_utf16(u"\u65E5\u672C.htm"), "\xE6\x97\xA5\xE6\x9C\xAC.htm");
  EXPECT_EQ(utf8_from_utf16(u"\U0001F600"), "\xF0\x9F\x98\x80");
}

// A name may hold a surrogate without its partner; it still names one file.
TEST(WideText, LoneSurrogatesRoundTrip) {
  const std::u16string names[] = {
      std::u16string{char16_t{0xD800}, u'x'},
      std::u16string{u'x', char16_t{0xDFFF}},
      std::u16string{char16_t{0xDC00}, char16_t{0xD800}},
  };
  for (const std::u16string& name : names) EXPECT_EQ(utf16_from_utf8(utf8_from_utf16(name)), name);
  // A lone high surrogate 0xD800 is written as the three bytes that a code point of that value
  // would take.
  EXPECT_EQ(utf8_from_utf16(std::u16string(1, char16_t{0xD800})), "\xED\xA0\x80");
}

TEST(WideText, BytesThatAreNoNameAreRefused) {
  const std::string refused[] = {
      "\x80", "a\xBF", "\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xF0\x80\x80\x80", "\xF4\x90\x80\x80",
      "\xF5\x80\x80\x80", "\xFF", "\xCE", "\xE6\x97", "\xCE" "A",
  };
  // The refused list covers stray continuation bytes, overlong forms, values above U+10FFFF, lead
  // bytes F5 and FF, and sequences cut short at the end or by an ASCII byte.
  for (const std::string& bytes : refused) EXPECT_FALSE(utf16_from_utf8(bytes).has_value()) << bytes.size();
}

}  // namespace
}  // namespace splyce
