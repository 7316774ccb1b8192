// How typed paths split, and the text that makes the platform reach them.
#include <gtest/gtest.h>

#include "dest/destination_selection.h"
#include "base/path_text.h"
#include "cli/run_splyce.h"
#include "support/memory_platform.h"
#include "support/run_in_turn.h"

namespace splyce {
namespace {

const PathStyle POSIX{true, '/'};
const PathStyle WINDOWS{false, '\\', true};

TEST(ArgumentPaths, OnPosixAPathWithASlashKeepsItsBackslashes) {
  struct Case {
    PathStyle platform;
    const char* typed;
    const char* last;       // its last component
    const char* directory;  // its directory part, "" when it has none
    const char* file;       // the text that reaches it on the platform
  };
  const Case cases[] = {
      {POSIX, "page.htm", "page.htm", "", "page.htm"},
      {POSIX, "site\\menu.txt", "menu.txt", "site", "site/menu.txt"},
      {POSIX, "dir*\\page.htm", "page.htm", "dir*", "dir*/page.htm"},
      {POSIX, "a\\b\\c", "c", "a\\b", "a/b/c"},
      {POSIX, "\\p*", "p*", "\\", "/p*"},
      {POSIX, "site/menu.txt", "menu.txt", "site", "site/menu.txt"},
      {POSIX, "./css\\..\\x.htm", "css\\..\\x.htm", ".", "./css\\..\\x.htm"},
      {POSIX, "a\\b/c\\d", "c\\d", "a\\b", "a\\b/c\\d"},
      {POSIX, "x/a*\\b.htm", "a*\\b.htm", "x", "x/a*\\b.htm"},
      {POSIX, "/p*", "p*", "/", "/p*"},
      {WINDOWS, "site\\menu.txt", "menu.txt", "site", "site\\menu.txt"},
      {WINDOWS, "sub/p*", "sub/p*", "", "sub/p*"},
      {WINDOWS, "a/b\\c", "c", "a/b", "a/b\\c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const PathStyle style = argument_style(c.platform, c.typed);
    EXPECT_EQ(last_component(style, c.typed), c.last);
    const std::size_t sep = last_separator(style, c.typed);
    EXPECT_EQ(sep == std::string::npos ? "" : directory_part(style, c.typed, sep), c.directory);
    EXPECT_EQ(file_system_path(style, c.typed), c.file);
  }
}

// A name split off a POSIX path keeps its "\": alone it gets a "./", so
// that the platform does not split it after all.
TEST(ArgumentPaths, ANameThatKeepsItsBackslashesIsLeadByDotSlash) {
  const PathStyle posix_path = argument_style(POSIX, "x/y");
  EXPECT_EQ(file_system_path(posix_path, "a\\b"), "./a\\b");
  EXPECT_EQ(file_system_path(posix_path, "ab"), "ab");
  EXPECT_EQ(file_system_path(posix_path, ""), "");
  EXPECT_EQ(file_system_path(argument_style(POSIX, "a\\b"), "a\\b"), "a/b");
  EXPECT_EQ(file_system_path(WINDOWS, "a\\b"), "a\\b");
}

// A listed name that climbs by "\.." is a page of that name in the folder.
TEST(ArgumentPaths, ListedNamesAreNeverSplit) {
  for (const char* pattern : {"c*", "sub\\c*", "sub/c*", ""}) {
    SCOPED_TRACE(pattern);
    testing::MemoryPlatform disk;
    const std::string source = "#a new #a\n";
    disk.add_file("/site/menu.txt", source);
    disk.add_file("/site/sub/menu.txt", source);
    disk.add_file("/site/sub/css\\..\\..\\secret.htm", "#a old #a\n");
    disk.add_file("/site/secret.htm", "#a old #a\n");
    disk.add_directory("/site/sub/css");
    disk.change_directory("/site");
    std::vector<std::string> args = {"-a=#", std::string(*pattern == 0 || pattern[0] == 'c' ? "sub/" : "") + "menu.txt"};
    if (*pattern != 0) args.push_back(pattern);
    EXPECT_EQ(run_in_turn(disk, args), 0);
    EXPECT_EQ(disk.file("/site/secret.htm"), "#a old #a\n");
    EXPECT_EQ(disk.file("/site/sub/css\\..\\..\\secret.htm"), "#a new #a\r\n");
  }
}

}  // namespace
}  // namespace splyce
