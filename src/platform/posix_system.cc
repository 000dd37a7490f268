#include "platform/posix_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ascii.h"
#include "platform/console_sink.h"
#include "platform/posix_file.h"
#include "platform/whole_file.h"

namespace vornel::platform {
namespace {

bool entry_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The entry of `dir` that equals `name` but for letter case; the first in
// byte order when there are several, empty when there is none.
std::string find_ignoring_case(const std::string& dir, std::string_view name) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return {};
  std::string best;
  while (const dirent* e = readdir(d)) {
    std::string_view entry = e->d_name;
    if (equal_ignoring_case(entry, name) && (best.empty() || entry < best))
      best = entry;
  }
  closedir(d);
  return best;
}

// Takes advisory locks on the whole file without waiting, of both kinds
// that Linux programs use: an open file description lock (which also meets
// fcntl and lockf record locks) and a flock lock. 0 or an errno value
// (EAGAIN, EWOULDBLOCK or EACCES when another open file holds a
// conflicting lock); the locks go with the descriptor.
int take_lock(int fd, bool exclusive) {
#ifdef F_OFD_SETLK
  struct flock fl {};
  fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  while (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    if (errno != EINTR) return errno;
  }
#endif
  while (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int open_flags(open_mode mode, share lock) {
  int access = 0;
  switch (mode) {
    case open_mode::read:
      // A write lock needs a descriptor open for writing. Inputs are opened
      // without blocking, so that a FIFO does not wait for a writer.
      access = (lock == share::exclusive ? O_RDWR : O_RDONLY) | O_NONBLOCK;
      break;
    case open_mode::update:
      access = O_RDWR | O_NONBLOCK;
      break;
    case open_mode::create:
      // Truncated only once the lock is held (see open()).
      access =
          O_WRONLY | O_CREAT | O_NONBLOCK | (lock == share::none ? O_TRUNC : 0);
      break;
    case open_mode::append:
      access = O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK;
      break;
    case open_mode::create_new:
      access = O_WRONLY | O_CREAT | O_EXCL;
      break;
    case open_mode::stream:
      // A FIFO without a reader fails at once (ENXIO) instead of waiting.
      access = O_WRONLY | O_NONBLOCK;
      break;
    case open_mode::publish:  // open_published_file's own
      access = O_WRONLY | O_CREAT | O_EXCL;
      break;
  }
  return access | O_CLOEXEC | O_NOCTTY;
}

void write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

class directory_lock : public held_lock {
 public:
  explicit directory_lock(int fd) : fd_(fd) {}
  ~directory_lock() override { ::close(fd_); }  // the lock goes with it

 private:
  int fd_;
};

}  // namespace

std::string error_text(int err) {
  if (err == not_regular_file) return "Not a regular file";
  if (err == no_reader) return "no reader";
  if (err == no_whole_replace)
    return "Permission denied: the directory takes no new file, and a report "
           "is only ever replaced whole";
  return std::strerror(err);
}

posix_system::posix_system() : console_(std::make_unique<posix_console>()) {}

posix_system::posix_system(std::unique_ptr<platform::console> con)
    : console_(std::move(con)) {}

posix_system::~posix_system() { console_->flush(); }

std::string posix_system::resolve_case(const std::string& path) {
  if (path.empty() || entry_exists(path)) return path;
  std::string out;
  std::size_t i = 0;
  bool missing = false;
  while (i < path.size()) {
    if (path[i] == '/') {
      out.push_back('/');
      ++i;
      continue;
    }
    std::size_t end = path.find('/', i);
    if (end == std::string::npos) end = path.size();
    std::string_view name(path.data() + i, end - i);
    if (!missing && name != "." && name != ".." &&
        !entry_exists(out + std::string(name))) {
      std::string found = find_ignoring_case(out, name);
      if (found.empty()) {
        missing = true;  // nothing below it can exist either
      } else {
        name = {};
        out += found;
      }
    }
    out += name;
    i = end;
  }
  return out;
}

std::unique_ptr<file> posix_system::open(const std::string& path,
                                         open_mode mode, share lock, int* err) {
  int dummy = 0;
  if (err == nullptr) err = &dummy;
  std::string real = resolve_case(path);
  if (mode == open_mode::publish) return open_published_file(real, err);
  if (mode == open_mode::create || mode == open_mode::append) {
    const lock_taker exclusive = [](int d) { return take_lock(d, true); };
    bool handled = false;
    std::unique_ptr<file> f = open_whole_file(
        real, mode, lock != share::none ? &exclusive : nullptr, err, handled);
    if (handled) return f;
  }
  int fd;
  do {
    fd = ::open(real.c_str(), open_flags(mode, lock), 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    *err = errno;
    struct stat st;
    if (*err == ENXIO && ::stat(real.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
      *err = no_reader;
    return nullptr;
  }
  auto fail = [&](int e) -> std::unique_ptr<file> {
    ::close(fd);
    *err = e;
    return nullptr;
  };
  struct stat st;
  if (fstat(fd, &st) != 0) return fail(errno);
  if (S_ISDIR(st.st_mode)) return fail(EISDIR);
  if (mode == open_mode::read || mode == open_mode::update) {
    // An input that is not a regular file would hang the run or never end.
    if (!S_ISREG(st.st_mode)) return fail(not_regular_file);
  }
  // Opened without waiting; read and written as any file.
  if (int fl = fcntl(fd, F_GETFL);
      fl < 0 ||
      ((fl & O_NONBLOCK) != 0 && fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0))
    return fail(errno);
  // A stream is written as it comes: the appending writes of posix_file
  // never seek, and a lock or a truncation means nothing there.
  if (mode == open_mode::stream) {
    *err = 0;
    return std::make_unique<posix_file>(fd, true);
  }
  if (lock != share::none) {
    // A deny-write open that may write excludes every other deny-write
    // open, so writers always take the exclusive lock.
    bool exclusive = lock == share::exclusive || mode != open_mode::read;
    if (int e = take_lock(fd, exclusive); e != 0) return fail(e);
    if (mode == open_mode::create && ftruncate(fd, 0) != 0) return fail(errno);
  }
  *err = 0;
  return std::make_unique<posix_file>(fd, mode == open_mode::append);
}

bool posix_system::exists(const std::string& path) {
  struct stat st;
  return stat(resolve_case(path).c_str(), &st) == 0;
}

file_kind posix_system::kind(const std::string& path) {
  struct stat st;
  if (stat(resolve_case(path).c_str(), &st) != 0) return file_kind::missing;
  if (S_ISREG(st.st_mode)) return file_kind::regular;
  if (S_ISDIR(st.st_mode)) return file_kind::directory;
  return file_kind::other;
}

std::optional<std::uint32_t> posix_system::permissions(
    const std::string& path) {
  struct stat st;
  if (stat(resolve_case(path).c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint32_t>(st.st_mode & 07777);
}

std::vector<std::string> posix_system::list_files(const std::string& dir) {
  std::vector<std::string> names;
  std::string real = resolve_case(dir);
  DIR* d = opendir(real.empty() ? "." : real.c_str());
  if (d == nullptr) return names;
  while (const dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    struct stat st;
    if (fstatat(dirfd(d), e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode))
      names.emplace_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

int posix_system::rename_noreplace(const std::string& from,
                                   const std::string& to) {
  std::string source = resolve_case(from);
  std::string target = resolve_case(to);
  // A name that exists in another letter case is the same name on DOS.
  if (entry_exists(target)) return EEXIST;
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(),
                RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
#endif
  if (link(source.c_str(), target.c_str()) != 0) return errno;
  ::unlink(source.c_str());
  return 0;
}

int posix_system::remove(const std::string& path) {
  return ::unlink(resolve_case(path).c_str()) == 0 ? 0 : errno;
}

int posix_system::make_directory(const std::string& path) {
  return ::mkdir(path.c_str(), 0700) == 0 ? 0 : errno;
}

std::unique_ptr<file> posix_system::create_temp(const std::string& dir,
                                                int* err) {
  int dummy = 0;
  return create_posix_temp(resolve_case(dir), err != nullptr ? err : &dummy);
}

int posix_system::link_temp(file& temp, const std::string& path) {
  std::string target = resolve_case(path);
  // A name that exists in another letter case is the same name on DOS.
  if (entry_exists(target)) return EEXIST;
  return link_posix_temp(temp, target);
}

std::unique_ptr<held_lock> posix_system::lock_directory(const std::string& dir,
                                                        int wait_ms) {
  std::string real = resolve_case(dir);
  int fd = ::open(real.empty() ? "." : real.c_str(),
                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  for (int waited = 0;; ++waited) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
      return std::make_unique<directory_lock>(fd);
    if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= wait_ms) break;
    timespec ms{0, 1'000'000};
    nanosleep(&ms, nullptr);
  }
  ::close(fd);
  return nullptr;
}

std::optional<std::string> posix_system::env(const std::string& name) const {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

clock_reading posix_system::now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  clock_reading r;
  r.seconds = ts.tv_sec;
  r.hundredths = static_cast<int>(ts.tv_nsec / 10'000'000);
  return r;
}

std::tm posix_system::local_time(std::time_t t) {
  std::tm out{};
  localtime_r(&t, &out);
  return out;
}

std::time_t posix_system::make_time(const std::tm& t) {
  std::tm copy = t;
  copy.tm_isdst = -1;
  return mktime(&copy);
}

void posix_system::sleep_ms(int ms) {
  if (ms <= 0) return;
  timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1'000'000};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

platform::console& posix_system::console() { return *console_; }

void posix_system::error_report(const std::string& name, int err) {
  console().flush();
  std::string line = name + ": " + error_text(err) + "\n";
  write_fully(2, line);
}

void posix_system::out(std::string_view bytes) { write_fully(1, bytes); }

std::unique_ptr<file> posix_system::standard_output(int* err) {
  int fd = fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) {
    if (err != nullptr) *err = errno;
    return nullptr;
  }
  if (err != nullptr) *err = 0;
  return std::make_unique<posix_file>(fd, true);
}

}  // namespace vornel::platform
