/* take_turns: times commands that take turns, for bench/whole_run.sh.
 *
 *   take_turns <runs> <plan> [rounds]
 *
 * Each line of the plan file is a command: a name, the working directory,
 * the value of IMAIL, a file of the working directory to remove before
 * each run ("-" for none; the removal is not timed) and the program with
 * its arguments, separated by tabs (the arguments by blanks). Every round runs each command once, in the
 * plan's order, so that a busy spell of the machine falls on all alike.
 * Every command starts the same way: in a new session without a
 * controlling terminal, standard input, output and error on /dev/null. A
 * command that does not end with exit code 0 stops the benchmark.
 *
 * Prints one line per command: its name, the median of its wall times and
 * the median of its processor times (user and system), in microseconds,
 * and the median of its peak resident memory in KiB. With a rounds file,
 * also writes one line per command there: its name and the wall time of
 * each round in microseconds, in the order of the rounds (for ratios taken
 * round by round). */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define MAX_COMMANDS 48
#define MAX_ARGS 32

struct command {
  char* name;
  char* dir;
  char* imail;
  char* remove; /* NULL: none */
  char* argv[MAX_ARGS + 1];
  long* us;
  long* cpu_us;
  long* rss_kb;
};

static long now_us(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000L + t.tv_nsec / 1000;
}

static long run(const struct command* c, long* cpu_us, long* rss_kb) {
  if (c->remove) {
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", c->dir, c->remove);
    unlink(path);
  }
  const long start = now_us();
  pid_t pid = fork();
  if (pid < 0) {
    perror("fork");
    exit(1);
  }
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    if (null < 0 || chdir(c->dir) != 0 || setenv("IMAIL", c->imail, 1) != 0 ||
        setsid() < 0)
      _exit(126);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    close(null);
    execv(c->argv[0], c->argv);
    _exit(127);
  }
  int status;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) {
    perror("wait4");
    exit(1);
  }
  const long end = now_us();
  *cpu_us = usage.ru_utime.tv_sec * 1000000L + usage.ru_utime.tv_usec +
            usage.ru_stime.tv_sec * 1000000L + usage.ru_stime.tv_usec;
  *rss_kb = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "take_turns: %s failed (status %d)\n", c->name, status);
    exit(1);
  }
  return end - start;
}

static int by_value(const void* a, const void* b) {
  long x = *(const long*)a, y = *(const long*)b;
  return x < y ? -1 : x > y;
}

static double median(long* v, int n) {
  qsort(v, (size_t)n, sizeof v[0], by_value);
  return n % 2 ? (double)v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

int main(int argc, char** argv) {
  if ((argc != 3 && argc != 4) || atoi(argv[1]) < 1) {
    fputs("usage: take_turns <runs> <plan> [rounds]\n", stderr);
    return 2;
  }
  const int runs = atoi(argv[1]);
  FILE* plan = fopen(argv[2], "r");
  if (!plan) {
    perror(argv[2]);
    return 2;
  }
  static struct command cmds[MAX_COMMANDS];
  int n = 0;
  char* line = NULL;
  size_t cap = 0;
  while (getline(&line, &cap, plan) > 0) {
    line[strcspn(line, "\n")] = 0;
    if (!*line) continue;
    if (n == MAX_COMMANDS) {
      fputs("take_turns: too many commands\n", stderr);
      return 2;
    }
    struct command* c = &cmds[n];
    char* rest = strdup(line);
    c->name = strsep(&rest, "\t");
    c->dir = strsep(&rest, "\t");
    c->imail = strsep(&rest, "\t");
    c->remove = strsep(&rest, "\t");
    if (c->remove && strcmp(c->remove, "-") == 0) c->remove = NULL;
    if (!rest) {
      fprintf(stderr, "take_turns: bad plan line: %s\n", line);
      return 2;
    }
    int a = 0;
    for (char* w; (w = strsep(&rest, " ")) != NULL;)
      if (*w && a < MAX_ARGS) c->argv[a++] = w;
    c->argv[a] = NULL;
    c->us = calloc((size_t)runs, sizeof(long));
    c->cpu_us = calloc((size_t)runs, sizeof(long));
    c->rss_kb = calloc((size_t)runs, sizeof(long));
    ++n;
  }
  fclose(plan);
  free(line);

  for (int r = 0; r < runs; ++r)
    for (int i = 0; i < n; ++i)
      cmds[i].us[r] = run(&cmds[i], &cmds[i].cpu_us[r], &cmds[i].rss_kb[r]);
  if (argc == 4) {
    FILE* rounds = fopen(argv[3], "w");
    if (!rounds) {
      perror(argv[3]);
      return 2;
    }
    for (int i = 0; i < n; ++i) {
      fputs(cmds[i].name, rounds);
      for (int r = 0; r < runs; ++r) fprintf(rounds, " %ld", cmds[i].us[r]);
      fputc('\n', rounds);
    }
    if (fclose(rounds) != 0) {
      perror(argv[3]);
      return 2;
    }
  }
  for (int i = 0; i < n; ++i)
    printf("%s %.0f %.0f %.0f\n", cmds[i].name, median(cmds[i].us, runs),
           median(cmds[i].cpu_us, runs), median(cmds[i].rss_kb, runs));
  return 0;
}
