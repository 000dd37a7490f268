// The real console: the controlling terminal when the process has one, else
// standard error. Output is buffered and written out about every 50 ms, when
// the buffer fills, before a wait for a key, on flush() and at destruction;
// the bytes are those written, in order.
#ifndef VORNEL_PLATFORM_CONSOLE_SINK_H_
#define VORNEL_PLATFORM_CONSOLE_SINK_H_

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/system.h"

namespace vornel::platform {

class posix_console : public console {
 public:
  static constexpr std::size_t buffer_size = 8192;
  static constexpr std::chrono::milliseconds default_interval{50};

  // Opens /dev/tty when the process has a controlling terminal, else uses
  // fd 2. CP437 is shown as UTF-8 when the sink is a terminal and the
  // locale's character set is UTF-8.
  posix_console();
  // Writes to `fd`, which stays open afterwards. When `is_terminal`, `fd`
  // is also the terminal that wait_key() sets and polls. Output goes out
  // once `interval` has passed since the last write-out.
  posix_console(int fd, bool is_terminal, bool utf8,
                std::chrono::milliseconds interval = default_interval);
  posix_console(const posix_console&) = delete;
  posix_console& operator=(const posix_console&) = delete;
  ~posix_console() override;

  void write(std::string_view bytes) override;
  // Dropped when the sink is not a terminal.
  void spinner(std::string_view bytes) override;
  bool shows_spinner() const override { return terminal_; }
  // ESC [ H ESC [ 2 J, only on a terminal.
  void clear_screen() override;
  // On a terminal: non-canonical, no-echo mode until input is pending, then
  // the old mode again. The pending input is not read.
  void wait_key() override;
  void flush() override;

  bool is_terminal() const { return terminal_; }
  bool utf8() const { return utf8_; }
  // write(2) calls made so far.
  long write_calls() const { return write_calls_; }

 private:
  void put(std::string_view bytes);
  void write_out();

  int fd_;
  bool owns_fd_;
  bool terminal_;
  bool utf8_;
  bool key_fd_is_sink_;  // false: wait_key opens /dev/tty itself
  std::chrono::milliseconds interval_;
  std::chrono::steady_clock::time_point last_out_;
  std::string buffer_;
  long write_calls_ = 0;
};

// True when the character set of the user's locale (LANG, LC_ALL,
// LC_CTYPE) is UTF-8. The process locale is not changed.
bool locale_is_utf8();

}  // namespace vornel::platform

#endif  // VORNEL_PLATFORM_CONSOLE_SINK_H_
