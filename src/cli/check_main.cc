// splyce-check's entry.
#include "cli/program_arguments.h"
#include "cli/run_check.h"
#include "port/process.h"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
  splyce::prepare_process();
  return splyce::run_on_this_system(splyce::run_check, splyce::program_arguments(argc, argv));
}
