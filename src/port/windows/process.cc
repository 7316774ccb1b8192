// What the process needs before a run on Windows: console streams that take
// the program's bytes as they are, output that shows at once on a console,
// and the console's requests to end the run kept off a page half-written.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "port/process.h"
#include "port/windows/helpers.h"

namespace splyce {

void prepare_process() {
  take_console_requests();
  // The program itself turns LF into CR LF, so the C library must not do it again.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  // On a console, unbuffered output keeps both streams in order and shows
  // the wait prompt, which has no line end.
  DWORD mode = 0;
  // Elsewhere it is buffered, a device such as NUL too, which the C library
  // would otherwise write a byte at a time.
  if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
  } else {
    std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
  }
}

}  // namespace splyce
