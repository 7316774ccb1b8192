// The whole job end to end: the source's sections, the choice of pages, the
// replacement in each page, the write-back and every line the run prints.
// Here the test every row of the table runs, and the rows of the source's
// sections and the replacement in each page; the choice of pages and the
// write-back are in job_destinations_test.cc, the verbose runs in
// job_verbose_test.cc.
#include <set>
#include <string>
#include <vector>

#include "e2e/job_fixture.h"

namespace splyce::e2e::job {
namespace {

using namespace std::string_literals;

// Runs once for every row of every INSTANTIATE_TEST_SUITE_P on JobTest, the verbose rows included.
// It builds the folder from before, runs the program with the row's arguments, and checks its
// output, error and exit status. It then checks every file's bytes and the exact set of names left
// in the folder. A row so describes a whole run by data alone, and a row whose run writes nothing
// needs only before, args and out.
TEST_P(JobTest, FolderAfterTheRun) {
  const JobCase& c = GetParam();
  // Rows flagged posix_only are skipped, not failed, when the target is Windows; on every other
  // target they run like any row.
  if (c.posix_only && target().windows) GTEST_SKIP() << "relies on POSIX paths or permission bits";
  // The names the folder must hold after the run: every entry of before and each directory above
  // it, so a page written as "d/x.htm" also expects "d".
  std::set<std::string> names;
  for (const auto& [name, bytes] : c.before) {
    // A trailing "/" makes the entry a directory; its bytes are ignored, and create_directories
    // also makes any missing parents.
    if (name.ends_with("/")) {
      fs::create_directories(path(name));
    } else {
      // Every other entry is a file holding exactly the row's bytes, which may include CR, NUL or
      // Ctrl-Z as the rows need.
      write(name, bytes);
    }
    // The trailing "/" is dropped first so a directory enters the set under its bare name;
    // parent_path then walks up one level at a time until the path is empty, e.g. "d/x.htm" gives
    // "d/x.htm", then "d".
    for (fs::path p = fs::path(name.ends_with("/") ? name.substr(0, name.size() - 1) : name); !p.empty();
         p = p.parent_path()) {
      names.insert(p.string());
    }
  }
  // A mode can be set only once the file exists, so this comes after the loop; 0444 leaves the
  // file readable but not writable, so the run meets a page it may not overwrite.
  for (const std::string& name : c.read_only) fs::permissions(path(name), fs::perms(0444));

  std::vector<std::string> args;
  // Arguments, expected output and expected error all go through native, so rows can write paths
  // with "/" on every target.
  for (const std::string& a : c.args) args.push_back(native(a));
  // out and err default to empty strings and status to 0, so a row that names none of them is
  // compared against those defaults.
  expect_run(run(args), console(native(c.out)), console(native(c.err)), c.status);

  // Directories have no bytes to compare and are skipped here; the listing below still requires
  // them to exist.
  for (const auto& [name, bytes] : c.before) {
    if (name.ends_with("/")) continue;
    // A file named in after must hold those bytes, and any other file must still hold its before
    // bytes exactly, so a page the run should leave alone fails the row if even its line ends
    // change.
    const auto changed = c.after.find(name);
    EXPECT_EQ(read(name), changed == c.after.end() ? bytes : changed->second) << name;
  }
  const std::vector<std::string> got = listing();
  // Comparing sets ignores the order of the listing; any extra name, such as a file the run left
  // behind, or any missing one fails the row, so after can only name files already in before.
  EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), names) << "names in the folder";
}

