// splyce's entry.
#include <string>
#include <vector>

#include "base/sync_threads.h"
#include "cli/program_arguments.h"
#include "cli/run_splyce.h"
#include "port/process.h"

namespace {

int splyce_program(splyce::Platform& platform, const std::vector<std::string>& args) {
  splyce::SyncThreads syncs(splyce::PAGES_IN_FLIGHT, splyce::SYNC_THREADS);
  return splyce::run_splyce(platform, args, syncs);
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
  splyce::prepare_process();
  return splyce::run_on_this_system(splyce_program, splyce::program_arguments(argc, argv));
}
