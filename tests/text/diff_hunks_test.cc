/*
 * Tests unified_hunks against hunks that diff -u wrote, against random pairs of pages, and against
 * pairs where the caller names the changed spans. unified renders hunks as diff -u text for exact
 * comparison. applied replays hunks over the first text, so a random case passes only when the
 * result is the second text.
 */
#include "text/diff_hunks.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace splyce {
namespace {

// A count of 1 is left out, as diff -u does: (1, 1) gives "1", and (0, 0) gives "0,0".
std::string range(int64_t start, int64_t count) {
  std::string text = std::to_string(start);
  if (count != 1) text.append(",").append(std::to_string(count));
  return text;
}

// The hunks as `diff -u` writes them after its two header lines.
std::string unified(const std::vector<DiffHunk>& hunks) {
  std::string text;
  for (const DiffHunk& hunk : hunks) {
    text += "@@ -" + range(hunk.old_start, hunk.old_count) + " +" + range(hunk.new_start, hunk.new_count) + " @@\n";
    for (const HunkLine& line : hunk.lines) {
      // Context lines are marked ' ', removed lines '-' and every other kind '+'.
      text += line.kind == HunkLine::Kind::context ? ' ' : line.kind == HunkLine::Kind::removed ? '-' : '+';
      text += line.line.text;
      // A line without its end is followed by the "No newline" marker line, which is the only
      // thing telling it apart from an ended line.
      text += line.line.ended ? "\n" : "\n\\ No newline at end of file\n";
    }
  }
  return text;
}

// Lines numbered from..to with the stem, except changed_a and changed_b, which get "m" instead.
// For example, numbered("l", 1, 3, 2) is "l1\nm2\nl3\n". The default 0 matches no line when
// numbering starts at 1.
std::string numbered(const char* stem, int from, int to, int changed_a = 0, int changed_b = 0) {
  std::string text;
  for (int i = from; i <= to; ++i) {
    text.append(i == changed_a || i == changed_b ? "m" : stem).append(std::to_string(i)).append("\n");
  }
  return text;
}

// Each expected text is what `diff -u` (GNU diffutils) wrote for the pair.
TEST(DiffHunksTest, WritesWhatDiffUWrites) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
    std::string hunks;
  };
  const Case cases[] = {
      {"one line changed", "a\nb\nc\n", "a\nB\nc\n", "@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n"},
      {"a change in a long page", numbered("l", 1, 20), numbered("l", 1, 20, 10),
       "@@ -7,7 +7,7 @@\n l7\n l8\n l9\n-l10\n+m10\n l11\n l12\n l13\n"},
      {"two changes far apart", numbered("l", 1, 30), numbered("l", 1, 30, 3, 25),
       "@@ -1,6 +1,6 @@\n l1\n l2\n-l3\n+m3\n l4\n l5\n l6\n"
       "@@ -22,7 +22,7 @@\n l22\n l23\n l24\n-l25\n+m25\n l26\n l27\n l28\n"},
      {"two changes six lines apart share a hunk", numbered("l", 1, 20), numbered("l", 1, 20, 5, 12),
       "@@ -2,14 +2,14 @@\n l2\n l3\n l4\n-l5\n+m5\n l6\n l7\n l8\n l9\n l10\n l11\n-l12\n+m12\n l13\n l14\n l15\n"},
      {"two changes seven lines apart", numbered("l", 1, 20), numbered("l", 1, 20, 5, 13),
       "@@ -2,7 +2,7 @@\n l2\n l3\n l4\n-l5\n+m5\n l6\n l7\n l8\n"
       "@@ -10,7 +10,7 @@\n l10\n l11\n l12\n-l13\n+m13\n l14\n l15\n l16\n"},
      {"lines added at the start", "a\nb\n", "x\ny\na\nb\n", "@@ -1,2 +1,4 @@\n+x\n+y\n a\n b\n"},
      {"lines removed at the end", "a\nb\nc\nd\n", "a\nb\n", "@@ -1,4 +1,2 @@\n a\n b\n-c\n-d\n"},
      {"from nothing", "", "a\nb\n", "@@ -0,0 +1,2 @@\n+a\n+b\n"},
      {"to nothing", "a\nb\n", "", "@@ -1,2 +0,0 @@\n-a\n-b\n"},
      {"a last line without its end, before", "a\nb", "a\nb\n",
       "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n"},
      {"a last line without its end, after", "a\nb\n", "a\nc",
       "@@ -1,2 +1,2 @@\n a\n-b\n+c\n\\ No newline at end of file\n"},
      {"a last line without its end in both", "a\nb\nc", "a\nB\nc",
       "@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n\\ No newline at end of file\n"},
      {"a block grows", "<p>\nSB\n<nav>old</nav>\nSB\n</p>\n", "<p>\nSB\n<nav>\n<a>new</a>\n</nav>\nSB\n</p>\n",
       "@@ -1,5 +1,7 @@\n <p>\n SB\n-<nav>old</nav>\n+<nav>\n+<a>new</a>\n+</nav>\n SB\n </p>\n"},
      {"lines moved", "a\nb\nc\nd\ne\n", "c\nd\ne\na\nb\n", "@@ -1,5 +1,5 @@\n-a\n-b\n c\n d\n e\n+a\n+b\n"},
      {"repeated lines", "x\nx\ny\nx\n", "x\ny\nx\nx\n", "@@ -1,4 +1,4 @@\n x\n-x\n y\n x\n+x\n"},
      {"a change inside a line", "abc\n", "abXc\n", "@@ -1 +1 @@\n-abc\n+abXc\n"},
      {"the same end in a longer line", "ab\ncd\n", "ab\nxcd\n", "@@ -1,2 +1,2 @@\n ab\n-cd\n+xcd\n"},
      {"the same text", "a\nb\n", "a\nb\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unified(unified_hunks(c.before, c.after, 3)), c.hunks);
  }
}

