// Test helpers that run code in a forked child process: for locks held by
// another process and for limits that must not touch the test process.
#ifndef VORNEL_PLATFORM_CHILD_PROCESS_H_
#define VORNEL_PLATFORM_CHILD_PROCESS_H_

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>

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

// Runs `body` in a child process that ends with its result as exit code;
// returns the child's wait status.
inline int status_of_child(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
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

}  // namespace vornel::platform

#endif  // VORNEL_PLATFORM_CHILD_PROCESS_H_
