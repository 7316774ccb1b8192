// A test helper for the Windows build: holds a file open, as an editor or a
// virus scanner would, with a chosen sharing mode.
//
//   splyce_hold_open FILE SHARING MILLISECONDS
//
// SHARING holds the letters r, w and d for the reading, writing and deletion
// that others may do meanwhile ("-" for none). The file is opened for reading
// and writing; "held" is printed once it is open, "released" when it has been
// closed after MILLISECONDS ("forever": until the process is ended).
// Exit status 2 when the file cannot be opened.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fputs("usage: splyce_hold_open FILE SHARING MILLISECONDS\n", stderr);
    return 2;
  }
  DWORD share = 0;
  for (const wchar_t* c = argv[2]; *c; ++c) {
    if (*c == L'r') share |= FILE_SHARE_READ;
    if (*c == L'w') share |= FILE_SHARE_WRITE;
    if (*c == L'd') share |= FILE_SHARE_DELETE;
  }
  const bool forever = std::wstring(argv[3]) == L"forever";
  const DWORD milliseconds = forever ? INFINITE : static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10));
  HANDLE h = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "cannot open: error %lu\n", GetLastError());
    return 2;
  }
  std::puts("held");
  std::fflush(stdout);
  Sleep(milliseconds);
  CloseHandle(h);
  std::puts("released");
  std::fflush(stdout);
  return 0;
}
