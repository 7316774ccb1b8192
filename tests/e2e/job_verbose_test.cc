// The whole job end to end, verbose: every progress line a run prints.
#include <string>

#include "e2e/job_fixture.h"

namespace splyce::e2e::job {
namespace {

// Verbose runs: every progress line, with the positions of the marks counted
// in the text as edited so far.
const std::string VERBOSE_SOURCE = "@@a" + std::string(16, '.') + "@@a\n@@b.@@b\n@@c....@@c\n@@d-x-@@d\n";
// The lines every verbose run over VERBOSE_SOURCE with -a=@@ prints before its first page. Each
// position is that of an "@@", and a section's size is the text between the id and the next mark.
// The source is 23 + 8 + 11 + 10 = 52 bytes; "a" opens at 0 and closes at 3 + 16 = 19, and "b"
// opens at 23 and closes at 27. The four sizes 16, 1, 4 and 3 add up to 24. In
// EmptyPagesAndDirectoriesSkippedSilently an empty page and a directory named .htm add no line
// after this head.
const std::string VERBOSE_HEAD =
    "splyce: Verbose mode activated.\nsplyce: Options -a=@@\nsplyce: Sourcefile is menu.txt\n"
    "splyce: Destination files are all .htm and .html files.\n"
    "splyce: Entering source file menu.txt (52 bytes).\n"
    "splyce: Found mark \"a\" at position 0.\n"
    "splyce: Found mark \"a\" at position 19.\n"
    "splyce: Storing section 0 with id \"a\" and size 16.\n"
    "splyce: Found mark \"b\" at position 23.\n"
    "splyce: Found mark \"b\" at position 27.\n"
    "splyce: Storing section 1 with id \"b\" and size 1.\n"
    "splyce: Found mark \"c\" at position 31.\n"
    "splyce: Found mark \"c\" at position 38.\n"
    "splyce: Storing section 2 with id \"c\" and size 4.\n"
    "splyce: Found mark \"d\" at position 42.\n"
    "splyce: Found mark \"d\" at position 48.\n"
    "splyce: Storing section 3 with id \"d\" and size 3.\n"
    "splyce: Total size of all sections is 24 bytes.\n"
    "splyce: Opened directory .\n";

INSTANTIATE_TEST_SUITE_P(
    Verbose, JobTest,
    ::testing::Values(
        JobCase{.name = "GrowShrinkSameSizeUpToDate",
                .before = {{"menu.txt", VERBOSE_SOURCE},
                           {"none.htm", "none\n"},
                           {"page.htm", "<@@a....@@a|@@z?@@z|@@b....@@b|@@c!!!!@@c|@@d-x-@@d>\n"},
                           {"same.htm", "@@b.@@b\r\n"}},
                .args = {"--verbose", "-a=@@", "menu.txt"},
                .out = VERBOSE_HEAD +
                       "splyce: Entering file ./none.htm (5 bytes).\n"
                       "splyce: No mark found in this file.\n"
                       "splyce: Entering file ./page.htm (53 bytes).\n"
                       "splyce: Found mark \"a\" at position 1.\n"
                       "splyce: Found mark \"a\" at position 8.\n"
                       "splyce: Changing the section's size by +12 bytes and replacing the content.\n"
                       "splyce: Found mark \"z\" at position 24.\n"
                       "splyce: Found mark \"z\" at position 28.\n"
                       "splyce: No mark with this id in source file.\n"
                       "splyce: Found mark \"b\" at position 32.\n"
                       "splyce: Found mark \"b\" at position 39.\n"
                       "splyce: Changing the section's size by -3 bytes and replacing the content.\n"
                       "splyce: Found mark \"c\" at position 40.\n"
                       "splyce: Found mark \"c\" at position 47.\n"
                       "splyce: Need not to change section's size. Replacing the content directly.\n"
                       "splyce: Found mark \"d\" at position 51.\n"
                       "splyce: Found mark \"d\" at position 57.\n"
                       "splyce: Section is up-to-date.\n"
                       "splyce: Updated page.htm\n"
                       "splyce: Entering file ./same.htm (8 bytes).\n"
                       "splyce: Found mark \"b\" at position 0.\n"
                       "splyce: Found mark \"b\" at position 4.\n"
                       "splyce: Section is up-to-date.\n"
                       "splyce: Identical same.htm\n",
                .after = {{"page.htm",
                           "<@@a" + std::string(16, '.') + "@@a|@@z?@@z|@@b.@@b|@@c....@@c|@@d-x-@@d>\r\n"}}},
        JobCase{.name = "FirstAndLastMarkUnique",
                .before = {{"menu.txt", "TOP\n" + M + "_t\n" + M + "_e\nEND\n"},
                           {"first.htm", "old top\n" + M + "_t body " + M + "_e old end"},
                           {"after.htm", "old top\n" + M + "_t body " + M + "_e old end"}},
                .args = {"--verbose", "menu.txt", "first.htm", "splyce", "after.htm"},
                .out = "splyce: Verbose mode activated.\nsplyce: Options -a=SPLYCE_BLOCK\n"
                       "splyce: Sourcefile is menu.txt\n"
                       "splyce: Destination files are first.htm, splyce, ...\n"
                       "splyce: Entering source file menu.txt (38 bytes).\n"
                       "splyce: Found mark \"_t\" at position 4.\n"
                       "splyce: Found mark \"_e\" at position 19.\n"
                       "splyce: First mark is unique, assuming start of file as start of section.\n"
                       "splyce: Storing section 0 with id \"_t\" and size 4.\n"
                       "splyce: Found mark \"_e\" at position 19.\n"
                       "splyce: Last mark is unique, assuming end of file as end of section.\n"
                       "splyce: Storing section 1 with id \"_e\" and size 5.\n"
                       "splyce: Total size of all sections is 9 bytes.\n"
                       "splyce: Entering file first.htm (50 bytes).\n"
                       "splyce: Found mark \"_t\" at position 8.\n"
                       "splyce: Found mark \"_e\" at position 28.\n"
                       "splyce: First mark is unique, assuming start of file as start of section.\n"
                       "splyce: Changing the section's size by -4 bytes and replacing the content.\n"
                       "splyce: Found mark \"_e\" at position 24.\n"
                       "splyce: Last mark is unique, assuming end of file as end of section.\n"
                       "splyce: Changing the section's size by -3 bytes and replacing the content.\n"
                       "splyce: Updated first.htm\n"
                       "splyce: Do not want to open own executable file.\n",
                .after = {{"first.htm", "TOP\r\n" + M + "_t body " + M + "_e\r\nEND\r\n"}}},
        JobCase{.name = "EmptyPagesAndDirectoriesSkippedSilently",
                .before = {{"menu.txt", VERBOSE_SOURCE}, {"empty.htm", ""}, {"dir.htm/", ""}},
                .args = {"--verbose", "-a=@@", "menu.txt"},
                .out = VERBOSE_HEAD + NOTHING},
        JobCase{.name = "TwoMarks",
                .before = {{"menu.txt", "head<s>NEW<e>tail"}, {"page.htm", "a<s>1<e>b<s>NEW<e>\n"}},
                .args = {"--verbose", "-s=<s>", "-e=<e>", "menu.txt", "page.htm"},
                .out = "splyce: Verbose mode activated.\nsplyce: Options -s=<s> -e=<e>\n"
                       "splyce: Sourcefile is menu.txt\nsplyce: Destination file is page.htm\n"
                       "splyce: Entering source file menu.txt (17 bytes).\n"
                       "splyce: Found mark \"NEW\" at position 4.\n"
                       "splyce: Found mark \"tail\" at position 10.\n"
                       "splyce: Storing section 0 with id \"\" and size 3.\n"
                       "splyce: Total size of all sections is 3 bytes.\n"
                       "splyce: Entering file page.htm (19 bytes).\n"
                       "splyce: Found mark \"1\" at position 1.\n"
                       "splyce: Found mark \"b\" at position 5.\n"
                       "splyce: Changing the section's size by +2 bytes and replacing the content.\n"
                       "splyce: Found mark \"NEW\" at position 11.\n"
                       "splyce: Found mark \"\" at position 17.\n"
                       "splyce: Section is up-to-date.\n"
                       "splyce: Updated page.htm\n",
                .after = {{"page.htm", "a<s>NEW<e>b<s>NEW<e>\r\n"}}},
        JobCase{.name = "SameIdTwiceWithGrowth",
                .before = {{"menu.txt", "@@a" + BIG + "@@a"}, {"page.htm", "@@a @@a|@@a @@a"}},
                .args = {"--verbose", "-a=@@", "menu.txt", "page.htm"},
                .out = "splyce: Verbose mode activated.\nsplyce: Options -a=@@\n"
                       "splyce: Sourcefile is menu.txt\nsplyce: Destination file is page.htm\n"
                       "splyce: Entering source file menu.txt (3006 bytes).\n"
                       "splyce: Found mark \"a\" at position 0.\n"
                       "splyce: Found mark \"a\" at position 3003.\n"
                       "splyce: Storing section 0 with id \"a\" and size 3000.\n"
                       "splyce: Total size of all sections is 3000 bytes.\n"
                       "splyce: Entering file page.htm (15 bytes).\n"
                       "splyce: Found mark \"a\" at position 0.\n"
                       "splyce: Found mark \"a\" at position 4.\n"
                       "splyce: Changing the section's size by +2999 bytes and replacing the content.\n"
                       "splyce: Found mark \"a\" at position 3007.\n"
                       "splyce: Found mark \"a\" at position 3011.\n"
                       "splyce: Changing the section's size by +2999 bytes and replacing the content.\n"
                       "splyce: Updated page.htm\n",
                .after = {{"page.htm", "@@a" + BIG + "@@a|@@a" + BIG + "@@a"}}}),
    [](const ::testing::TestParamInfo<JobCase>& row) { return row.param.name; });

// Not a table row, since only the end of a long output is checked and no page is needed. Each line
// of many_sections is 34, 36 or 38 bytes for a one-, two- or three-digit index. So "_s200" opens
// at 10·34 + 90·36 + 100·38 = 7380 and closes 17 + 3 bytes later at 7400. Section 199 is the 200th
// stored, holding " x " of size 3, and the 201st has no room.
TEST_F(SiteTest, FullTableWithVerboseExplains) {
  // Only the source is written: the folder holds no page, and the output checked below must end on
  // the source's own lines.
  write("menu.txt", many_sections(201));
  const RunResult got = run({"--verbose", "menu.txt"});
  // ends_with checks only the last four lines; on failure the message shows at most the last 400
  // characters, or the whole output when it is shorter.
  EXPECT_TRUE(got.out.ends_with(console("splyce: Storing section 199 with id \"_s199\" and size 3.\n"
                                        "splyce: Found mark \"_s200\" at position 7380.\n"
                                        "splyce: Found mark \"_s200\" at position 7400.\n"
                                        "splyce: Unable to store the position of this mark.\n")))
      << got.out.substr(got.out.size() > 400 ? got.out.size() - 400 : 0);
  // The verbose explanation goes to the output, while the error line and the status 1 match the
  // TooManySections row run without --verbose.
  EXPECT_EQ(got.err, console("splyce: Too many sections in source file.\n"));
  EXPECT_EQ(got.status, 1);
}

}  // namespace
}  // namespace splyce::e2e::job
