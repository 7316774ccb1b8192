// What a killed run left beside a page, met by the next run on the
// in-memory disk: a whole recovery file of the very file finishes the
// rewrite; any other stops the run with the page untouched; files half
// written are removed under the page's lock.
#include "save/crash_leftovers.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "cli/run_splyce.h"
#include "save/leftover_names.h"
#include "save/recovery_proof.h"
#include "support/memory_platform.h"
#include "support/run_in_turn.h"
#include "text/sha256.h"

namespace splyce {
namespace {

using testing::MemoryPlatform;
using testing::run_in_turn;
using testing::Op;

const std::string SOURCE = "SPLYCE_BLOCK_a new SPLYCE_BLOCK_a";
const std::string OLD = "<p>SPLYCE_BLOCK_a old SPLYCE_BLOCK_a</p>";
const std::string NEW_BYTES = "<p>SPLYCE_BLOCK_a new SPLYCE_BLOCK_a</p>";
// What a killed run was writing: another source's text.
const std::string THEIRS = "<p>SPLYCE_BLOCK_a theirs SPLYCE_BLOCK_a</p>";

std::string sha256(const std::string& text) {
  Sha256 digest;
  digest.update(text.data(), text.size());
  return digest.hex();
}

struct LeftoverTest : ::testing::Test {
  MemoryPlatform disk;
  void SetUp() override {
    disk.add_file("/site/menu.txt", SOURCE);
    disk.add_file("/site/a.htm", OLD);
    disk.set_links("/site/a.htm", 2);
  }
  // A recovery file as a run killed while rewriting site/a.htm (whose bytes
  // were OLD) leaves it.
  std::string recovery_of(const std::string& text, const std::string& page = "/site/a.htm") {
    const std::string name = "/site/" + recovery_name_of(disk, page.substr(page.rfind('/') + 1));
    const RecoveryTrailer trailer{text.size(), sha256(text), OLD.size(), sha256(OLD)};
    disk.add_file(name, text + OLD + recovery_trailer(trailer));
    disk.node(name).mode = 0600;
    return name;
  }
  // As an earlier build left it: the page's device and inode, the text's
  // length and digest in its name.
  std::string earlier_recovery_of(const std::string& text, const std::string& page = "/site/a.htm") {
    const FileIdentity id = disk.identity(page);
    const std::string own = page.substr(page.rfind('/') + 1);
    const std::string name = "/site/" + recovery_name(disk, {id.device, id.inode, text.size(), sha256(text), own});
    disk.add_file(name, text);
    disk.node(name).mode = 0600;
    return name;
  }
  int run(std::vector<std::string> args) {
    const auto first_page = std::find_if(args.begin(), args.end(), [](const std::string& a) { return a[0] != '-'; });
    args.insert(first_page, "/site/menu.txt");
    return run_in_turn(disk, args);
  }
  std::string message(const std::string& recovery, const std::string& page) const {
    return "splyce: Recovery file " + recovery + " holds the new text of " + page + "\n";
  }
};

// Killed after the page was cut: the page is finished from the recovery
// file, then taken as any page is, with no line of its own.
// What the page may hold is what the rewrite leaves when cut: nothing, a
// part of the new text, all of it, or (the cut not yet on the disk) the old
// bytes. Proven by bytes alone, whatever the device and inode numbers say
// now. An earlier build's recovery file records no old bytes.
TEST_F(LeftoverTest, AWholeRecoveryFileOfThePageFinishesTheRewrite) {
  for (const bool earlier : {false, true}) {
    // The cut lost, the start of the new text written over the old bytes.
    const std::string over_old = THEIRS.substr(0, 12) + OLD.substr(12);
    for (const std::string& cut : {std::string(), THEIRS.substr(0, 10), THEIRS, OLD, over_old}) {
      if (earlier && (cut == OLD || cut == over_old)) continue;
      for (const bool renumbered : {false, true}) {
        disk = MemoryPlatform();
        SetUp();
        disk.change_file("/site/a.htm", cut);
        const std::string recovery = earlier ? earlier_recovery_of(THEIRS) : recovery_of(THEIRS);
        // A copy-up or another mount gives the page new numbers.
        if (renumbered) disk.add_file("/site/a.htm", cut);
        EXPECT_EQ(run({"a.htm"}), 0) << cut;
        EXPECT_EQ(disk.out, "splyce: Updated a.htm\n") << cut;
        EXPECT_EQ(disk.err, "");
        EXPECT_EQ(disk.file("/site/a.htm"), NEW_BYTES);
        EXPECT_FALSE(disk.has_file(recovery));
      }
    }
  }
}

// The run wrote the page, though its text then needs no change.
TEST_F(LeftoverTest, ARepairedPageThatNeedsNoOtherChangeIsUpdated) {
  disk.change_file("/site/a.htm", "");
  const std::string recovery = recovery_of(NEW_BYTES);
  EXPECT_EQ(run({"a.htm"}), 0);
  EXPECT_EQ(disk.out, "splyce: Updated a.htm\n");
  EXPECT_EQ(disk.file("/site/a.htm"), NEW_BYTES);
  EXPECT_FALSE(disk.has_file(recovery));
}

// A recovery file that cannot be trusted, or that is not of this very file,
// is named, never used: the page is left alone and the run stops.
TEST_F(LeftoverTest, AnyOtherRecoveryFileStopsTheRunWithThePageUntouched) {
  const std::vector<std::pair<std::string, std::function<std::string(LeftoverTest&)>>> cases = {
      {"another file under the page's name",
       [](LeftoverTest& t) {
         const std::string r = t.recovery_of(THEIRS);
         t.disk.add_file("/site/a.htm", "cut");  // a new file took the name since
         return r;
       }},
      {"wrong digest",
       [](LeftoverTest& t) {
         const std::string r = t.recovery_of(THEIRS);
         t.disk.change_file(r, THEIRS.substr(0, THEIRS.size() - 1) + "!");
         return r;
       }},
      {"short", [](LeftoverTest& t) {
         const std::string r = t.recovery_of(THEIRS);
         t.disk.change_file(r, THEIRS.substr(0, 5));
         return r;
       }},
      {"not private", [](LeftoverTest& t) {
         const std::string r = t.recovery_of(THEIRS);
         t.disk.node(r).mode = 0644;
         return r;
       }},
      {"another owner", [](LeftoverTest& t) {
         const std::string r = t.recovery_of(THEIRS);
         t.disk.node(r).owner = 4242;
         return r;
       }},
      {"two links", [](LeftoverTest& t) {
         const std::string r = t.recovery_of(THEIRS);
         t.disk.set_links(r, 2);
         return r;
       }},
      {"a new page that took the old one's numbers", [](LeftoverTest& t) {
         const std::string r = t.earlier_recovery_of(THEIRS);
         t.disk.change_file("/site/a.htm", "the user's own new page");
         return r;
       }},
      {"the old bytes, from an earlier build", [](LeftoverTest& t) {
         t.disk.change_file("/site/a.htm", OLD);
         return t.earlier_recovery_of(THEIRS);
       }},
      {"a last line of other text", [](LeftoverTest& t) {
         const std::string r = t.recovery_of(THEIRS);
         const std::string bytes = t.disk.file(r);
         t.disk.change_file(r, NEW_BYTES + bytes.substr(THEIRS.size()));
         return r;
       }},
      {"old bytes that are not the page's", [](LeftoverTest& t) {
         const std::string r = t.recovery_of(THEIRS);
         t.disk.change_file("/site/a.htm", THEIRS.substr(0, 12) + std::string(OLD.size() - 12, 'x'));
         return r;
       }},
      {"no trailer", [](LeftoverTest& t) {
         const std::string r = t.recovery_of(THEIRS);
         t.disk.change_file(r, THEIRS);
         return r;
       }},
      {"an older build's name", [](LeftoverTest& t) {
         t.disk.add_file("/site/.splyce-recovery-AbC123-a.htm", THEIRS);
         t.disk.node("/site/.splyce-recovery-AbC123-a.htm").mode = 0600;
         return std::string("/site/.splyce-recovery-AbC123-a.htm");
       }},
  };
  for (const auto& [what, arrange] : cases) {
    disk = MemoryPlatform();
    SetUp();
    disk.add_file("/site/b.htm", OLD);
    disk.change_file("/site/a.htm", "cut");
    const std::string recovery = arrange(*this);
    const std::string page_before = disk.file("/site/a.htm");
    EXPECT_EQ(run({"b.htm", "a.htm", "b.htm"}), 1) << what;
    EXPECT_EQ(disk.out, "splyce: Updated b.htm\n") << what;
    EXPECT_EQ(disk.err, message(recovery.substr(6), "a.htm")) << what;
    EXPECT_EQ(disk.file("/site/a.htm"), page_before) << what;
    EXPECT_TRUE(disk.has_file(recovery)) << what;
  }
}

TEST_F(LeftoverTest, ARunThatWritesNothingReportsAndRepairsNothing) {
  disk.change_file("/site/a.htm", "");
  const std::string recovery = recovery_of(THEIRS);
  disk.add_file("/site/.splyce-Xy12Zw-a.htm", "half");
  EXPECT_EQ(run({"--test", "a.htm"}), 1);
  EXPECT_EQ(disk.err, message(".splyce-recovery-" + recovery.substr(recovery.find("recovery-") + 9), "a.htm"));
  EXPECT_EQ(disk.file("/site/a.htm"), "");
  EXPECT_TRUE(disk.has_file(recovery));
  EXPECT_TRUE(disk.has_file("/site/.splyce-Xy12Zw-a.htm"));
}

// Files half written by a run that is gone: no live run can be writing a
// page whose lock this run holds.
TEST_F(LeftoverTest, HalfWrittenFilesOfTheLockedPageAreRemoved) {
  disk.add_file("/site/.splyce-Xy12Zw-a.htm", "half");
  disk.add_file("/site/.splyce-Qq34Rr-a.htm", "other owner's");
  disk.node("/site/.splyce-Qq34Rr-a.htm").owner = 4242;
  disk.add_file("/site/.splyce-Xy12Zw-b.htm", "another page's");
  disk.add_file("/site/.splyce-Xy12Zw", "no page named");
  EXPECT_EQ(run({"a.htm"}), 0);
  EXPECT_EQ(disk.err, "");
  EXPECT_FALSE(disk.has_file("/site/.splyce-Xy12Zw-a.htm"));
  EXPECT_TRUE(disk.has_file("/site/.splyce-Qq34Rr-a.htm"));
  EXPECT_TRUE(disk.has_file("/site/.splyce-Xy12Zw-b.htm"));
  EXPECT_TRUE(disk.has_file("/site/.splyce-Xy12Zw"));
}

TEST_F(LeftoverTest, NothingIsRemovedOrRepairedWithoutTheLock) {
  disk.locks_unsupported = true;
  disk.change_file("/site/a.htm", "");
  const std::string recovery = recovery_of(THEIRS);
  disk.add_file("/site/.splyce-Xy12Zw-a.htm", "half");
  EXPECT_EQ(run({"a.htm"}), 1);
  EXPECT_EQ(disk.err, message(recovery.substr(6), "a.htm"));
  EXPECT_TRUE(disk.has_file("/site/.splyce-Xy12Zw-a.htm"));
}

// The folder is listed at the first page; another run's recovery file seen
// then may be gone (its run finished) when this run takes that page.
TEST_F(LeftoverTest, AFileGoneSinceTheListingIsNoLeftover) {
  disk.add_file("/site/b.htm", OLD);
  const std::string recovery = recovery_of(THEIRS, "/site/b.htm");
  disk.before = [&](Op op, const std::string& path) {
    if (op == Op::open_for_reading && path.find("b.htm") != std::string::npos && disk.has_file(recovery)) {
      disk.remove(recovery);
    }
  };
  EXPECT_EQ(run({"a.htm", "b.htm"}), 0);
  EXPECT_EQ(disk.err, "");
  EXPECT_EQ(disk.out, "splyce: Updated a.htm\nsplyce: Updated b.htm\n");
}

// A run killed while rewriting b.htm in place after this run listed the
// folder: its recovery file is looked up when b.htm's lock is taken, and
// the cut page finished before this run's change goes on top of it.
TEST_F(LeftoverTest, ARecoveryFileMadeAfterTheListingIsFoundUnderTheLock) {
  disk.add_file("/site/b.htm", OLD);
  std::string recovery;
  disk.before = [&](Op op, const std::string& path) {
    if (op == Op::open_for_reading && path.find("b.htm") != std::string::npos && recovery.empty()) {
      recovery = recovery_of(THEIRS, "/site/b.htm");
      disk.change_file("/site/b.htm", THEIRS.substr(0, 7));
    }
  };
  EXPECT_EQ(run({"a.htm", "b.htm"}), 0);
  EXPECT_EQ(disk.err, "");
  EXPECT_EQ(disk.out, "splyce: Updated a.htm\nsplyce: Updated b.htm\n");
  EXPECT_EQ(disk.file("/site/b.htm"), NEW_BYTES);
  EXPECT_FALSE(disk.has_file(recovery));
}

// A recovery file named after another page is that page's alone.
TEST_F(LeftoverTest, AnotherPagesRecoveryFileIsNotThisPages) {
  disk.add_file("/site/b.htm", OLD);
  const std::string recovery = recovery_of(THEIRS, "/site/b.htm");
  EXPECT_EQ(run({"a.htm"}), 0);
  EXPECT_EQ(disk.err, "");
  EXPECT_EQ(disk.file("/site/a.htm"), NEW_BYTES);
  EXPECT_TRUE(disk.has_file(recovery));
}

TEST_F(LeftoverTest, EachFolderIsListedOncePerRun) {
  disk.add_file("/site/b.htm", OLD);
  disk.add_file("/site/c.htm", OLD);
  disk.add_file("/site/sub/d.htm", OLD);
  EXPECT_EQ(run({"a.htm", "b.htm", "c.htm", "sub/d.htm", "./a.htm"}), 0);
  EXPECT_EQ(disk.calls(Op::list_directory), 3) << "site as \"\", site as \".\", and site/sub";
}

// The recovery file a run makes records the page and its text, and takes
// that name only once it is whole and synced.
TEST_F(LeftoverTest, ARecoveryFileIsNamedWhenWhole) {
  int renamed_to_record = 0;
  disk.before = [&](Op op, const std::string& path) {
    if (op == Op::rename_file) {
      EXPECT_TRUE(disk.node(path).synced) << "whole before it is named";
    }
    // The page's new file, its lock, goes last.
    if (op != Op::remove || path == "/site/.splyce-new-of-a.htm") return;
    EXPECT_EQ(path, "/site/.splyce-recovery-of-a.htm");
    const std::optional<RecoveryTrailer> r = parse_recovery_trailer(disk.file(path));
    ASSERT_TRUE(r.has_value()) << disk.file(path);
    EXPECT_EQ(r->length, NEW_BYTES.size());
    EXPECT_EQ(r->sha256, sha256(NEW_BYTES));
    EXPECT_EQ(r->old_length, OLD.size());
    EXPECT_EQ(r->old_sha256, sha256(OLD));
    EXPECT_EQ(disk.file(path).substr(0, NEW_BYTES.size() + OLD.size()), NEW_BYTES + OLD);
    ++renamed_to_record;
  };
  EXPECT_EQ(run({"a.htm"}), 0);
  EXPECT_EQ(renamed_to_record, 1);
  EXPECT_EQ(disk.calls(Op::rename_file), 1);
  EXPECT_EQ(disk.all_files(), (std::vector<std::string>{"/site/a.htm", "/site/menu.txt"}));
}

}  // namespace
}  // namespace splyce
