// Preloaded into the program under test, this plays another program that
// saves a page at one exact moment: right after the run has synced the
// first file it writes (the new file that is to replace the page, or the
// recovery file before an in-place rewrite). SPLYCE_SAVE_PAGE names the
// page, SPLYCE_SAVE_BYTES what the other program saves, and
// SPLYCE_SAVE_IN_PLACE set to 1 writes into the page rather than putting a
// new file in its place. SPLYCE_SAVE_ACTION set to "atime" only sets the
// page's access time (as `touch -a` or a backup tool does), and "chmod"
// only makes the page private (mode 0600), instead of saving.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool saved = false;

void save_as_another_program() {
  const char* page = std::getenv("SPLYCE_SAVE_PAGE");
  const char* bytes = std::getenv("SPLYCE_SAVE_BYTES");
  if (saved || page == nullptr || bytes == nullptr) return;
  saved = true;
  if (const char* action = std::getenv("SPLYCE_SAVE_ACTION")) {
    if (std::strcmp(action, "atime") == 0) {
      const struct timespec times[2] = {{1'000'000'000, 0}, {0, UTIME_OMIT}};
      if (utimensat(AT_FDCWD, page, times, 0) != 0) std::perror("save hook");
    } else if (std::strcmp(action, "chmod") == 0) {
      if (chmod(page, 0600) != 0) std::perror("save hook");
    }
    return;
  }
  const bool in_place = std::getenv("SPLYCE_SAVE_IN_PLACE") != nullptr;
  const std::string name = in_place ? std::string(page) : std::string(page) + ".editor-save";
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  if (write(fd, bytes, std::strlen(bytes)) < 0) std::perror("save hook");
  close(fd);
  if (!in_place) std::rename(name.c_str(), page);
}

}  // namespace

extern "C" int fdatasync(int fd) {
  using Sync = int (*)(int);
  static const Sync real = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fdatasync"));
  const int result = real(fd);
  save_as_another_program();
  return result;
}
