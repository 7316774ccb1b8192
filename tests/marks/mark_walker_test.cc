/*
 * Tests walk_mark_pairs, which scans a text for marks and passes a MarkEvent to a callback: one
 * for each mark met, and one for each finding (pair, lone first or last region, unpaired, or
 * none). Each table row runs twice, once with the source walk's pairing and once with the
 * destination walk's. A row's expected result is the one-line trace that trace() builds from the
 * events.
 */
#include "marks/mark_walker.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>

namespace splyce {
namespace {

// The source walk searches the closing mark from the opening id and skips
// the closing id; the destination walk searches after the opening id and
// searches the closing id again.
MarkPairing source_pairing(const MarkPairing& mode) {
  // Only the closing search and the resume point differ from the given mode. Marks, ids and border
  // handling are copied unchanged.
  MarkPairing how = mode;
  how.closing_search = ClosingSearch::from_opening_id;
  how.resume = ResumeAfterPair::after_closing_id;
  return how;
}

MarkPairing destination_pairing(const MarkPairing& mode) {
  MarkPairing how = mode;
  how.closing_search = ClosingSearch::after_opening_id;
  how.resume = ResumeAfterPair::at_closing_id;
  return how;
}

// The same mark opens and closes. A lone mark at the text's edge becomes a first or last region
// when unique_borders is set, and is reported unpaired when need_border_marks turns that off.
MarkPairing shared(std::string_view mark, bool need_border_marks = false) {
  MarkPairing how;
  how.opening_mark = mark;
  how.closing_mark = mark;
  how.unique_borders = !need_border_marks;
  return how;
}

// Ids are turned off and lone border marks are not allowed. The trace still prints id_for_display
// at e.id, which shows whatever follows each mark, such as "b" after "<e>".
MarkPairing two_marks(std::string_view start, std::string_view end) {
  MarkPairing how;
  how.opening_mark = start;
  how.closing_mark = end;
  how.ids = false;
  how.unique_borders = false;
  return how;
}

void region(std::ostream& out, const char* name, const MarkEvent& e) {
  // Regions print half-open as [start,end), offsets into the text.
  out << name << '[' << e.region_start << ',' << e.region_end << ')';
}

// The events of one walk, in a line: "@<offset>:<id>" for a mark met, then
// the finding with its region.
std::string trace(const std::string& text, const MarkPairing& how) {
  std::ostringstream out;
  const char* separator = "";
  walk_mark_pairs(text.c_str(), static_cast<int64_t>(text.size()), how, [&](const MarkEvent& e) {
    out << separator;
    separator = " ";
    switch (e.finding) {
      case MarkFinding::found:
        out << '@' << e.mark << ':' << id_for_display(text.c_str() + e.id);
        break;
      case MarkFinding::no_mark:
        out << "none";
        break;
      case MarkFinding::pair:
        region(out, "pair", e);
        break;
      case MarkFinding::first_unique:
        region(out, "first", e);
        break;
      case MarkFinding::last_unique:
        region(out, "last", e);
        break;
      case MarkFinding::unpaired:
        out << "unpaired";
        break;
    }
    return true;
  });
  return out.str();
}

struct WalkerCase {
  const char* name;
  MarkPairing mode;
  std::string text;
  std::string source;       // the trace with the source walk's pairing
  std::string destination;  // the trace with the destination walk's pairing
};

// GoogleTest calls this to show a row's name and text in failure messages, instead of dumping its
// raw bytes.
void PrintTo(const WalkerCase& c, std::ostream* os) { *os << c.name << ": \"" << c.text << '"'; }

class MarkWalkerTest : public ::testing::TestWithParam<WalkerCase> {};

TEST_P(MarkWalkerTest, PairsAsEachWalkDoes) {
  const WalkerCase& c = GetParam();
  EXPECT_EQ(trace(c.text, source_pairing(c.mode)), c.source);
  EXPECT_EQ(trace(c.text, destination_pairing(c.mode)), c.destination);
}

// In "A A A", the pair [2,5) runs from just after the opening id "A" at 1 to the closing mark at
// 5. In "B A A", B and A differ, so B closes a first region [0,2) and the walk reports A at 7
// again as a new opening. In "two marks", the pair [4,5) starts right after "<s>" because there
// are no ids.
INSTANTIATE_TEST_SUITE_P(
    Rows, MarkWalkerTest,
    ::testing::Values(
        WalkerCase{"no mark", shared("M"), "plain", "none", "none"},
        WalkerCase{"single mark", shared("M"), "head MA tail", "@5:A first[0,5)", "@5:A first[0,5)"},
        WalkerCase{"single mark, need border marks", shared("M", true), "head MA tail", "@5:A unpaired",
                   "@5:A unpaired"},
        WalkerCase{"A A A", shared("M"), "MA 1 MA 2 MA 3", "@0:A @5:A pair[2,5) @10:A last[12,14)",
                   "@0:A @5:A pair[2,5) @10:A last[12,14)"},
        WalkerCase{"A A A, need border marks", shared("M", true), "MA 1 MA 2 MA 3",
                   "@0:A @5:A pair[2,5) @10:A unpaired", "@0:A @5:A pair[2,5) @10:A unpaired"},
        WalkerCase{"A A B, need border marks", shared("M", true), "MA 1 MA MB 2", "@0:A @5:A pair[2,5) @8:B unpaired",
                   "@0:A @5:A pair[2,5) @8:B unpaired"},
        WalkerCase{"B A A", shared("M"), "x MB 1 MA 2 MA", "@2:B @7:A first[0,2) @7:A @12:A pair[9,12)",
                   "@2:B @7:A first[0,2) @7:A @12:A pair[9,12)"},
        // The source finds the closing mark inside the opening id; the
        // destination searches the closing id again as an opening mark.
        WalkerCase{"ids that contain the mark", shared("ab"), "abab1 body abab1 tail",
                   "@0:ab1 @2:1 first[0,0) @11:ab1 @13:1 unpaired", "@0:ab1 @11:ab1 pair[5,11) @13:1 last[16,21)"},
        WalkerCase{"id made of the mark", shared("a"), "aaaa", "@0:aaa @1:aa first[0,0)", "@0:aaa first[0,0)"},
        // A comparison that took the shorter id for both would pair these.
        WalkerCase{"an id that extends another", shared("M"), "M_A 0 M_A M_B 1 M_Bx",
                   "@0:_A @6:_A pair[3,6) @10:_B @16:_Bx unpaired", "@0:_A @6:_A pair[3,6) @10:_B @16:_Bx unpaired"},
        WalkerCase{"an id that extends another, first pair", shared("M"), "M_B 1 M_Bx 2 M_Bx",
                   "@0:_B @6:_Bx first[0,0) @6:_Bx @13:_Bx pair[10,13)",
                   "@0:_B @6:_Bx first[0,0) @6:_Bx @13:_Bx pair[10,13)"},
        WalkerCase{"an id that extends another, need border marks", shared("M", true), "M_B 1 M_Bx",
                   "@0:_B @6:_Bx unpaired", "@0:_B @6:_Bx unpaired"},
        WalkerCase{"an id that a longer one precedes", shared("M", true), "M_Bx 1 M_B", "@0:_Bx @7:_B unpaired",
                   "@0:_Bx @7:_B unpaired"},
        WalkerCase{"two marks", two_marks("<s>", "<e>"), "a<s>1<e>b<s>22", "@1:1 @5:b pair[4,5) @9:22 unpaired",
                   "@1:1 @5:b pair[4,5) @9:22 unpaired"}));

TEST(MarkWalker, CallbackEndsTheWalk) {
  const std::string text = "MA 1 MA MB 2 MB";
  int events = 0;
  walk_mark_pairs(text.c_str(), static_cast<int64_t>(text.size()), shared("M"), [&](const MarkEvent& e) {
    ++events;
    // Returning false on the pair stops the walk. The events counted are the marks at 0 and 5 and
    // their pair, and MB is never reported.
    return e.finding != MarkFinding::pair;
  });
  EXPECT_EQ(events, 3) << "two marks met and the pair, then nothing";
}

}  // namespace
}  // namespace splyce
