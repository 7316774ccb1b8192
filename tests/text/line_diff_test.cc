/*
 * Checks that mark_line_changes finds a shortest edit. Each letter of a string is made a one-line
 * text. The letters left unmarked on both sides must read the same, and their count must equal the
 * longest common subsequence worked out by plain dynamic programming. Fixed pairs, random pairs
 * over small alphabets and a line without its end are tried.
 */
#include "text/line_diff.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace splyce {
namespace {

std::vector<DiffLine> lines_of(const std::string& letters) {
  std::vector<DiffLine> lines;
  // The views point into letters, so the caller's string must outlive the lines.
  for (const char& c : letters) lines.push_back(DiffLine{std::string_view(&c, 1), true});
  return lines;
}

// The length of a longest common run, the slow and sure way.
std::size_t common_length(const std::string& a, const std::string& b) {
  // best[i][j] is the longest common run of a from i and b from j. For "ab" and "ba" it is 1.
  std::vector<std::vector<std::size_t>> best(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
  // Counting down with i-- > 0 reaches index 0 without an unsigned wrap.
  for (std::size_t i = a.size(); i-- > 0;) {
    for (std::size_t j = b.size(); j-- > 0;) {
      best[i][j] = a[i] == b[j] ? best[i + 1][j + 1] + 1 : std::max(best[i + 1][j], best[i][j + 1]);
    }
  }
  return best[0][0];
}

std::string unmarked(const std::string& text, const std::vector<bool>& marks) {
  std::string kept;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!marks[i]) kept += text[i];
  }
  return kept;
}

// The lines left unmarked are the same in both, and as many as can be.
void expect_shortest_edit(const std::string& a, const std::string& b) {
  SCOPED_TRACE("\"" + a + "\" to \"" + b + "\"");
  const std::vector<DiffLine> before = lines_of(a);
  const std::vector<DiffLine> after = lines_of(b);
  std::vector<bool> removed;
  std::vector<bool> added;
  mark_line_changes(before, after, removed, added);
  ASSERT_EQ(removed.size(), a.size());
  ASSERT_EQ(added.size(), b.size());
  // Equal unmarked text shows the kept lines are common to both. A length equal to common_length
  // shows that no longer common run was missed, so the edit is shortest.
  EXPECT_EQ(unmarked(a, removed), unmarked(b, added));
  EXPECT_EQ(unmarked(a, removed).size(), common_length(a, b));
}

TEST(LineDiffTest, FindsAShortestEditInEachCase) {
  const char* const cases[][2] = {
      {"", ""},         {"", "abc"},         {"abc", ""},           {"abc", "abc"},     {"abc", "axc"},
      {"abcabba", "cbabac"}, {"abcdef", "fedcba"}, {"aaaa", "aa"},  {"ab", "ba"},        {"xaxbx", "axbxa"},
      {"abc", "def"},   {"a", "b"},          {"abcd", "acbd"},      {"aabbcc", "abcabc"}, {"x", "xxxxxxx"},
  };
  for (const auto& c : cases) expect_shortest_edit(c[0], c[1]);
}

TEST(LineDiffTest, FindsAShortestEditBetweenRandomLines) {
  std::mt19937 random(27);
  for (int round = 0; round < 2000; ++round) {
    std::string a(random() % 24, ' ');
    std::string b(random() % 24, ' ');
    // The alphabet has 1 to 4 letters, which keeps repeats frequent. Repeated lines are where a
    // diff most often settles for a longer edit.
    const char letters = static_cast<char>('a' + 1 + random() % 4);
    for (char& c : a) c = static_cast<char>('a' + random() % static_cast<unsigned>(letters - 'a'));
    for (char& c : b) c = static_cast<char>('a' + random() % static_cast<unsigned>(letters - 'a'));
    expect_shortest_edit(a, b);
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(LineDiffTest, ALineWithoutItsEndIsAnotherLine) {
  const std::vector<DiffLine> before = {{"a", true}, {"b", false}};
  const std::vector<DiffLine> after = {{"a", true}, {"b", true}};
  std::vector<bool> removed;
  std::vector<bool> added;
  mark_line_changes(before, after, removed, added);
  // "b" without its end and "b" with it count as different lines, so both are marked.
  EXPECT_EQ(removed, (std::vector<bool>{false, true}));
  EXPECT_EQ(added, (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace splyce
