/*
 * Sends console text to a terminal or a plain descriptor, converting code page 437 to what the
 * locale can show. write() converts the bytes, turns line ends into plain LF when the sink is no
 * terminal, and hands the result to put(), which gathers it in a buffer. write_out() empties that
 * buffer when it is full, when the interval has passed, or on flush(). A spinner frame is held
 * back as a pending tick, and other output puts it out first so that the order stays right.
 */
#include "platform/console_sink.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/ascii.h"
#include "platform/cp437.h"

namespace vornel::platform {
namespace {

constexpr char tty_path[] = "/dev/tty";
constexpr std::string_view clear_sequence = "\x1b[H\x1b[2J";

// Puts a terminal into non-canonical, no-echo mode for its lifetime.
class raw_mode {
 public:
  explicit raw_mode(int fd) : fd_(fd) {
    // On failure active_ stays false, so the destructor leaves the terminal's settings alone.
    if (tcgetattr(fd_, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    // One byte is enough to make the terminal readable, with no timer involved.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    active_ = tcsetattr(fd_, TCSANOW, &raw) == 0;
  }
  raw_mode(const raw_mode&) = delete;
  raw_mode& operator=(const raw_mode&) = delete;
  ~raw_mode() {
    if (!active_) return;
    // A signal must not leave the terminal without echo, so an interrupted restore is repeated.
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

console_charset console_charset_of(const char* codeset) {
  if (codeset == nullptr) return console_charset::ascii;
  std::string name;
  // Case, hyphens and underscores are dropped, so "UTF-8" and "utf_8" both become "utf8".
  for (const char* p = codeset; *p != '\0'; ++p)
    if (*p != '-' && *p != '_') name.push_back(ascii_lower(*p));
  if (name == "utf8") return console_charset::utf8;
  if (name == "ibm437" || name == "cp437") return console_charset::cp437;
  return console_charset::ascii;
}

console_charset locale_console_charset() {
  // A separate locale object reads the environment's setting without changing the process's global
  // locale.
  locale_t loc = newlocale(LC_CTYPE_MASK, "", nullptr);
  if (loc == nullptr) return console_charset::ascii;
  console_charset charset = console_charset_of(nl_langinfo_l(CODESET, loc));
  freelocale(loc);
  return charset;
}

bool locale_is_utf8() {
  return locale_console_charset() == console_charset::utf8;
}

// Prefers the controlling terminal, which still reaches the user when standard error is
// redirected, and falls back to descriptor 2. The character set is looked up on first use.
posix_console::posix_console()
    : fd_(2),
      owns_fd_(false),
      terminal_(false),
      charset_(console_charset::ascii),
      charset_known_(false),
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
  buffer_.reserve(buffer_size);
}

// The caller keeps ownership of `fd`; the destructor flushes but does not close it.
posix_console::posix_console(int fd, bool is_terminal, console_charset charset,
                             std::chrono::milliseconds interval)
    : fd_(fd),
      owns_fd_(false),
      terminal_(is_terminal),
      charset_(charset),
      charset_known_(true),
      key_fd_is_sink_(true),
      interval_(interval),
      last_out_(std::chrono::steady_clock::now()) {
  buffer_.reserve(buffer_size);
}

console_charset posix_console::charset() const {
  if (!charset_known_) {
    charset_ = locale_console_charset();
    charset_known_ = true;
  }
  return charset_;
}

posix_console::~posix_console() {
  flush();
  if (owns_fd_) ::close(fd_);
}

void posix_console::write(std::string_view bytes) {
  // Must come first: it calls write() again, which reuses shown_ and lines_.
  put_pending_tick();
  std::string_view text = bytes;
  const console_charset charset = this->charset();
  if (charset != console_charset::cp437) {
    shown_.clear();
    // File names in the text are the system's own, often UTF-8 already.
    if (charset == console_charset::utf8)
      append_mixed_as_utf8(shown_, bytes);
    else
      append_cp437_as_ascii(shown_, bytes);
    text = shown_;
  }
  if (terminal_) {
    put(text);
    return;
  }
  // Plain LF line ends: "\n\r" and "\r\n" become "\n", a lone CR an LF.
  lines_.clear();
  for (char c : text) {
    // A CR is held until the next byte decides it: "\r\n" gives one LF, "a\rb" gives "a\nb". The
    // state lives in members, so a pair split over two calls still counts as one line end.
    if (pending_cr_) {
      pending_cr_ = false;
      lines_.push_back('\n');
      after_lf_ = false;
      if (c == '\n') continue;
    }
    if (c == '\r') {
      // In "\n\r" the LF has already gone out, so this CR is swallowed.
      if (after_lf_)
        after_lf_ = false;
      else
        pending_cr_ = true;
      continue;
    }
    lines_.push_back(c);
    after_lf_ = c == '\n';
  }
  put(lines_);
}

void posix_console::spinner(std::string_view bytes) {
  if (!terminal_) return;
  if (bytes.size() < 2 || bytes.back() != '\b') {
    write(bytes);
    return;
  }
  // Only the last frame and its backspace are kept. A newer frame replaces one not yet shown, so
  // fast steps cost no output.
  pending_tick_.assign(bytes.substr(bytes.size() - 2));
  if (interval_passed()) {
    put_pending_tick();
    write_out();
  }
}

void posix_console::clear_screen() {
  if (!terminal_) return;
  put_pending_tick();
  put(clear_sequence);
}

void posix_console::wait_key() {
  if (!terminal_) return;
  put_pending_tick();
  write_out();
  int fd = fd_;
  bool own = false;
  // The terminal opened by the default constructor is write-only, so waiting for a key needs a
  // descriptor that can read.
  if (!key_fd_is_sink_) {
    fd = ::open(tty_path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    own = true;
  }
  {
    // The inner block restores the terminal's mode before the descriptor is closed. The key is
    // awaited but not read.
    raw_mode mode(fd);
    if (mode.active()) wait_for_input(fd);
  }
  if (own) ::close(fd);
}

void posix_console::flush() {
  put_pending_tick();
  // No next byte is at hand to decide a held CR, so it goes out as a line end.
  if (pending_cr_) {
    pending_cr_ = false;
    after_lf_ = true;
    put("\n");
  }
  write_out();
}

void posix_console::put_pending_tick() {
  if (pending_tick_.empty()) return;
  std::string tick;
  // Emptied before write() is called, because write() comes back here and would otherwise recurse
  // without end.
  tick.swap(pending_tick_);
  write(tick);
}

bool posix_console::interval_passed() const {
  return std::chrono::steady_clock::now() - last_out_ >= interval_;
}

void posix_console::put(std::string_view bytes) {
  if (buffer_.size() + bytes.size() > buffer_size) {
    write_out();
    // What was buffered has gone out already, so a chunk this large can follow at once and keep
    // its place.
    if (bytes.size() >= buffer_size) {
      buffer_.assign(bytes);
      write_out();
      return;
    }
  }
  buffer_.append(bytes);
  if (interval_passed()) write_out();
}

void posix_console::write_out() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    ++write_calls_;
    ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      // A signal only repeats the call; after a partial write the loop goes on from `done`.
      if (errno == EINTR) continue;
      break;  // the console is gone; nothing can be told about it
    }
    done += static_cast<std::size_t>(n);
    bytes_written_ += n;
  }
  // Cleared after a failure too, so unsent text is dropped rather than piling up.
  buffer_.clear();
  last_out_ = std::chrono::steady_clock::now();
}

}  // namespace vornel::platform
