// Pages on POSIX file systems end to end: permission bits, owners, links,
// refused access, long paths and the root folder.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "e2e/job_fixture.h"
#include "e2e/other_user.h"

namespace splyce::e2e::job {
namespace {

// Every name below `root`, links listed as themselves.
std::vector<std::string> names_below(const std::string& root) {
  // Every name below root comes out relative to root, so the lists compared in the tests hold
  // names like "pages/link.htm" and not the test folder's full path.
  std::vector<std::string> names;
  // Without follow_directory_symlink the iterator lists a link to a directory as one entry and
  // does not go into it, so nothing is listed twice through a link.
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    names.push_back(e.path().lexically_relative(root).string());
  }
  // The iterator's order is unspecified, so sorting lets a whole expected vector be compared at
  // once.
  std::sort(names.begin(), names.end());
  return names;
}

// Pages on POSIX file systems: permission bits, owners and links.
class PosixPageTest : public SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    // Skipping in SetUp also skips the test body, so no test of this class runs on Windows.
    if (target().windows) GTEST_SKIP() << "POSIX permission bits and links";
  }
  // Root may do what some tests deny: run as root, they run the program as
  // a plain user, who gets the folder and everything in it. Called once the
  // files are written, before their modes are set.
  void as_plain_user() {
    // A process that is not root already meets the denied rights itself, so plain_ stays empty and
    // run_plain falls back to run.
    if (geteuid() != 0) return;
    plain_.emplace(RunAs{PLAIN_USER, PLAIN_USER, {PLAIN_USER}}, target().binary);
    plain_->hand_over(dir);
    // A non-empty reason from cannot_reach skips the test instead of failing it.
    if (const std::string why = plain_->cannot_reach(dir); !why.empty()) GTEST_SKIP() << why;
  }
  // Runs the program as the plain user when there is one, else as we are.
  RunResult run_plain(const std::vector<std::string>& args) const {
    return plain_ ? plain_->run(args, dir) : run(args);
  }
  // With follow false, lstat reports the link itself; on failure the EXPECT records it and the
  // zeroed struct is returned.
  static struct stat status_of(const std::string& file, bool follow = true) {
    struct stat st {};
    EXPECT_EQ(follow ? ::stat(file.c_str(), &st) : ::lstat(file.c_str(), &st), 0) << file;
    return st;
  }

  static constexpr uid_t PLAIN_USER = 12347;
  std::optional<OtherUser> plain_;
};

TEST_F(PosixPageTest, PermissionBitsSurviveARewrite) {
  write("menu.txt", SOURCE_AB);
  const std::map<std::string, mode_t> modes = {
      {"a.htm", 0640}, {"b.htm", 0751}, {"c.htm", 0666}, {"d.htm", 04755}, {"e.htm", 02750}};
  for (const auto& [name, mode] : modes) {
    write(name, PAGE_B_OLD);
    ASSERT_EQ(::chmod(path(name).c_str(), mode), 0);
  }
  std::string out;
  // std::map iterates in key order, so the expected lines run from a.htm to e.htm, the order the
  // run must print them in.
  for (const auto& entry : modes) out += updated(entry.first);
  expect_run(run({"menu.txt"}), out, "", 0);
  for (const auto& [name, mode] : modes) {
    EXPECT_EQ(read(name), PAGE_B_NEW) << name;
    // The 07777 mask keeps the permission, set-user-id, set-group-id and sticky bits and drops the
    // file type, so 04755 and 02750 are checked whole.
    EXPECT_EQ(status_of(path(name)).st_mode & 07777, mode) << name;
  }
  // Only the six named files remain, so the run left no temporary file in the folder.
  EXPECT_EQ(listing(), (std::vector<std::string>{"a.htm", "b.htm", "c.htm", "d.htm", "e.htm", "menu.txt"}));
}

TEST_F(PosixPageTest, OwnerSurvivesARewriteByRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
  write("menu.txt", SOURCE_AB);
  write("page.htm", PAGE_B_OLD);
  // Only root may give a file to another owner and group, hence the skip above.
  ASSERT_EQ(::chown(path("page.htm").c_str(), 4321, 8765), 0);
  expect_run(run({"menu.txt"}), updated("page.htm"), "", 0);
  EXPECT_EQ(read("page.htm"), PAGE_B_NEW);
  const struct stat st = status_of(path("page.htm"));
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 8765u);
}

