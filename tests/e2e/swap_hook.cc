// Preloaded into the program under test, this plays another user of the
// page's folder: right after the run has synced the new file that is to
// replace a page, the new file's name is swapped for a symbolic link to
// SPLYCE_SWAP_TARGET. Whatever the run then does by that name reaches the
// link's target. With SPLYCE_SWAP_FOLDER set, the folder of that name is
// moved to SPLYCE_SWAP_FOLDER_MOVED and a link to SPLYCE_SWAP_FOLDER_TARGET
// takes its place instead, once.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool swapped = false;

// Swaps a folder for a link at the first sync, whatever file it is.
bool swap_folder() {
  const char* folder = std::getenv("SPLYCE_SWAP_FOLDER");
  const char* moved = std::getenv("SPLYCE_SWAP_FOLDER_MOVED");
  const char* target = std::getenv("SPLYCE_SWAP_FOLDER_TARGET");
  if (folder == nullptr || moved == nullptr || target == nullptr) return false;
  if (!swapped) {
    swapped = true;
    if (rename(folder, moved) != 0 || symlink(target, folder) != 0) std::abort();
  }
  return true;
}

void swap_name(int fd) {
  if (swap_folder()) return;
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
