/*
 * Tests text-mode reading, text-mode writing and the whole-file loader against an in-memory
 * platform that counts calls and injects faults. The tests expect read_text to drop every CR, to
 * stop at the first 0x1A byte and keep reporting the end after it, and to return -1 on a read
 * error. Writing through TextWriter turns each LF into CR LF and must report failure on any short
 * or failed write. load_text_file is checked for its status codes, for the spare room and NUL it
 * leaves, and for reading the one file it opened even when a save replaces the path mid-load.
 */
#include "text/text_mode.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "text/text_file.h"
#include "support/memory_platform.h"

namespace splyce {
namespace {

using testing::MemoryPlatform;
using testing::Op;

// Writes count bytes with every LF turned into CR LF, as one text handed to
// the writer whole. Returns count when all of it was taken, otherwise -1.
int32_t write_text(FileSystem& files, FileHandle& file, const char* bytes, int32_t count) {
  // A negative count is refused before any writer is begun, so nothing is written.
  if (count < 0) return -1;
  TextWriter writer;
  writer.begin(files, file);
  writer.put(bytes, count);
  // finish decides the result, so a converted text that only partly reached the file still gives
  // -1, as ShortOrFailedWriteNeverReportsTheCount requires.
  return writer.finish() ? count : -1;
}

// One table row: the raw file bytes, and the text that a single load should deliver.
struct LoadCase {
  std::string file;
  std::string loaded;
};

// The bytes escaped, as GoogleTest prints any string.
void PrintTo(const LoadCase& c, std::ostream* os) {
  *os << "file " << ::testing::PrintToString(c.file) << " loads as " << ::testing::PrintToString(c.loaded);
}

class TextModeLoad : public ::testing::TestWithParam<LoadCase> {};

// What one load with the file's size as the count delivers.
TEST_P(TextModeLoad, DeliversTheTranslatedText) {
  MemoryPlatform disk;
  disk.add_file("f", GetParam().file);
  TextInput input{disk.open_for_reading("f")};
  // One spare byte beyond the file size is enough, since loading only removes bytes and never adds
  // them.
  std::string buffer(GetParam().file.size() + 1, '\0');
  // n can be shorter than the file, because each CR is dropped and everything from a 0x1A byte on
  // is cut off.
  const int32_t n = read_text(disk, input, buffer.data(), static_cast<int32_t>(GetParam().file.size()));
  EXPECT_EQ(buffer.substr(0, static_cast<std::size_t>(n)), GetParam().loaded);
}

// A CR is dropped wherever it stands, not only before an LF, so "ab\rcd" gives "abcd" and both CRs
// of "a\r\r\nb" go. 0x1A ends the text even right after a CR, and NUL bytes pass through.
INSTANTIATE_TEST_SUITE_P(Table, TextModeLoad,
                         ::testing::Values(LoadCase{"a\r\nb\r\n", "a\nb\n"}, LoadCase{"a\nb\n", "a\nb\n"},
                                           LoadCase{"ab\rcd", "abcd"}, LoadCase{"a\r\r\nb", "a\nb"},
                                           LoadCase{"abc\x1A" "def", "abc"}, LoadCase{"\x1A" "abc", ""},
                                           LoadCase{"\r\r\r", ""}, LoadCase{"x\r", "x"},
                                           LoadCase{std::string("a\0b\r\n", 5), std::string("a\0b\n", 4)},
                                           LoadCase{"ab\r\x1A\r\n", "ab"}));

TEST(TextMode, CarriageReturnAtTheEndOfAChunkTakesOneMoreByte) {
  MemoryPlatform disk;
  disk.add_file("f", "ab\r\ncd");
  TextInput input{disk.open_for_reading("f")};
  char buffer[8] = {};
  // Asked for 3 bytes of "ab\r\ncd", the reader drops the CR at the end of its chunk and takes one
  // more byte, the LF, so it still delivers 3 bytes, "ab\n"; the next call starts at 'c'.
  EXPECT_EQ(read_text(disk, input, buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "ab\n");
  EXPECT_EQ(read_text(disk, input, buffer, 3), 2);
  EXPECT_EQ(std::string(buffer, 2), "cd");
}

TEST(TextMode, HugeFilesReadInPiecesGiveTheSameText) {
  // CR LF pairs, lone CRs and runs of CRs at and around every 1 MiB boundary,
  // where a huge file's read is cut into pieces.
  constexpr std::size_t MIB = std::size_t{1} << 20;
  std::string file;
  // Lines "line N\r\n" are appended until the file passes 3 MiB plus 100 bytes, so it crosses
  // three 1 MiB boundaries.
  for (int i = 0; file.size() < 3 * MIB + 100; ++i) file += "line " + std::to_string(i) + "\r\n";
  for (std::size_t boundary = MIB; boundary < file.size(); boundary += MIB) {
    // The 6 bytes from boundary - 3 become 'x', three CRs, an LF and 'x', so the CRs sit at
    // boundary - 2, - 1 and 0 and the LF at + 1, straddling the cut.
    file.replace(boundary - 3, 6, "x\r\r\r\nx");
  }
  // The expected text is the file with every CR removed.
  std::string loaded;
  for (char c : file) {
    if (c != '\r') loaded += c;
  }
  // One run without a tail and one with 0x1A and more bytes after it; both must give the same
  // text, since nothing from the 0x1A on is delivered.
  for (const std::string& tail : {std::string(), std::string("\x1A" "after")}) {
    MemoryPlatform disk;
    disk.add_file("f", file + tail);
    TextInput input{disk.open_for_reading("f")};
    std::string buffer(file.size() + tail.size() + 1, '\0');
    const int32_t n = read_text(disk, input, buffer.data(), static_cast<int32_t>(file.size() + tail.size()));
    EXPECT_TRUE(buffer.substr(0, static_cast<std::size_t>(n)) == loaded) << tail.size();
  }
  // End of text in the second piece: nothing after it is read.
  MemoryPlatform disk;
  // The first MIB + 10 bytes, then 0x1A, then the whole file again, which puts the end marker
  // inside the second 1 MiB piece.
  disk.add_file("f", file.substr(0, MIB + 10) + "\x1A" + file);
  TextInput input{disk.open_for_reading("f")};
  std::string buffer(2 * file.size() + 2, '\0');
  const int32_t n = read_text(disk, input, buffer.data(), static_cast<int32_t>(2 * file.size() + 1));
  std::string head;
  for (char c : file.substr(0, MIB + 10)) {
    if (c != '\r') head += c;
  }
  EXPECT_TRUE(buffer.substr(0, static_cast<std::size_t>(n)) == head);
  // Only two reads happen, the first piece and the one holding 0x1A; the copy of the file that
  // follows is never read.
  EXPECT_EQ(disk.calls(Op::read), 2);
}

TEST(TextMode, RandomTextsReadAndWrittenAsByteRules) {
  // CRs and LFs at every distance from each other and from block edges.
  uint32_t state = 777;
  // A linear congruential generator with a fixed seed, so every run tests the same 2000 files;
  // only the upper 16 bits of the state are returned.
  const auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 16;
  };
  const char alphabet[] = "ab\r\n";
  for (int round = 0; round < 2000; ++round) {
    std::string file(next() % 400, ' ');
    const unsigned spread = 2 + next() % 30;  // how rare CR and LF are
    // A byte is CR or LF with chance 2 / spread, otherwise 'a' or 'b'; spread 2 gives nothing but
    // CRs and LFs, while spread 31 makes them rare.
    for (char& c : file) c = next() % spread < 2 ? alphabet[2 + next() % 2] : alphabet[next() % 2];
    std::string loaded;
    std::string written;
    // The read expectation drops every CR. The write expectation puts a CR before each LF and
    // keeps any existing CR, so "\r\n" becomes "\r\r\n".
    for (char c : file) {
      if (c != '\r') loaded += c;
      if (c == '\n') written += '\r';
      written += c;
    }
    MemoryPlatform disk;
    disk.add_file("f", file);
    TextInput input{disk.open_for_reading("f")};
    std::string buffer(file.size() + 1, '\0');
    const int32_t n = read_text(disk, input, buffer.data(), static_cast<int32_t>(file.size()));
    // The max guards substr against a result of -1, so a failed read shows up as a text mismatch.
    EXPECT_EQ(buffer.substr(0, static_cast<std::size_t>(std::max(n, 0))), loaded) << round;
    disk.add_file("g", "");
    FileHandle fd = disk.open_for_rewriting("g", nullptr);
    EXPECT_EQ(write_text(disk, fd, file.data(), static_cast<int32_t>(file.size())), static_cast<int32_t>(file.size()));
    fd.close();
    EXPECT_EQ(disk.file("g"), written) << round;
  }
}

TEST(TextMode, EndOfTextStaysEnded) {
  MemoryPlatform disk;
  disk.add_file("f", "ab\x1A" "cd");
  TextInput input{disk.open_for_reading("f")};
  char buffer[8] = {};
  EXPECT_EQ(read_text(disk, input, buffer, 5), 2);
  // Once 0x1A has been met, a later call returns 0 instead of going on to "cd".
  EXPECT_EQ(read_text(disk, input, buffer, 5), 0);
}

TEST(TextMode, ReadErrorGivesMinusOne) {
  MemoryPlatform disk;
  disk.add_file("f", "abc");
  // The first read call fails, and -1 is expected rather than a partial count.
  disk.faults.push_back({Op::read, 1});
  TextInput input{disk.open_for_reading("f")};
  char buffer[8] = {};
  EXPECT_EQ(read_text(disk, input, buffer, 3), -1);
}

TEST(TextMode, WriteTurnsLineFeedsIntoCrLf) {
  MemoryPlatform disk;
  disk.add_file("f", "old");
  FileHandle fd = disk.open_for_rewriting("f", nullptr);
  const std::string text = "a\nb\r\n\nc";
  EXPECT_EQ(write_text(disk, fd, text.data(), static_cast<int32_t>(text.size())), 7);
  fd.close();
  // An existing CR is kept and still gets its own CR before the LF, so "b\r\n" becomes "b\r\r\n";
  // the old content is gone.
  EXPECT_EQ(disk.file("f"), "a\r\nb\r\r\n\r\nc");
  EXPECT_EQ(disk.calls(Op::write), 1) << "one write for the whole text";
}

TEST(TextMode, ShortOrFailedWriteNeverReportsTheCount) {
  // Each value of keep makes the first write go wrong in a different way, and every one of them
  // must yield -1.
  for (int64_t keep : {int64_t{-1}, int64_t{0}, int64_t{3}}) {
    MemoryPlatform disk;
    disk.add_file("f", "");
    disk.faults.push_back({Op::write, 1, keep});
    FileHandle fd = disk.open_for_rewriting("f", nullptr);
    EXPECT_EQ(write_text(disk, fd, "abc\ndef", 7), -1) << keep;
  }
}

TEST(TextMode, HugeTextGoesOutInPiecesWithTheSameBytes) {
  std::string text;
  // About 20 MiB of text, so the writer has to split its output into more than one write.
  for (int i = 0; text.size() < (std::size_t{20} << 20); ++i) text += "line " + std::to_string(i) + "\n";
  std::string expected;
  for (char c : text) {
    if (c == '\n') expected += '\r';
    expected += c;
  }
  MemoryPlatform disk;
  disk.add_file("f", "");
  FileHandle fd = disk.open_for_rewriting("f", nullptr);
  ASSERT_EQ(write_text(disk, fd, text.data(), static_cast<int32_t>(text.size())), static_cast<int32_t>(text.size()));
  fd.close();
  EXPECT_TRUE(disk.file("f") == expected);
  EXPECT_GT(disk.calls(Op::write), 1);

  // calls(Op::write) + 2 is the second write of the next attempt, so the first piece goes through
  // and a later one goes wrong.
  disk.faults.push_back({Op::write, disk.calls(Op::write) + 2, 100});
  fd = disk.open_for_rewriting("f", nullptr);
  EXPECT_EQ(write_text(disk, fd, text.data(), static_cast<int32_t>(text.size())), -1) << "a later piece fails";
}

TEST(TextFile, LoadsWithRoomAndANul) {
  MemoryPlatform disk;
  disk.add_file("page.htm", "x\r\ny\r\n");
  TextBuffer text;
  // Room 10 asks for spare capacity: 6 file bytes plus 10 plus 1 for the NUL, while length counts
  // only the 4 translated bytes.
  ASSERT_EQ(load_text_file(disk, "page.htm", 10, text), LoadStatus::loaded);
  EXPECT_EQ(text.length(), 4);
  EXPECT_EQ(text.capacity(), 6 + 10 + 1);
  EXPECT_EQ(std::string(text.bytes(), 5), std::string("x\ny\n\0", 5));
  EXPECT_EQ(disk.calls(Op::read), 1);
}

// Another program's save lands between the open and the size query, or
// between the size query and the read: the text is still the whole text of
// the one file that was opened, and the identity is that file's.
TEST(TextFile, ASaveDuringTheLoadNeverCutsTheText) {
  // The save lands either just before the open file is inspected or just before the read, and both
  // a shorter and a longer replacement are tried.
  for (const Op moment : {Op::inspect_open, Op::read}) {
    for (const std::string& saved : {std::string("short"), std::string(100, 'L')}) {
      MemoryPlatform disk;
      disk.add_file("page.htm", "the page as it was opened\r\n");
      const FileIdentity opened = disk.identity("page.htm");
      // The platform's before hook runs ahead of each operation, and here it replaces the file
      // under the path at the chosen moment.
      disk.before = [&](Op op, const std::string&) {
        if (op == moment) disk.add_file("page.htm", saved);
      };
      TextBuffer text;
      FileIdentity identity;
      ASSERT_EQ(load_text_file(disk, "page.htm", 0, text, &identity), LoadStatus::loaded);
      // The text is the original content with its CR removed, neither the saved content nor the
      // original cut to the new size.
      EXPECT_EQ(std::string(text.bytes(), static_cast<std::size_t>(text.length())), "the page as it was opened\n");
      EXPECT_EQ(identity, opened);
      EXPECT_FALSE(identity == disk.identity("page.htm")) << "the write-back will see the save";
    }
  }
}

TEST(TextFile, ReportsWhatFailed) {
  MemoryPlatform disk;
  disk.add_file("empty", "");
  disk.add_file("crs", "\r\r");
  disk.add_file("big", "x");
  disk.add_directory("dir");
  TextBuffer text;
  EXPECT_EQ(load_text_file(disk, "missing", 0, text), LoadStatus::cannot_access);
  EXPECT_EQ(load_text_file(disk, "empty", 0, text), LoadStatus::empty);
  // A directory loads as empty, not as an access failure.
  EXPECT_EQ(load_text_file(disk, "dir", 0, text), LoadStatus::empty);
  // A file holding only CRs translates to nothing and is reported as cannot_read, unlike a
  // zero-byte file, which is empty.
  EXPECT_EQ(load_text_file(disk, "crs", 0, text), LoadStatus::cannot_read);
  // One file byte plus a room of INT32_MAX - 1 plus the NUL comes to INT32_MAX + 1, hence
  // too_large.
  EXPECT_EQ(load_text_file(disk, "big", INT32_MAX - 1, text), LoadStatus::too_large);
  // The next open is made to fail, so the path exists but cannot be opened.
  disk.faults.push_back({Op::open_for_reading, disk.calls(Op::open_for_reading) + 1});
  EXPECT_EQ(load_text_file(disk, "big", 0, text), LoadStatus::cannot_open);
}

}  // namespace
}  // namespace splyce