TEST_F(PosixPageTest, SymbolicLinkStaysALink) {
  write("pages/menu.txt", SOURCE_AB);
  write("store/target.txt", PAGE_B_OLD);
  ASSERT_EQ(::chmod(path("store/target.txt").c_str(), 0640), 0);
  fs::create_symlink("../store/target.txt", path("pages/link.htm"));
  fs::create_symlink("link.htm", path("pages/chain.htm"));
  // chain.htm sorts first and rewrites the target through two links; link.htm then reaches the
  // same, already new bytes and is reported identical.
  expect_run(run({native("pages/menu.txt")}), updated("chain.htm") + identical("link.htm"), "", 0);
  EXPECT_TRUE(fs::is_symlink(path("pages/link.htm")));
  EXPECT_TRUE(fs::is_symlink(path("pages/chain.htm")));
  EXPECT_EQ(fs::read_symlink(path("pages/link.htm")), "../store/target.txt");
  EXPECT_EQ(fs::read_symlink(path("pages/chain.htm")), "link.htm");
  EXPECT_EQ(read("store/target.txt"), PAGE_B_NEW);
  // The mode checked is the target's, since stat follows the link.
  EXPECT_EQ(status_of(path("store/target.txt")).st_mode & 07777, 0640u);
  EXPECT_EQ(names_below(dir), (std::vector<std::string>{"pages", "pages/chain.htm", "pages/link.htm",
                                                        "pages/menu.txt", "store", "store/target.txt"}));
}

TEST_F(PosixPageTest, LinkToAReadOnlyPageIsAWriteError) {
  write("menu.txt", SOURCE_AB);
  write("store/target.txt", PAGE_B_OLD);
  ASSERT_EQ(::chmod(path("store/target.txt").c_str(), 0444), 0);
  fs::create_symlink("store/target.txt", path("link.htm"));
  write("page.htm", PAGE_B_OLD);
  // The write error on link.htm ends the run with status 1 and prints no line on standard output,
  // and page.htm, which sorts after it, stays old.
  expect_run(run({"menu.txt"}), "", "splyce: Error writing file ./link.htm\n", 1);
  EXPECT_EQ(read("store/target.txt"), PAGE_B_OLD);
  EXPECT_EQ(read("page.htm"), PAGE_B_OLD);
  EXPECT_TRUE(fs::is_symlink(path("link.htm")));
  EXPECT_EQ(names_below(dir), (std::vector<std::string>{"link.htm", "menu.txt", "page.htm", "store",
                                                        "store/target.txt"}));
}

TEST_F(PosixPageTest, DanglingLinkCannotBeAccessed) {
  write("menu.txt", SOURCE_AB);
  fs::create_symlink("nowhere.htm", path("gone.htm"));
  // A link that leads nowhere is reported on standard error, yet the status stays 0, and the
  // target is not created.
  expect_run(run({"menu.txt"}), NOTHING, "splyce: Cannot access file ./gone.htm\n", 0);
  EXPECT_FALSE(exists("nowhere.htm"));
  EXPECT_EQ(names_below(dir), (std::vector<std::string>{"gone.htm", "menu.txt"}));
}

TEST_F(PosixPageTest, HardLinkedPageIsRewrittenInPlace) {
  write("menu.txt", SOURCE_AB);
  write("page.htm", PAGE_B_OLD);
  fs::create_hard_link(path("page.htm"), path("twin.txt"));
  const ino_t inode = status_of(path("page.htm")).st_ino;
  expect_run(run({"menu.txt"}), updated("page.htm"), "", 0);
  EXPECT_EQ(read("page.htm"), PAGE_B_NEW);
  EXPECT_EQ(read("twin.txt"), PAGE_B_NEW);
  // The same inode and a link count of 2 show the bytes were written into the existing file, which
  // keeps twin.txt joined to page.htm.
  EXPECT_EQ(status_of(path("page.htm")).st_ino, inode);
  EXPECT_EQ(status_of(path("page.htm")).st_nlink, 2u);
  EXPECT_EQ(listing(), (std::vector<std::string>{"menu.txt", "page.htm", "twin.txt"}));
}

