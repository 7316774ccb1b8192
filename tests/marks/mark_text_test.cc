/*
 * Tests the search and id readers that the mark code runs over loaded texts. find_in_buffer takes
 * a start and a length whose end byte must be the buffer's NUL; it returns the leftmost whole
 * match, never one that crosses an inner NUL, and must stay linear on texts full of near-matches.
 * id_length, ids_equal and id_for_display read an id as a run of ASCII letters, digits and
 * underscores, capped at 31 characters. The random test checks the search against
 * std::string::find as a plain reference.
 */
#include "marks/mark_text.h"

#include <gtest/gtest.h>

#include <string>

namespace splyce {
namespace {

// A loaded text: the bytes followed by the NUL that every buffer carries.
struct Loaded {
  std::string bytes;
  explicit Loaded(std::string text) : bytes(std::move(text)) {}
  // std::string keeps a NUL at bytes[size()], so start() + length() lands on that NUL, which every
  // region passed to find_in_buffer must end at.
  const char* start() const { return bytes.c_str(); }
  int64_t length() const { return static_cast<int64_t>(bytes.size()); }
};

TEST(FindInBuffer, SearchesEveryNulFreeStretch) {
  // The text has NULs at offsets 0, 3 and 8. The match at offset 4 sits between two of them, so
  // the search goes on past a NUL rather than stopping at the first one.
  const Loaded text(std::string("\0ab\0MARK\0", 9));
  EXPECT_EQ(find_in_buffer(text.start(), "MARK", text.length()), text.start() + 4);
  const Loaded split(std::string("xMA\0RKy", 7));
  EXPECT_EQ(find_in_buffer(split.start(), "MARK", split.length()), nullptr);
}

TEST(FindInBuffer, MatchMayEndWithTheRegion) {
  const Loaded text("xxMARK");
  EXPECT_EQ(find_in_buffer(text.start(), "MARK", text.length()), text.start() + 2);
  // The region from offset 3 is "ARK", three bytes, too short to hold the mark.
  EXPECT_EQ(find_in_buffer(text.start() + 3, "MARK", text.length() - 3), nullptr);
}

TEST(FindInBuffer, FindsTheLeftmostMatch) {
  const Loaded text("aMARKbMARK");
  EXPECT_EQ(find_in_buffer(text.start(), "MARK", text.length()), text.start() + 1);
  // Starting at offset 2 skips the match at 1, and the search returns the next one at 6.
  EXPECT_EQ(find_in_buffer(text.start() + 2, "MARK", text.length() - 2), text.start() + 6);
}

TEST(FindInBuffer, RefusesRegionsThatDoNotEndAtTheNul) {
  const Loaded text("MARK and more");
  EXPECT_EQ(find_in_buffer(text.start(), "MARK", 0), nullptr);
  EXPECT_EQ(find_in_buffer(text.start(), "MARK", -1), nullptr);
  EXPECT_EQ(find_in_buffer(nullptr, "MARK", 4), nullptr);
  // A region of length 5 ends on the space after "MARK", not on the NUL, so it is refused even
  // though it holds a whole match.
  EXPECT_EQ(find_in_buffer(text.start(), "MARK", 5), nullptr) << "byte at start + length is not the NUL";
}

TEST(FindInBuffer, LastByteNulEndsTheSearch) {
  const Loaded text(std::string("ab\0", 3));
  EXPECT_EQ(find_in_buffer(text.start(), "MARK", text.length()), nullptr);
}

TEST(FindInBuffer, FindsAMarkAtEveryOffsetAndLength) {
  // Marks of many lengths at every offset of a text, near its end included,
  // with look-alikes (same first and last byte) before them.
  for (const std::string mark : {"<", "<>", "<-->", "SPLYCE_BLOCK", "<!-- a long mark, longer than a block -->"}) {
    // Marks longer than two bytes get look-alike fillers before them, placed in whole mark-sized
    // steps. For "<-->" at 9 the text becomes "<##><##>.", with the mark at 9. The cut text drops
    // the mark's last byte, so no full match exists anywhere in it.
    for (std::size_t at = 0; at < 70; ++at) {
      std::string text(at, '.');
      if (mark.size() > 2) {
        for (std::size_t i = 0; i + mark.size() <= at; i += mark.size()) {
          text.replace(i, mark.size(), mark.front() + std::string(mark.size() - 2, '#') + mark.back());
        }
      }
      const Loaded loaded(text + mark + "..");
      EXPECT_EQ(find_in_buffer(loaded.start(), mark, loaded.length()), loaded.start() + at) << mark << " " << at;
      const Loaded cut(text + mark.substr(0, mark.size() - 1));
      EXPECT_EQ(find_in_buffer(cut.start(), mark, cut.length()), nullptr) << mark << " " << at;
    }
  }
}

TEST(FindInBuffer, AgreesWithAPlainSearchOnRandomTexts) {
  // Few distinct bytes, so that look-alikes and matches come at every offset.
  uint32_t state = 12345;
  // The fixed seed makes every run build the same texts. Only the high bits of the state are used.
  const auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 16;
  };
  const char alphabet[] = "ab<>";
  for (int round = 0; round < 3000; ++round) {
    std::string text(next() % 300, ' ');
    for (char& c : text) c = alphabet[next() % 4];
    std::string mark(1 + next() % 6, ' ');
    for (char& c : mark) c = alphabet[next() % 4];
    const Loaded loaded(text);
    for (std::size_t from = 0; from < text.size(); from += 1 + next() % 40) {
      const std::size_t want = text.find(mark, from);
      // Subtracting from the length keeps every region's end on the same NUL. An npos from find
      // corresponds to a null pointer here.
      const char* got = find_in_buffer(loaded.start() + from, mark, loaded.length() - static_cast<int64_t>(from));
      EXPECT_EQ(got == nullptr ? std::string::npos : static_cast<std::size_t>(got - loaded.start()), want)
          << text << " / " << mark << " from " << from;
    }
  }
}

// The mark is 4001 bytes and sits at offset 4000000. Every earlier offset shares the mark's first
// and last byte and most of its middle.
TEST(FindInBuffer, StaysLinearWhenEveryPositionLooksLikeAMatch) {
  // Every position starts and ends like the mark; each must then be compared
  // whole. Quadratic work would take seconds here.
  const std::string mark = std::string(2000, 'a') + "b" + std::string(2000, 'a');
  const Loaded text(std::string(4000000, 'a') + mark + "x");
  EXPECT_EQ(find_in_buffer(text.start(), mark, text.length()), text.start() + 4000000);
}

TEST(IdLength, CountsIdCharactersUpToThirtyOne) {
  struct Case {
    std::string text;
    int32_t length;
  };
  // A '-', a space, a NUL or a byte such as 0xE9 ends the id, or leaves it empty when it comes
  // first. Forty letters count as 31.
  const Case cases[] = {
      {"abcd-x", 4}, {"_ x", 1}, {std::string(40, 'a'), 31}, {std::string(1, '\0'), 0},
      {" a", 0},     {"-a", 0},  {"\xE9" "a", 0},              {"A9_z\xC3", 4},
  };
  for (const Case& c : cases) EXPECT_EQ(id_length(c.text.c_str()), c.length) << c.text;
}

TEST(IdsEqual, ComparesOnlyTheIds) {
  // Only the id part is compared, so the differing terminators '-' and ' ' do not matter. Two
  // empty ids are equal.
  EXPECT_TRUE(ids_equal("abc-", "abc "));
  EXPECT_TRUE(ids_equal("-", " "));
  EXPECT_FALSE(ids_equal("ab", "abc"));
  EXPECT_FALSE(ids_equal("abc", "ABC"));
  EXPECT_FALSE(ids_equal(nullptr, "abc"));
  EXPECT_FALSE(ids_equal("abc", nullptr));
  const std::string a = std::string(31, 'x') + "AAA";
  const std::string b = std::string(31, 'x') + "BBB";
  // Both strings share 31 'x's, and the differing characters fall past the cap.
  EXPECT_TRUE(ids_equal(a.c_str(), b.c_str())) << "only the first 31 characters form the id";
}

TEST(IdForDisplay, ShowsTheIdAlone) {
  EXPECT_EQ(id_for_display(nullptr), "");
  EXPECT_EQ(id_for_display("_nav -->"), "_nav");
  EXPECT_EQ(id_for_display(std::string(40, 'q').c_str()), std::string(31, 'q'));
}

}  // namespace
}  // namespace splyce
