/*
 * Checks the path helpers under two styles, one that splits at either separator and joins with a
 * slash, and one that splits and joins only at a backslash. The cases cover the last component,
 * the joining of a directory and a name, the directory before a separator, and the name a result
 * line shows.
 */
#include "base/path_text.h"

#include <gtest/gtest.h>

namespace splyce {
namespace {

const PathStyle POSIX{true, '/'};
const PathStyle WINDOWS{false, '\\', true};

TEST(PathText, PosixSplitsAtBothSeparators) {
  EXPECT_EQ(last_component(POSIX, "a/b\\c"), "c");
  EXPECT_EQ(last_component(POSIX, "a\\b/c"), "c");
  EXPECT_EQ(last_component(POSIX, "plain"), "plain");
  // A trailing separator leaves an empty last component.
  EXPECT_EQ(last_component(POSIX, "dir/"), "");
}

TEST(PathText, WindowsSplitsOnlyAtBackslash) {
  // A slash is ordinary text here, so the whole pattern comes back as the name.
  EXPECT_EQ(last_component(WINDOWS, "sub/p*"), "sub/p*");
  EXPECT_EQ(last_component(WINDOWS, "a\\b/c"), "b/c");
}

TEST(PathText, JoinPutsTheJoinerAfterAnythingButARoot) {
  struct Case {
    PathStyle style;
    const char* directory;
    const char* path;
  };
  // The joiner is left out only after a root: "/" or "\\" alone, or under the backslash style a
  // letter, colon and backslash. So "Y:" still gets one, while "1:\\" and "Y:\\\\" are not roots
  // and get another.
  const Case cases[] = {
      {POSIX, ".", "./a.htm"},
      {POSIX, "/", "/a.htm"},
      {POSIX, "\\", "\\a.htm"},
      {POSIX, "sub/", "sub//a.htm"},
      {POSIX, "sub\\", "sub\\/a.htm"},
      {POSIX, "C:", "C:/a.htm"},
      {POSIX, "C:\\", "C:\\/a.htm"},
      {WINDOWS, ".", ".\\a.htm"},
      {WINDOWS, "\\", "\\a.htm"},
      {WINDOWS, "sub\\", "sub\\\\a.htm"},
      {WINDOWS, "sub/", "sub/\\a.htm"},
      {WINDOWS, "Y:\\", "Y:\\a.htm"},
      {WINDOWS, "Y:", "Y:\\a.htm"},
      {WINDOWS, "Y:\\\\", "Y:\\\\\\a.htm"},
      {WINDOWS, "1:\\", "1:\\\\a.htm"},
  };
  for (const Case& c : cases) EXPECT_EQ(join_path(c.style, c.directory, "a.htm"), c.path) << c.directory;
}

// The directory before a separator is kept as typed, unless it would then
// not name the root it stands for.
TEST(PathText, DirectoryPartIsTheTextBeforeTheSeparatorOrTheRoot) {
  struct Case {
    PathStyle style;
    const char* path;
    const char* directory;
  };
  // "//p*" splits at its second slash, leaving "/". "Y:\\menu.txt" keeps its backslash, since "Y:"
  // alone would not name the drive's root. "YZ:" is no drive and is cut plainly.
  const Case cases[] = {
      {POSIX, "sub/p*", "sub"},
      {POSIX, "sub//p*", "sub/"},
      {POSIX, "sub\\/p*", "sub\\"},
      {POSIX, "/p*", "/"},
      {POSIX, "\\p*", "\\"},
      {POSIX, "//p*", "/"},
      {POSIX, "C:\\p*", "C:"},
      {WINDOWS, "sub\\p*", "sub"},
      {WINDOWS, "sub\\\\p*", "sub\\"},
      {WINDOWS, "\\p*", "\\"},
      {WINDOWS, "Y:\\menu.txt", "Y:\\"},
      {WINDOWS, "y:\\menu.txt", "y:\\"},
      {WINDOWS, "Y:\\sub\\menu.txt", "Y:\\sub"},
      {WINDOWS, "Y:\\\\menu.txt", "Y:\\"},
      {WINDOWS, "YZ:\\menu.txt", "YZ:"},
      {WINDOWS, "\\\\server\\share\\menu.txt", "\\\\server\\share"},
  };
  for (const Case& c : cases) {
    const std::string path = c.path;
    EXPECT_EQ(directory_part(c.style, path, last_separator(c.style, path)), c.directory) << c.path;
  }
}

TEST(PathText, DisplayNameDropsALeadingDotAndSeparator) {
  EXPECT_EQ(display_name(POSIX, "./a.htm"), "a.htm");
  EXPECT_EQ(display_name(POSIX, ".\\a.htm"), "a.htm");
  // Only a single dot before the separator is dropped, not "..".
  EXPECT_EQ(display_name(POSIX, "../a.htm"), "../a.htm");
  EXPECT_EQ(display_name(WINDOWS, ".\\a.htm"), "a.htm");
  // Under the backslash style "./" is no dot and separator, so it stays.
  EXPECT_EQ(display_name(WINDOWS, "./a.htm"), "./a.htm");
  EXPECT_EQ(display_name(POSIX, "sub/a.htm"), "sub/a.htm");
}

}  // namespace
}  // namespace splyce
