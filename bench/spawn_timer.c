/* Times whole runs of programs: spawn_timer RUNS INPUT PROGRAM...
 *
 * Runs each PROGRAM RUNS times, taking turns so that a drift in the machine's speed touches
 * all of them alike, with standard input read from INPUT and standard output on /dev/null.
 * Prints, for each program, the median and the lowest wall time of one run in microseconds. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>

extern char **environ;

static double now_us(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

static int by_value(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

int main(int argc, char **argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: spawn_timer RUNS INPUT PROGRAM...\n");
    return 2;
  }
  int runs = atoi(argv[1]);
  int programs = argc - 3;
  double *times = calloc((size_t)(runs * programs), sizeof *times);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, argv[2], O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);

  for (int run = 0; run < runs; ++run) {
    for (int p = 0; p < programs; ++p) {
      char *child_argv[] = {argv[3 + p], NULL};
      pid_t pid;
      int status;
      double start = now_us();
      if (posix_spawn(&pid, argv[3 + p], &files, NULL, child_argv, environ) != 0 ||
          waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "spawn_timer: %s did not run cleanly\n", argv[3 + p]);
        return 1;
      }
      times[p * runs + run] = now_us() - start;
    }
  }
  for (int p = 0; p < programs; ++p) {
    double *mine = times + p * runs;
    qsort(mine, (size_t)runs, sizeof *mine, by_value);
    printf("%s %.1f %.1f\n", argv[3 + p], mine[runs / 2], mine[0]);
  }
  return 0;
}
