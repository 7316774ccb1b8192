// The program as people use it: names in every script, deep folders, and on
// Windows a source at a drive's root. What holds on every platform runs
// against both builds.
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e/everyday_fixture.h"

namespace splyce::e2e::everyday {
namespace {

namespace fs = std::filesystem;

// Names outside ASCII, beside the ASCII names they resemble: each name is
// its own page, updated once, and printed as the UTF-8 bytes it is.
TEST_F(EverydayTest, NamesInEveryScriptAreTheirOwnPages) {
  const std::vector<std::string> pages = {"Omega.htm", "cafe.htm", "caf\u00e9.htm", "\u03a9mega.htm",
                                          "\u65e5\u672c.htm"};  // in byte order
  const std::string source = "\u6e90.txt";
  write(source, SOURCE);
  for (const std::string& page : pages) write(page, PAGE_OLD);

  std::string out;
  for (const std::string& page : pages) out += updated(page);
  expect_run(run({source}), console(out), "", 0);
  for (const std::string& page : pages) EXPECT_EQ(read(page), PAGE_NEW) << page;

  // Named one by one, and by a pattern: the look-alikes stay as they are.
  for (const std::string& page : pages) write(page, PAGE_OLD);
  expect_run(run({source, "\u03a9mega.htm", "caf\u00e9.htm", "\u03a9missing.htm"}),
             console(updated("\u03a9mega.htm") + updated("caf\u00e9.htm")),
             console("splyce: Cannot access file \u03a9missing.htm\n"), 0);
  expect_run(run({source, "\u65e5*"}), console(updated("\u65e5\u672c.htm")), "", 0);
  EXPECT_EQ(read("Omega.htm"), PAGE_OLD);
  EXPECT_EQ(read("cafe.htm"), PAGE_OLD);
  EXPECT_EQ(read("\u03a9mega.htm"), PAGE_NEW);
  EXPECT_EQ(read("caf\u00e9.htm"), PAGE_NEW);
  EXPECT_EQ(read("\u65e5\u672c.htm"), PAGE_NEW);

  // A source in a folder of such a name, run from elsewhere.
  write("\u03b4/" + source, SOURCE);
  write("\u03b4/\u00e9.htm", PAGE_OLD);
  expect_run(run({"--verbose", native("\u03b4/" + source), "\u00e9*"}),
             console("splyce: Verbose mode activated.\n"
                     "splyce: Options -a=SPLYCE_BLOCK\n"
                     "splyce: Sourcefile is " + native("\u03b4/" + source) + "\n"
                     "splyce: Destination files are all files matching \u00e9*\n"
                     "splyce: Entering source file " + native("\u03b4/" + source) + " (34 bytes).\n"
                     "splyce: Found mark \"_a\" at position 0.\n"
                     "splyce: Found mark \"_a\" at position 19.\n"
                     "splyce: Storing section 0 with id \"_a\" and size 5.\n"
                     "splyce: Total size of all sections is 5 bytes.\n"
                     "splyce: Opened directory .\n"
                     "splyce: Entering file " + built(".", "\u00e9.htm") + " (41 bytes).\n"
                     "splyce: Found mark \"_a\" at position 3.\n"
                     "splyce: Found mark \"_a\" at position 22.\n"
                     "splyce: Need not to change section's size. Replacing the content directly.\n" +
                     updated("\u00e9.htm")),
             "", 0);
  EXPECT_EQ(read("\u03b4/\u00e9.htm"), PAGE_NEW);
  EXPECT_EQ(files().size(), pages.size() + 3);
}

// A site more than 300 characters deep, reached by the source's folder, by
// name and by a pattern; a name that the file system itself refuses (a
// component longer than any it holds) gets the usual messages.
TEST_F(EverydayTest, PathsLongerThanThreeHundredCharacters) {
  std::string deep;
  for (int i = 0; i < 3; ++i) deep += (i ? "/" : "") + std::string(99, static_cast<char>('a' + i));
  const std::string page = deep + "/page.htm";
  ASSERT_GE(page.size(), 300u);
  write(deep + "/menu.txt", SOURCE);
  write("menu.txt", SOURCE);

  write(page, PAGE_OLD);
  expect_run(run({native(deep + "/menu.txt")}), console(updated("page.htm")), "", 0);
  EXPECT_EQ(read(page), PAGE_NEW);

  write(page, PAGE_OLD);
  expect_run(run({"menu.txt", native(page)}), console(updated(native(page))), "", 0);
  EXPECT_EQ(read(page), PAGE_NEW);

  write(page, PAGE_OLD);
  expect_run(run({"menu.txt", native(deep + "/*.htm")}), console(updated(built(native(deep), "page.htm"))), "", 0);
  EXPECT_EQ(read(page), PAGE_NEW);

  if (target().windows) {
    // The absolute form, as a Windows user types it; wine shows "/" as Z:.
    std::string absolute = "Z:" + native(path(deep + "/menu.txt"));
    write(page, PAGE_OLD);
    expect_run(run({absolute}), console(updated("page.htm")), "", 0);
    EXPECT_EQ(read(page), PAGE_NEW);
  }

  const std::string refused = std::string(300, 'x') + ".htm";
  expect_run(run({"menu.txt", refused}), console(NOTHING), console("splyce: Cannot access file " + refused + "\n"), 0);
  expect_run(run({refused}), "", console("splyce: Could not access source file.\n"), 1);
  EXPECT_EQ(files(), (std::vector<std::string>{deep + "/menu.txt", page, "menu.txt"}));
}

// A drive letter that stands for a folder, made the way wine makes its
// drives: a link in the prefix's "dosdevices" folder.
class MappedDrive {
 public:
  MappedDrive(char letter, const std::string& folder) {
    const char* prefix = std::getenv("WINEPREFIX");
    const char* home = std::getenv("HOME");
    const fs::path devices = prefix && *prefix ? fs::path(prefix) / "dosdevices"
                                               : fs::path(home ? home : "/") / ".wine" / "dosdevices";
    if (!fs::is_directory(devices)) return;
    link_ = devices / (std::string(1, letter) + ":");
    std::error_code error;
    fs::remove(link_, error);
    fs::create_directory_symlink(folder, link_, error);
    made_ = !error;
  }
  ~MappedDrive() {
    std::error_code ignored;
    if (made_) fs::remove(link_, ignored);
  }
  MappedDrive(const MappedDrive&) = delete;
  MappedDrive& operator=(const MappedDrive&) = delete;
  bool made() const { return made_; }

