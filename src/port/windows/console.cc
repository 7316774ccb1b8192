// The console's streams on Windows: UTF-16 to a console, bytes with CR LF
// line ends to a file or a pipe.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>

#include "port/windows/helpers.h"
#include "port/windows/windows_platform.h"
#include "unicode/console_text.h"

namespace splyce {
namespace {

// A console shows UTF-16 whatever its code page: there the text goes as
// UTF-16 through the console's own call, in pieces. False where the stream
// is no console (a file or a pipe), which gets the bytes as they are.
bool write_to_console(std::FILE* stream, std::string_view text) {
  HANDLE console = GetStdHandle(stream == stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (console == INVALID_HANDLE_VALUE || console == nullptr || !GetConsoleMode(console, &mode)) return false;
  std::fflush(stream);
  const std::u16string units = console_text(text);
  constexpr std::size_t PIECE = 8192;
  std::u16string_view left = units;
  while (!left.empty()) {
    const std::size_t take = console_piece(left, PIECE);
    DWORD written = 0;
    const std::wstring piece(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(take));
    if (!WriteConsoleW(console, piece.data(), static_cast<DWORD>(piece.size()), &written, nullptr) || written == 0) {
      break;
    }
    left.remove_prefix(std::min<std::size_t>(written, take));
  }
  return true;
}

void write_translated(std::FILE* stream, std::string_view text) {
  if (write_to_console(stream, text)) return;
  // A text stream: every LF goes out as CR LF. The bytes are otherwise
  // untouched: no code page conversion, so names go out as UTF-8.
  std::string out;
  out.reserve(text.size() + 64);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  std::fwrite(out.data(), 1, out.size(), stream);
}

// The console's requests to end the run (Ctrl+C, Ctrl+Break, the window
}  // namespace

void WindowsPlatform::write_out(std::string_view text) { write_translated(stdout, text); }

void WindowsPlatform::write_err(std::string_view text) {
  // With both streams in one pipe, the lines printed before an error come
  // before it. Only errors pay for the flush.
  std::fflush(stdout);
  write_translated(stderr, text);
}

int WindowsPlatform::read_char() {
  std::fflush(stdout);
  return std::getchar();
}

// Only a console that already reads escapes (as a terminal program set it)
// shows colour; the program does not change the console's mode for it.
bool WindowsPlatform::out_is_terminal() {
  constexpr DWORD READS_ESCAPES = 0x0004;  // ENABLE_VIRTUAL_TERMINAL_PROCESSING
  HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (console == INVALID_HANDLE_VALUE || console == nullptr || !GetConsoleMode(console, &mode)) return false;
  return (mode & READS_ESCAPES) != 0;
}

}  // namespace splyce
