// The rules by which a power loss may keep or drop what was not synced.
#include "support/crash_states.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace splyce::testing {
namespace {

using Kind = DiskChange::Kind;

// A page /d/p (inode 1) and the changes of its replacement by a new file
// (inode 2): made, written, synced, renamed over the page.
struct Replacement {
  DiskImage start;
  DiskImage made;
  std::vector<DiskChange> journal;
  Replacement() {
    start.directories = {"/", "/d"};
    start.names["/d/p"] = 1;
    start.files[1].bytes = "old";
    made = start;
    made.files[2].mode = 0600;
    journal = {
        {Kind::named, "/d/.splyce-000001-p", "", 2, 0, ""},
        {Kind::written, "", "", 2, 0, "new"},
        {Kind::file_synced, "", "", 2, 0, ""},
        {Kind::renamed, "/d/p", "/d/.splyce-000001-p", 2, 0, ""},
    };
  }
};

// Every state the model allows, as the page's bytes and the names.
std::set<std::string> all_states(const CrashStates& states) {
  std::set<std::string> seen;
  const std::vector<int>& fates = states.fates();
  std::vector<int> fate(fates.size(), WHOLE);
  for (;;) {
    const DiskImage disk = states.state(fate);
    std::string text;
    for (const auto& [name, inode] : disk.names) text += name + "=" + disk.files.at(inode).bytes + ";";
    seen.insert(text);
    std::size_t i = 0;
    for (; i < fate.size() && ++fate[i] == fates[i]; ++i) fate[i] = WHOLE;
    if (i == fate.size()) return seen;
  }
}

TEST(CrashStates, ARenameNotFollowedByAFolderSyncMayBeLost) {
  const Replacement r;
  const CrashStates states(r.start, r.made, r.journal, r.journal.size(), POSIX_MODEL);
  EXPECT_EQ(all_states(states), (std::set<std::string>{
                                    "/d/p=new;",                          // both names reached the disk
                                    "/d/p=old;",                          // neither
                                    "/d/.splyce-000001-p=new;/d/p=old;",  // the new file's name, not the rename
                                }));
}

TEST(CrashStates, AFolderSyncKeepsTheRename) {
  Replacement r;
  r.journal.push_back({Kind::folder_synced, "/d", "", 0, 0, ""});
  const CrashStates states(r.start, r.made, r.journal, r.journal.size(), POSIX_MODEL);
  EXPECT_EQ(all_states(states), (std::set<std::string>{"/d/p=new;"}));
  // A sync of another folder does not.
  r.journal.back().name = "/e";
  EXPECT_EQ(all_states(CrashStates(r.start, r.made, r.journal, r.journal.size(), POSIX_MODEL)).size(), 3u);
}

TEST(CrashStates, WithoutTheFileSyncTheRenameMayNameAnEmptyFile) {
  Replacement r;
  r.journal.erase(r.journal.begin() + 2);
  const std::set<std::string> states = all_states(CrashStates(r.start, r.made, r.journal, r.journal.size(), POSIX_MODEL));
  EXPECT_TRUE(states.count("/d/p=;")) << "the rename reached the disk, the bytes did not";
}

TEST(CrashStates, OnlyTheChangesBeforeThePowerLossCount) {
  const Replacement r;
  EXPECT_EQ(all_states(CrashStates(r.start, r.made, r.journal, 0, POSIX_MODEL)), (std::set<std::string>{"/d/p=old;"}));
  EXPECT_EQ(all_states(CrashStates(r.start, r.made, r.journal, 1, POSIX_MODEL)),
            (std::set<std::string>{"/d/p=old;", "/d/.splyce-000001-p=;/d/p=old;"}));
}

TEST(CrashStates, UnderWindowsRulesARenameIsOnTheDiskWhenItReturns) {
  Replacement r;
  EXPECT_EQ(all_states(CrashStates(r.start, r.made, r.journal, r.journal.size(), WINDOWS_MODEL)),
            (std::set<std::string>{"/d/p=new;"}));
  // And a folder sync, which does nothing there, keeps nothing.
  r.journal.push_back({Kind::named, "/d/.splyce-000002-p", "", 3, 0, ""});
  r.journal.push_back({Kind::folder_synced, "/d", "", 0, 0, ""});
  EXPECT_EQ(all_states(CrashStates(r.start, r.made, r.journal, r.journal.size(), WINDOWS_MODEL)).size(), 2u);
}

TEST(CrashStates, AWriteNotSyncedIsWholeLostOrCutAtABlockBoundary) {
  DiskImage start;
  start.names["/p"] = 1;
  start.files[1].bytes = "old";
  const std::string text(9000, 'x');
  // Cut to nothing, then written in three appends: merged into one write.
  const std::vector<DiskChange> journal = {
      {Kind::truncated, "", "", 1, 0, ""},
      {Kind::written, "", "", 1, 0, text.substr(0, 1000)},
      {Kind::written, "", "", 1, 1000, text.substr(1000, 5000)},
      {Kind::written, "", "", 1, 6000, text.substr(6000)},
  };
  const CrashStates states(start, start, journal, journal.size(), POSIX_MODEL);
  EXPECT_EQ(states.fates(), (std::vector<int>{2, 4}));
  const std::set<std::string> seen = all_states(states);
  EXPECT_EQ(seen, (std::set<std::string>{
                      "/p=old;", "/p=;", "/p=" + text + ";", "/p=" + text.substr(0, 4096) + ";",
                      "/p=" + text.substr(0, 8192) + ";",
                      // The bytes without the cut: the old tail stays.
                      "/p=" + text + ";",
                  }));
  // Synced: only the whole text.
  std::vector<DiskChange> synced = journal;
  synced.push_back({Kind::file_synced, "", "", 1, 0, ""});
  EXPECT_EQ(all_states(CrashStates(start, start, synced, synced.size(), POSIX_MODEL)),
            (std::set<std::string>{"/p=" + text + ";"}));
}

TEST(CrashStates, AppendsToOneFileMergeOnlyWhenOneFollowsTheOther) {
  DiskImage start;
  start.names["/p"] = 1;
  const std::vector<DiskChange> journal = {
      {Kind::written, "", "", 1, 0, "ab"},
      {Kind::written, "", "", 1, 5, "cd"},  // not where the last ended
      {Kind::truncated, "", "", 1, 0, ""},
      {Kind::written, "", "", 1, 0, "ef"},
  };
  EXPECT_EQ(CrashStates(start, start, journal, journal.size(), POSIX_MODEL).fates(), (std::vector<int>{2, 2, 2, 2}));
}

}  // namespace
}  // namespace splyce::testing
