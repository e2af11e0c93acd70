/* alternate A B DOC...: runs program A and program B once on every document,
 * one document after another (A first on one, B first on the next), and
 * prints the wall seconds that each took in all: "A B". Taking turns on every
 * document spreads a slow spell of the machine over both programs, where a
 * pass of each over all the documents can fall into one. The programs'
 * standard output goes to /dev/null; a program that fails stops the run. */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <time.h>

extern char **environ;

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

/* Wall seconds of one run of PROGRAM DOC, or a negative number on failure. */
static double run(posix_spawn_file_actions_t *quiet, char *program, char *doc) {
  char *argv[] = {program, doc, NULL};
  const double start = now();
  pid_t pid;
  int status;
  if (posix_spawn(&pid, program, quiet, NULL, argv, environ) != 0) return -1;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return now() - start;
}

int main(int argc, char **argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: alternate A B DOC...\n");
    return 2;
  }
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  double total[2] = {0, 0};
  for (int i = 3; i < argc; ++i) {
    for (int turn = 0; turn < 2; ++turn) {
      const int which = (i + turn) % 2;
      const double seconds = run(&quiet, argv[1 + which], argv[i]);
      if (seconds < 0) {
        fprintf(stderr, "alternate: %s failed on %s\n", argv[1 + which], argv[i]);
        return 1;
      }
      total[which] += seconds;
    }
  }
  printf("%.6f %.6f\n", total[0], total[1]);
  return 0;
}
