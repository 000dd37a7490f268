#include "platform/whole_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "platform/posix_file.h"

namespace vornel::platform {
namespace {

int open_retrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::string dir_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name in `dir` for a temporary, unique to this process: "vn<pid>-<n>.tmp",
// or ".<name>.vn<pid>-<n>.tmp" for a report called `name`.
std::string temp_name(const std::string& dir, const std::string& name,
                      unsigned n) {
  std::string base =
      "vn" + std::to_string(getpid()) + "-" + std::to_string(n) + ".tmp";
  if (!name.empty()) base = "." + name + "." + base;
  return (dir == "/" ? "" : dir) + "/" + base;
}

constexpr unsigned name_tries = 1000;

// The process id in `name` when it is the name of a temporary of the report
// `report` (".<report>.vn<pid>-<n>.tmp"), else 0.
pid_t temp_owner_pid(std::string_view name, std::string_view report) {
  std::string head(".");
  head.append(report).append(".vn");
  if (name.size() <= head.size() + 4 || name.substr(0, head.size()) != head ||
      name.substr(name.size() - 4) != ".tmp")
    return 0;
  std::string_view mid =
      name.substr(head.size(), name.size() - head.size() - 4);
  const std::size_t dash = mid.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == mid.size())
    return 0;
  long pid = 0;
  for (std::size_t i = 0; i < mid.size(); ++i) {
    if (i == dash) continue;
    if (mid[i] < '0' || mid[i] > '9') return 0;
    if (i < dash) {
      if (pid > 4194304) return 0;  // above any pid Linux gives
      pid = pid * 10 + (mid[i] - '0');
    }
  }
  return static_cast<pid_t>(pid);
}

// Removes the temporaries of the report `name` in `dir` that runs killed
// before they could rename them left behind: regular files of this user
// named as vornel names them, of a process that is gone.
void remove_stale_temps(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  const uid_t me = ::geteuid();
  while (const dirent* e = ::readdir(d)) {
    const pid_t pid = temp_owner_pid(e->d_name, name);
    if (pid <= 0 || (::kill(pid, 0) != 0 ? errno != ESRCH : true)) continue;
    struct stat st;
    if (::fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) || st.st_uid != me)
      continue;
    ::unlinkat(dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

// Where the symbolic link `path` leads in the end, following every link
// on the way (at most 40); the last name need not exist. "" with *err on
// a loop or an error.
std::string final_target(const std::string& path, int* err) {
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0) {
      if (errno == ENOENT) return at;
      *err = errno;
      return "";
    }
    if (!S_ISLNK(st.st_mode)) return at;
    std::string to(static_cast<std::size_t>(st.st_size) + 1, '\0');
    const ssize_t n = ::readlink(at.c_str(), to.data(), to.size());
    if (n < 0) {
      *err = errno;
      return "";
    }
    to.resize(static_cast<std::size_t>(n));
    if (to.empty()) {
      *err = ENOENT;
      return "";
    }
    at = to[0] == '/' ? to : dir_of(at) + "/" + to;
  }
  *err = ELOOP;
  return "";
}

// A file that hands its reads, writes, positioning, flushes and errors to
// another one, inner(); each kind below says what its close() does.
class forwarding_file : public file {
 public:
  std::size_t read(std::span<std::uint8_t> out) override {
    return inner().read(out);
  }
  bool write(std::span<const std::uint8_t> b) override {
    return inner().write(b);
  }
  using file::write;
  bool seek(std::uint64_t offset) override { return inner().seek(offset); }
  std::uint64_t tell() const override { return inner().tell(); }
  std::uint64_t size() override { return inner().size(); }
  bool flush(bool durable) override { return inner().flush(durable); }
  int error() const override { return inner().error(); }
  identity id() override { return inner().id(); }

 private:
  virtual file& inner() = 0;
  virtual const file& inner() const = 0;
};

// An open file without a name (O_TMPFILE), or with a fallback name that
// goes when the file is closed before it was linked.
class temp_file : public forwarding_file {
 public:
  temp_file(int fd, std::string name) : f_(fd, false), name_(std::move(name)) {}
  ~temp_file() override { close(); }

  bool close() override {
    if (closed_) return f_.error() == 0;
    closed_ = true;
    bool ok = f_.close();
    if (!name_.empty()) ::unlink(name_.c_str());
    return ok;
  }

