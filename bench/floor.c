/* The floor of a safe rewrite: for each page, read it whole, write the same
 * bytes to a new file beside it and rename that over the page. No parsing, no
 * translation, no attribute copies: what no tool that keeps pages whole on a
 * failure can go below.
 *
 *   floor [--sync] PAGE...
 *     --sync   also flush the new file to the disk before the rename
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int fail(const char *what, const char *path) {
  perror(what);
  fprintf(stderr, "floor: %s\n", path);
  return 1;
}

int main(int argc, char **argv) {
  int sync_first = argc > 1 && strcmp(argv[1], "--sync") == 0;
  char *buf = NULL;
  size_t room = 0;
  char temp[4096];
  for (int i = 1 + sync_first; i < argc; ++i) {
    const char *path = argv[i];
    int in = open(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (in < 0 || fstat(in, &st) != 0) return fail("open", path);
    size_t size = (size_t)st.st_size;
    if (size > room) {
      free(buf);
      room = size;
      buf = malloc(room);
      if (buf == NULL) return fail("malloc", path);
    }
    size_t got = 0;
    while (got < size) {
      ssize_t n = read(in, buf + got, size - got);
      if (n <= 0) return fail("read", path);
      got += (size_t)n;
    }
    close(in);
    snprintf(temp, sizeof temp, "%s.floor-new", path);
    int out = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) return fail("create", temp);
    size_t put = 0;
    while (put < size) {
      ssize_t n = write(out, buf + put, size - put);
      if (n <= 0) return fail("write", temp);
      put += (size_t)n;
    }
    if (sync_first && fsync(out) != 0) return fail("fsync", temp);
    if (close(out) != 0) return fail("close", temp);
    if (rename(temp, path) != 0) return fail("rename", path);
  }
  free(buf);
  return 0;
}
