#include "save/page_write.h"
#include "save/recovery_proof.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <set>

#include "support/memory_platform.h"
#include "support/write_buffer_back.h"

namespace splyce {
namespace {

using testing::MemoryFile;
using testing::MemoryPlatform;
using testing::Op;
using testing::write_buffer_back;

const std::string OLD = "old\r\npage\r\n";
const std::string NEW_TEXT = "new\nlonger page\n";
const std::string NEW_BYTES = "new\r\nlonger page\r\n";

class WriteBackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disk.add_file("site/page.htm", OLD);
    ASSERT_TRUE(text.allocate(static_cast<int32_t>(NEW_TEXT.size()) + 1));
    std::copy(NEW_TEXT.begin(), NEW_TEXT.end(), text.bytes());
    text.set_length(static_cast<int32_t>(NEW_TEXT.size()));
  }
  // The page as it was loaded: the state it is on the disk now.
  bool write() { return write_buffer_back(disk, "site/page.htm", text, disk.identity("site/page.htm")); }
  // Nothing but the page itself may remain in its folder.
  void expect_no_stray_file() const {
    EXPECT_EQ(disk.all_files(), std::vector<std::string>{"/site/page.htm"});
  }

  MemoryPlatform disk;
  TextBuffer text;
};

TEST_F(WriteBackTest, ReplacesThePageThroughANewFile) {
  EXPECT_TRUE(write());
  EXPECT_EQ(disk.file("site/page.htm"), NEW_BYTES);
  EXPECT_EQ(disk.calls(Op::write), 1);
  EXPECT_EQ(disk.calls(Op::open_for_rewriting), 0) << "the page is never truncated";
  expect_no_stray_file();
}

TEST_F(WriteBackTest, FailuresOnTheWayLeaveThePageWhole) {
  const MemoryPlatform::Fault faults[] = {
      {Op::create_replacement, 1},  // falls back to rewriting in place, which then succeeds
      {Op::write, 1, -1},
      {Op::write, 1, 0},
      {Op::write, 1, 9},
      {Op::write, 1, static_cast<int64_t>(NEW_BYTES.size()) - 1},
      {Op::close, 1},  // after the move, of a file synced before it
      {Op::sync, 1},
      {Op::inspect, 1},
      {Op::inspect, 2},  // the last look before the rename
      {Op::give_keeping, 1},  // rewritten in place instead
      {Op::commit_replacement, 1},  // rewritten in place instead
  };
  for (const auto& fault : faults) {
    SCOPED_TRACE(static_cast<int>(fault.op));
    SCOPED_TRACE(fault.keep);
    MemoryPlatform fresh;
    disk = fresh;
    disk.add_file("site/page.htm", OLD);
    disk.faults = {fault};
    const bool ok = write();
    EXPECT_EQ(ok, fault.op == Op::create_replacement || fault.op == Op::give_keeping ||
                      fault.op == Op::commit_replacement || fault.op == Op::close);
    EXPECT_EQ(disk.file("site/page.htm"), ok ? NEW_BYTES : OLD);
    expect_no_stray_file();
  }
}

TEST_F(WriteBackTest, HardLinkedPageIsRewrittenInPlace) {
  // A new file would split the links: every name must see the new text.
  disk.set_links("site/page.htm", 2);
  EXPECT_TRUE(write());
  EXPECT_EQ(disk.file("site/page.htm"), NEW_BYTES);
  EXPECT_EQ(disk.calls(Op::create_replacement), 0);
  EXPECT_EQ(disk.calls(Op::open_for_rewriting_if), 1);
  EXPECT_EQ(disk.calls(Op::open_for_rewriting), 0);
  EXPECT_EQ(disk.calls(Op::create_recovery), 2) << "the page's new file, its lock, and its recovery file";
  expect_no_stray_file();
}

TEST_F(WriteBackTest, InPlaceRewriteRestoresTheOldBytesOnFailure) {
  for (int64_t keep : {int64_t{-1}, int64_t{5}}) {
    MemoryPlatform fresh;
    disk = fresh;
    disk.add_file("site/page.htm", OLD);
    disk.replacement_refused = true;  // as for a folder where no new file can be made
    disk.faults = {{Op::write, 1, keep}};
    EXPECT_FALSE(write());
    EXPECT_EQ(disk.file("site/page.htm"), OLD) << "the saved bytes are put back";
    expect_no_stray_file();
  }
  MemoryPlatform fresh;
  disk = fresh;
  disk.add_file("site/page.htm", OLD);
  disk.replacement_refused = true;
  EXPECT_TRUE(write());
  EXPECT_EQ(disk.file("site/page.htm"), NEW_BYTES);
}

TEST_F(WriteBackTest, NeverCreatesAPage) {
  disk.remove("site/page.htm");
  EXPECT_FALSE(write());
  EXPECT_TRUE(disk.all_files().empty());
}