  // Links the file to `path`; EEXIST when that exists.
  int link_to(const std::string& path) {
    if (closed_) return EBADF;
    if (linked_) return EINVAL;
    if (!f_.flush()) return f_.error();
    if (!name_.empty()) {
      if (::link(name_.c_str(), path.c_str()) != 0) return errno;
      ::unlink(name_.c_str());
      name_.clear();
      linked_ = true;
      return 0;
    }
    // Through /proc, which needs no privilege; AT_EMPTY_PATH where there
    // is no /proc.
    std::string proc = "/proc/self/fd/" + std::to_string(f_.descriptor());
    int rc = ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(),
                      AT_SYMLINK_FOLLOW);
    if (rc != 0 && errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0)
      rc = ::linkat(f_.descriptor(), "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH);
    if (rc != 0) return errno;
    linked_ = true;
    return 0;
  }
  int descriptor() const { return f_.descriptor(); }
  // The fallback name; empty for a file without a name and once linked.
  const std::string& name() const { return name_; }
  // The fallback name was renamed to the file's final one.
  void named_as_target() {
    name_.clear();
    linked_ = true;
  }

 private:
  file& inner() override { return f_; }
  const file& inner() const override { return f_; }

  posix_file f_;
  std::string name_;  // empty once linked, and for a file without a name
  bool linked_ = false;
  bool closed_ = false;
};

std::unique_ptr<temp_file> make_temp(const std::string& dir,
                                     const std::string& report_name,
                                     mode_t mode, int* err,
                                     bool unnamed = true) {
#ifdef O_TMPFILE
  if (unnamed) {
    int fd = open_retrying(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd >= 0) return std::make_unique<temp_file>(fd, std::string());
    // Only a file system without such files goes on to a named one.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      *err = errno;
      return nullptr;
    }
  }
#else
  (void)unnamed;
#endif
  for (unsigned n = 0; n < name_tries; ++n) {
    std::string name = temp_name(dir, report_name, n);
    int fd = open_retrying(
        name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    if (fd >= 0) return std::make_unique<temp_file>(fd, std::move(name));
    if (errno != EEXIST) break;
  }
  *err = errno;
  return nullptr;
}

// The last handle of a report's old file, replaced: closing it frees the
// file's blocks, and on ext4 that waits for the disk (0.5 to 4 ms for a
// report of 400 KB, more while its pages are still being written out). It
// is closed when the process ends, in a child of its own that does just
// that, so that the wait is not part of the run. One at a time: an earlier
// one is closed on the spot.
int replaced_fd = -1;

// At exit: the child keeps no other descriptor (no pipe of the caller's
// stays open through it), waits until this process has let go of its copy
// (the end of the gate pipe), closes it and ends. Forked this late, the
// process touches hardly a page after the fork. Where no child can be
// made, the file is closed here.
void close_replaced_aside() {
  const int fd = replaced_fd;
  replaced_fd = -1;
  if (fd < 0) return;
  int gate[2];
  if (::pipe2(gate, O_CLOEXEC) != 0) {
    ::close(fd);
    return;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only calls that are safe after fork; ends without running any of
    // the parent's exit code.
    const auto lo = static_cast<unsigned>(std::min(gate[0], fd));
    const auto hi = static_cast<unsigned>(std::max(gate[0], fd));
    if (lo > 0) ::syscall(SYS_close_range, 0u, lo - 1, 0u);
    if (hi > lo + 1) ::syscall(SYS_close_range, lo + 1, hi - 1, 0u);
    ::syscall(SYS_close_range, hi + 1, ~0u, 0u);
    char byte;
    while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(fd);
    ::_exit(0);
  }
  ::close(gate[0]);
  ::close(fd);
  ::close(gate[1]);
}

void close_at_exit(int fd) {
  static const bool registered = std::atexit(close_replaced_aside) == 0;
  if (!registered) {
    ::close(fd);
    return;
  }
  if (replaced_fd >= 0) ::close(replaced_fd);
  replaced_fd = fd;
}

// A report that takes the place of the file `target` at close(), when it
// was written whole; the old file stays locked meanwhile.
class replacing_file : public forwarding_file {
 public:
  replacing_file(std::unique_ptr<temp_file> temp, std::string target,
                 int old_fd, bool had_old, struct stat old)
      : temp_(std::move(temp)),
        target_(std::move(target)),
        old_fd_(old_fd),
        had_old_(had_old),
        old_(old) {}
  // A published file: the mode `mode`, whatever was there.
  replacing_file(std::unique_ptr<temp_file> temp, std::string target,
                 mode_t mode)
      : temp_(std::move(temp)),
        target_(std::move(target)),
        old_fd_(-1),
        had_old_(false),
        old_{},
        forced_mode_(mode) {}
  ~replacing_file() override {
    if (!done_) discard();
  }

