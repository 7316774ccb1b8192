// Pages shared between users: another member of the page's group runs the
// program, the folder is sticky, the page carries an access list and
// extended attributes. Every page keeps its owner, group, mode and
// attributes, and gets its new bytes. These need root, to make the users'
// files and to run the program as someone else (from a copy that user can
// reach).
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>

#include "e2e/other_user.h"
#include "e2e/site_fixture.h"

namespace splyce::e2e {
namespace {

namespace fs = std::filesystem;

const std::string M = "SPLYCE_BLOCK";
const std::string SOURCE = M + "_nav <a>new</a> " + M + "_nav";
const std::string OLD_PAGE = "<p>\r\n" + M + "_nav old " + M + "_nav\r\n</p>\r\n";
const std::string NEW_PAGE = "<p>\r\n" + M + "_nav <a>new</a> " + M + "_nav\r\n</p>\r\n";

// The page's owner, the runner and the group they share.
constexpr uid_t OWNER = 12345;
constexpr uid_t RUNNER = 12346;
constexpr gid_t SHARED = 23456;
constexpr gid_t RUNNERS_OWN = 12346;

// An access list that grants a third user write access: the short form the
// kernel keeps in system.posix_acl_access.
std::string acl_granting(uid_t user) {
  struct Entry {
    uint16_t tag;
    uint16_t perm;
    uint32_t id;
  };
  const Entry entries[] = {{0x01, 6, 0xFFFFFFFF},  // owner rw
                           {0x02, 6, user},        // the named user rw
                           {0x04, 6, 0xFFFFFFFF},  // group rw
                           {0x10, 6, 0xFFFFFFFF},  // mask rw
                           {0x20, 4, 0xFFFFFFFF}};  // others r
  std::string acl("\x02\0\0\0", 4);
  acl.append(reinterpret_cast<const char*>(entries), sizeof entries);
  return acl;
}

struct Status {
  uid_t owner;
  gid_t group;
  mode_t mode;
  ino_t inode;
  std::map<std::string, std::string> attributes;
};

class SharedPagesTest : public SiteTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to make other users' files and run as another user";
    if (!fs::exists(target().binary) || !target().runner.empty() || target().windows) {
      GTEST_SKIP() << "runs the POSIX program directly";
    }
    SiteTest::SetUp();
    runner_.emplace(RunAs{RUNNER, RUNNERS_OWN, {RUNNERS_OWN, SHARED}}, target().binary);
    // The other users must reach the folder.
    fs::permissions(dir, fs::perms(0755));
    if (!keeps_attributes(dir)) {
      // A /tmp without extended attributes (some tmpfs): another folder that has them.
      fs::remove_all(dir);
      dir = folder_with_attributes();
      if (dir.empty()) {
        GTEST_SKIP() << "neither /tmp, /var/tmp nor the build folder keeps extended attributes where user "
                     << RUNNER << " can reach them";
      }
    }
    if (const std::string why = runner_->cannot_reach(dir); !why.empty()) GTEST_SKIP() << why;
  }

  // A fresh folder in /var/tmp or beside the build that keeps extended
  // attributes and that the runner can reach; empty when there is none.
  std::string folder_with_attributes() const {
    for (const std::string& place : {std::string("/var/tmp"), fs::path(target().binary).parent_path().string()}) {
      std::string name = place + "/splyce-site-XXXXXX";
      if (mkdtemp(name.data()) == nullptr) continue;
      fs::permissions(name, fs::perms(0755));
      if (keeps_attributes(name) && runner_->cannot_reach(name).empty()) return name;
      fs::remove_all(name);
    }
    return "";
  }