// Rows with marks that carry ids: by default M followed by the id, or the shared mark given by -a.
// The source's text between two marks of one id replaces the page's text between its marks of that
// id, and a rewritten page has every LF turned into CR LF. In PairReplacedAndRewrittenWithCrLf,
// "\nOLD\n" becomes "\nNEW\n" and the whole page then goes through crlf. The last argument names
// each test after its row, so row names must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Marks, JobTest,
    ::testing::Values(
        JobCase{.name = "PairReplacedAndRewrittenWithCrLf",
                .before = {{"menu.txt", SOURCE_A}, {"page.htm", PAGE_A}},
                .args = {"menu.txt"},
                .out = updated("page.htm"),
                .after = {{"page.htm", PAGE_A_NEW}}},
        JobCase{.name = "IdenticalPageKeepsEveryByte",
                .before = {{"menu.txt", SOURCE_A},
                           {"page.htm", "x\r\n" + M + "_a\r\nNEW\r\r\n" + M + "_a\r\nlone\rcr\nlf only\n\x1a rest"}},
                .args = {"menu.txt"},
                .out = identical("page.htm") + NOTHING},
        JobCase{.name = "RewriteDropsCrAndTextAfterCtrlZKeepsNul",
                .before = {{"menu.txt", SOURCE_A},
                           {"page.htm", "a\rb\r\r\n" + M + "_a\nOLD\n" + M + "_a\r\nn\0l\n\x1a gone\n"s}},
                .args = {"menu.txt"},
                .out = updated("page.htm"),
                .after = {{"page.htm", "ab\r\n" + M + "_a\r\nNEW\r\n" + M + "_a\r\nn\0l\r\n"s}}},
        JobCase{.name = "SingleMarkReplacesTheTextBeforeIt",
                .before = {{"menu.txt", SOURCE_A}, {"page.htm", "old top\n" + M + "_a rest\n"}},
                .args = {"menu.txt"},
                .out = updated("page.htm"),
                .after = {{"page.htm", crlf("\nNEW\n" + M + "_a rest\n")}}},
        JobCase{.name = "SingleMarkNeedsBorderMarks",
                .before = {{"menu.txt", SOURCE_A}, {"page.htm", "old top\n" + M + "_a rest\n"}},
                .args = {"--need-border-marks", "menu.txt"},
                .out = "splyce: Mark \"_a\" not in pairs in page.htm\n" + NOTHING},
        JobCase{.name = "FirstPairWithDifferentIdsStartsAtTheTop",
                .before = {{"menu.txt", SOURCE_AB}, {"page.htm", "top " + M + "_a mid " + M + "_b x " + M + "_b end"}},
                .args = {"menu.txt"},
                .out = updated("page.htm"),
                .after = {{"page.htm", " A " + M + "_a mid " + M + "_b B " + M + "_b end"}}},
        JobCase{.name = "LastMarkRunsToTheEnd",
                .before = {{"menu.txt", SOURCE_AB},
                           {"page.htm", M + "_a A " + M + "_a\n" + M + "_b old\nend\n"}},
                .args = {"menu.txt"},
                .out = updated("page.htm"),
                .after = {{"page.htm", M + "_a A " + M + "_a\r\n" + M + "_b B "}}},
        JobCase{.name = "LastMarkNeedsBorderMarksWholeFileKept",
                .before = {{"menu.txt", SOURCE_AB},
                           {"page.htm", M + "_a old " + M + "_a\n" + M + "_b old\nend\n"}},
                .args = {"--need-border-marks", "menu.txt"},
                .out = "splyce: Mark \"_b\" not in pairs in page.htm\n" + NOTHING},
        JobCase{.name = "LaterPairWithDifferentIdsKeepsWholeFile",
                .before = {{"menu.txt", SOURCE_AB},
                           {"page.htm", M + "_a old " + M + "_a " + M + "_b 2 " + M + "_c\n"}},
                .args = {"menu.txt"},
                .out = "splyce: Mark \"_b\" not in pairs in page.htm\n" + NOTHING},
        JobCase{.name = "UnknownIdSkippedWalkGoesOn",
                .before = {{"menu.txt", SOURCE_AB},
                           {"page.htm", M + "_zz keep " + M + "_zz " + M + "_b old " + M + "_b\n"},
                           {"other.htm", M + "_zz keep " + M + "_zz\n"}},
                .args = {"menu.txt"},
                .out = updated("page.htm"),
                .after = {{"page.htm", M + "_zz keep " + M + "_zz " + M + "_b B " + M + "_b\r\n"}}},
        JobCase{.name = "UnknownFirstPairStillEndsTheFirstPass",
                .before = {{"menu.txt", SOURCE_AB}, {"page.htm", "top " + M + "_zz x " + M + "_zz " + M + "_b tail\n"}},
                .args = {"menu.txt"},
                .out = updated("page.htm"),
                .after = {{"page.htm", "top " + M + "_zz x " + M + "_zz " + M + "_b B "}}},
        JobCase{.name = "OnlyUnknownIdsNoResultLine",
                .before = {{"menu.txt", SOURCE_AB}, {"page.htm", M + "_zz keep " + M + "_zz\n"}},
                .args = {"menu.txt"},
                .out = NOTHING},
        JobCase{.name = "NoMarkAtAll",
                .before = {{"menu.txt", SOURCE_AB}, {"page.htm", "<p>no marks</p>\n"}},
                .args = {"menu.txt"},
                .out = NOTHING},
        JobCase{.name = "OneSectionUpToDateAnotherReplaced",
                .before = {{"menu.txt", SOURCE_AB}, {"page.htm", M + "_a A " + M + "_a|" + M + "_b b " + M + "_b"}},
                .args = {"menu.txt"},
                .out = updated("page.htm"),
                .after = {{"page.htm", M + "_a A " + M + "_a|" + M + "_b B " + M + "_b"}}},
        JobCase{.name = "FortyIdCharactersFirstThirtyOneAreTheId",
                .before = {{"menu.txt", M + ID31 + "[new]" + M + ID31 + "\n"},
                           {"page.htm", M + ID31 + "567890abc old " + M + ID31 + "tail\n"}},
                .args = {"menu.txt"},
                .out = updated("page.htm"),
                .after = {{"page.htm", M + ID31 + "[new]" + M + ID31 + "tail\r\n"}}},
        JobCase{.name = "SameIdTwiceGrowsPastTheRoom",
                .before = {{"menu.txt", M + "_a" + BIG + M + "_a\n"},
                           {"page.htm", M + "_a " + M + "_a|" + M + "_a " + M + "_a\n"}},
                .args = {"menu.txt"},
                .out = updated("page.htm"),
                .after = {{"page.htm", M + "_a" + BIG + M + "_a|" + M + "_a" + BIG + M + "_a\r\n"}}},
        JobCase{.name = "TestModeWritesNothing",
                .before = {{"menu.txt", SOURCE_A}, {"page.htm", PAGE_A}},
                .args = {"--test", "menu.txt"},
                .out = SIMULATION + updated("page.htm")},
        // The id "aQb" holds the mark itself: the search after a pair starts
        // at the closing id and finds the "Q" inside it.
        JobCase{.name = "NextSearchBeginsAtTheClosingId",
                .before = {{"menu.txt", "[NEW]QaQb Qb(B)Qb\n"}, {"page.htm", "QaQb[old]QaQb(old)Qb\n"}},
                .args = {"-a=Q", "menu.txt"},
                .out = updated("page.htm"),
                .after = {{"page.htm", "QaQb[NEW]QaQb(B)Qb\r\n"}}},
        JobCase{.name = "CustomSharedMark",
                .before = {{"menu.txt", "@@x[1]@@x"}, {"page.htm", "@@x[0]@@x " + M + "_x old " + M + "_x"}},
                .args = {"-a=@@", "menu.txt"},
                .out = updated("page.htm"),
                .after = {{"page.htm", "@@x[1]@@x " + M + "_x old " + M + "_x"}}}),
    [](const ::testing::TestParamInfo<JobCase>& row) { return row.param.name; });

