// The names of the files a killed run leaves beside a page: a recovery
// file's name records the page and its text, is read back, and tells whose
// page it is; a page's name too long to fit whole is cut where a character
// starts.
#include "save/leftover_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "support/memory_platform.h"

namespace splyce {
namespace {

using testing::MemoryPlatform;

TEST(LeftoverNamesTest, RecordsReadBackAndPageNamesMatch) {
  const MemoryPlatform disk;
  const RecoveryRecord r{0x803, 0xabcdef12345, 123, std::string(64, 'f'), "page.htm"};
  const std::string name = recovery_name(disk, r);
  EXPECT_EQ(name, ".splyce-recovery-803-abcdef12345-123-" + std::string(64, 'f') + "-page.htm");
  const std::optional<RecoveryRecord> back = parse_recovery_name(name);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->inode, r.inode);
  EXPECT_EQ(back->page_name, "page.htm");
  EXPECT_TRUE(names_recovery_of(disk, name, "page.htm"));
  EXPECT_FALSE(names_recovery_of(disk, name, "age.htm"));
  EXPECT_TRUE(names_recovery_of(disk, ".splyce-recovery-aB3dE6-page.htm", "page.htm"));
  EXPECT_FALSE(names_recovery_of(disk, ".splyce-recovery-aB3dE6-page.htm", "xpage.htm"));
  const std::string long_page(300, 'p');
  const std::string cut = recovery_name(disk, {1, 2, 3, std::string(64, '0'), long_page});
  EXPECT_EQ(cut.size(), 255u);
  EXPECT_TRUE(names_recovery_of(disk, cut, long_page));
  EXPECT_TRUE(names_temporary_of(".splyce-aB3dE6-page.htm", "page.htm"));
  EXPECT_FALSE(names_temporary_of(".splyce-aB3dE6-page.htm", "age.htm"));
  EXPECT_FALSE(names_temporary_of(name, "page.htm"));
  EXPECT_FALSE(names_temporary_of(".splyce-recovery-aB3dE6-page.htm", "page.htm"));
  for (const char* bad : {".splyce-recovery-x-1-2-abc-p", ".splyce-recovery-1-2-3-", ".splyce-recovery--2-3-0-p"}) {
    EXPECT_FALSE(parse_recovery_name(bad).has_value()) << bad;
  }
}

struct CutNameCase {
  const char* name;
  PathStyle style;
  std::string page;  // a page's own name
  bool cut;          // too long to fit whole
};

void PrintTo(const CutNameCase& c, std::ostream* os) { *os << c.name; }

std::string repeated(const std::string& piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

const PathStyle POSIX_NAMES{true, '/'};
const PathStyle WINDOWS_NAMES{false, '\\', true, true, true};
const std::string CYRILLIC = "\xD0\xB6";      // two bytes, one UTF-16 unit
const std::string CJK = "\xE6\xBC\xA2";       // three bytes, one unit
const std::string EMOJI = "\xF0\x9F\x98\x80";  // four bytes, two units

// Windows counts UTF-16 units, POSIX bytes: the same name may fit whole on
// one and be cut on the other.
const CutNameCase CUT_NAME_CASES[] = {
    {"ascii_posix", POSIX_NAMES, std::string(300, 'p'), true},
    {"ascii_windows", WINDOWS_NAMES, std::string(300, 'p'), true},
    {"cyrillic_posix", POSIX_NAMES, "abc" + repeated(CYRILLIC, 100) + ".htm", true},
    {"cyrillic_after_two_posix", POSIX_NAMES, "ab" + repeated(CYRILLIC, 100) + ".htm", true},
    {"cyrillic_after_one_posix", POSIX_NAMES, "a" + repeated(CYRILLIC, 100) + ".htm", true},
    {"cyrillic_windows", WINDOWS_NAMES, "abc" + repeated(CYRILLIC, 100) + ".htm", false},
    {"cyrillic_longer_windows", WINDOWS_NAMES, "ab" + repeated(CYRILLIC, 200) + ".htm", true},
    {"cjk_posix", POSIX_NAMES, repeated(CJK, 55) + ".htm", true},
    {"cjk_windows", WINDOWS_NAMES, repeated(CJK, 55) + ".htm", false},
    {"cjk_longer_windows", WINDOWS_NAMES, repeated(CJK, 155) + ".htm", true},
    {"emoji_windows", WINDOWS_NAMES, "a" + repeated(EMOJI, 80) + ".htm", true},
    {"emoji_after_two_windows", WINDOWS_NAMES, "ab" + repeated(EMOJI, 80) + ".htm", true},
    {"emoji_posix", POSIX_NAMES, repeated(EMOJI, 60) + ".htm", true},
};

class CutRecoveryNames : public ::testing::TestWithParam<CutNameCase> {};

// A recovery file's name holds as much of the page's name as fits, cut where
// a character starts, and the next run still finds it the page's.
TEST_P(CutRecoveryNames, FitEndAtACharacterAndAreFoundAgain) {
  const CutNameCase& c = GetParam();
  const MemoryPlatform disk(c.style);
  const std::string name = recovery_name(disk, {0x803, 0xabcdef12345, 123, std::string(64, 'f'), c.page});
  EXPECT_LE(disk.name_units(name), 255u);
  const std::optional<RecoveryRecord> back = parse_recovery_name(name);
  ASSERT_TRUE(back.has_value());
  const std::string& held = back->page_name;
  EXPECT_TRUE(names_recovery_of(disk, name, c.page));
  if (!c.cut) {
    EXPECT_EQ(held, c.page);
    return;
  }
  ASSERT_LT(held.size(), c.page.size());
  EXPECT_TRUE(c.page.starts_with(held));
  // Cut where a character starts: the next byte of the page's name is no
  // character's continuation.
  EXPECT_NE(static_cast<unsigned char>(c.page[held.size()]) & 0xC0, 0x80);
  // Nothing more of the name would have fitted.
  std::size_t next = held.size() + 1;
  while (next < c.page.size() && (static_cast<unsigned char>(c.page[next]) & 0xC0) == 0x80) ++next;
  EXPECT_GT(disk.name_units(name + c.page.substr(held.size(), next - held.size())), 255u);
  EXPECT_EQ(recovery_file_page(name), std::optional<std::string_view>(held));
  // Another page whose name only starts the same is not the one.
  EXPECT_FALSE(names_recovery_of(disk, name, "x" + c.page));
}

INSTANTIATE_TEST_SUITE_P(Cases, CutRecoveryNames, ::testing::ValuesIn(CUT_NAME_CASES),
                         [](const ::testing::TestParamInfo<CutNameCase>& row) { return std::string(row.param.name); });

// A name cut where the next character would not fit is the page's; one that
// had room for more is another page's, whose name is shorter.
TEST(CutRecoveryNamesTest, RoomLeftMeansAnotherPage) {
  const MemoryPlatform windows(WINDOWS_NAMES);
  const std::string page = "ab" + repeated(CYRILLIC, 200) + ".htm";
  const std::string name = recovery_name(windows, {1, 2, 3, std::string(64, '0'), page});
  const std::string shorter = name.substr(0, name.size() - CYRILLIC.size());
  EXPECT_FALSE(names_recovery_of(windows, shorter, page));
  // On POSIX the same bytes are too many: cut far shorter.
  const MemoryPlatform posix;
  EXPECT_LT(recovery_name(posix, {1, 2, 3, std::string(64, '0'), page}).size(), name.size());
}

}  // namespace
}  // namespace splyce