// The kernel clears set-id bits on every write by an unprivileged process, so
// a page rewritten in place (here: hard-linked) gets them back when closed.
TEST_F(PosixPageTest, SetIdBitsSurviveAnInPlaceRewrite) {
  write("menu.txt", SOURCE_AB);
  write("page.htm", PAGE_B_OLD);
  fs::create_hard_link(path("page.htm"), path("twin.txt"));
  as_plain_user();  // root's writes keep set-id bits
  // The mode is set only after as_plain_user, as that method's comment requires.
  ASSERT_EQ(::chmod(path("page.htm").c_str(), 04755), 0);
  expect_run(run_plain({"menu.txt"}), updated("page.htm"), "", 0);
  EXPECT_EQ(read("twin.txt"), PAGE_B_NEW);
  EXPECT_EQ(status_of(path("page.htm")).st_mode & 07777, 04755u);
}

TEST_F(PosixPageTest, PageInADirectoryClosedForNewFilesIsRewrittenInPlace) {
  write("pages/menu.txt", SOURCE_AB);
  write("pages/page.htm", PAGE_B_OLD);
  as_plain_user();  // root may create files in any directory
  // Mode 0555 forbids making new files in pages, so the page can only be written into the file it
  // already is.
  ASSERT_EQ(::chmod(path("pages").c_str(), 0555), 0);
  // The directory's mode is restored before the checks, so the folder is writable again whatever
  // they find.
  const RunResult got = run_plain({native("pages/menu.txt")});
  ::chmod(path("pages").c_str(), 0755);
  expect_run(got, updated("page.htm"), "", 0);
  EXPECT_EQ(read("pages/page.htm"), PAGE_B_NEW);
  EXPECT_EQ(listing(), (std::vector<std::string>{"pages", "pages/menu.txt", "pages/page.htm"}));
}

// What a user without the needed rights meets; root has them all.
TEST_F(PosixPageTest, RefusedAccessIsReported) {
  write("menu.txt", SOURCE_AB);
  write("closed.htm", PAGE_B_OLD);
  write("page.htm", PAGE_B_OLD);
  write("sub/a.htm", PAGE_B_OLD);
  as_plain_user();  // root may read and list everything
  ASSERT_EQ(::chmod(path("closed.htm").c_str(), 0200), 0);
  // Mode 0311 lets the owner enter sub but not list it, and 0200 on closed.htm lets its owner
  // write it but not read it.
  ASSERT_EQ(::chmod(path("sub").c_str(), 0311), 0);
  // A page that cannot be opened is reported without changing the status, and the other page is
  // still updated.
  expect_run(run_plain({"menu.txt"}), updated("page.htm"), "splyce: Cannot open ./closed.htm\n", 0);
  expect_run(run_plain({"menu.txt", "sub/*"}), "", "splyce: Cannot access destination directory.\n", 1);
  ASSERT_EQ(::chmod(path("menu.txt").c_str(), 0200), 0);
  // A source that cannot be read ends the run with status 1.
  expect_run(run_plain({"menu.txt"}), "", NO_SOURCE, 1);
  ::chmod(path("sub").c_str(), 0755);
  ::chmod(path("closed.htm").c_str(), 0644);
  // The modes are restored just above, so closed.htm can be read and sub entered for these checks.
  EXPECT_EQ(read("closed.htm"), PAGE_B_OLD);
  EXPECT_EQ(read("sub/a.htm"), PAGE_B_OLD);
  EXPECT_EQ(read("page.htm"), PAGE_B_NEW);
}

