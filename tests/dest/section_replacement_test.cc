/*
 * Tests the walk that rewrites a destination's sections from a source: the source is first walked
 * into a SectionTable, then replace_sections walks a destination buffer against that table and
 * builds a NewText. Walk sets up that pair in order and sizes the destination's spare room from
 * the finished table. The table-driven cases check the result kind, the text afterwards, the exact
 * verbose lines, and that a zero byte follows the destination's text. Further tests cover growth
 * past the room given, linear time over many sections, and that signal holds cover each page's
 * write-back and nothing else.
 */
#include "dest/section_replacement.h"

#include <gtest/gtest.h>

#include "cli/run_splyce.h"
#include "support/run_in_turn.h"
#include "source/source_extraction.h"
#include "support/recording_console.h"
#include "support/new_text_bytes.h"

namespace splyce {
namespace {

using testing::ConsoleFixture;
using testing::run_in_turn;

// One mark, "#", both opens and closes a section. With need_border_marks set, the cases show that
// a lone first or last mark is a mark_problem rather than taking the start or end of the file as
// the section's border.
Options shared_mode(bool need_border_marks = false) {
  Options o;
  o.shared_mark = "#";
  o.need_border_marks = need_border_marks;
  return o;
}

// Distinct start and end marks. In the cases, whatever follows each mark is reported as its id: in
// "a<s>1<e>b", "1" is found at 1 and "b" at 5.
Options two_mark_mode() {
  Options o;
  o.start_mark = "<s>";
  o.end_mark = "<e>";
  return o;
}

// Allocates the text's size plus room plus one byte, so a terminating byte fits after the text
// even when room is zero.
void load(TextBuffer& buffer, const std::string& text, int32_t room) {
  ASSERT_TRUE(buffer.allocate(static_cast<int32_t>(text.size()) + room + 1));
  std::copy(text.begin(), text.end(), buffer.bytes());
  buffer.set_length(static_cast<int32_t>(text.size()));
}

// A source walked into a table, and one destination walked against it.
struct Walk {
  // Captures the console; io.platform.out holds the verbose lines the cases compare.
  ConsoleFixture io{true};
  SectionTable table;
  TextBuffer source;
  TextBuffer dest;
  NewText new_text;
  UpdateResult result = UpdateResult::unchanged;
  std::string walk_out;