TEST(DiffHunksTest, ShowsNoLineEndAsAChange) {
  // A pair that differs only in CR LF against LF gives no hunk. The second check shows the lines
  // printed without their CR.
  EXPECT_TRUE(unified_hunks("a\r\nb\r\n", "a\nb\n", 3).empty());
  EXPECT_EQ(unified(unified_hunks("a\r\nb\r\nc\r\n", "a\nB\nc\n", 3)), "@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n");
}

TEST(DiffHunksTest, ComparesOnlyBetweenTheFirstAndLastChange) {
  // A page of 200,000 lines with one changed: the hunk is found at once and
  // numbered as in the whole page.
  const std::string before = numbered("l", 1, 200000);
  const std::string after = numbered("l", 1, 200000, 150000);
  // The hunk starts three context lines before the change, at 150000 - 3 = 149997.
  EXPECT_EQ(unified(unified_hunks(before, after, 3)),
            "@@ -149997,7 +149997,7 @@\n l149997\n l149998\n l149999\n-l150000\n+m150000\n l150001\n l150002\n l150003\n");
}

// The hunks applied to the first text, as `patch` would: the second text.
std::string applied(const std::string& before, const std::vector<DiffHunk>& hunks) {
  std::vector<DiffLine> lines;
  for (std::size_t at = 0; at < before.size();) {
    const std::size_t end = before.find('\n', at);
    const bool ended = end != std::string::npos;
    lines.push_back(DiffLine{std::string_view(before).substr(at, (ended ? end : before.size()) - at), ended});
    at = ended ? end + 1 : before.size();
  }
  std::string text;
  auto put = [&text](const DiffLine& line) { text.append(line.text).append(line.ended ? "\n" : ""); };
  std::size_t next = 0;
  for (const DiffHunk& hunk : hunks) {
    // For a hunk that removes nothing, old_start is the line after which lines are added, so it is
    // already the zero-based index of the next line. For example, "-0,0" gives index 0. Otherwise
    // the index is old_start - 1.
    const auto first = static_cast<std::size_t>(hunk.old_count > 0 ? hunk.old_start - 1 : hunk.old_start);
    // Hunks must come in order and must not overlap, or lines between them would be copied twice.
    EXPECT_GE(first, next) << "hunks out of order";
    for (; next < first; ++next) put(lines[next]);
    for (const HunkLine& line : hunk.lines) {
      if (line.kind == HunkLine::Kind::added) {
        put(line.line);
      } else {
        // Each context or removed line must match the line at that place in the first text. Both
        // kinds use up one line, and only context lines are kept.
        EXPECT_EQ(line.line, lines[next]) << "a line the hunk does not find";
        if (line.kind == HunkLine::Kind::context) put(lines[next]);
        ++next;
      }
    }
  }
  for (; next < lines.size(); ++next) put(lines[next]);
  return text;
}