// Rows with separate start and end marks from -s and -e. There are no ids, so the text after a
// start mark is content, and every region between a start and an end mark takes the source's one
// section. In EveryRegionReplaced, "1", "22" and "NEW" all become "NEW", while the source's "head"
// and "tail" outside its marks are dropped. A source with no marks at all is its own section, line
// end included.
INSTANTIATE_TEST_SUITE_P(
    TwoMarks, JobTest,
    ::testing::Values(
        JobCase{.name = "EveryRegionReplaced",
                .before = {{"menu.txt", "head<s>NEW<e>tail"}, {"page.htm", "a<s>1<e>b<s>22<e>c<s>NEW<e>d\n"}},
                .args = {"-s=<s>", "-e=<e>", "menu.txt"},
                .out = updated("page.htm"),
                .after = {{"page.htm", "a<s>NEW<e>b<s>NEW<e>c<s>NEW<e>d\r\n"}}},
        JobCase{.name = "IdCharactersAfterStartMarkAreContent",
                .before = {{"menu.txt", "<s>abc<e>"}, {"page.htm", "<s>xyz old<e>\n"}},
                .args = {"-s=<s>", "-e=<e>", "menu.txt"},
                .out = updated("page.htm"),
                .after = {{"page.htm", "<s>abc<e>\r\n"}}},
        JobCase{.name = "StartWithoutEndKeepsWholeFile",
                .before = {{"menu.txt", "<s>NEW<e>"}, {"page.htm", "a<s>1<e>b<s>2\n"}},
                .args = {"-s=<s>", "-e=<e>", "menu.txt"},
                .out = "splyce: No end mark in page.htm\n" + NOTHING},
        JobCase{.name = "SourceWithoutMarksIsTheSection",
                .before = {{"menu.txt", "ALL\n"}, {"page.htm", "<s>old<e>"}},
                .args = {"-s=<s>", "-e=<e>", "menu.txt"},
                .out = updated("page.htm"),
                .after = {{"page.htm", "<s>ALL\r\n<e>"}}}),
    [](const ::testing::TestParamInfo<JobCase>& row) { return row.param.name; });

