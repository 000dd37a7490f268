/* rewrite: the least a counter reset must do with the disk, for
 * bench/whole_run.sh: reads "imail.ar" in the directory named by IMAIL in
 * batches of 256 records (2228 bytes each) and writes each batch back from
 * the counters of its first record to its end, unchanged. No journal, no
 * checks: the floor that "vornel -resetall" is measured against. */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#define REC 2228
#define BATCH 256
#define COUNTERS 317

int main(void) {
  const char* dir = getenv("IMAIL");
  char path[4096];
  snprintf(path, sizeof path, "%s/imail.ar", dir ? dir : ".");
  int fd = open(path, O_RDWR);
  if (fd < 0) {
    perror(path);
    return 1;
  }
  static char block[BATCH * REC];
  off_t at = 0;
  ssize_t n;
  while ((n = pread(fd, block, sizeof block, at)) >= REC) {
    const size_t records = (size_t)n / REC;
    const size_t span = (records - 1) * REC + 64;
    if (pwrite(fd, block + COUNTERS, span, at + COUNTERS) != (ssize_t)span) {
      perror(path);
      return 1;
    }
    at += n;
  }
  if (n < 0 || close(fd) != 0) {
    perror(path);
    return 1;
  }
  return 0;
}