  int error() const override { return error_ != 0 ? error_ : temp_->error(); }

  bool close() override {
    if (done_) return error() == 0;
    if (!temp_->flush(false) || !publish()) {
      if (error_ == 0) error_ = temp_->error() != 0 ? temp_->error() : EIO;
      discard();
      return false;
    }
    temp_->close();
    // The old file, replaced, goes with its last handle, when no other
    // name holds it.
    if (old_fd_ >= 0 && old_.st_nlink == 1) {
      close_at_exit(old_fd_);
      old_fd_ = -1;
    }
    release_old();
    done_ = true;
    return true;
  }

 private:
  file& inner() override { return *temp_; }
  const file& inner() const override { return *temp_; }

  // The old file's permissions (and owner, where that is allowed) pass to
  // the new one; then a name for it, renamed over the old.
  bool publish() {
    const int fd = temp_->descriptor();
    if (had_old_) {
      if (fchown(fd, old_.st_uid, old_.st_gid) != 0) {
        // Not the owner: the group alone, else the new file is ours.
        if (fchown(fd, static_cast<uid_t>(-1), old_.st_gid) != 0) {
        }
      }
      fchmod(fd, old_.st_mode & 07777);
    }
    if (forced_mode_ != 0 && fchmod(fd, forced_mode_) != 0) {
      error_ = errno;
      return false;
    }
    // A temporary with a name of its own is renamed as it is.
    if (const std::string& own = temp_->name(); !own.empty()) {
      if (::rename(own.c_str(), target_.c_str()) != 0) {
        error_ = errno;
        return false;
      }
      temp_->named_as_target();
      return true;
    }
    const std::string dir = dir_of(target_);
    const std::string name = base_of(target_);
    for (unsigned n = 0; n < name_tries; ++n) {
      std::string link_name = temp_name(dir, name, n);
      int e = temp_->link_to(link_name);
      if (e == EEXIST) continue;
      if (e != 0) {
        error_ = e;
        return false;
      }
      if (::rename(link_name.c_str(), target_.c_str()) != 0) {
        error_ = errno;
        ::unlink(link_name.c_str());
        return false;
      }
      return true;
    }
    error_ = EEXIST;
    return false;
  }
  void discard() {
    temp_->close();
    release_old();
    done_ = true;
  }
  void release_old() {
    if (old_fd_ >= 0) ::close(old_fd_);
    old_fd_ = -1;
  }

  std::unique_ptr<temp_file> temp_;
  std::string target_;
  int old_fd_;
  bool had_old_;
  struct stat old_;
  mode_t forced_mode_ = 0;
  int error_ = 0;
  bool done_ = false;
};

// A report appended to a file: a write that fails cuts the file back to
// the length it had when it was opened.
class appending_file : public forwarding_file {
 public:
  appending_file(int fd, std::uint64_t old_size)
      : f_(fd, true), old_size_(old_size) {}
  ~appending_file() override {
    if (!done_) cut_back_and_close();
  }

  bool close() override {
    if (done_) return f_.error() == 0;
    if (!f_.flush()) {
      cut_back_and_close();
      return false;
    }
    done_ = true;
    return f_.close();
  }

 private:
  file& inner() override { return f_; }
  const file& inner() const override { return f_; }

  void cut_back_and_close() {
    if (ftruncate(f_.descriptor(), static_cast<off_t>(old_size_)) != 0) {
    }
    f_.close();
    done_ = true;
  }

  posix_file f_;
  std::uint64_t old_size_;
  bool done_ = false;
};

}  // namespace

