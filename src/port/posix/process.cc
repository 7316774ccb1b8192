// What the process needs before a run on POSIX systems: standard streams
// that are open, signals that do not end it behind its back, and output
// that shows at once on a terminal.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "port/process.h"

namespace splyce {
namespace {

// A standard stream that was closed when the program started gets
// /dev/null, so that no file the run opens can take its number and receive
// the console's lines.
void open_missing_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      ::close(null);
    }
  }
}

}  // namespace

void prepare_process() {
  open_missing_standard_streams();
  // A reader that went away (as `| head -n 1` does) must not end the run
  // half-way: its lines fail to write and are dropped, every page is done.
  std::signal(SIGPIPE, SIG_IGN);
  // A write beyond the file size limit (ulimit -f) must fail like any other
  // write, and take the failed write's way out, not end the run mid-page.
  std::signal(SIGXFSZ, SIG_IGN);
  // On a terminal, unbuffered output keeps both streams in order and shows
  // the wait prompt, which has no line end.
  if (isatty(STDOUT_FILENO)) std::setvbuf(stdout, nullptr, _IONBF, 0);
}

}  // namespace splyce