// Paths far longer than any fixed buffer are used whole, in every role.
TEST_F(PosixPageTest, SevenHundredCharacterPathsAreNeverCut) {
  std::string deep;
  // There are seven parts of 99 letters joined by six slashes: 7 × 99 + 6 = 699 characters, and
  // 708 with "/page.htm".
  for (int i = 0; i < 7; ++i) deep += (i ? "/" : "") + std::string(99, static_cast<char>('a' + i));
  ASSERT_GT(deep.size() + 9, 700u);
  const std::string page = deep + "/page.htm";
  write(deep + "/menu.txt", SOURCE_AB);
  write("menu.txt", SOURCE_AB);

  write(page, PAGE_B_OLD);
  // A page found beside the source is reported by its bare name, even when the source sits at the
  // end of the deep path.
  expect_run(run({deep + "/menu.txt"}), updated("page.htm"), "", 0);
  EXPECT_EQ(read(page), PAGE_B_NEW);

  write(page, PAGE_B_OLD);
  // A page named on the command line is reported by its full path as typed.
  expect_run(run({"menu.txt", page}), updated(page), "", 0);
  EXPECT_EQ(read(page), PAGE_B_NEW);

  write(page, PAGE_B_OLD);
  expect_run(run({"menu.txt", deep + "/*.htm"}), updated(page), "", 0);
  EXPECT_EQ(read(page), PAGE_B_NEW);

  write(page, PAGE_B_OLD);
  ASSERT_EQ(::chmod(path(page).c_str(), 0444), 0);
  // The missing page is reported and the run goes on to the read-only page, whose write error sets
  // the status to 1.
  expect_run(run({"menu.txt", deep + "/missing.htm", page}), "",
             "splyce: Cannot access file " + deep + "/missing.htm\nsplyce: Error writing file " + page + "\n", 1);
  EXPECT_EQ(read(page), PAGE_B_OLD);
}

// A file in the root directory, removed again whatever happens.
struct RootFile {
  std::string name;
  bool made = false;
  RootFile(const std::string& n, const std::string& bytes) : name("/" + n) {
    // std::ios::trunc replaces the contents of any file already at that name in the root.
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << bytes;
    made = out.good();
  }
  ~RootFile() {
    if (made) std::remove(name.c_str());
  }
  RootFile(const RootFile&) = delete;
  RootFile& operator=(const RootFile&) = delete;
};

TEST_F(PosixPageTest, PatternWithOnlyALeadingSlashSelectsTheRoot) {
  // Deriving the name from the test folder's name keeps it apart from any other test folder's file
  // in the root.
  const std::string unique = "splyce-e2e-" + fs::path(dir).filename().string();
  RootFile page(unique + ".htm", PAGE_B_OLD);
  if (!page.made) GTEST_SKIP() << "cannot make a file in /";
  write("menu.txt", SOURCE_AB);
  write(unique + ".htm", PAGE_B_OLD);  // same name in the working directory: must stay
  const RunResult got = run({"--verbose", "menu.txt", "/" + unique + "*"});
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.status, 0);
  // The verbose line names the root itself as the directory listed.
  EXPECT_NE(got.out.find("splyce: Opened directory /\n"), std::string::npos) << got.out;
  // The size in the line is the length of PAGE_B_OLD, so it follows that string if the page
  // changes.
  EXPECT_NE(got.out.find("splyce: Entering file /" + unique + ".htm (" + std::to_string(PAGE_B_OLD.size()) +
                         " bytes).\n"),
            std::string::npos)
      << got.out;
  EXPECT_TRUE(got.out.ends_with(updated("/" + unique + ".htm"))) << got.out;
  EXPECT_EQ(slurp(page.name), PAGE_B_NEW);
  EXPECT_EQ(read(unique + ".htm"), PAGE_B_OLD);

  // The same with a backslash.
  { std::ofstream(page.name, std::ios::binary | std::ios::trunc) << PAGE_B_OLD; }
  // On POSIX the backslash separates directories too, so this pattern also selects the same page
  // in the root.
  const RunResult back = run({"menu.txt", "\\" + unique + "*"});
  EXPECT_EQ(back.err, "");
  EXPECT_EQ(back.status, 0);
  EXPECT_EQ(slurp(page.name), PAGE_B_NEW);
  EXPECT_EQ(read(unique + ".htm"), PAGE_B_OLD);
}

}  // namespace
}  // namespace splyce::e2e::job