TEST_F(WriteBackTest, PageThatVanishesBeforeTheRenameIsNotCreated) {
  disk.before = [this](Op op, const std::string&) {
    if (op == Op::commit_replacement) disk.remove("site/page.htm");
  };
  EXPECT_FALSE(write());
  EXPECT_TRUE(disk.all_files().empty());
}

TEST_F(WriteBackTest, ReadOnlyPageIsNotWritten) {
  disk.add_file("site/page.htm", OLD, true);
  EXPECT_FALSE(write());
  EXPECT_EQ(disk.file("site/page.htm"), OLD);
  EXPECT_EQ(disk.calls(Op::write), 0);
  expect_no_stray_file();
}

TEST_F(WriteBackTest, TheNewFileIsOnTheDiskBeforeItReplacesThePage) {
  bool synced_before_rename = false;
  disk.before = [this, &synced_before_rename](Op op, const std::string&) {
    if (op != Op::commit_replacement) return;
    for (const std::string& f : disk.all_files()) {
      if (f.find("/.splyce-") != std::string::npos) synced_before_rename = disk.node(f).synced && disk.file(f) == NEW_BYTES;
    }
  };
  EXPECT_TRUE(write());
  EXPECT_TRUE(synced_before_rename);
}

// Before an in-place rewrite truncates the page, its whole new text is on
// the disk beside it; it goes once the page holds it.
TEST_F(WriteBackTest, InPlaceRewriteKeepsTheNewTextInARecoveryFileMeanwhile) {
  disk.set_links("site/page.htm", 2);
  std::string recovery;
  bool synced = false;
  disk.before = [&](Op op, const std::string&) {
    if (op != Op::open_for_rewriting_if) return;
    for (const std::string& f : disk.all_files()) {
      if (f.rfind("/site/.splyce-recovery-", 0) == 0) {
        recovery = disk.file(f);
        synced = disk.node(f).synced;
        EXPECT_EQ(disk.node(f).mode, 0600) << "the page's text is for its owner's eyes";
        EXPECT_EQ(f, "/site/.splyce-recovery-of-page.htm") << "the name tells whose text it is";
      }
    }
  };
  EXPECT_TRUE(write());
  EXPECT_EQ(recovery.substr(0, NEW_BYTES.size()), NEW_BYTES);
  const std::optional<RecoveryTrailer> trailer = parse_recovery_trailer(recovery);
  ASSERT_TRUE(trailer.has_value()) << recovery;
  EXPECT_EQ(trailer->sha256, sha256_of(NEW_BYTES));
  EXPECT_TRUE(synced);
  EXPECT_TRUE(disk.node("site/page.htm").synced);
  expect_no_stray_file();
}

// Another program saves the page during its in-place rewrite, in place (a
// shell redirect) or as a new file under its name: the read back before
// "Updated" finds it, the page fails, and the recovery file stays with the
// whole new text.
TEST_F(WriteBackTest, AnotherSaveDuringAnInPlaceRewriteIsNotToldUpdated) {
  for (const bool as_new_file : {false, true}) {
    disk = MemoryPlatform();
    disk.add_file("site/page.htm", OLD);
    disk.set_links("site/page.htm", 2);
    bool rewritten = false;
    disk.before = [&](Op op, const std::string&) {
      if (op == Op::open_for_rewriting_if) rewritten = true;
      if (op != Op::open_for_reading || !rewritten) return;
      rewritten = false;
      if (as_new_file) {
        disk.add_file("site/page.htm", "the editor's text\r\n");
      } else {
        disk.change_file("site/page.htm", "the editor's text\r\n");
      }
    };
    EXPECT_FALSE(write()) << as_new_file;
    const std::string recovery = "/site/.splyce-recovery-of-page.htm";
    ASSERT_TRUE(disk.has_file(recovery)) << as_new_file;
    EXPECT_EQ(disk.file(recovery).substr(0, NEW_BYTES.size()), NEW_BYTES);
  }
}

// A recovery file that cannot be written whole means a full disk: the page
// is not touched at all.
TEST_F(WriteBackTest, ARecoveryFileThatCannotBeWrittenLeavesThePageUntouched) {
  for (const MemoryPlatform::Fault fault : {MemoryPlatform::Fault{Op::write, 1, 3}, {Op::sync, 1}, {Op::close, 2}}) {
    MemoryPlatform fresh;
    disk = fresh;
    disk.add_file("site/page.htm", OLD);
    disk.set_links("site/page.htm", 2);
    disk.faults = {fault};
    EXPECT_FALSE(write());
    EXPECT_EQ(disk.calls(Op::open_for_rewriting_if), 0);
    EXPECT_EQ(disk.file("site/page.htm"), OLD);
    expect_no_stray_file();
  }
}

