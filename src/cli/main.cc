#include <string>
#include <vector>

#include "cli/run_splyce.h"
#include "base/sync_threads.h"
#ifdef _WIN32
#include "unicode/wide_text.h"
#include "port/windows/windows_platform.h"
// The C library must hand over the arguments as typed: a pattern such as
// "sub\p*" is the program's to expand, not the start-up code's.
extern "C" {
int _dowildcard = 0;
}

// The wide entry point: every argument arrives whole, whatever the code page,
// and goes on as UTF-8.
int wmain(int argc, wchar_t** argv) {
  // The program's own path is never used.
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::wstring_view arg(argv[i]);
    args.push_back(splyce::utf8_from_utf16(std::u16string(arg.begin(), arg.end())));
  }
  splyce::WindowsPlatform platform;
  splyce::SyncThreads syncs(splyce::PAGES_IN_FLIGHT, splyce::SYNC_THREADS);
  return splyce::run_splyce(platform, args, syncs);
}
#else
#include "port/posix/posix_platform.h"

int main(int argc, char** argv) {
  // The program's own path is never used.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  splyce::PosixPlatform platform;
  splyce::SyncThreads syncs(splyce::PAGES_IN_FLIGHT, splyce::SYNC_THREADS);
  return splyce::run_splyce(platform, args, syncs);
}
#endif
