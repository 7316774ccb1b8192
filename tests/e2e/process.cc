/*
 * Runs a program, behind a runner when one is given, in a forked child and collects what it writes
 * and its exit status. command_words and exec_argv build the argument list, and the char pointers
 * in that list point into the words vector, so the vector must outlive the list. run passes input
 * through a temporary file, captures standard output and standard error in two more temporary
 * files, and reads them back after the child has been waited for. run_program and run_program_as
 * both go through run, and run_program_as first switches the child to the given user.
 * run_program_merged points both streams at one pipe instead and reads it to end of file.
 */
#include "e2e/process.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace splyce::e2e {
namespace {

// A file that cannot be opened reads as an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A temporary file that is removed when it goes out of scope.
struct TempFile {
  std::string path;
  int fd;
  TempFile() {
    // mkstemp overwrites the X's in place, so the name must be a writable array.
    char name[] = "/tmp/splyce-e2e-XXXXXX";
    fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    path = name;
  }
  // Copying is deleted so that one descriptor is never closed twice.
  ~TempFile() {
    close(fd);
    unlink(path.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
};

}  // namespace

std::vector<std::string> command_words(const std::string& runner, const std::string& program,
                                       const std::vector<std::string>& args) {
  std::vector<std::string> words;
  if (!runner.empty()) words.push_back(runner);
  words.push_back(program);
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

std::vector<char*> exec_argv(std::vector<std::string>& words) {
  std::vector<char*> argv;
  // These pointers stay valid only while `words` is neither resized nor destroyed.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return argv;
}

namespace {

RunResult run(const std::string& runner, const std::string& program, const std::vector<std::string>& args,
              const std::string& directory, const std::string& input, const RunAs* as) {
  TempFile out_file;
  TempFile err_file;
  TempFile in_file;
  // With empty input the file stays empty, and the child reads end of file at once.
  if (!input.empty() && write(in_file.fd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    throw std::runtime_error("cannot write input");
  }
  std::vector<std::string> words = command_words(runner, program, args);
  std::vector<char*> argv = exec_argv(words);

  // Flushing first keeps buffered output from being written twice, once by each process.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The file is opened anew by its path because in_file.fd's offset is left at the end of what
    // was just written.
    const int in = open(in_file.path.c_str(), O_RDONLY);
    if (chdir(directory.c_str()) != 0 || in < 0) _exit(127);
    dup2(in, 0);
    dup2(out_file.fd, 1);
    dup2(err_file.fd, 2);
    // Groups and gid are set before uid, since after setuid the child no longer has the right to
    // change them.
    if (as != nullptr && (setgroups(as->groups.size(), as->groups.data()) != 0 || setgid(as->gid) != 0 ||
                          setuid(as->uid) != 0)) {
      _exit(126);
    }
    // The program gets the standard streams only: the harness's own files
    // would take the places a low open-file limit leaves it.
    close_range(3, ~0U, 0);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int wstatus = 0;
  // Retries until waitpid succeeds, for example after EINTR.
  while (waitpid(pid, &wstatus, 0) < 0) {
  }
  RunResult result;
  result.out = slurp(out_file.path);
  result.err = slurp(err_file.path);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return result;
}

}  // namespace

RunResult run_program(const std::string& runner, const std::string& program, const std::vector<std::string>& args,
                      const std::string& directory, const std::string& input) {
  return run(runner, program, args, directory, input, nullptr);
}

RunResult run_program_merged(const std::string& runner, const std::string& program,
                             const std::vector<std::string>& args, const std::string& directory) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> words = command_words(runner, program, args);
  std::vector<char*> argv = exec_argv(words);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    if (chdir(directory.c_str()) != 0 || in < 0) _exit(127);
    dup2(in, 0);
    // Both streams share one pipe, so their writes arrive in the order they were made.
    dup2(pipe_fds[1], 1);
    dup2(pipe_fds[1], 2);
    close_range(3, ~0U, 0);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // Without this close, the parent's own write end would keep read from ever returning 0.
  close(pipe_fds[1]);
  RunResult result;
  char buffer[4096];
  ssize_t got;
  // A return of 0 is end of file; EINTR is retried, and any other error ends the read.
  while ((got = read(pipe_fds[0], buffer, sizeof buffer)) != 0) {
    if (got > 0) {
      result.out.append(buffer, static_cast<std::size_t>(got));
    } else if (errno != EINTR) {
      break;
    }
  }
  close(pipe_fds[0]);
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0) {
  }
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return result;
}

RunResult run_program_as(const RunAs& as, const std::string& program, const std::vector<std::string>& args,
                         const std::string& directory) {
  return run("", program, args, directory, "", &as);
}

}  // namespace splyce::e2e
