#include "cli/program_arguments.h"

#ifdef _WIN32
#include "port/windows/windows_platform.h"
#include "unicode/wide_text.h"

// The C library must hand over the arguments as typed: a pattern such as
// "sub\p*" is the program's to expand, not the start-up code's.
extern "C" {
int _dowildcard = 0;
}
#else
#include "port/posix/posix_platform.h"
#endif

namespace splyce {

std::vector<std::string> program_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

#ifdef _WIN32
std::vector<std::string> program_arguments(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::wstring_view arg(argv[i]);
    args.push_back(utf8_from_utf16(std::u16string(arg.begin(), arg.end())));
  }
  return args;
}

int run_on_this_system(Program program, const std::vector<std::string>& args) {
  WindowsPlatform platform;
  return program(platform, args);
}
#else
int run_on_this_system(Program program, const std::vector<std::string>& args) {
  PosixPlatform platform;
  return program(platform, args);
}
#endif

}  // namespace splyce
