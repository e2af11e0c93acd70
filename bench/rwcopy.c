/* rwcopy SRC DST: copies SRC to a new file DST in reads and writes of
 * 128 KiB. The user-space copy limit that the converter is compared with. */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

static char block[128 * 1024];

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: rwcopy SRC DST\n");
    return 1;
  }
  int in = open(argv[1], O_RDONLY);
  int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (in < 0 || out < 0) {
    perror("rwcopy: open");
    return 2;
  }
  ssize_t n;
  while ((n = read(in, block, sizeof block)) > 0) {
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, block + done, (size_t)(n - done));
      if (w < 0) {
        perror("rwcopy: write");
        return 2;
      }
      done += w;
    }
  }
  if (n < 0 || close(out) != 0) {
    perror("rwcopy");
    return 2;
  }
  close(in);
  return 0;
}