  static bool keeps_attributes(const std::string& folder) {
    const std::string probe = folder + "/probe";
    std::ofstream(probe) << "x";
    const bool kept = setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
    fs::remove(probe);
    return kept;
  }
  void own(const std::string& name, uid_t uid, gid_t gid, mode_t mode) const {
    ASSERT_EQ(chown(path(name).c_str(), uid, gid), 0);
    ASSERT_EQ(chmod(path(name).c_str(), mode), 0);
  }
  Status status(const std::string& name) const {
    struct stat st {};
    EXPECT_EQ(stat(path(name).c_str(), &st), 0) << name;
    Status s{st.st_uid, st.st_gid, st.st_mode & 07777, st.st_ino, {}};
    std::string names(4096, '\0');
    const ssize_t n = listxattr(path(name).c_str(), names.data(), names.size());
    for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(std::strlen(names.c_str() + at)) + 1) {
      std::string value(4096, '\0');
      const ssize_t v = getxattr(path(name).c_str(), names.c_str() + at, value.data(), value.size());
      value.resize(v < 0 ? 0 : static_cast<std::size_t>(v));
      s.attributes[names.c_str() + at] = value;
    }
    return s;
  }
  void expect_kept(const Status& before, const std::string& name) const {
    const Status after = status(name);
    EXPECT_EQ(after.owner, before.owner) << name << ": owner";
    EXPECT_EQ(after.group, before.group) << name << ": group";
    EXPECT_EQ(after.mode, before.mode) << name << ": mode";
    EXPECT_EQ(after.attributes, before.attributes) << name << ": extended attributes";
  }
  // Runs the program in the subfolder as the runner, a member of the shared group.
  RunResult run_as_runner(const std::string& subdir,
                          const std::vector<std::string>& args = {"menu.txt", "page.htm"}) const {
    return runner_->run(args, path(subdir));
  }
  void site(const std::string& folder, mode_t folder_mode, uid_t folder_owner, gid_t folder_group) {
    fs::create_directory(path(folder));
    own(folder, folder_owner, folder_group, folder_mode);
    write(folder + "/menu.txt", SOURCE);
    write(folder + "/page.htm", OLD_PAGE);
  }
  std::vector<std::string> in(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path(folder))) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The program as the runner runs it: a copy the runner can reach.
  std::optional<OtherUser> runner_;
};

// A page of one user, shared through its group, rewritten by another member
// of the group: it stays the owner's, in the group, and keeps its attributes.
TEST_F(SharedPagesTest, AGroupMembersRunKeepsTheOwnerAndGroup) {
  site("shared", 02775, OWNER, SHARED);
  own("shared/page.htm", OWNER, SHARED, 0664);
  const bool attributes = setxattr(path("shared/page.htm").c_str(), "user.origin", "hand-made", 9, 0) == 0;
  const Status before = status("shared/page.htm");
  expect_run(run_as_runner("shared"), "splyce: Updated page.htm\n", "", 0);
  EXPECT_EQ(read("shared/page.htm"), NEW_PAGE);
  expect_kept(before, "shared/page.htm");
  EXPECT_EQ(status("shared/page.htm").inode, before.inode) << "rewritten in place: the owner cannot be handed on";
  EXPECT_EQ(in("shared"), (std::vector<std::string>{"menu.txt", "page.htm"}));
  if (!attributes) GTEST_SKIP() << "no user attributes on " << dir << "; owner, group and mode held";
}

// The runner's own page, in a group the runner belongs to but that is not
// the runner's own: a new file can carry it all, so it replaces the page.
TEST_F(SharedPagesTest, TheRunnersOwnPageKeepsItsSharedGroup) {
  site("shared", 02775, OWNER, SHARED);
  own("shared/page.htm", RUNNER, SHARED, 0664);
  const Status before = status("shared/page.htm");
  expect_run(run_as_runner("shared"), "splyce: Updated page.htm\n", "", 0);
  EXPECT_EQ(read("shared/page.htm"), NEW_PAGE);
  expect_kept(before, "shared/page.htm");
  EXPECT_NE(status("shared/page.htm").inode, before.inode) << "replaced by a new file";
  EXPECT_EQ(in("shared"), (std::vector<std::string>{"menu.txt", "page.htm"}));
}

