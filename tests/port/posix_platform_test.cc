/*
 * Tests the POSIX platform against a real scratch folder: what inspecting and opening report,
 * including the errno behind each failure, and how special, read-only and over-sized files are
 * refused. It also covers how backslashes split names, the order of directory listings, and how
 * file identities catch replacement or in-place change. The write-back tests check that
 * permissions, symbolic and hard links and extended attributes survive and that no stray file is
 * left. SetUp makes a fresh folder for each test and TearDown deletes it. The helpers write, read
 * and list that folder through the standard library, independently of the platform under test.
 * Tests that change the working directory restore it before relying on absolute paths again.
 */
#include "port/posix/posix_platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "save/pending_file.h"
#include "support/write_buffer_back.h"
#include "base/directory_listing.h"
#include "text/text_file.h"

namespace splyce {
namespace {

namespace fs = std::filesystem;
using testing::write_buffer_back;

// A scratch folder on the real disk.
class PosixPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array, not a
    // pointer to a literal.
    char name[] = "/tmp/splyce-posix-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
  }
  // remove_all also clears anything a failed write-back left behind.
  void TearDown() override { fs::remove_all(dir); }

  std::string path(const std::string& name) const { return dir + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const {
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before the next line runs.
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The page's state now, as a load would have recorded it.
  FileIdentity loaded(const std::string& name) { return platform.inspect(path(name)).identity; }
  std::vector<std::string> names() const {
    std::vector<std::string> all;
    for (const auto& e : fs::directory_iterator(dir)) all.push_back(e.path().filename().string());
    // Directory iteration order is unspecified; sorting lets tests compare against a fixed vector
    // to prove no temporary file remains.
    std::sort(all.begin(), all.end());
    return all;
  }

  std::string dir;
  PosixPlatform platform;
};

TEST_F(PosixPlatformTest, SizesOfFilesDirectoriesAndMissingNames) {
  write("f", "12345");
  EXPECT_EQ(platform.inspect(path("f")).size, 5);
  const FileInfo d = platform.inspect(dir);
  EXPECT_TRUE(d.exists);
  // A directory reports size 0, and so does the root.
  EXPECT_EQ(d.size, 0);
  EXPECT_EQ(platform.inspect("/").size, 0);
  EXPECT_FALSE(platform.inspect(path("missing")).exists);
  EXPECT_FALSE(platform.inspect("").exists);
}

// A failure carries errno as the system gave it, for the message that
// tells the user why.
TEST_F(PosixPlatformTest, FailuresCarryTheSystemsReason) {
  write("page.htm", "text");
  std::filesystem::create_directory(path("folder"));
  EXPECT_EQ(platform.inspect(path("missing")).reason, ENOENT);
  EXPECT_EQ(platform.open_for_reading(path("missing")).reason(), ENOENT);
  EXPECT_EQ(platform.open_for_reading(path("folder")).reason(), EISDIR);
  // A path that runs through a regular file as if it were a folder fails with ENOTDIR.
  EXPECT_EQ(platform.open_for_reading(path("page.htm/x")).reason(), ENOTDIR);
  EXPECT_EQ(platform.rename_file(path("missing"), path("other")).reason(), ENOENT);
  EXPECT_EQ(platform.remove_file(path("missing")).reason(), ENOENT);
  std::vector<DirectoryEntry> entries;
  EXPECT_EQ(platform.list_entries(path("missing"), entries).reason(), ENOENT);
  EXPECT_EQ(platform.change_directory(path("page.htm")).reason(), ENOTDIR);
  TextBuffer text;
  // load_text_file keeps the errno of a failed open alongside its own status.
  const LoadResult load = load_text_file(platform, path("missing"), 0, text);
  EXPECT_EQ(load.status, LoadStatus::cannot_access);
  EXPECT_EQ(load.reason, ENOENT);
}

TEST_F(PosixPlatformTest, FileOfTwoGigabytesOrMoreIsNotLoadable) {
  // Sparse: costs no disk space.
  for (off_t size : {off_t{1} << 31, (off_t{1} << 32) + 5}) {
    // O_TRUNC resets the file before each size is set.
    const int fd = ::open(path("big").c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    ::close(fd);
    TextBuffer text;
    EXPECT_EQ(load_text_file(platform, path("big"), 0, text), LoadStatus::over_2_gib) << size;
  }
}

TEST_F(PosixPlatformTest, RewritingNeverCreatesAndTruncatesOnOpen) {
  // A null identity means no check against a loaded file, yet a missing name is still never
  // created.
  EXPECT_FALSE(platform.open_for_rewriting(path("missing"), nullptr).is_open());
  EXPECT_FALSE(fs::exists(path("missing")));
  write("f", "content");
  FileHandle file = platform.open_for_rewriting(path("f"), nullptr);
  ASSERT_TRUE(file.is_open());
  file.close();
  // Opening alone empties the file, with nothing written.
  EXPECT_EQ(read("f"), "");
  EXPECT_FALSE(platform.open_for_rewriting(dir, nullptr).is_open());
}

TEST_F(PosixPlatformTest, FileWithoutWriteBitsIsReadOnlyEvenForRoot) {
  write("ro", "keep");
  // Mode 0440; root's open() would ignore these bits, so refusal must come from the platform
  // reading them.
  fs::permissions(path("ro"), fs::perms::owner_read | fs::perms::group_read);
  EXPECT_TRUE(platform.inspect(path("ro")).read_only);
  EXPECT_FALSE(platform.open_for_rewriting(path("ro"), nullptr).is_open());
  // Neither a direct rewrite nor a replacement file is made, and names() shows no temporary left
  // in the folder.
  EXPECT_FALSE(PendingFile(platform, path("ro"), PendingFile::Purpose::replacement).made());
  EXPECT_EQ(read("ro"), "keep");
  EXPECT_EQ(names(), std::vector<std::string>{"ro"});
}

TEST_F(PosixPlatformTest, SpecialFilesAreRefusedWithoutWaiting) {
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
  // Opening a FIFO for reading with no writer would block; reaching the next line shows the
  // platform refuses it without waiting.
  EXPECT_FALSE(platform.open_for_reading(path("fifo")).is_open());
  EXPECT_FALSE(platform.open_for_rewriting(path("fifo"), nullptr).is_open());
  EXPECT_FALSE(platform.open_for_reading(dir).is_open());
}

// In a path without a '/', '\\' separates as on Windows; a path that holds
// a '/' is a POSIX path, where '\\' is part of a name.
TEST_F(PosixPlatformTest, BackslashSeparatesOnlyInPathsWithoutSlash) {
  fs::create_directory(path("sub"));
  write("sub/f", "x");
  const fs::path before = fs::current_path();
  ASSERT_TRUE(platform.change_directory(dir));
  EXPECT_TRUE(platform.inspect("sub\\f").exists);
  EXPECT_TRUE(platform.inspect(".\\sub\\f").exists);
  EXPECT_FALSE(platform.inspect("./sub\\f").exists);
  // The standard library treats the backslash as part of the name, so this makes a second file
  // named "sub\f" in dir.
  write("sub\\f", "yz");
  // "./sub\f" holds a '/', so the backslash is literal: the 2-byte file. "sub\f" has none, so it
  // means sub/f: the 1-byte file.
  EXPECT_EQ(platform.inspect("./sub\\f").size, 2);
  EXPECT_EQ(platform.inspect("sub\\f").size, 1);
  fs::current_path(before);
  EXPECT_EQ(platform.inspect(dir + "/sub\\f").size, 2);
  // dir already contains '/', so the backslashes stay literal and name an entry in /tmp that does
  // not exist.
  EXPECT_EQ(platform.inspect(dir + "\\sub\\f").exists, false);
}

TEST_F(PosixPlatformTest, ListingIsSortedAndComplete) {
  write("b.htm", "");
  write(".hidden", "");
  write("A.htm", "");
  fs::create_directory(path("sub"));
  auto listing = open_listing(platform, dir);
  ASSERT_TRUE(listing);
  std::vector<std::string> got;
  while (const DirectoryEntry* entry = listing->next_entry()) got.push_back(entry->name);
  // Byte order: '.' sorts before 'A', and uppercase before lowercase. Hidden files and folders are
  // listed, but "." and ".." are not.
  EXPECT_EQ(got, (std::vector<std::string>{".hidden", "A.htm", "b.htm", "sub"}));
  EXPECT_FALSE(open_listing(platform, path("missing")));
}

TEST_F(PosixPlatformTest, EmptyNameListsTheWorkingDirectory) {
  const fs::path before = fs::current_path();
  write("only.htm", "");
  ASSERT_TRUE(platform.change_directory(dir));
  // The listing is opened before the working directory is restored, so it reads dir.
  auto listing = open_listing(platform, "");
  fs::current_path(before);
  ASSERT_TRUE(listing);
  std::vector<std::string> got;
  while (const DirectoryEntry* entry = listing->next_entry()) got.push_back(entry->name);
  EXPECT_EQ(got, (std::vector<std::string>{"only.htm"}));
}

TextBuffer text_of(const std::string& s) {
  TextBuffer t;
  // One byte more than the text is allocated; set_length then keeps the length at the text's own
  // size.
  EXPECT_TRUE(t.allocate(static_cast<int32_t>(s.size()) + 1));
  std::copy(s.begin(), s.end(), t.bytes());
  t.set_length(static_cast<int32_t>(s.size()));
  return t;
}

TEST_F(PosixPlatformTest, RewriteKeepsPermissionBitsAndLeavesNoStrayFile) {
  write("page.htm", "old");
  fs::permissions(path("page.htm"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_TRUE(write_buffer_back(platform, path("page.htm"), text_of("new\n"), loaded("page.htm")));
  // The write-back turns the line feed into CRLF, so 4 bytes become 5.
  EXPECT_EQ(read("page.htm"), "new\r\n");
  EXPECT_EQ(fs::status(path("page.htm")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Only the page remains, so the replacement file took its name.
  EXPECT_EQ(names(), std::vector<std::string>{"page.htm"});
}

TEST_F(PosixPlatformTest, RewriteThroughASymbolicLinkReplacesItsTarget) {
  fs::create_directory(path("real"));
  write("real/page.htm", "old");
  fs::create_symlink("real/page.htm", path("link.htm"));
  EXPECT_TRUE(write_buffer_back(platform, path("link.htm"), text_of("new"), loaded("link.htm")));
  // The link itself survives as a link; only its target's bytes change.
  EXPECT_TRUE(fs::is_symlink(path("link.htm")));
  EXPECT_EQ(read("real/page.htm"), "new");
  EXPECT_EQ(names(), (std::vector<std::string>{"link.htm", "real"}));
  EXPECT_EQ(fs::directory_iterator(path("real"))->path().filename(), "page.htm");
}

TEST_F(PosixPlatformTest, HardLinkedPageKeepsItsLinks) {
  write("page.htm", "old");
  fs::create_hard_link(path("page.htm"), path("other.htm"));
  EXPECT_TRUE(write_buffer_back(platform, path("page.htm"), text_of("new"), loaded("page.htm")));
  // Reading "new" through the second name shows the shared file was rewritten in place rather than
  // swapped by rename, which would have left other.htm with the old bytes.
  EXPECT_EQ(read("other.htm"), "new");
  EXPECT_EQ(fs::hard_link_count(path("page.htm")), 2u);
}

TEST_F(PosixPlatformTest, AFileOpensAsDescriptorZero) {
  // With standard input closed the system hands out 0 next: an open file
  // all the same.
  write("f", "x");
  // The saved duplicate lets the test put standard input back afterwards.
  const int saved = dup(0);
  ::close(0);
  // With descriptor 0 free, this open receives 0, and the handle must still count as open.
  FileHandle file = platform.open_for_reading(path("f"));
  char byte = 0;
  int64_t got = 0;
  const bool read = static_cast<bool>(platform.read(file, &byte, 1, got));
  file.close();
  dup2(saved, 0);
  ::close(saved);
  EXPECT_TRUE(read);
  EXPECT_EQ(got, 1);
  EXPECT_EQ(byte, 'x');
}

// A file replaced under its name while it is open: the size and the bytes
// both come from the file that was opened.
TEST_F(PosixPlatformTest, AnOpenFileIsMeasuredAndReadWhateverTakesItsName) {
  write("page.htm", "the first file, long");
  FileHandle file = platform.open_for_reading(path("page.htm"));
  ASSERT_TRUE(file.is_open());
  write("other", "second");
  // rename swaps a different file under the name while the descriptor still refers to the first
  // one.
  ASSERT_EQ(std::rename(path("other").c_str(), path("page.htm").c_str()), 0);
  const FileInfo info = platform.inspect_open(file);
  // "the first file, long" is 20 bytes; the replacement is 6.
  EXPECT_EQ(info.size, 20);
  // The 30-byte buffer shows the read stops at the opened file's end.
  std::string bytes(30, '\0');
  int64_t got = 0;
  EXPECT_TRUE(platform.read(file, bytes.data(), 30, got));
  EXPECT_EQ(got, 20);
  EXPECT_EQ(bytes.substr(0, 20), "the first file, long");
  EXPECT_FALSE(info.identity == platform.inspect(path("page.htm")).identity);
}

TEST_F(PosixPlatformTest, IdentityTellsAFileAndItsChanges) {
  write("a", "one");
  write("b", "one");
  const FileIdentity a = loaded("a");
  EXPECT_EQ(a, loaded("a"));
  EXPECT_NE(a.inode, 0u);
  EXPECT_FALSE(a == loaded("b")) << "another file with the same bytes";
  // A change of the bytes in place, even to the same size: the time stamp
  // tells it once the clock has moved on.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000, 0}};
  // Leaves the access time and sets the modification time to a fixed old value, so the identity
  // must change with the time stamp alone.
  ASSERT_EQ(utimensat(AT_FDCWD, path("a").c_str(), times, 0), 0);
  EXPECT_FALSE(a == loaded("a"));
}

TEST_F(PosixPlatformTest, RewritingIfUnchangedTruncatesOnlyTheLoadedFile) {
  write("page.htm", "old bytes");
  const FileIdentity before = loaded("page.htm");
  write("page.htm", "changed in place, longer");
  // The loaded identity no longer matches after the in-place change, so the open is refused and
  // nothing is truncated.
  EXPECT_FALSE(platform.open_for_rewriting(path("page.htm"), &before).is_open());
  EXPECT_EQ(read("page.htm"), "changed in place, longer");
  const FileIdentity now = loaded("page.htm");
  // With the current identity the open succeeds and truncates.
  FileHandle file = platform.open_for_rewriting(path("page.htm"), &now);
  ASSERT_TRUE(file.is_open());
  file.close();
  EXPECT_EQ(read("page.htm"), "");
  const FileIdentity none{};
  // A missing name is refused even when an identity is given.
  EXPECT_FALSE(platform.open_for_rewriting(path("missing"), &none).is_open());
  EXPECT_FALSE(fs::exists(path("missing")));
}

TEST_F(PosixPlatformTest, RecoveryFileIsHiddenPrivateAndNamedAfterThePage) {
  write("page.htm", "x");
  PendingFile pending(platform, path("page.htm"), PendingFile::Purpose::recovery);
  ASSERT_TRUE(pending.made());
  EXPECT_TRUE(platform.write(pending.file(), "new", 3));
  EXPECT_TRUE(platform.sync(pending.file()));
  EXPECT_TRUE(pending.file().close());
  const std::string recovery = pending.name();
  const std::string name = fs::path(recovery).filename().string();
  // Made under the name of a file being written; the write-back gives it
  // its final ".splyce-recovery-..." name once it is whole.
  EXPECT_EQ(name.rfind(".splyce-", 0), 0u) << name;
  // ".splyce-" (8) + six random characters + "-page.htm" (9) = 23.
  EXPECT_EQ(name.size(), std::string(".splyce-XXXXXX-page.htm").size()) << name;
  EXPECT_EQ(name.substr(name.size() - 9), "-page.htm") << name;
  EXPECT_EQ(fs::path(recovery).parent_path(), fs::path(dir));
  // Mode 0600: only the owner can read the page's new text.
  EXPECT_EQ(fs::status(recovery).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(read(name), "new");
  // A second one does not take the first one's name.
  PendingFile second(platform, path("page.htm"), PendingFile::Purpose::recovery);
  ASSERT_TRUE(second.made());
  // Each pending file gets its own random part, so the two never collide.
  EXPECT_NE(second.name(), recovery);
}

// Extended attributes and the access list go with the new file; where the
// file system has none, there are none to lose.
TEST_F(PosixPlatformTest, ReplacementCarriesExtendedAttributes) {
  write("page.htm", "old");
  // Some file systems reject user attributes; the test is skipped there.
  if (setxattr(path("page.htm").c_str(), "user.origin", "hand-made", 9, 0) != 0) {
    GTEST_SKIP() << "no user attributes on " << dir << ": " << std::strerror(errno);
  }
  fs::permissions(path("page.htm"), fs::perms(0640));
  EXPECT_TRUE(write_buffer_back(platform, path("page.htm"), text_of("new"), loaded("page.htm")));
  EXPECT_EQ(read("page.htm"), "new");
  // getxattr does not add a terminator, so the zeroed buffer lets EXPECT_STREQ read the 9 bytes.
  char value[32] = {};
  EXPECT_EQ(getxattr(path("page.htm").c_str(), "user.origin", value, sizeof value), 9);
  EXPECT_STREQ(value, "hand-made");
  EXPECT_EQ(fs::status(path("page.htm")).permissions(), fs::perms(0640));
  EXPECT_EQ(names(), std::vector<std::string>{"page.htm"});
}

}  // namespace
}  // namespace splyce
