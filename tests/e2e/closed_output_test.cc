// Console streams that cannot be written: a reader that goes away after the
// first line (as `| head -n 1` does), a pipe nobody reads, a stream closed
// from the start. The run must still take every page and end with its own
// exit status; only the lines that cannot be written are lost.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "e2e/site_fixture.h"
#include "e2e/started_process.h"

namespace splyce::e2e {
namespace {

const std::string M = "SPLYCE_BLOCK";
constexpr int PAGES = 300;

std::string page_name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "p%03d.htm", i);
  return name;
}
std::string old_page(int i) { return M + "_nav old " + M + "_nav\n<p>page " + std::to_string(i) + "</p>\n"; }
std::string new_page(int i) { return M + "_nav new " + M + "_nav\r\n<p>page " + std::to_string(i) + "</p>\r\n"; }

// An unreadable page in the middle of the run and a read-only one at its
// end give a line on standard error each, and the second one exit status 1.
const std::string BROKEN = "p150-broken.htm";
const std::string BROKEN_BYTES = "\x1a" + M + "_nav old " + M + "_nav\n";
const std::string LOCKED = "z-locked.htm";
const std::string ERRORS = "splyce: Cannot read ./" + BROKEN + "\nsplyce: Error writing file ./" + LOCKED + "\n";

enum class Out { captured, first_line_read, reader_gone, closed };
enum class Err { captured, reader_gone, closed };

struct StreamCase {
  const char* name;
  Out out;
  Err err;
  bool verbose;
  bool with_errors;
};

const StreamCase CASES[] = {
    {"head_reads_one_line", Out::first_line_read, Err::captured, false, false},
    {"head_reads_one_line_verbose", Out::first_line_read, Err::captured, true, false},
    {"head_reads_one_line_with_errors", Out::first_line_read, Err::captured, false, true},
    {"out_reader_gone", Out::reader_gone, Err::captured, true, true},
    {"out_closed", Out::closed, Err::captured, true, true},
    {"err_reader_gone", Out::captured, Err::reader_gone, false, true},
    {"err_closed", Out::captured, Err::closed, false, true},
    {"both_gone", Out::reader_gone, Err::closed, true, true},
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class ClosedOutputTest : public SiteTest, public ::testing::WithParamInterface<StreamCase> {
 protected:
  // A pipe made so that the program inherits only the end it is given.
  struct Pipe {
    int read_end = -1;
    int write_end = -1;
    Pipe() {
      int fds[2];
      if (pipe2(fds, O_CLOEXEC) == 0) {
        read_end = fds[0];
        write_end = fds[1];
      }
    }
    ~Pipe() {
      close_read();
      close_write();
    }
    void close_read() {
      if (read_end >= 0) close(read_end);
      read_end = -1;
    }
    void close_write() {
      if (write_end >= 0) close(write_end);
      write_end = -1;
    }
  };

  // A file outside the site for one captured stream.
  struct Capture {
    std::string path;
    int fd = -1;
    Capture() {
      char name[] = "/tmp/splyce-stream-XXXXXX";
      fd = mkostemp(name, O_CLOEXEC);
      path = name;
    }
    ~Capture() {
      if (fd >= 0) close(fd);
      unlink(path.c_str());
    }
    std::string text() const {
      std::ifstream in(path, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  };
};

TEST_P(ClosedOutputTest, EveryPageIsTakenAndTheStatusStays) {
  if (target().windows) GTEST_SKIP() << "pipes and closed descriptors are POSIX matters here";
  const StreamCase& c = GetParam();
  write("menu.txt", M + "_nav new " + M + "_nav");
  for (int i = 0; i < PAGES; ++i) write(page_name(i), old_page(i));
  if (c.with_errors) {
    write(BROKEN, BROKEN_BYTES);
    write(LOCKED, old_page(PAGES));
    ASSERT_EQ(chmod(path(LOCKED).c_str(), 0444), 0);
  }

  Pipe out_pipe;
  Pipe err_pipe;
  Capture out_file;
  Capture err_file;
  StreamSetup streams;
  switch (c.out) {
    case Out::captured: streams.out = out_file.fd; break;
    case Out::first_line_read:
    case Out::reader_gone: streams.out = out_pipe.write_end; break;
    case Out::closed: streams.out = CLOSED; break;
  }
  switch (c.err) {
    case Err::captured: streams.err = err_file.fd; break;
    case Err::reader_gone: streams.err = err_pipe.write_end; break;
    case Err::closed: streams.err = CLOSED; break;
  }
  if (c.out == Out::reader_gone) out_pipe.close_read();
  err_pipe.close_read();

  std::vector<std::string> args;
  if (c.verbose) args.push_back("--verbose");
  args.push_back("menu.txt");
  StartedProcess program(target().runner, target().binary, args, dir, streams);
  out_pipe.close_write();
  err_pipe.close_write();

  // The reader takes the first line and goes away.
  std::string first_line;
  if (c.out == Out::first_line_read) {
    char ch = 0;
    while (::read(out_pipe.read_end, &ch, 1) == 1) {
      first_line += ch;
      if (ch == '\n') break;
    }
    out_pipe.close_read();
  }

  const std::optional<Ending> ending = program.wait_for(std::chrono::seconds(20));
  ASSERT_TRUE(ending.has_value()) << "the run did not end";
  EXPECT_EQ(ending->signal, 0) << "ended by a signal";
  EXPECT_EQ(ending->shell_status(), c.with_errors ? 1 : 0);

  std::string all_updated;
  for (int i = 0; i < PAGES; ++i) all_updated += "splyce: Updated " + page_name(i) + "\n";
  if (c.out == Out::first_line_read) {
    EXPECT_EQ(first_line, c.verbose ? "splyce: Verbose mode activated.\n" : "splyce: Updated p000.htm\n");
  }
  if (c.out == Out::captured) {
    EXPECT_EQ(out_file.text(), all_updated);
  }
  if (c.err == Err::captured) {
    EXPECT_EQ(err_file.text(), c.with_errors ? ERRORS : "");
  }

  int wrong = 0;
  for (int i = 0; i < PAGES; ++i) wrong += read(page_name(i)) != new_page(i);
  EXPECT_EQ(wrong, 0) << "pages not updated";
  if (c.with_errors) {
    EXPECT_EQ(read(BROKEN), BROKEN_BYTES);
    EXPECT_EQ(read(LOCKED), old_page(PAGES));
  }
  EXPECT_EQ(listing().size(), static_cast<std::size_t>(PAGES + 1 + (c.with_errors ? 2 : 0))) << "a stray file";
}

INSTANTIATE_TEST_SUITE_P(Streams, ClosedOutputTest, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<StreamCase>& row) { return row.param.name; });

}  // namespace
}  // namespace splyce::e2e