TEST(DiffHunksTest, TurnsRandomPagesIntoEachOther) {
  // A fixed seed makes every round repeat the same way from run to run.
  std::mt19937 random(27);
  // The empty word makes blank lines, and "end" gives some pages a last line without its end.
  const char* const words[] = {"<p>", "</p>", "a", "b", "SPLYCE_BLOCK_nav", ""};
  auto page = [&]() {
    std::string text;
    for (auto n = random() % 40; n > 0; --n) text.append(words[random() % 6]).append("\n");
    if (random() % 4 == 0) text.append("end");
    return text;
  };
  for (int round = 0; round < 2000; ++round) {
    const std::string before = page();
    // Half the rounds append to the first page, so the second text often shares a long start with
    // the first.
    const std::string after = random() % 2 == 0 ? page() : before + page();
    const std::vector<DiffHunk> hunks = unified_hunks(before, after, 3);
    EXPECT_EQ(applied(before, hunks), after) << before << "\n---\n" << after;
    EXPECT_EQ(hunks.empty(), before == after);
    // The rounds stop at the first failure, so one fault gives one report rather than up to 2000.
    if (::testing::Test::HasFailure()) return;
  }
}

// Told where the texts differ, the diff looks only there and still turns
// one text into the other, with the lines numbered as in the whole text.
TEST(DiffHunksTest, LooksOnlyWhereTheCallerSaysTheTextsDiffer) {
  const std::string before = numbered("l", 1, 40);
  std::string after = before;
  // l5 and l12 become m5 and m12 (one hunk); l30 becomes two lines.
  const std::size_t at5 = before.find("l5\n");
  const std::size_t at12 = before.find("l12\n");
  const std::size_t at30 = before.find("l30\n");
  // Replacements are made from the back: l12 and l5 keep their lengths, so every offset taken from
  // before is also right in after. l30 grows from 3 bytes to 7.
  after.replace(at30, 3, "m30\nn30");
  after.replace(at12, 3, "m12");
  after.replace(at5, 2, "m5");
  // Each span gives its start and end in before, then its start and end in after.
  const std::vector<ChangedSpan> spans = {{at5, at5 + 2, at5, at5 + 2},
                                          {at12, at12 + 3, at12, at12 + 3},
                                          {at30, at30 + 3, at30, at30 + 7}};
  const std::vector<DiffHunk> hunks = unified_hunks(before, after, spans, 3);
  // Being told the spans must give exactly the hunks that the full comparison finds.
  EXPECT_EQ(unified(hunks), unified(unified_hunks(before, after, 3)));
  EXPECT_EQ(applied(before, hunks), after);
}

TEST(DiffHunksTest, TurnsRandomSpansIntoTheirText) {
  std::mt19937 random(27);
  const char* const pieces[] = {"a", "b\n", "\n", "<p>", "</p>\n", "x\ny\n", ""};
  for (int round = 0; round < 2000; ++round) {
    std::string before;
    for (auto n = random() % 30; n > 0; --n) before += pieces[random() % 7];
    std::string after;
    std::vector<ChangedSpan> spans;
    std::size_t copied = 0;
    while (copied < before.size()) {
      // Spans are made in order and never overlap. Each starts up to 11 bytes past the last one
      // and removes up to 5 bytes, so a span with start equal to end is a pure insertion.
      const std::size_t start = std::min(before.size(), copied + random() % 12);
      const std::size_t end = std::min(before.size(), start + random() % 6);
      after.append(before, copied, start - copied);
      std::string text;
      for (auto n = random() % 4; n > 0; --n) text += pieces[random() % 7];
      spans.push_back(ChangedSpan{start, end, after.size(), after.size() + text.size()});
      after += text;
      copied = end;
      if (start == before.size()) break;
    }
    after.append(before, copied);
    const std::vector<DiffHunk> hunks = unified_hunks(before, after, spans, 3);
    EXPECT_EQ(applied(before, hunks), after) << before << "\n---\n" << after;
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace splyce
