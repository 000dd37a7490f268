// terminal_run: times whole runs of a command on a pseudo-terminal (its
// controlling terminal, so vornel's console and spinner go there) against
// the same command without a terminal (console on standard error, sent to
// /dev/null), taking turns, and prints the medians of the wall-clock time
// and of the CPU time (user and system) the command used, their ratios and
// the bytes the terminal received. On a loaded machine the CPU times are
// the steadier figure.
//
//   terminal_run <runs> <command> [arguments...]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct timing {
  double ms = 0;
  double cpu_ms = 0;
  long long terminal_bytes = 0;
  bool ok = false;
};

[[noreturn]] void exec_command(char** argv) {
  int null = ::open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  execvp(argv[0], argv);
  _exit(127);
}

// One run; on a terminal when `terminal`.
timing run_once(char** argv, bool terminal) {
  timing t;
  int master = -1, slave = -1;
  if (terminal && openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    std::perror("openpty");
    return t;
  }
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    if (terminal) {
      ::close(master);
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 2);
      ::close(slave);
    } else {
      int null = ::open("/dev/null", O_WRONLY);
      dup2(null, 2);
    }
    exec_command(argv);
  }
  if (terminal) {
    ::close(slave);
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;  // EIO once the run has closed the terminal
      t.terminal_bytes += n;
    }
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  t.cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
             (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  if (terminal) ::close(master);
  t.ms = std::chrono::duration<double, std::milli>(end - start).count();
  t.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return t;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: terminal_run <runs> <command> [args...]\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  std::vector<double> on_terminal, without, cpu_terminal, cpu_without;
  long long bytes = 0;
  for (int i = 0; i < runs; ++i) {
    timing a = run_once(argv + 2, true);
    timing b = run_once(argv + 2, false);
    if (!a.ok || !b.ok) {
      std::fprintf(stderr, "terminal_run: the command failed\n");
      return 1;
    }
    on_terminal.push_back(a.ms);
    without.push_back(b.ms);
    cpu_terminal.push_back(a.cpu_ms);
    cpu_without.push_back(b.cpu_ms);
    bytes = std::max(bytes, a.terminal_bytes);
  }
  const double t = median(on_terminal), n = median(without);
  const double ct = median(cpu_terminal), cn = median(cpu_without);
  std::printf("medians of %d runs   wall ms   CPU ms\n", runs);
  std::printf("on a terminal:      %8.2f %8.2f\n", t, ct);
  std::printf("without a terminal: %8.2f %8.2f\n", n, cn);
  std::printf("ratio:              %8.3f %8.3f\n", t / n, ct / cn);
  std::printf("terminal bytes:     %lld at most\n", bytes);
  return 0;
}