// Sources the run refuses: each failing row ends with status 1 and its message on the error
// stream, prints nothing on the output, and leaves page.htm with its old bytes. An empty file, one
// of CRs only, one starting with Ctrl-Z, a directory and a missing file all give the same message.
// The table holds 200 sections: with many_sections(200) the last one, "_s199", still replaces the
// page's text, while 201 sections fail.
INSTANTIATE_TEST_SUITE_P(
    SourceErrors, JobTest,
    ::testing::Values(
        JobCase{.name = "Empty",
                .before = {{"menu.txt", ""}, {"page.htm", PAGE_A}},
                .args = {"menu.txt"},
                .err = NO_SOURCE,
                .status = 1},
        JobCase{.name = "CarriageReturnsOnly",
                .before = {{"menu.txt", "\r\r\r"}, {"page.htm", PAGE_A}},
                .args = {"menu.txt"},
                .err = NO_SOURCE,
                .status = 1},
        JobCase{.name = "CtrlZFirst",
                .before = {{"menu.txt", "\x1a" + SOURCE_A}, {"page.htm", PAGE_A}},
                .args = {"menu.txt"},
                .err = NO_SOURCE,
                .status = 1},
        JobCase{.name = "Directory",
                .before = {{"menu.txt/", ""}, {"page.htm", PAGE_A}},
                .args = {"menu.txt"},
                .err = NO_SOURCE,
                .status = 1},
        JobCase{.name = "Missing",
                .before = {{"page.htm", PAGE_A}},
                .args = {"menu.txt"},
                .err = NO_SOURCE,
                .status = 1},
        JobCase{.name = "SingleMarkWithBorderMarks",
                .before = {{"menu.txt", "x " + M + "_a y"}, {"page.htm", PAGE_A}},
                .args = {"--need-border-marks", "menu.txt"},
                .err = "splyce: Mark \"_a\" in source file not in pairs.\n",
                .status = 1},
        JobCase{.name = "LastMarkAloneWithBorderMarks",
                .before = {{"menu.txt", SOURCE_A + M + "_b\nB\n"}, {"page.htm", PAGE_A}},
                .args = {"--need-border-marks", "menu.txt"},
                .err = "splyce: Mark \"_b\" in source file not in pairs.\n",
                .status = 1},
        JobCase{.name = "CrossedIds",
                .before = {{"menu.txt", "top " + M + "_a 1 " + M + "_b 2 " + M + "_a 3 " + M + "_b"},
                           {"page.htm", PAGE_A}},
                .args = {"menu.txt"},
                .err = "splyce: Mark \"_b\" in source file not in pairs.\n",
                .status = 1},
        JobCase{.name = "SameIdThrice",
                .before = {{"menu.txt", M + "_a x " + M + "_a y " + M + "_a z"}, {"page.htm", PAGE_A}},
                .args = {"menu.txt"},
                .err = "splyce: Mark \"_a\" in source file not in pairs.\n",
                .status = 1},
        JobCase{.name = "TwoHundredSectionsFit",
                .before = {{"menu.txt", many_sections(200)}, {"page.htm", M + "_s199 old " + M + "_s199"}},
                .args = {"menu.txt"},
                .out = updated("page.htm"),
                .after = {{"page.htm", M + "_s199 x " + M + "_s199"}}},
        JobCase{.name = "TooManySections",
                .before = {{"menu.txt", many_sections(201)}, {"page.htm", M + "_s0 old " + M + "_s0"}},
                .args = {"menu.txt"},
                .err = "splyce: Too many sections in source file.\n",
                .status = 1}),
    [](const ::testing::TestParamInfo<JobCase>& row) { return row.param.name; });

}  // namespace
}  // namespace splyce::e2e::job
