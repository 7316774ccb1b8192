/* The floor of a safe rewrite: for each page, read it whole, write the same
 * bytes to a new file beside it and rename that over the page. No parsing, no
 * translation, no attribute copies: what no tool that keeps pages whole on a
 * failure can go below.
 *
 *   floor [--sync | --sync-parallel] PAGE...
 *     --sync            also flush the new file to the disk before the rename
 *     --sync-parallel   the same, with the flushes spread over 16 threads:
 *                       the main thread reads and writes, the threads sync,
 *                       and each file is renamed in page order once synced
 */
#include <fcntl.h>
#include <pthread.h>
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

/* Files written and waiting for their sync, then for their rename. */
#define THREADS 16
#define IN_FLIGHT 64
struct pending {
  int fd;
  int synced; /* 1 synced and closed, -1 failed */
  char temp[4096];
  const char *path;
};
static struct pending slots[IN_FLIGHT];
static long queued, taken, renamed; /* page counts: written, picked by a thread, renamed */
static int stopping;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t work = PTHREAD_COND_INITIALIZER, done = PTHREAD_COND_INITIALIZER;

static void *syncer(void *unused) {
  (void)unused;
  pthread_mutex_lock(&lock);
  for (;;) {
    while (taken == queued && !stopping) pthread_cond_wait(&work, &lock);
    if (taken == queued) break;
    struct pending *p = &slots[taken++ % IN_FLIGHT];
    pthread_mutex_unlock(&lock);
    int ok = fsync(p->fd) == 0;
    ok = close(p->fd) == 0 && ok;
    pthread_mutex_lock(&lock);
    p->synced = ok ? 1 : -1;
    pthread_cond_broadcast(&done);
  }
  pthread_mutex_unlock(&lock);
  return NULL;
}

/* Renames every synced file at the head of the page order; with `all`,
 * waits for each in turn. Called with the lock held. */
static int rename_synced(int all) {
  while (renamed < queued) {
    struct pending *p = &slots[renamed % IN_FLIGHT];
    if (p->synced == 0) {
      if (!all && queued - renamed < IN_FLIGHT) return 0;
      pthread_cond_wait(&done, &lock);
      continue;
    }
    if (p->synced < 0) return fail("fsync", p->temp);
    if (rename(p->temp, p->path) != 0) return fail("rename", p->path);
    ++renamed;
  }
  return 0;
}

static int read_page(const char *path, char **buf, size_t *room, size_t *size, mode_t *mode) {
  int in = open(path, O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (in < 0 || fstat(in, &st) != 0) return fail("open", path);
  *size = (size_t)st.st_size;
  *mode = st.st_mode & 07777;
  if (*size > *room) {
    free(*buf);
    *room = *size;
    *buf = malloc(*room);
    if (*buf == NULL) return fail("malloc", path);
  }
  size_t got = 0;
  while (got < *size) {
    ssize_t n = read(in, *buf + got, *size - got);
    if (n <= 0) return fail("read", path);
    got += (size_t)n;
  }
  close(in);
  return 0;
}

static int write_new(const char *temp, const char *buf, size_t size, mode_t mode, int *fd) {
  int out = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (out < 0) return fail("create", temp);
  size_t put = 0;
  while (put < size) {
    ssize_t n = write(out, buf + put, size - put);
    if (n <= 0) return fail("write", temp);
    put += (size_t)n;
  }
  *fd = out;
  return 0;
}

int main(int argc, char **argv) {
  int sync_first = argc > 1 && strcmp(argv[1], "--sync") == 0;
  int parallel = argc > 1 && strcmp(argv[1], "--sync-parallel") == 0;
  char *buf = NULL;
  size_t room = 0, size = 0;
  mode_t mode = 0;
  char temp[4096];
  pthread_t threads[THREADS];
  for (int t = 0; parallel && t < THREADS; ++t) pthread_create(&threads[t], NULL, syncer, NULL);
  for (int i = 1 + sync_first + parallel; i < argc; ++i) {
    const char *path = argv[i];
    if (read_page(path, &buf, &room, &size, &mode) != 0) return 1;
    snprintf(temp, sizeof temp, "%s.floor-new", path);
    int out = -1;
    if (write_new(temp, buf, size, mode, &out) != 0) return 1;
    if (parallel) {
      pthread_mutex_lock(&lock);
      if (rename_synced(0) != 0) return 1;
      struct pending *p = &slots[queued % IN_FLIGHT];
      p->fd = out;
      p->synced = 0;
      p->path = path;
      memcpy(p->temp, temp, sizeof temp);
      ++queued;
      pthread_cond_signal(&work);
      if (rename_synced(0) != 0) return 1;
      pthread_mutex_unlock(&lock);
      continue;
    }
    if (sync_first && fsync(out) != 0) return fail("fsync", temp);
    if (close(out) != 0) return fail("close", temp);
    if (rename(temp, path) != 0) return fail("rename", path);
  }
  if (parallel) {
    pthread_mutex_lock(&lock);
    if (rename_synced(1) != 0) return 1;
    stopping = 1;
    pthread_cond_broadcast(&work);
    pthread_mutex_unlock(&lock);
    for (int t = 0; t < THREADS; ++t) pthread_join(threads[t], NULL);
  }
  free(buf);
  return 0;
}
