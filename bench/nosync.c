/* Preloaded into a timed command to take syncing out of its figure: every
 * sync of a file succeeds at once without reaching the disk. Only for the
 * benchmark, which times the syncing separately. */
int fsync(int fd) {
  (void)fd;
  return 0;
}

int fdatasync(int fd) {
  (void)fd;
  return 0;
}
