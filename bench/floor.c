/* floor DOC...: for each document, what any converter must do at least:
 * open and read it, write its bytes to a temporary file beside it, rename
 * that to DOC.floor and give it the document's file times. With one
 * document per process it is the floor of a one-run-per-document
 * conversion; with all of them in one process, the floor of a batch. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char block[128 * 1024];

static int copy_one(const char *doc) {
  char temp[4096], page[4096];
  snprintf(page, sizeof page, "%s.floor", doc);
  snprintf(temp, sizeof temp, "%s.floor.%ld.tmp", doc, (long)getpid());
  int in = open(doc, O_RDONLY | O_CLOEXEC);
  if (in < 0) return 2;
  struct stat st;
  if (fstat(in, &st) != 0) return 2;
  int out = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) return 2;
  ssize_t n;
  while ((n = read(in, block, sizeof block)) > 0) {
    if (write(out, block, (size_t)n) != n) return 2;
  }
  close(in);
  if (n < 0 || close(out) != 0 || rename(temp, page) != 0) return 2;
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  utimensat(AT_FDCWD, page, times, 0);
  return 0;
}

int main(int argc, char **argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    if (copy_one(argv[i]) != 0) {
      fprintf(stderr, "floor: failed on %s\n", argv[i]);
      status = 2;
    }
  }
  return status;
}
