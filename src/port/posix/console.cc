// The console's streams on POSIX systems: the C library's, as they are.
#include <unistd.h>

#include <cstdio>

#include "port/posix/posix_platform.h"

namespace splyce {

void PosixPlatform::write_out(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void PosixPlatform::write_err(std::string_view text) {
  // Standard output is buffered and standard error is not: with both in one
  // pipe, the lines printed before an error come before it. Only errors pay.
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
}

int PosixPlatform::read_char() {
  std::fflush(stdout);
  return std::getchar();
}

bool PosixPlatform::out_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

}  // namespace splyce
