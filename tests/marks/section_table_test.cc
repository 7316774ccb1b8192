/*
 * Tests SectionTable, which records sections by id along with a content pointer and length. It
 * refuses missing or mismatched ids, content that ends before it starts, an id already stored, and
 * stores beyond MAX_SECTIONS. report_store, from the source extraction code, turns each
 * StoreResult into console text. The fixture captures that text in io.platform.out so tests can
 * compare it exactly.
 */
#include "marks/section_table.h"

#include <gtest/gtest.h>

#include <string>

#include "source/source_extraction.h"
#include "support/recording_console.h"

namespace splyce {
namespace {

using testing::ConsoleFixture;

// In the tests below, this line comes from an inconsistent or table_full result. In
// RefusesInTheStatedOrder, the refused stores add nothing to the captured output.
const std::string UNABLE = "splyce: Unable to store the position of this mark.\n";

class SectionTableTest : public ::testing::Test {
 protected:
  ConsoleFixture io{true};
  SectionTable table;

  // Stores, and reports the result as the source walk does: the table
  // itself prints nothing.
  StoreResult store(const char* start_id, const char* end_id, const char* content_start, const char* content_end) {
    const StoreResult result = table.store_section(start_id, end_id, content_start, content_end);
    report_store(io.console, table, result);
    return result;
  }
  // Stores "M<id>content M<id>" style sections: positions inside `text`.
  StoreResult store_pair(const std::string& text, std::size_t start_id, std::size_t end_mark, std::size_t end_id) {
    const char* t = text.c_str();
    return store(t + start_id, t + end_id, nullptr, t + end_mark);
  }
  // Content length of the section with the id at position, or -1; the
  // content's start goes to *content when given (null when not stored).
  int32_t find_section(const char* id_position, const char** content = nullptr) const {
    // find_index reads only the id characters at the pointer, so "_a-x" finds the section "_a".
    const int32_t index = table.find_index(id_position);
    if (content != nullptr) *content = index < 0 ? nullptr : table.entry(index).content;
    return index < 0 ? -1 : table.entry(index).length;
  }
};

TEST_F(SectionTableTest, StoresAPairAndFindsIt) {
  const std::string text = "M_a hello M_a";
  const StoreResult r = store_pair(text, 1, 10, 11);
  EXPECT_EQ(r.status, StoreStatus::stored);
  EXPECT_EQ(io.platform.out, "splyce: Storing section 0 with id \"_a\" and size 7.\n");
  const char* content = nullptr;
  EXPECT_EQ(find_section("_a-x", &content), 7);
  EXPECT_EQ(content, text.c_str() + 3);
  EXPECT_EQ(find_section("_b", &content), -1);
  EXPECT_EQ(content, nullptr);
  EXPECT_EQ(table.total_section_size(), 7);
}

TEST_F(SectionTableTest, EmptyTableHasNoSize) { EXPECT_EQ(table.total_section_size(), 0); }

// The checks run in a fixed order: a missing end id first, then content that starts after it ends,
// then ids that differ. None of the three stores adds an entry.
TEST_F(SectionTableTest, RefusesInTheStatedOrder) {
  const std::string text = "M_a x M_b y M_a";
  const char* t = text.c_str();
  // No end id: the id, whatever else is wrong.
  StoreResult r = store(t + 1, nullptr, nullptr, nullptr);
  EXPECT_EQ(r.status, StoreStatus::refused);
  EXPECT_EQ(r.refused_id, "_a");
  // Content start after content end: "?".
  r = store(t + 1, t + 7, t + 9, t + 5);
  EXPECT_EQ(r.status, StoreStatus::inconsistent);
  // Different ids: the opening id.
  r = store_pair(text, 1, 6, 7);
  EXPECT_EQ(r.status, StoreStatus::refused);
  EXPECT_EQ(r.refused_id, "_a");
  EXPECT_EQ(table.count(), 0);
  EXPECT_EQ(io.platform.out, UNABLE);
}

TEST_F(SectionTableTest, RefusesAStoredIdAndKeepsTheFirst) {
  const std::string text = "M_a one M_a M_a two M_a";
  ASSERT_EQ(store_pair(text, 1, 8, 9).status, StoreStatus::stored);
  // The second "_a" is refused. The first entry keeps its content " one ", length 5.
  const StoreResult r = store_pair(text, 13, 20, 21);
  EXPECT_EQ(r.status, StoreStatus::refused);
  EXPECT_EQ(r.refused_id, "_a");
  EXPECT_EQ(find_section("_a"), 5);
}

TEST_F(SectionTableTest, FullTableRefusesWithStarButMissingEndComesFirst) {
  std::vector<std::string> ids;
  // Each id string is "_<n> " and serves as both start and end id. Its content is the single
  // trailing space, and the entry at the last index reads "_199".
  for (int i = 0; i < MAX_SECTIONS; ++i) ids.push_back(std::string(1, '_').append(std::to_string(i)).append(" "));
  for (const std::string& id : ids) {
    ASSERT_EQ(store(id.c_str(), id.c_str(), nullptr, id.c_str() + id.size()).status,
              StoreStatus::stored);
  }
  EXPECT_EQ(table.count(), MAX_SECTIONS);
  EXPECT_EQ(table.entry(MAX_SECTIONS - 1).id.data(), std::string("_199"));
  const std::string more = "_more ";
  io.platform.out.clear();
  EXPECT_EQ(store(more.c_str(), more.c_str(), nullptr, more.c_str() + 6).status,
            StoreStatus::table_full);
  EXPECT_EQ(io.platform.out, UNABLE);
  // With the table full, a store with no end id is still refused by id rather than by fullness, so
  // that check comes first.
  const StoreResult r = store(more.c_str(), nullptr, nullptr, nullptr);
  EXPECT_EQ(r.status, StoreStatus::refused);
  EXPECT_EQ(r.refused_id, "_more");
  EXPECT_EQ(table.count(), MAX_SECTIONS);
}

TEST_F(SectionTableTest, IdsEqualInTheirFirst31CharactersAreOneId) {
  const std::string a = std::string(31, 'k') + "XYZ";
  const std::string b = std::string(31, 'k') + "Q";
  const std::string text = a + " body " + b;
  const char* t = text.c_str();
  // The opening run is 34 characters, but the id stops at 31, so the content starts at 31 and ends
  // at the closing mark at 40. That gives 40 - 31 = 9, which is "XYZ body ".
  ASSERT_EQ(store(t, t + a.size() + 6, nullptr, t + a.size() + 6).status, StoreStatus::stored);
  EXPECT_EQ(table.entry(0).id.data(), std::string(31, 'k'));
  // The three extra characters of the opening run belong to the content.
  EXPECT_EQ(table.entry(0).length, 9);
  EXPECT_EQ(find_section(b.c_str()), 9);
}

TEST_F(SectionTableTest, SectionWithoutIdUsesTheEmptyIdOnce) {
  const std::string text = "letters follow";
  const char* t = text.c_str();
  // The content starts at the start id itself, so the stored id is empty. A second store with that
  // empty id is refused like any repeated id.
  ASSERT_EQ(store(t, t + 7, t, t + 7).status, StoreStatus::stored);
  EXPECT_EQ(table.entry(0).id.data(), std::string());
  EXPECT_EQ(find_section(""), 7);
  const StoreResult r = store(t, t + 7, t, t + 7);
  EXPECT_EQ(r.status, StoreStatus::refused);
  EXPECT_EQ(r.refused_id, "");
}

TEST_F(SectionTableTest, ClosingMarkInsideTheStartIdIsInconsistent) {
  // With the mark "a", a run of a's is both marks and ids: the closing mark is
  // found inside the opening id.
  const std::string run(40, 'a');
  const char* t = run.c_str();
  // Both ids are runs of 31 'a's, so they are equal. The content would start at 1 + 31 = 32 but
  // ends at 1, a negative length.
  StoreResult r = store(t + 1, t + 2, nullptr, t + 1);
  EXPECT_EQ(r.status, StoreStatus::inconsistent) << "equal ids, negative length";
  const std::string text = "aab";
  // "ab" at 1 and "b" at 2 differ, so the refusal by id comes before the negative length is
  // noticed.
  r = store(text.c_str() + 1, text.c_str() + 2, nullptr, text.c_str() + 1);
  EXPECT_EQ(r.status, StoreStatus::refused) << "different ids are judged first";
  EXPECT_EQ(r.refused_id, "ab");
  EXPECT_EQ(table.count(), 0);
}

TEST_F(SectionTableTest, ZeroLengthSectionIsFound) {
  const std::string text = "-x-x";
  const char* t = text.c_str();
  // The content runs from 2 to 2, so the length is 0. find_section must return 0 here, distinct
  // from the -1 it gives for a missing id.
  ASSERT_EQ(store(t + 1, t + 3, nullptr, t + 2).status, StoreStatus::stored);
  EXPECT_EQ(find_section("x"), 0);
}

}  // namespace
}  // namespace splyce
