// The path rules that differ between the platforms, each written once: which
// characters separate directories in a pattern, the path the program builds
// for a page it found in a directory, and the name it shows for it.
#include <cstdio>
#include <filesystem>

#include "e2e/site_fixture.h"

namespace splyce::e2e {
namespace {

const std::string M = "SPLYCE_BLOCK";
const std::string PAGE_OLD = "<p>" + M + "_a old " + M + "_a</p>\n";  // 41 bytes
const std::string PAGE_NEW = "<p>" + M + "_a A " + M + "_a</p>\r\n";
const std::string NOTHING = "splyce: No file has been changed.\n";

std::string updated(const std::string& name) { return "splyce: Updated " + name + "\n"; }

// Everything a verbose run prints for a source holding section "_a" and one
// pattern that selects one page of the old bytes.
std::string verbose_run(const std::string& pattern, const std::string& directory, const std::string& page) {
  return "splyce: Verbose mode activated.\n"
         "splyce: Options -a=SPLYCE_BLOCK\n"
         "splyce: Sourcefile is menu.txt\n"
         "splyce: Destination files are all files matching " + pattern + "\n"
         "splyce: Entering source file menu.txt (32 bytes).\n"
         "splyce: Found mark \"_a\" at position 0.\n"
         "splyce: Found mark \"_a\" at position 17.\n"
         "splyce: Storing section 0 with id \"_a\" and size 3.\n"
         "splyce: Total size of all sections is 3 bytes.\n"
         "splyce: Opened directory " + directory + "\n"
         "splyce: Entering file " + page + " (41 bytes).\n"
         "splyce: Found mark \"_a\" at position 3.\n"
         "splyce: Found mark \"_a\" at position 22.\n"
         "splyce: Changing the section's size by -2 bytes and replacing the content.\n" +
         updated(page);
}

// A source with section "_a", and the same page in the folder and in "sub".
class PathRulesTest : public SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    write("menu.txt", M + "_a A " + M + "_a\n");
    write("page.htm", PAGE_OLD);
    write("sub/page.htm", PAGE_OLD);
  }
  bool printed(const RunResult& got, const std::string& line) const {
    return got.out.find(console(line)) != std::string::npos;
  }
};

// "\" separates directories everywhere; the page's path is built with the
// platform's own separator, and shown as built.
TEST_F(PathRulesTest, BackslashPatternSelectsThePagesInTheDirectory) {
  const RunResult got = run({"--verbose", "menu.txt", "sub\\p*"});
  EXPECT_TRUE(printed(got, "splyce: Opened directory sub\n")) << got.out;
  EXPECT_TRUE(printed(got, "splyce: Entering file " + built("sub", "page.htm") + " (41 bytes).\n")) << got.out;
  EXPECT_TRUE(got.out.ends_with(console(updated(built("sub", "page.htm"))))) << got.out;
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(read("sub/page.htm"), PAGE_NEW);
  EXPECT_EQ(read("page.htm"), PAGE_OLD);
}

// "/" separates directories only on POSIX. On Windows "sub/p*" has no
// directory part: it is a name pattern for the working directory, where no
// name starts with "sub/p".
TEST_F(PathRulesTest, SlashSeparatesDirectoriesOnlyOnPosix) {
  const RunResult got = run({"--verbose", "menu.txt", "sub/p*"});
  EXPECT_TRUE(printed(got, std::string("splyce: Opened directory ") + (target().windows ? "." : "sub") + "\n"))
      << got.out;
  EXPECT_TRUE(got.out.ends_with(console(target().windows ? NOTHING : updated("sub/page.htm")))) << got.out;
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(read("sub/page.htm"), target().windows ? PAGE_OLD : PAGE_NEW);
  EXPECT_EQ(read("page.htm"), PAGE_OLD);
}

// Without a directory part the pages are taken in ".": the built path starts
// with "." and the separator, which the result line leaves out.
TEST_F(PathRulesTest, PatternWithoutDirectoryPartBuildsDotPaths) {
  const RunResult got = run({"--verbose", "menu.txt", "p*"});
  EXPECT_TRUE(printed(got, "splyce: Opened directory .\n")) << got.out;
  EXPECT_TRUE(printed(got, "splyce: Entering file " + built(".", "page.htm") + " (41 bytes).\n")) << got.out;
  EXPECT_TRUE(got.out.ends_with(console(updated("page.htm")))) << got.out;
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(read("page.htm"), PAGE_NEW);
  EXPECT_EQ(read("sub/page.htm"), PAGE_OLD);
}

// A directory named as a destination, the file system's root included, has
// size 0 and is passed over without a word.
TEST_F(PathRulesTest, DirectoriesAndTheRootArePassedOverSilently) {
  expect_run(run({"menu.txt", "sub", std::string(1, sep()), "."}), console(NOTHING), "", 0);
  EXPECT_EQ(read("sub/page.htm"), PAGE_OLD);
}

// A doubled separator stays as typed in the directory part, and the page's
// path joins that directory and the name with the platform's own separator:
// "sub\\p*" lists "sub\" and builds "sub\\page.htm" on Windows, "sub\/page.htm"
// on POSIX (where "\" separates too).
TEST_F(PathRulesTest, DoubledSeparatorsStayAsTyped) {
  const std::string built_page = std::string("sub\\") + sep() + "page.htm";
  expect_run(run({"--verbose", "menu.txt", "sub\\\\p*"}), console(verbose_run("sub\\\\p*", "sub\\", built_page)), "", 0);
  EXPECT_EQ(read("sub/page.htm"), PAGE_NEW);
  EXPECT_EQ(read("page.htm"), PAGE_OLD);
  if (target().windows) return;
  write("sub/page.htm", PAGE_OLD);
  expect_run(run({"--verbose", "menu.txt", "sub//p*"}), verbose_run("sub//p*", "sub/", "sub//page.htm"), "", 0);
  EXPECT_EQ(read("sub/page.htm"), PAGE_NEW);
}

// A file in the file system's root, removed again at the end.
struct RootFile {
  std::string name;
  bool made = false;
  RootFile(const std::string& n, const std::string& bytes) : name("/" + n) {
    std::FILE* f = std::fopen(name.c_str(), "wbx");
    if (!f) return;
    made = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    made = std::fclose(f) == 0 && made;
  }
  ~RootFile() { std::remove(name.c_str()); }
  RootFile(const RootFile&) = delete;
  RootFile& operator=(const RootFile&) = delete;
};

// A pattern whose only separator leads it lists the root, and the verbose
// line names the root; the page's path is the root and its name. On Windows
// "\" is the root of the working directory's drive, which wine maps to "/".
TEST_F(PathRulesTest, RootPatternNamesTheRootItLists) {
  const std::string unique = "splyce-e2e-" + std::filesystem::path(dir).filename().string();
  RootFile page(unique + ".htm", PAGE_OLD);
  if (!page.made) GTEST_SKIP() << "cannot make a file in /";
  write(unique + ".htm", PAGE_OLD);  // the same name in the working directory must stay
  for (const std::string root : {"\\", "/"}) {
    if (root == "/" && target().windows) continue;
    std::FILE* f = std::fopen(page.name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(PAGE_OLD.data(), 1, PAGE_OLD.size(), f);
    std::fclose(f);
    const std::string pattern = root + unique + "*";
    expect_run(run({"--verbose", "menu.txt", pattern}),
               console(verbose_run(pattern, root, root + unique + ".htm")), "", 0);
    std::ifstream in(page.name, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), PAGE_NEW) << root;
    EXPECT_EQ(read(unique + ".htm"), PAGE_OLD);
  }
}

}  // namespace
}  // namespace splyce::e2e