 private:
  fs::path link_;
  bool made_ = false;
};

// From Y:\sub, "Y:\menu.txt" is the source at the drive's root: the pages
// beside it are updated, not those of Y:\sub. "Y:menu.txt" still names the
// file in the drive's current folder, Y:\sub.
TEST_F(WindowsTest, SourceAtADrivesRootRunFromASubfolder) {
  if (!under_wine()) GTEST_SKIP() << "the drive is mapped through wine";
  MappedDrive drive('y', dir);
  if (!drive.made()) GTEST_SKIP() << "no wine prefix to map a drive in";
  write("menu.txt", SOURCE);
  write("page.htm", PAGE_OLD);
  write("sub/menu.txt", M + "_a SUB " + M + "_a\n");
  write("sub/page.htm", PAGE_OLD);
  const std::string SUB_NEW = "<p>" + M + "_a SUB " + M + "_a</p>\r\n";

  expect_run(run({"Y:\\menu.txt"}, "sub"), console(updated("page.htm")), "", 0);
  EXPECT_EQ(read("page.htm"), PAGE_NEW);
  EXPECT_EQ(read("sub/page.htm"), PAGE_OLD);

  write("page.htm", PAGE_OLD);
  const RunResult got = run({"--verbose", "Y:\\menu.txt", "Y:\\p*"}, "sub");
  EXPECT_TRUE(got.out.find(console("splyce: Opened directory Y:\\\nsplyce: Entering file Y:\\page.htm (41 bytes).\n")) !=
              std::string::npos)
      << got.out;
  EXPECT_TRUE(got.out.ends_with(console(updated("Y:\\page.htm")))) << got.out;
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(read("page.htm"), PAGE_NEW);
  EXPECT_EQ(read("sub/page.htm"), PAGE_OLD);

  expect_run(run({"Y:menu.txt"}, "sub"), console(updated("page.htm")), "", 0);
  EXPECT_EQ(read("sub/page.htm"), SUB_NEW);
  EXPECT_EQ(read("page.htm"), PAGE_NEW);
}

// A link to a page stays a link, and the new text goes to the file it leads
// to, also where the system does not show the link as one (wine shows a
// POSIX link as the file it leads to).
TEST_F(WindowsTest, ALinkToAPageStaysALink) {
  if (!under_wine()) GTEST_SKIP() << "a POSIX link seen through wine";
  write("menu.txt", SOURCE);
  write("store/page.txt", PAGE_OLD);
  fs::create_symlink("store/page.txt", path("page.htm"));
  expect_run(run({"menu.txt"}), console(updated("page.htm")), "", 0);
  EXPECT_TRUE(fs::is_symlink(path("page.htm")));
  EXPECT_EQ(read("store/page.txt"), PAGE_NEW);
}


// The attributes wine keeps beside a file on a POSIX disk ("0x2": hidden);
// none (0) where the file has none.
long dos_attributes(const std::string& file) {
  char value[32] = {};
  const ssize_t n = getxattr(file.c_str(), "user.DOSATTRIB", value, sizeof value - 1);
  return n <= 0 ? 0 : std::strtol(value, nullptr, 16);
}

ino_t inode_of(const std::string& file) {
  struct stat st {};
  return stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A page replaced by a new file keeps its hidden attribute: the new file is
// made with the attributes the page had.
TEST_F(WindowsTest, AHiddenPageStaysHidden) {
  if (!under_wine()) GTEST_SKIP() << "the attribute as wine keeps it";
  write("menu.txt", SOURCE);
  write("page.htm", PAGE_OLD);
  const char hidden[] = "0x2";
  if (setxattr(path("page.htm").c_str(), "user.DOSATTRIB", hidden, sizeof hidden - 1, 0) != 0) {
    GTEST_SKIP() << "this disk keeps no extended attributes";
  }
  const ino_t before = inode_of(path("page.htm"));
  expect_run(run({"menu.txt"}), console(updated("page.htm")), "", 0);
  EXPECT_EQ(read("page.htm"), PAGE_NEW);
  EXPECT_NE(inode_of(path("page.htm")), before) << "rewritten in place, not replaced";
  EXPECT_EQ(dos_attributes(path("page.htm")) & 0x2, 0x2) << "the page lost its hidden attribute";
}

}  // namespace
}  // namespace splyce::e2e::everyday
