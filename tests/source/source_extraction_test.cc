/*
 * Tests the section walk and the loading of the source file. The walk cases put a text buffer
 * straight into walk_source. They compare the section table and the exact stdout and stderr lines
 * with strings built by the helpers below. The loading cases call enter_source_folder and then
 * extract_sections on an in-memory platform, and check the outcome and the working folder left
 * behind.
 */
#include "source/source_extraction.h"

#include <gtest/gtest.h>

#include "job/source_folder.h"
#include "support/recording_console.h"

namespace splyce {
namespace {

using testing::ConsoleFixture;

// In shared-mark mode one mark both opens and closes a section, and the id is read right after the
// mark. need_border_marks turns a mark with no partner into an error, where it would otherwise
// make a section that runs to the file's start or end; the two "single mark" rows show both
// results.
Options shared_mode(bool need_border_marks = false, std::string mark = "M") {
  Options o;
  o.shared_mark = std::move(mark);
  o.need_border_marks = need_border_marks;
  return o;
}

// Separate start and end marks. The rows below show that in this mode the stored id stays empty,
// even when a found line shows characters after the start mark.
Options two_mark_mode() {
  Options o;
  o.start_mark = "<s>";
  o.end_mark = "<e>";
  return o;
}

struct WalkCase {
  const char* name;
  Options options;
  std::string source;
  Outcome outcome;
  // id=content pairs in table order
  std::vector<std::pair<std::string, std::string>> sections;
  std::string out;  // verbose lines of the walk
  std::string err;
};

// Rows print by name, so a failing row shows its label and not its bytes.
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class SourceWalkTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(SourceWalkTest, FillsTheTable) {
  const WalkCase& c = GetParam();
  ConsoleFixture io(true);
  SectionTable table;
  TextBuffer text;
  // One byte more than the text is allocated, while the length stays at the text's size; for
  // "plain" that is 6 bytes with length 5.
  ASSERT_TRUE(text.allocate(static_cast<int32_t>(c.source.size()) + 1));
  std::copy(c.source.begin(), c.source.end(), text.bytes());
  text.set_length(static_cast<int32_t>(c.source.size()));

  EXPECT_EQ(walk_source(c.options, io.console, text, table), c.outcome);
  std::vector<std::pair<std::string, std::string>> got;
  for (int32_t i = 0; i < table.count(); ++i) {
    const auto& entry = table.entry(i);
    // The id is read through data() up to its first NUL. The content is a pointer into the source
    // with a length, so it is copied by that length.
    got.emplace_back(entry.id.data(), std::string(entry.content, static_cast<std::size_t>(entry.length)));
  }
  EXPECT_EQ(got, c.sections);
  EXPECT_EQ(io.platform.out, c.out);
  EXPECT_EQ(io.platform.err, c.err);
}

// found gives each mark's byte offset, so in "A A B" ("MA 1 MA MB 2") the marks sit at 0, 5 and 8.
// stored gives the section's index and content size, and " 1 " gives 3.
const std::string FIRST = "splyce: First mark is unique, assuming start of file as start of section.\n";
const std::string LAST = "splyce: Last mark is unique, assuming end of file as end of section.\n";
std::string found(const std::string& id, int at) {
  return "splyce: Found mark \"" + id + "\" at position " + std::to_string(at) + ".\n";
}
std::string stored(int n, const std::string& id, int size) {
  return "splyce: Storing section " + std::to_string(n) + " with id \"" + id + "\" and size " + std::to_string(size) +
         ".\n";
}
std::string unpaired(const std::string& id) { return "splyce: Mark \"" + id + "\" in source file not in pairs.\n"; }

// In "B A A" the first two marks differ, so B runs from the file's start over "x ", and the A at 7
// is found again as the opening of the next pair. In "A A A" the first pair is stored and the
// third A is taken as the last mark, yet A is reported unpaired. In "long id" only 31 of the 35
// k's form the id, so four k's start the content, and the second mark sits at 1 + 35 + 5 = 41.
INSTANTIATE_TEST_SUITE_P(
    Cases, SourceWalkTest,
    ::testing::Values(
        WalkCase{"no mark", shared_mode(), "plain", OUTCOME_SUCCESS, {}, "", ""},
        WalkCase{"single mark", shared_mode(), "head MA tail", OUTCOME_SUCCESS, {{"A", "head "}},
                 found("A", 5) + FIRST + stored(0, "A", 5), ""},
        WalkCase{"single mark needs border", shared_mode(true), "head MA tail", OUTCOME_REPORTED, {},
                 found("A", 5), unpaired("A")},
        WalkCase{"A A B", shared_mode(), "MA 1 MA MB 2", OUTCOME_SUCCESS, {{"A", " 1 "}, {"B", " 2"}},
                 found("A", 0) + found("A", 5) + stored(0, "A", 3) + found("B", 8) + LAST + stored(1, "B", 2), ""},
        WalkCase{"A A B needs border", shared_mode(true), "MA 1 MA MB 2", OUTCOME_REPORTED, {{"A", " 1 "}},
                 found("A", 0) + found("A", 5) + stored(0, "A", 3) + found("B", 8), unpaired("B")},
        WalkCase{"B A A", shared_mode(), "x MB 1 MA 2 MA", OUTCOME_SUCCESS, {{"B", "x "}, {"A", " 2 "}},
                 found("B", 2) + found("A", 7) + FIRST + stored(0, "B", 2) + found("A", 7) + found("A", 12) +
                     stored(1, "A", 3),
                 ""},
        WalkCase{"A B A B", shared_mode(), "MA 1 MB 2 MA 3 MB", OUTCOME_REPORTED, {{"A", ""}},
                 found("A", 0) + found("B", 5) + FIRST + stored(0, "A", 0) + found("B", 5) + found("A", 10),
                 unpaired("B")},
        WalkCase{"A A A", shared_mode(), "MA 1 MA 2 MA 3", OUTCOME_REPORTED, {{"A", " 1 "}},
                 found("A", 0) + found("A", 5) + stored(0, "A", 3) + found("A", 10) + LAST, unpaired("A")},
        WalkCase{"empty pair", shared_mode(false, "-"), "-x-x", OUTCOME_SUCCESS, {{"x", ""}},
                 found("x", 0) + found("x", 2) + stored(0, "x", 0), ""},
        WalkCase{"long id", shared_mode(), "M" + std::string(35, 'k') + "body M" + std::string(31, 'k') + "!",
                 OUTCOME_SUCCESS, {{std::string(31, 'k'), "kkkkbody "}},
                 found(std::string(31, 'k'), 0) + found(std::string(31, 'k'), 41) +
                     stored(0, std::string(31, 'k'), 9),
                 ""},
        // A comparison that took the shorter id for both would pair _B and _Bx.
        WalkCase{"an id that extends another", shared_mode(), "M_A 0 M_A M_B 1 M_Bx", OUTCOME_REPORTED,
                 {{"_A", " 0 "}},
                 found("_A", 0) + found("_A", 6) + stored(0, "_A", 3) + found("_B", 10) + found("_Bx", 16),
                 unpaired("_B")},
        WalkCase{"an id that extends another, first pair", shared_mode(), "M_B 1 M_Bx 2 M_Bx", OUTCOME_SUCCESS,
                 {{"_B", ""}, {"_Bx", " 2 "}},
                 found("_B", 0) + found("_Bx", 6) + FIRST + stored(0, "_B", 0) + found("_Bx", 6) + found("_Bx", 13) +
                     stored(1, "_Bx", 3),
                 ""},
        // The closing mark is searched from the opening id, so it is met
        // inside it.
        WalkCase{"ids that contain the mark", shared_mode(false, "ab"), "abab1 body abab1 tail", OUTCOME_REPORTED,
                 {{"ab1", ""}},
                 found("ab1", 0) + found("1", 2) + FIRST + stored(0, "ab1", 0) + found("ab1", 11) + found("1", 13),
                 unpaired("ab1")},
        WalkCase{"two marks, neither", two_mark_mode(), "all", OUTCOME_SUCCESS, {{"", "all"}},
                 "splyce: Assuming start of file as start of section.\n"
                 "splyce: Assuming end of file as end of section.\n" +
                     stored(0, "", 3),
                 ""},
        WalkCase{"two marks, end only before start", two_mark_mode(), "a<e>b<s>Xc", OUTCOME_SUCCESS, {{"", "Xc"}},
                 found("Xc", 5) + "splyce: Assuming end of file as end of section.\n" + stored(0, "", 2), ""},
        WalkCase{"two marks, id characters after start", two_mark_mode(), "<s>abc<e>", OUTCOME_SUCCESS,
                 {{"", "abc"}}, found("abc", 0) + found("", 6) + stored(0, "", 3), ""}));

// This builds MAX_SECTIONS + 1 pairs with distinct ids. The walk fills the table to MAX_SECTIONS
// and then stops with the single error line; only err is compared.
TEST(SourceWalk, TooManySections) {
  std::string source;
  for (int i = 0; i < MAX_SECTIONS + 1; ++i) source += "M_" + std::to_string(i) + " x M_" + std::to_string(i) + " ";
  ConsoleFixture io;
  SectionTable table;
  TextBuffer text;
  ASSERT_TRUE(text.allocate(static_cast<int32_t>(source.size()) + 1));
  std::copy(source.begin(), source.end(), text.bytes());
  text.set_length(static_cast<int32_t>(source.size()));
  EXPECT_EQ(walk_source(shared_mode(), io.console, text, table), OUTCOME_REPORTED);
  EXPECT_EQ(io.platform.err, "splyce: Too many sections in source file.\n");
  EXPECT_EQ(table.count(), MAX_SECTIONS);
}

// As a run does it: from the source's folder.
Outcome extract_from_its_folder(const Options& options, ConsoleFixture& io, TextBuffer& source, SectionTable& table) {
  // Enters the source's folder first and passes what that returns to extract_sections, in the
  // order a run uses.
  return extract_sections(options, io.console, enter_source_folder(io.platform, options.source_path), source, table);
}

struct LoadCase {
  const char* name;
  std::string bytes;
  Outcome outcome;
};

// A file whose load leaves no text counts as inaccessible, not as a source without marks. "abc",
// which has no marks, succeeds.
TEST(SourceExtraction, SourceThatYieldsNoTextCannotBeAccessed) {
  // The 0x1A literal is split from "abc" because a hex escape takes every hex digit after it and
  // would swallow a, b and c.
  const LoadCase cases[] = {
      {"empty", "", OUTCOME_SOURCE_INACCESSIBLE},
      {"only CRs", "\r\r", OUTCOME_SOURCE_INACCESSIBLE},
      {"starts with 0x1A", "\x1A" "abc", OUTCOME_SOURCE_INACCESSIBLE},
      {"text", "abc", OUTCOME_SUCCESS},
  };
  for (const LoadCase& c : cases) {
    ConsoleFixture io;
    io.platform.add_file("src.txt", c.bytes);
    SectionTable table;
    TextBuffer source;
    Options options = shared_mode();
    options.source_path = "src.txt";
    EXPECT_EQ(extract_from_its_folder(options, io, source, table), c.outcome) << c.name;
  }
}

// dir exists in both rounds, so missing.txt fails only for want of the file.
TEST(SourceExtraction, DirectoryOrMissingSourceCannotBeAccessed) {
  for (const char* path : {"dir", "missing.txt"}) {
    ConsoleFixture io;
    io.platform.add_directory("dir");
    SectionTable table;
    TextBuffer source;
    Options options = shared_mode();
    options.source_path = path;
    EXPECT_EQ(extract_from_its_folder(options, io, source, table), OUTCOME_SOURCE_INACCESSIBLE) << path;
  }
}

// A path with /, a path with a backslash and an absolute path all leave the working folder at
// /top/site, while the first message still shows the path as typed.
TEST(SourceExtraction, EntersTheSourceDirectoryAndOpensItsLastComponent) {
  for (const char* path : {"site/menu.txt", "site\\menu.txt", "/top/site/menu.txt"}) {
    ConsoleFixture io(true);
    io.platform.add_directory("/top");
    io.platform.change_directory("/top");
    io.platform.add_file("/top/site/menu.txt", "MA x MA");
    SectionTable table;
    TextBuffer source;
    Options options = shared_mode();
    options.source_path = path;
    ASSERT_EQ(extract_from_its_folder(options, io, source, table), OUTCOME_SUCCESS) << path;
    EXPECT_EQ(io.platform.cwd(), "/top/site");
    // "splyce: Entering source file " has 29 characters, so 30 plus the path's length covers the
    // path and the space after it.
    EXPECT_EQ(io.platform.out.substr(0, 30 + std::string(path).size()),
              "splyce: Entering source file " + std::string(path) + " ") << "messages show the path as given";
  }
}

// When entering the folder fails, the working folder stays at / and site/menu.txt is still found
// relative to it.
TEST(SourceExtraction, FailedChangeOfDirectoryOpensThePathAsGiven) {
  ConsoleFixture io;
  io.platform.add_file("site/menu.txt", "MA x MA");
  io.platform.faults.push_back({testing::Op::change_directory, 1});
  SectionTable table;
  TextBuffer source;
  Options options = shared_mode();
  options.source_path = "site/menu.txt";
  EXPECT_EQ(extract_from_its_folder(options, io, source, table), OUTCOME_SUCCESS);
  EXPECT_EQ(io.platform.cwd(), "/");
}

// A path whose only slash is the leading one still enters /, leaving /work.
TEST(SourceExtraction, SourceAtTheRootEntersTheRoot) {
  ConsoleFixture io;
  io.platform.add_file("/menu.txt", "MA x MA");
  io.platform.add_directory("/work");
  io.platform.change_directory("/work");
  SectionTable table;
  TextBuffer source;
  Options options = shared_mode();
  options.source_path = "/menu.txt";
  EXPECT_EQ(extract_from_its_folder(options, io, source, table), OUTCOME_SUCCESS);
  EXPECT_EQ(io.platform.cwd(), "/");
}

}  // namespace
}  // namespace splyce
