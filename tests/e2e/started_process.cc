/*
 * Forks the built program into the background and keeps track of how it ended. The constructor
 * builds the argument vector, flushes stdio and forks. The child wires its three standard streams,
 * resets signal handling, may cap its address space, changes directory and execs. In the parent,
 * running() polls waitpid without blocking and stores the Ending once the child is reaped;
 * wait_for, send and the destructor consult that stored Ending, so a reaped pid is not signalled
 * or waited on again.
 */
#include "e2e/started_process.h"

#include "e2e/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace splyce::e2e {
namespace {

// WIFEXITED and WIFSIGNALED never hold together, so an exit leaves signal at 0 and a death by
// signal leaves exit_status at -1.
Ending ending_of(int wstatus) {
  Ending e;
  if (WIFEXITED(wstatus)) e.exit_status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) e.signal = WTERMSIG(wstatus);
  return e;
}

// In the child, before exec: only calls that are safe after fork.
[[noreturn]] void become_program(char* const* argv, const std::string& directory, const int given[3],
                                 rlim_t address_space) {
  // Copies above the standard numbers first, so that wiring one stream never
  // clobbers the source of another.
  int high[3];
  for (int i = 0; i < 3; ++i) {
    int source = given[i];
    if (source == NULL_DEVICE) source = open("/dev/null", O_RDWR);
    // Copying each source to descriptor 10 or above keeps the dup2 loop from overwriting a source
    // still to be wired; for example, stdout given as descriptor 0 would be lost once stdin is
    // wired. A failed open, or CLOSED, leaves -1 here, and that stream is then closed.
    high[i] = source < 0 ? -1 : fcntl(source, F_DUPFD, 10);
  }
  for (int i = 0; i < 3; ++i) {
    if (high[i] < 0) {
      close(i);
    } else if (dup2(high[i], i) != i) {
      _exit(127);
    }
  }
  // This also closes the high copies made above, so the program keeps only descriptors 0 to 2.
  close_range(3, ~0U, 0);
  // What the test runner ignores or blocks is not the program's business.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) sigaction(s, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (address_space != 0) {
    const rlimit cap{address_space, address_space};
    if (setrlimit(RLIMIT_AS, &cap) != 0) _exit(127);
  }
  if (chdir(directory.c_str()) != 0) _exit(127);
  execvp(argv[0], argv);
  _exit(127);
}

}  // namespace

StartedProcess::StartedProcess(const std::string& runner, const std::string& program,
                               const std::vector<std::string>& args, const std::string& directory,
                               StreamSetup streams, rlim_t address_space) {
  std::vector<std::string> words = command_words(runner, program, args);
  std::vector<char*> argv = exec_argv(words);
  const int given[3] = {streams.in, streams.out, streams.err};

  // Without the flush, output buffered before fork would be written once by each process.
  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) become_program(argv.data(), directory, given, address_space);
}

StartedProcess::~StartedProcess() {
  if (!running()) return;
  kill(pid_, SIGKILL);
  int wstatus = 0;
  while (waitpid(pid_, &wstatus, 0) < 0 && errno == EINTR) {
  }
}

bool StartedProcess::running() {
  if (ending_) return false;
  int wstatus = 0;
  const pid_t got = waitpid(pid_, &wstatus, WNOHANG);
  if (got == pid_) ending_ = ending_of(wstatus);
  // An error from waitpid also counts as not running, but no Ending is stored for it.
  return got == 0;
}

void StartedProcess::send(int signal) const {
  if (!ending_) kill(pid_, signal);
}

std::optional<Ending> StartedProcess::wait_for(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return ending_;
}

std::vector<std::string> StartedProcess::open_files() const {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", error)) {
    std::error_code ignored;
    const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), ignored);
    if (!ignored) names.push_back(target.string());
  }
  return names;
}

}  // namespace splyce::e2e
