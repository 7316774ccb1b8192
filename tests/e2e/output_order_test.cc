// With standard output and standard error in one pipe, as in `2>&1 | cat`,
// CI logs and `out=$(... 2>&1)`, the lines arrive in the order printed.
#include "e2e/site_fixture.h"

namespace splyce::e2e {
namespace {

class OutputOrderTest : public SiteTest {};

TEST_F(OutputOrderTest, ErrorsComeBetweenTheLinesAroundThem) {
  write("menu.txt", "SPLYCE_BLOCK_a new SPLYCE_BLOCK_a\n");
  write("a.htm", "SPLYCE_BLOCK_a old SPLYCE_BLOCK_a\n");
  write("b.htm", "SPLYCE_BLOCK_a new SPLYCE_BLOCK_a\n");
  write("c.htm", "SPLYCE_BLOCK_a old SPLYCE_BLOCK_a\n");
  // Missing pages lie between existing ones, so error lines fall amid the report lines. Both
  // streams share one pipe here, so buffering one stream apart from the other would show as lines
  // out of order. --test adds the simulation line that must come first.
  const RunResult result =
      run_program_merged(target().runner, target().binary, {"--test", "menu.txt", "a.htm", "nope.htm", "b.htm",
                                                             "gone.htm", "c.htm"}, dir);
  EXPECT_EQ(result.out, console("splyce: Simulation mode activated.\n"
                                "splyce: Updated a.htm\n"
                                "splyce: Cannot access file nope.htm\n"
                                "splyce: Identical b.htm\n"
                                "splyce: Cannot access file gone.htm\n"
                                "splyce: Updated c.htm\n"));
  EXPECT_EQ(result.status, 0);
}

TEST_F(OutputOrderTest, TheCheckKeepsItsOrderToo) {
  write("menu.txt", "SPLYCE_BLOCK_a new SPLYCE_BLOCK_a\n");
  write("a.htm", "SPLYCE_BLOCK_a old SPLYCE_BLOCK_a\n");
  write("c.htm", "SPLYCE_BLOCK_a old SPLYCE_BLOCK_a\n");
  // A recovery file beside c.htm makes the check report it, not as out of date, in c.htm's own
  // place between a.htm and d.htm.
  write(".splyce-recovery-abcdef-c.htm", "SPLYCE_BLOCK_a new SPLYCE_BLOCK_a\n");
  write("d.htm", "SPLYCE_BLOCK_a old SPLYCE_BLOCK_a\n");
  const RunResult result = run_program_merged(target().runner, target().check_binary(), {"menu.txt"}, dir);
  EXPECT_EQ(result.out, console("splyce-check: a.htm: out of date\n"
                                "splyce-check: c.htm: recovery file .splyce-recovery-abcdef-c.htm holds its new text\n"
                                "splyce-check: d.htm: out of date\n"
                                "splyce-check: 3 of 3 pages need attention (2 out of date, 1 with a recovery file); "
                                "0 pages hold no block\n"));
  // Status 1 because three pages need attention.
  EXPECT_EQ(result.status, 1);
}

}  // namespace
}  // namespace splyce::e2e