  // The source must be walked first, because the destination's room comes from the table's total
  // section size.
  Walk(const Options& options, const std::string& source_text, const std::string& dest_text) {
    load(source, source_text, 0);
    EXPECT_EQ(walk_source(options, io.console, source, table), OUTCOME_SUCCESS);
    // Room as a loaded destination has it: its size plus every section once.
    load(dest, dest_text, table.total_section_size());
    // Drops the source walk's lines, so out holds only the destination walk's lines.
    io.platform.out.clear();
    result = replace_sections(options, io.console, table, dest, "./page.htm", new_text);
  }
  // The destination afterwards: the old text unless the walk changed it.
  std::string text() const {
    const std::string old(dest.bytes(), static_cast<std::size_t>(dest.length()));
    const std::string fresh = testing::text_of(new_text);
    EXPECT_EQ(new_text.length(), static_cast<int64_t>(fresh.size()));
    EXPECT_EQ(new_text.changed(), result == UpdateResult::changed);
    if (result != UpdateResult::changed) {
      EXPECT_EQ(fresh, old) << "the new text of an unchanged walk";
    }
    return fresh;
  }
};

// The position is a byte offset in the text as already rewritten. In "#b#b #a#a", b grows by 4, so
// a is reported at 9 rather than 5.
std::string found(const std::string& id, int at) {
  return "splyce: Found mark \"" + id + "\" at position " + std::to_string(at) + ".\n";
}
// The diff carries its own sign: an empty section that becomes "[A]" gives "+3", and "[123456]"
// becoming "[BB]" gives "-4".
std::string resized(const std::string& diff) {
  return "splyce: Changing the section's size by " + diff + " bytes and replacing the content.\n";
}
const std::string SAME_SIZE = "splyce: Need not to change section's size. Replacing the content directly.\n";
const std::string UP_TO_DATE = "splyce: Section is up-to-date.\n";
const std::string NO_SUCH_ID = "splyce: No mark with this id in source file.\n";
const std::string FIRST = "splyce: First mark is unique, assuming start of file as start of section.\n";
const std::string LAST = "splyce: Last mark is unique, assuming end of file as end of section.\n";

// One walk over SRC or another source, with everything it must produce.
struct ReplaceCase {
  const char* name;
  Options options;
  std::string source;
  std::string dest;
  UpdateResult result;
  std::string text;  // the destination afterwards
  std::string out;   // verbose lines of the walk
};

void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

class ReplaceSectionsTest : public ::testing::TestWithParam<ReplaceCase> {};

// The final check needs the byte just past the destination's length to be zero after the walk.
TEST_P(ReplaceSectionsTest, EditsAsDocumented) {
  const ReplaceCase& c = GetParam();
  Walk walk(c.options, c.source, c.dest);
  EXPECT_EQ(walk.result, c.result);
  EXPECT_EQ(walk.text(), c.text);
  EXPECT_EQ(walk.io.platform.out, c.out);
  EXPECT_EQ(walk.dest.bytes()[walk.dest.length()], '\0');
}

// The space between the pairs lies outside any section, so only the 3 bytes of a and the 4 bytes
// of b are carried over.
const std::string SRC = "#a[A]#a #b[BB]#b";  // a = "[A]", b = "[BB]"

// Traces of the diffs: "everything after the id" replaces the 12 bytes " -->old<!-- " with "[A]",
// giving -9. In "forty id characters", the found id is 31 k's, so the other 9 k's are section
// content and become "=", giving -8.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceSectionsTest,
    ::testing::Values(
        ReplaceCase{"no mark", shared_mode(), SRC, "plain", UpdateResult::unchanged, "plain",
                    "splyce: No mark found in this file.\n"},
        ReplaceCase{"grow", shared_mode(), SRC, "x#a#a y", UpdateResult::changed, "x#a[A]#a y",
                    found("a", 1) + found("a", 3) + resized("+3")},
        ReplaceCase{"shrink", shared_mode(), SRC, "#b[123456]#b", UpdateResult::changed, "#b[BB]#b",
                    found("b", 0) + found("b", 10) + resized("-4")},
        ReplaceCase{"same size", shared_mode(), SRC, "#a[Z]#a", UpdateResult::changed, "#a[A]#a",
                    found("a", 0) + found("a", 5) + SAME_SIZE},
        ReplaceCase{"up to date", shared_mode(), SRC, "#a[A]#a\n#b[BB]#b", UpdateResult::identical,
                    "#a[A]#a\n#b[BB]#b",
                    found("a", 0) + found("a", 5) + UP_TO_DATE + found("b", 8) + found("b", 14) + UP_TO_DATE},
        ReplaceCase{"one up to date, one replaced", shared_mode(), SRC, "#a[A]#a #b#b", UpdateResult::changed,
                    "#a[A]#a #b[BB]#b",
                    found("a", 0) + found("a", 5) + UP_TO_DATE + found("b", 8) + found("b", 10) + resized("+4")},
        ReplaceCase{"positions count earlier replacements", shared_mode(), SRC, "#b#b #a#a",
                    UpdateResult::changed, "#b[BB]#b #a[A]#a",
                    found("b", 0) + found("b", 2) + resized("+4") + found("a", 9) + found("a", 11) + resized("+3")},
        ReplaceCase{"single mark replaces the text before it", shared_mode(), SRC, "old#a keep",
                    UpdateResult::changed, "[A]#a keep", found("a", 3) + FIRST + SAME_SIZE},
        ReplaceCase{"single mark with border marks", shared_mode(true), SRC, "old#a keep", UpdateResult::mark_problem,
                    "old#a keep", found("a", 3) + "splyce: Mark \"a\" not in pairs in page.htm\n"},
        ReplaceCase{"unique last mark runs to the end", shared_mode(), SRC, "#a#a #b tail", UpdateResult::changed,
                    "#a[A]#a #b[BB]", found("a", 0) + found("a", 2) + resized("+3") + found("b", 8) + LAST +
                                          resized("-1")},
        ReplaceCase{"unique last mark with border marks drops it all", shared_mode(true), SRC, "#a#a #b tail",
                    UpdateResult::mark_problem, "#a#a #b tail",
                    found("a", 0) + found("a", 2) + resized("+3") + found("b", 8) +
                        "splyce: Mark \"b\" not in pairs in page.htm\n"},
        ReplaceCase{"different ids after the first pair", shared_mode(), SRC, "#a#a #b x #a", UpdateResult::mark_problem,
                    "#a#a #b x #a",
                    found("a", 0) + found("a", 2) + resized("+3") + found("b", 8) + found("a", 13) +
                        "splyce: Mark \"b\" not in pairs in page.htm\n"},
        // A comparison that took the shorter id for both would pair b and bx.
        ReplaceCase{"an id that extends another", shared_mode(), SRC, "#a#a #b x #bx", UpdateResult::mark_problem,
                    "#a#a #b x #bx",
                    found("a", 0) + found("a", 2) + resized("+3") + found("b", 8) + found("bx", 13) +
                        "splyce: Mark \"b\" not in pairs in page.htm\n"},
        ReplaceCase{"an id that extends another, first pair", shared_mode(), SRC, "#b x #bx", UpdateResult::changed,
                    "[BB]#b x #bx", found("b", 0) + found("bx", 5) + FIRST + resized("+4") + found("bx", 9) + LAST +
                                        NO_SUCH_ID},
        ReplaceCase{"an id that extends another, border marks", shared_mode(true), SRC, "#b x #bx",
                    UpdateResult::mark_problem, "#b x #bx",
                    found("b", 0) + found("bx", 5) + "splyce: Mark \"b\" not in pairs in page.htm\n"},
        ReplaceCase{"first pair with different ids", shared_mode(), SRC, "x#b y #a z #a", UpdateResult::changed,
                    "[BB]#b y #a[A]#a",
                    found("b", 1) + found("a", 6) + FIRST + resized("+3") + found("a", 9) + found("a", 14) +
                        SAME_SIZE},
        ReplaceCase{"unknown id is skipped", shared_mode(), SRC, "#zz#zz #a#a", UpdateResult::changed,
                    "#zz#zz #a[A]#a", found("zz", 0) + found("zz", 3) + NO_SUCH_ID + found("a", 7) + found("a", 9) +
                                          resized("+3")},
        ReplaceCase{"no known id", shared_mode(), SRC, "#zz x #zz", UpdateResult::unchanged, "#zz x #zz",
                    found("zz", 0) + found("zz", 6) + NO_SUCH_ID},
        ReplaceCase{"everything after the id is replaced", shared_mode(), SRC, "#a -->old<!-- #a",
                    UpdateResult::changed, "#a[A]#a", found("a", 0) + found("a", 14) + resized("-9")},
        ReplaceCase{"forty id characters", shared_mode(), "#" + std::string(31, 'k') + "=#" + std::string(31, 'k'),
                    "#" + std::string(40, 'k') + "#" + std::string(31, 'k'), UpdateResult::changed,
                    "#" + std::string(31, 'k') + "=#" + std::string(31, 'k'),
                    found(std::string(31, 'k'), 0) + found(std::string(31, 'k'), 41) + resized("-8")},
        ReplaceCase{"two marks replace every region", two_mark_mode(), "<s>NEW<e>", "a<s>1<e>b<s>22<e>c",
                    UpdateResult::changed, "a<s>NEW<e>b<s>NEW<e>c",
                    found("1", 1) + found("b", 5) + resized("+2") + found("22", 11) + found("c", 16) + resized("+1")},
        ReplaceCase{"two marks without end drop it all", two_mark_mode(), "<s>NEW<e>", "a<s>1<e>b<s>22",
                    UpdateResult::mark_problem, "a<s>1<e>b<s>22", found("1", 1) + found("b", 5) + resized("+2") +
                                                                   found("22", 11) +
                                                                   "splyce: No end mark in page.htm\n"}));

// The destination's room covers each table section only once, so three copies of the 5000-byte
// section must grow the NewText beyond the loaded buffer's capacity.
TEST(ReplaceSections, SameIdTwiceGrowsTheBufferAndStaysExact) {
  // Room for every section once: a second copy of a big section must grow.
  const std::string big(5000, '.');
  Walk walk(shared_mode(), "#a" + big + "#a", "#a#a|#a#a|#a#a");
  EXPECT_EQ(walk.result, UpdateResult::changed);
  EXPECT_EQ(walk.text(), "#a" + big + "#a|#a" + big + "#a|#a" + big + "#a");
  EXPECT_GT(walk.new_text.room(), walk.dest.capacity()) << "grown as a buffer edited in place would";
  EXPECT_GT(walk.new_text.room(), walk.new_text.length());
}

// A mark_problem walk reports the file as unchanged; text() then requires the new text to equal
// the old bytes exactly.
TEST(ReplaceSections, UnchangedWalkLeavesTheBufferAlone) {
  Walk walk(shared_mode(), SRC, "#a#a #b x #a");
  EXPECT_EQ(walk.result, UpdateResult::mark_problem);
  EXPECT_EQ(walk.text(), "#a#a #b x #a");
}

// Each of the 100,000 empty sections gains 100 bytes, so the result must be exactly 100 × 100,000
// bytes longer.
TEST(ReplaceSections, LinearInTheNumberOfSections) {
  // 100,000 growing sections: a tail move per section would take minutes.
  std::string dest;
  for (int i = 0; i < 100000; ++i) dest += "#a#a\n";
  Walk walk(shared_mode(), "#a" + std::string(100, '.') + "#a", dest);
  EXPECT_EQ(walk.result, UpdateResult::changed);
  EXPECT_EQ(walk.text().size(), dest.size() + 100u * 100000u);
}

// Requests to end the run wait through each page's write-back, in place or
// through a new file, failed or not, and only there: loading and walking a
// page is never held, and no hold outlives the run.
TEST(UpdateDestination, HoldsSignalsThroughTheWriteBackOnly) {
  using testing::Op;
  testing::MemoryPlatform disk;
  disk.add_directory("/site");
  disk.add_file("/site/menu.txt", "#a new #a");
  disk.add_file("/site/a.htm", "#a old #a");
  disk.add_file("/site/b.htm", "#a new #a");
  disk.add_file("/site/c.htm", "#a old #a");
  // A second hard link makes c.htm a page that is rewritten in place rather than through a new
  // file.
  disk.set_links("/site/c.htm", 2);
  // The trailing true makes d.htm read-only, so its write-back fails.
  disk.add_file("/site/d.htm", "#a old #a", true);
  disk.add_file("/site/e.htm", "#a old #a");
  disk.change_directory("/site");
  int loads_outside = 0;
  std::vector<Op> writes_outside;
  // Runs before every platform call, noting each load and each writing call made while no signal
  // hold is taken.
  disk.before = [&](Op op, const std::string&) {
    const bool held = disk.signals_held > 0;
    if (op == Op::open_for_reading && !held) ++loads_outside;
    if (!held && (op == Op::open_for_rewriting || op == Op::write || op == Op::create_replacement ||
                  op == Op::commit_replacement || op == Op::remove)) {
      writes_outside.push_back(op);
    }
  };
  // Status 1 comes from d.htm's failed write, and the run stops there, so e.htm is never touched.
  EXPECT_EQ(run_in_turn(disk, {"-a=#", "menu.txt", "a.htm", "b.htm", "c.htm", "d.htm", "e.htm"}), 1);
  EXPECT_EQ(disk.out, "splyce: Updated a.htm\nsplyce: Identical b.htm\nsplyce: Updated c.htm\n");
  EXPECT_EQ(disk.err, "splyce: Error writing file d.htm\n");
  EXPECT_EQ(disk.file("/site/e.htm"), "#a old #a") << "no page after a failed write";
  EXPECT_TRUE(writes_outside.empty()) << writes_outside.size() << " writing calls were not held";
  // Five loads are the source plus a, b, c and d; e is never loaded.
  EXPECT_EQ(loads_outside, 5) << "the source and four pages are loaded without a hold";
  // Six matches two holds for each of a, c and d, the pages that reach a write-back; b is
  // identical and takes none.
  EXPECT_EQ(disk.signal_holds_taken, 6) << "for each page to write, one from its lock to its line and one around its save";
  // Every hold taken is released before the run returns.
  EXPECT_EQ(disk.signals_held, 0);
}

}  // namespace
}  // namespace splyce