// What another program may do to the page after it was loaded, and when.
struct LaterSave {
  const char* name;
  bool in_place;     // written into the page itself rather than saved as a new file
  int links;
  Op at;             // just before this call of the write-back
  bool written;      // the save came too late to be seen
  // Counts `at` only once this call has been made: the last look at the page
  // comes after its new file was made, wherever the syncs go.
  std::optional<Op> after = std::nullopt;
};

void PrintTo(const LaterSave& c, std::ostream* os) { *os << c.name; }

const LaterSave LATER_SAVES[] = {
    {"before_the_write_back", false, 1, Op::inspect, false},
    {"new_file_before_the_rename_check", false, 1, Op::inspect, false, Op::create_replacement},
    {"in_place_before_the_rename_check", true, 1, Op::inspect, false, Op::create_replacement},
    {"before_the_saved_copy", true, 2, Op::open_for_reading, false},
    {"new_file_before_truncation", false, 2, Op::open_for_rewriting_if, false},
    {"in_place_before_truncation", true, 2, Op::open_for_rewriting_if, false},
    // Between the last look and the rename nothing can tell.
    {"at_the_rename", false, 1, Op::commit_replacement, true},
};

class LaterSaves : public WriteBackTest, public ::testing::WithParamInterface<LaterSave> {};

TEST_P(LaterSaves, AreNeverOverwritten) {
  const LaterSave& c = GetParam();
  disk.set_links("site/page.htm", c.links);
  const FileIdentity loaded = disk.identity("site/page.htm");
  const std::string theirs = "their save\r\n";
  bool armed = !c.after.has_value();
  bool saved = false;
  disk.before = [&](Op op, const std::string&) {
    if (op == c.at && armed && !saved) {
      saved = true;
      if (c.in_place) {
        disk.change_file("site/page.htm", theirs);
      } else {
        disk.add_file("site/page.htm", theirs);
      }
    }
    armed = armed || op == c.after;
  };
  EXPECT_EQ(write_buffer_back(disk, "site/page.htm", text, loaded), c.written);
  EXPECT_TRUE(saved);
  EXPECT_EQ(disk.file("site/page.htm"), c.written ? NEW_BYTES : theirs);
  expect_no_stray_file();
}

INSTANTIATE_TEST_SUITE_P(Moments, LaterSaves, ::testing::ValuesIn(LATER_SAVES),
                         [](const ::testing::TestParamInfo<LaterSave>& row) { return row.param.name; });

// Who may write a page, and what the written page keeps.
struct Sharing {
  const char* name;
  int owner;
  int group;
  std::set<int> member_of;  // groups of the user besides their own (0)
  std::map<std::string, std::string> attributes;
  bool rename_refused;
  bool through_new_file;  // else rewritten in place
};

const std::map<std::string, std::string> ACL_AND_MORE = {
    {"system.posix_acl_access", std::string("\x02\0\0\0\x01\0\x06\0", 8)}, {"user.origin", "hand-made"}};

const Sharing SHARINGS[] = {
    {"own_page", 0, 0, {}, ACL_AND_MORE, false, true},
    {"own_page_shared_through_a_group", 0, 5, {5}, ACL_AND_MORE, false, true},
    {"own_page_of_a_group_not_ours", 0, 6, {5}, {}, false, false},
    {"page_of_another_user", 7, 5, {5}, ACL_AND_MORE, false, false},
    {"sticky_folder", 0, 0, {}, {}, true, false},
    {"attribute_only_root_may_set", 0, 0, {}, {{"security.label", "x"}}, false, false},
};

void PrintTo(const Sharing& c, std::ostream* os) { *os << c.name; }

class SharedPages : public WriteBackTest, public ::testing::WithParamInterface<Sharing> {};

TEST_P(SharedPages, KeepTheirOwnerGroupModeAndAttributes) {
  const Sharing& c = GetParam();
  MemoryFile& page = disk.node("site/page.htm");
  page.owner = c.owner;
  page.group = c.group;
  page.mode = 0664;
  page.attributes = c.attributes;
  disk.other_groups = c.member_of;
  disk.rename_refused = c.rename_refused;
  disk.privileged_attributes = {"security.label"};
  EXPECT_TRUE(write());
  EXPECT_EQ(disk.file("site/page.htm"), NEW_BYTES);
  const MemoryFile& now = disk.node("site/page.htm");
  EXPECT_EQ(now.owner, c.owner);
  EXPECT_EQ(now.group, c.group);
  EXPECT_EQ(now.mode, 0664);
  EXPECT_EQ(now.attributes, c.attributes);
  EXPECT_EQ(disk.calls(Op::open_for_rewriting_if), c.through_new_file ? 0 : 1);
  expect_no_stray_file();
}

INSTANTIATE_TEST_SUITE_P(Owners, SharedPages, ::testing::ValuesIn(SHARINGS),
                         [](const ::testing::TestParamInfo<Sharing>& row) { return row.param.name; });

}  // namespace
}  // namespace splyce
