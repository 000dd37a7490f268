#include "platform/console_sink.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/cp437.h"

namespace vornel::platform {
namespace {

constexpr char tty_path[] = "/dev/tty";
constexpr std::string_view clear_sequence = "\x1b[H\x1b[2J";

// Puts a terminal into non-canonical, no-echo mode for its lifetime.
class raw_mode {
 public:
  explicit raw_mode(int fd) : fd_(fd) {
    if (tcgetattr(fd_, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    active_ = tcsetattr(fd_, TCSANOW, &raw) == 0;
  }
  raw_mode(const raw_mode&) = delete;
  raw_mode& operator=(const raw_mode&) = delete;
  ~raw_mode() {
    if (!active_) return;
    while (tcsetattr(fd_, TCSANOW, &saved_) != 0 && errno == EINTR) {
    }
  }
  bool active() const { return active_; }

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

// Waits until `fd` has input (or can never have any).
void wait_for_input(int fd) {
  pollfd p{};
  p.fd = fd;
  p.events = POLLIN;
  while (poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

}  // namespace

bool locale_is_utf8() {
  locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return false;
  const char* codeset = nl_langinfo_l(CODESET, loc);
  bool utf8 = codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 ||
                                     std::strcmp(codeset, "utf8") == 0);
  freelocale(loc);
  return utf8;
}

posix_console::posix_console()
    : fd_(2),
      owns_fd_(false),
      terminal_(false),
      utf8_(false),
      key_fd_is_sink_(false),
      interval_(default_interval),
      last_out_(std::chrono::steady_clock::now()) {
  int tty = ::open(tty_path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (tty >= 0 && isatty(tty)) {
    fd_ = tty;
    owns_fd_ = true;
    terminal_ = true;
  } else {
    if (tty >= 0) ::close(tty);
    terminal_ = isatty(2) != 0;
    key_fd_is_sink_ = true;
  }
  utf8_ = terminal_ && locale_is_utf8();
  buffer_.reserve(buffer_size);
}

posix_console::posix_console(int fd, bool is_terminal, bool utf8,
                             std::chrono::milliseconds interval)
    : fd_(fd),
      owns_fd_(false),
      terminal_(is_terminal),
      utf8_(is_terminal && utf8),
      key_fd_is_sink_(true),
      interval_(interval),
      last_out_(std::chrono::steady_clock::now()) {
  buffer_.reserve(buffer_size);
}

posix_console::~posix_console() {
  write_out();
  if (owns_fd_) ::close(fd_);
}

void posix_console::write(std::string_view bytes) {
  if (utf8_) {
    std::string shown;
    shown.reserve(bytes.size() * 3);
    append_cp437_as_utf8(shown, bytes);
    put(shown);
  } else {
    put(bytes);
  }
}

void posix_console::spinner(std::string_view bytes) {
  if (terminal_) write(bytes);
}

void posix_console::clear_screen() {
  if (terminal_) put(clear_sequence);
}

void posix_console::wait_key() {
  if (!terminal_) return;
  write_out();
  int fd = fd_;
  bool own = false;
  if (!key_fd_is_sink_) {
    fd = ::open(tty_path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    own = true;
  }
  {
    raw_mode mode(fd);
    if (mode.active()) wait_for_input(fd);
  }
  if (own) ::close(fd);
}

void posix_console::flush() { write_out(); }

void posix_console::put(std::string_view bytes) {
  if (buffer_.size() + bytes.size() > buffer_size) {
    write_out();
    if (bytes.size() >= buffer_size) {
      buffer_.assign(bytes);
      write_out();
      return;
    }
  }
  buffer_.append(bytes);
  if (std::chrono::steady_clock::now() - last_out_ >= interval_) write_out();
}

void posix_console::write_out() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    ++write_calls_;
    ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;  // the console is gone; nothing can be told about it
    }
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
  last_out_ = std::chrono::steady_clock::now();
}

}  // namespace vornel::platform
