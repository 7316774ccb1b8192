// The real binary on pages of binary bytes: NUL, CR, 0x1A and every other
// byte value, read and written by the text rules.
#include <string>
#include <vector>

#include "e2e/real_disk_fixture.h"

namespace splyce::e2e::real_disk {
namespace {

const std::string NOTHING = "splyce: No file has been changed.\n";

std::string crlf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// --- Binary bytes -------------------------------------------------------------------

struct BinaryCase {
  const char* name;
  std::string source;
  std::string page;
  std::string out;
  std::string after;  // the page on disk afterwards
};

using namespace std::string_literals;

const std::vector<BinaryCase> BINARY_CASES = {
    // NUL bytes are text like any other; CR goes, and 0x1A ends the text.
    {"nul_and_end_of_text", M + "_a\0new\0"s + M + "_a", "\0"s + M + "_a\0old\0"s + M + "_a\0tail\r\n\x1a after"s,
     "splyce: Updated page.htm\n", "\0"s + M + "_a\0new\0"s + M + "_a\0tail\r\n"s},
    // A mark cut by a NUL is no mark.
    {"mark_cut_by_nul", M + "_a new " + M + "_a", "SPLYCE_\0BLOCK_a old SPLYCE_\0BLOCK_a"s, NOTHING,
     "SPLYCE_\0BLOCK_a old SPLYCE_\0BLOCK_a"s},
    // A page that needs no change keeps every byte, those after 0x1A too.
    {"identical_keeps_bytes", M + "_a same " + M + "_a", M + "_a same " + M + "_a\r\x1a\0\xff"s,
     "splyce: Identical page.htm\n" + NOTHING, M + "_a same " + M + "_a\r\x1a\0\xff"s},
    // 0x1A before any mark: nothing left to load.
    {"end_of_text_first", M + "_a new " + M + "_a", "\x1a" + M + "_a old " + M + "_a", NOTHING,
     "\x1a" + M + "_a old " + M + "_a"},
};

void PrintTo(const BinaryCase& c, std::ostream* os) { *os << c.name; }

class BinaryPages : public RealDiskTest, public ::testing::WithParamInterface<BinaryCase> {};

TEST_P(BinaryPages, AreReadAndWrittenByTheTextRules) {
  const BinaryCase& c = GetParam();
  write("menu.txt", c.source);
  write("page.htm", c.page);
  const RunResult r = run({"menu.txt", "page.htm"});
  const std::string err = std::string(c.name) == "end_of_text_first" ? "splyce: Cannot read page.htm\n" : "";
  expect_run(r, console(c.out), console(err), 0);
  EXPECT_EQ(read("page.htm"), c.after);
  EXPECT_TRUE(temporaries().empty());
}

INSTANTIATE_TEST_SUITE_P(Bytes, BinaryPages, ::testing::ValuesIn(BINARY_CASES),
                         [](const ::testing::TestParamInfo<BinaryCase>& row) { return row.param.name; });

// Every byte value around a pair of marks: the section is replaced, CRs and
// everything from the first 0x1A on are gone, every LF becomes CR LF.
TEST_F(RealDiskTest, EveryByteValueSurvivesARewrite) {
  std::string all;
  for (int b = 0; b < 256; ++b) {
    if (b != 0x1A) all += static_cast<char>(b);
  }
  write("menu.txt", M + "_a new " + M + "_a");
  write("page.htm", all + M + "_a old " + M + "_a" + all + "\x1a" + all);
  expect_run(run({"menu.txt", "page.htm"}), console("splyce: Updated page.htm\n"), "", 0);
  std::string loaded_all;
  for (char c : all) {
    if (c != '\r') loaded_all += c;
  }
  EXPECT_EQ(read("page.htm"), crlf(loaded_all + M + "_a new " + M + "_a" + loaded_all));
}

}  // namespace
}  // namespace splyce::e2e::real_disk