std::unique_ptr<file> create_posix_temp(const std::string& real_dir, int* err,
                                        bool unnamed) {
  struct stat st;
  if (::stat(real_dir.empty() ? "." : real_dir.c_str(), &st) != 0) {
    *err = errno;
    return nullptr;
  }
  if (!S_ISDIR(st.st_mode)) {
    *err = ENOTDIR;
    return nullptr;
  }
  return make_temp(real_dir.empty() ? "." : real_dir, "", 0666, err, unnamed);
}

int link_posix_temp(file& temp, const std::string& real_path) {
  auto* t = dynamic_cast<temp_file*>(&temp);
  if (t == nullptr) return EINVAL;
  return t->link_to(real_path);
}

namespace {

// Opens `target` (a regular file or none) to append to it, under `lock`.
std::unique_ptr<file> open_appending(const std::string& target,
                                     const lock_taker* lock, int* err) {
  int fd =
      open_retrying(target.c_str(),
                    O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    *err = errno;
    return nullptr;
  }
  if (lock != nullptr) {
    if (int e = (*lock)(fd); e != 0) {
      ::close(fd);
      *err = e;
      return nullptr;
    }
  }
  struct stat now;
  if (fstat(fd, &now) != 0) {
    *err = errno;
    ::close(fd);
    return nullptr;
  }
  *err = 0;
  return std::make_unique<appending_file>(
      fd, static_cast<std::uint64_t>(now.st_size));
}

// Opens a temporary beside `target` (a regular file with the status `st`
// when it `exists`) that replaces it when closed, under `lock`.
std::unique_ptr<file> open_replacing(const std::string& target, bool exists,
                                     const struct stat& st,
                                     const lock_taker* lock, int* err) {
  // Create: the old file, if any, is opened (not truncated) to hold the
  // lock and to be sure that it may be written; the report goes into a
  // temporary beside it.
  int old_fd = -1;
  if (exists) {
    old_fd = open_retrying(target.c_str(),
                           O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
    if (old_fd < 0) {
      *err = errno;
      return nullptr;
    }
    if (lock != nullptr) {
      if (int e = (*lock)(old_fd); e != 0) {
        ::close(old_fd);
        *err = e;
        return nullptr;
      }
    }
  }
  remove_stale_temps(dir_of(target), base_of(target));
  std::unique_ptr<temp_file> temp =
      make_temp(dir_of(target), base_of(target), 0666, err);
  if (!temp) {
    if (old_fd >= 0) {
      // A directory that takes no new file, with a report that may be
      // written: writing it in place could leave it cut, so it is refused.
      if (*err == EACCES || *err == EPERM) *err = no_whole_replace;
      ::close(old_fd);
    }
    return nullptr;
  }
  *err = 0;
  return std::make_unique<replacing_file>(std::move(temp), target, old_fd,
                                          exists, st);
}

}  // namespace

std::unique_ptr<file> open_whole_file(const std::string& real_path,
                                      open_mode mode, const lock_taker* lock,
                                      int* err, bool& handled) {
  handled = false;
  if (real_path.empty()) {
    handled = true;
    *err = ENOENT;
    return nullptr;
  }
  std::string target = real_path;
  struct stat st;
  bool exists = ::lstat(target.c_str(), &st) == 0;
  if (exists && S_ISLNK(st.st_mode)) {
    // Written where the link points, also when nothing is there yet: the
    // temporary goes beside the link's target and takes its name.
    handled = true;
    target = final_target(real_path, err);
    if (target.empty()) return nullptr;
    exists = ::lstat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
      handled = false;  // a FIFO, a device
      return nullptr;
    }
  }
  if (exists && !S_ISREG(st.st_mode)) return nullptr;  // a FIFO, a device
  handled = true;
  if (mode == open_mode::append) return open_appending(target, lock, err);
  return open_replacing(target, exists, st, lock, err);
}

std::unique_ptr<file> open_published_file(const std::string& real_path,
                                          int* err) {
  if (real_path.empty()) {
    *err = ENOENT;
    return nullptr;
  }
  std::unique_ptr<temp_file> temp =
      make_temp(dir_of(real_path), base_of(real_path), 0644, err);
  if (!temp) return nullptr;
  *err = 0;
  return std::make_unique<replacing_file>(std::move(temp), real_path, 0644);
}

}  // namespace vornel::platform
