// Preloaded into the program under test, this plays another program that
// saves a page at one exact moment: the run's last look at the page before
// it replaces or truncates it, that is, the second time the run looks the
// page up by its name (to inspect it or to open it) after it has made a file
// of its own (the page's new file, which is also its lock; the first look
// after it is the one that loads a page saved before the lock anew). Where the run syncs its files has no part in
// it. SPLYCE_SAVE_PAGE names the page, SPLYCE_SAVE_BYTES what the other
// program saves, and SPLYCE_SAVE_IN_PLACE set to 1 writes into the page
// rather than putting a new file in its place. SPLYCE_SAVE_ACTION set to
// "atime" only sets the page's access time (as `touch -a` or a backup tool
// does), and "chmod" only makes the page private (mode 0600), instead of
// saving.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool made_a_file = false;
int looks_since_made = 0;
bool saved = false;

template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The page, by the name the run was given or by a path that ends in it.
bool is_page(const char* path) {
  const char* page = std::getenv("SPLYCE_SAVE_PAGE");
  if (page == nullptr || path == nullptr) return false;
  const std::string p(path);
  const std::string name(page);
  return p == name || (p.size() > name.size() && p.ends_with("/" + name));
}

// What another program does instead of saving: a change that is no save.
__attribute__((noinline)) void act_on(const char* page, const char* action) {
  if (std::strcmp(action, "atime") == 0) {
    const struct timespec times[2] = {{1'000'000'000, 0}, {0, UTIME_OMIT}};
    if (utimensat(AT_FDCWD, page, times, 0) != 0) std::perror("save hook");
  } else if (std::strcmp(action, "chmod") == 0) {
    if (chmod(page, 0600) != 0) std::perror("save hook");
  }
}

void save_as_another_program() {
  const char* page = std::getenv("SPLYCE_SAVE_PAGE");
  const char* bytes = std::getenv("SPLYCE_SAVE_BYTES");
  if (saved || page == nullptr || bytes == nullptr) return;
  saved = true;
  if (const char* action = std::getenv("SPLYCE_SAVE_ACTION")) {
    act_on(page, action);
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

// Every look at a name passes here before it is made.
void looking_at(const char* path) {
  if (made_a_file && !saved && is_page(path) && ++looks_since_made == 2) save_as_another_program();
}

void opening(const char* path, int flags) {
  looking_at(path);
  if ((flags & O_CREAT) != 0 && (flags & O_EXCL) != 0) made_a_file = true;
}

mode_t mode_argument(int flags, va_list& rest) {
  if ((flags & O_CREAT) == 0 && (flags & O_TMPFILE) != O_TMPFILE) return 0;
  return static_cast<mode_t>(va_arg(rest, unsigned int));
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = mode_argument(flags, rest);
  va_end(rest);
  opening(path, flags);
  return real<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = mode_argument(flags, rest);
  va_end(rest);
  opening(path, flags);
  return real<int (*)(const char*, int, ...)>("open64")(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = mode_argument(flags, rest);
  va_end(rest);
  opening(path, flags);
  return real<int (*)(int, const char*, int, ...)>("openat")(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = mode_argument(flags, rest);
  va_end(rest);
  opening(path, flags);
  return real<int (*)(int, const char*, int, ...)>("openat64")(dir, path, flags, mode);
}

// The run names the files it makes after a pattern.
int mkstemp(char* pattern) {
  made_a_file = true;
  return real<int (*)(char*)>("mkstemp")(pattern);
}

int mkostemp(char* pattern, int flags) {
  made_a_file = true;
  return real<int (*)(char*, int)>("mkostemp")(pattern, flags);
}

int mkstemps(char* pattern, int suffix) {
  made_a_file = true;
  return real<int (*)(char*, int)>("mkstemps")(pattern, suffix);
}

int mkostemps(char* pattern, int suffix, int flags) {
  made_a_file = true;
  return real<int (*)(char*, int, int)>("mkostemps")(pattern, suffix, flags);
}

int stat(const char* path, struct stat* st) noexcept {
  looking_at(path);
  return real<int (*)(const char*, struct stat*)>("stat")(path, st);
}

int lstat(const char* path, struct stat* st) noexcept {
  looking_at(path);
  return real<int (*)(const char*, struct stat*)>("lstat")(path, st);
}

int fstatat(int dir, const char* path, struct stat* st, int flags) noexcept {
  looking_at(path);
  return real<int (*)(int, const char*, struct stat*, int)>("fstatat")(dir, path, st, flags);
}

int stat64(const char* path, struct stat64* st) noexcept {
  looking_at(path);
  return real<int (*)(const char*, struct stat64*)>("stat64")(path, st);
}

int lstat64(const char* path, struct stat64* st) noexcept {
  looking_at(path);
  return real<int (*)(const char*, struct stat64*)>("lstat64")(path, st);
}

int fstatat64(int dir, const char* path, struct stat64* st, int flags) noexcept {
  looking_at(path);
  return real<int (*)(int, const char*, struct stat64*, int)>("fstatat64")(dir, path, st, flags);
}

int statx(int dir, const char* path, int flags, unsigned int mask, struct statx* st) noexcept {
  looking_at(path);
  return real<int (*)(int, const char*, int, unsigned int, struct statx*)>("statx")(dir, path, flags, mask, st);
}

}  // extern "C"