// In a sticky folder only a file's owner may replace it; another user who
// may write it gets it rewritten in place.
TEST_F(SharedPagesTest, AStickyFolderGetsThePageRewrittenInPlace) {
  site("sticky", 01777, 0, 0);
  own("sticky/page.htm", OWNER, SHARED, 0664);
  write("sticky/mine.htm", OLD_PAGE);
  own("sticky/mine.htm", RUNNER, RUNNERS_OWN, 0644);
  const Status before = status("sticky/page.htm");
  const Status mine = status("sticky/mine.htm");
  const RunResult r = run_as_runner("sticky", {"menu.txt", "page.htm", "mine.htm"});
  expect_run(r, "splyce: Updated page.htm\nsplyce: Updated mine.htm\n", "", 0);
  EXPECT_EQ(read("sticky/page.htm"), NEW_PAGE);
  EXPECT_EQ(read("sticky/mine.htm"), NEW_PAGE);
  expect_kept(before, "sticky/page.htm");
  expect_kept(mine, "sticky/mine.htm");
  EXPECT_EQ(status("sticky/page.htm").inode, before.inode);
  EXPECT_EQ(in("sticky"), (std::vector<std::string>{"menu.txt", "mine.htm", "page.htm"}));
}

// The access list and the user attributes of a page survive its rewrite,
// through a new file, whether root or the page's owner runs the program.
TEST_F(SharedPagesTest, AccessListAndAttributesAreKept) {
  for (const bool as_root : {true, false}) {
    SCOPED_TRACE(as_root ? "as root" : "as the owner");
    const std::string folder = as_root ? "by_root" : "by_owner";
    site(folder, 0755, as_root ? 0 : RUNNER, as_root ? 0 : RUNNERS_OWN);
    const std::string page = folder + "/page.htm";
    own(page, as_root ? OWNER : RUNNER, SHARED, 0640);
    const std::string acl = acl_granting(OWNER + 100);
    if (setxattr(path(page).c_str(), "user.origin", "hand-made", 9, 0) != 0 ||
        setxattr(path(page).c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
      GTEST_SKIP() << "no extended attributes or access lists on " << dir << " (" << std::strerror(errno) << ")";
    }
    const Status before = status(page);
    ASSERT_EQ(before.attributes.count("system.posix_acl_access"), 1u);
    ASSERT_EQ(before.mode, 0664u) << "the access list sets the mode bits";
    const RunResult r = as_root ? run_program(target().runner, target().binary, {"menu.txt", "page.htm"}, path(folder))
                                : run_as_runner(folder);
    expect_run(r, "splyce: Updated page.htm\n", "", 0);
    EXPECT_EQ(read(page), NEW_PAGE);
    expect_kept(before, page);
    EXPECT_NE(status(page).inode, before.inode) << "a new file can carry it all";
    EXPECT_EQ(in(folder), (std::vector<std::string>{"menu.txt", "page.htm"}));
  }
}

// A member of the site's group plants links to files outside the site; root
// runs the program. A link writes only what its owner could: one of another
// user that leads to a file that user may not write is refused as a page
// that cannot be written, and the file stays as it was.
TEST_F(SharedPagesTest, ALinkLendsNoRightsItsOwnerLacks) {
  struct Case {
    const char* what;
    uid_t link_owner;
    uid_t target_owner;
    mode_t target_mode;
    bool written;
  };
  const Case cases[] = {
      {"another user's link to root's file", OWNER, 0, 0644, false},
      {"another user's link to a file only its group may write", OWNER, 0, 0664, false},
      {"another user's link to the user's own file", OWNER, OWNER, 0644, true},
      {"another user's link to a file anyone may write", OWNER, 0, 0666, true},
      {"the runner's own link", 0, 0, 0644, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(path("group"));
    fs::remove_all(path("other"));
    site("group", 02775, 0, SHARED);
    fs::create_directory(path("other"));
    write("other/index.htm", OLD_PAGE);
    own("other/index.htm", c.target_owner, 0, c.target_mode);
    fs::create_symlink("../other/index.htm", path("group/news.htm"));
    ASSERT_EQ(lchown(path("group/news.htm").c_str(), c.link_owner, SHARED), 0);
    const RunResult r = run({"menu.txt", "news.htm", "page.htm"}, "group");
    if (c.written) {
      expect_run(r, "splyce: Updated news.htm\nsplyce: Updated page.htm\n", "", 0);
      EXPECT_EQ(read("other/index.htm"), NEW_PAGE);
    } else {
      expect_run(r, "", "splyce: Error writing file news.htm\n", 1);
      EXPECT_EQ(read("other/index.htm"), OLD_PAGE);
      EXPECT_EQ(read("group/page.htm"), OLD_PAGE) << "nothing after a page that cannot be written";
    }
  }
}

}  // namespace
}  // namespace splyce::e2e
