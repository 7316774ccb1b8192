// Preloaded into the program under test, this plays another user of the
// page's folder: right after the run has synced the new file that is to
// replace a page, the new file's name is swapped for a symbolic link to
// SPLYCE_SWAP_TARGET. Whatever the run then does by that name reaches the
// link's target.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool swapped = false;

void swap_name(int fd) {
  const char* target = std::getenv("SPLYCE_SWAP_TARGET");
  if (swapped || target == nullptr) return;
  char name[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), name, sizeof name - 1);
  if (n <= 0) return;
  name[n] = '\0';
  const char* slash = std::strrchr(name, '/');
  const char* base = slash == nullptr ? name : slash + 1;
  if (std::strncmp(base, ".splyce-", 8) != 0 || std::strncmp(base, ".splyce-recovery", 16) == 0) return;
  swapped = true;
  if (unlink(name) == 0 && symlink(target, name) != 0) std::abort();
}

}  // namespace

extern "C" int fdatasync(int fd) {
  using Sync = int (*)(int);
  static const Sync real = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fdatasync"));
  const int result = real(fd);
  swap_name(fd);
  return result;
}
