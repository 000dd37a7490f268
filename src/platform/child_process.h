// Test helpers that run code in a forked child process: for locks held by
// another process and for limits that must not touch the test process.
#ifndef VORNEL_PLATFORM_CHILD_PROCESS_H_
#define VORNEL_PLATFORM_CHILD_PROCESS_H_

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vornel::platform {

// Runs `body` in a child process and returns the text it produced, or
// "<child failed>" when the child did not end normally.
inline std::string output_of_child(const std::function<std::string()>& body) {
  int p[2];
  if (pipe(p) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::close(p[0]);
    std::string text = body();
    std::size_t done = 0;
    while (done < text.size()) {
      ssize_t n = ::write(p[1], text.data() + done, text.size() - done);
      if (n <= 0) _exit(2);
      done += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  ::close(p[1]);
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = ::read(p[0], buf, sizeof buf)) > 0)
    text.append(buf, static_cast<std::size_t>(n));
  ::close(p[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "<child failed>";
  return text;
}

// A child process that runs `setup` (which reports whether it succeeded),
// then waits until this object is destroyed. Whatever `setup` opened stays
// open, and its locks held, meanwhile.
class holding_child {
 public:
  explicit holding_child(const std::function<bool()>& setup) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0)
      throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      char ok = setup() ? '1' : '0';
      if (::write(ready[1], &ok, 1) != 1) _exit(2);
      char c;
      while (::read(release[0], &c, 1) > 0) {
      }
      _exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char ok = '0';
    ok_ = ::read(ready[0], &ok, 1) == 1 && ok == '1';
    ::close(ready[0]);
  }
  holding_child(const holding_child&) = delete;
  holding_child& operator=(const holding_child&) = delete;
  ~holding_child() {
    ::close(release_);
    int status;
    waitpid(pid_, &status, 0);
  }
  // Whether `setup` succeeded.
  bool ok() const { return ok_; }

 private:
  pid_t pid_;
  int release_ = -1;
  bool ok_ = false;
};

// A program run in a child process (found on PATH) with its standard input
// and output on pipes. The constructor waits until the program has written
// a first line on its standard output (or ended); the destructor closes
// its input and waits for its end, killing it when it is still there after
// that. For locks held by other programs: `flock -x FILE sh -c 'echo
// ready; exec cat >/dev/null'` holds the lock until its input is closed.
class running_program {
 public:
  explicit running_program(const std::vector<std::string>& argv) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
      throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      ::close(in[0]);
      ::close(in[1]);
      ::close(out[0]);
      ::close(out[1]);
      std::vector<char*> args;
      for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') first_line_.push_back(c);
    ::close(out[0]);
  }
  running_program(const running_program&) = delete;
  running_program& operator=(const running_program&) = delete;
  ~running_program() {
    ::close(input_);
    int status;
    for (int i = 0; i < 500; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) return;
      usleep(10000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  // What the program wrote before its first line end.
  const std::string& first_line() const { return first_line_; }

 private:
  pid_t pid_;
  int input_ = -1;
  std::string first_line_;
};

}  // namespace vornel::platform

#endif  // VORNEL_PLATFORM_CHILD_PROCESS_H_
