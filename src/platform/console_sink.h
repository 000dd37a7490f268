// The real console: the controlling terminal when the process has one, else
// standard error. Output is buffered and written out about every 50 ms, when
// the buffer fills, before a wait for a key, on flush() and at destruction.
//
// The program's texts are CP437; the sink shows them in the character set
// of the user's locale: as UTF-8 under a UTF-8 locale (file names that are
// UTF-8 already stay as they are), as they are under a CP437 one, and as
// ASCII look-alikes under any other, so that no byte reaches a sink that
// cannot show it. Without a terminal (cron, a pipe, a
// log file) the spinner is left out and the line ends are plain LFs: a CR
// beside an LF is dropped, a lone CR becomes an LF. On a terminal, spinner
// ticks are coalesced: of the ticks between two write-outs only the last
// is written, which leaves the same screen.
#ifndef VORNEL_PLATFORM_CONSOLE_SINK_H_
#define VORNEL_PLATFORM_CONSOLE_SINK_H_

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/system.h"

namespace vornel::platform {

// How CP437 text is shown.
enum class console_charset {
  cp437,  // the bytes as they are
  utf8,   // CP437 characters in UTF-8
  ascii,  // ASCII look-alikes ("-" for the line characters)
};

// The charset for a locale's codeset name (nl_langinfo(CODESET)): utf8 for
// UTF-8, cp437 for IBM437 or CP437, ascii for anything else and for null.
console_charset console_charset_of(const char* codeset);
// The charset for the user's locale (LC_ALL, LC_CTYPE, LANG, as
// setlocale(LC_CTYPE, "") reads them); ascii when that locale is not
// installed. The process locale is not changed.
console_charset locale_console_charset();
// Whether that charset is UTF-8.
bool locale_is_utf8();

class posix_console : public console {
 public:
  static constexpr std::size_t buffer_size = 8192;
  static constexpr std::chrono::milliseconds default_interval{50};

  // Opens /dev/tty when the process has a controlling terminal, else uses
  // fd 2; the charset is the locale's.
  posix_console();
  // Writes to `fd`, which stays open afterwards. When `is_terminal`, `fd`
  // is also the terminal that wait_key() sets and polls. Output goes out
  // once `interval` has passed since the last write-out.
  posix_console(int fd, bool is_terminal, console_charset charset,
                std::chrono::milliseconds interval = default_interval);
  posix_console(const posix_console&) = delete;
  posix_console& operator=(const posix_console&) = delete;
  ~posix_console() override;

  void write(std::string_view bytes) override;
  // Dropped when the sink is not a terminal; else only the last tick of a
  // write-out is written.
  void spinner(std::string_view bytes) override;
  bool shows_spinner() const override { return terminal_; }
  // ESC [ H ESC [ 2 J, only on a terminal.
  void clear_screen() override;
  // On a terminal: non-canonical, no-echo mode until input is pending, then
  // the old mode again. The pending input is not read.
  void wait_key() override;
  void flush() override;

  bool is_terminal() const { return terminal_; }
  // The locale's, read at the first use (a run that writes nothing to the
  // console reads no locale).
  console_charset charset() const;
  // write(2) calls made so far, and the bytes they wrote.
  long write_calls() const { return write_calls_; }
  long long bytes_written() const { return bytes_written_; }

 private:
  void put(std::string_view bytes);
  void put_pending_tick();
  void write_out();
  bool interval_passed() const;

  int fd_;
  bool owns_fd_;
  bool terminal_;
  mutable console_charset charset_;
  mutable bool charset_known_;
  bool key_fd_is_sink_;  // false: wait_key opens /dev/tty itself
  std::chrono::milliseconds interval_;
  std::chrono::steady_clock::time_point last_out_;
  std::string buffer_;
  std::string shown_;         // the text of one write() in the sink's charset
  std::string lines_;         // and with plain LF line ends
  std::string pending_tick_;  // the last spinner tick not yet written
  bool after_lf_ = false;     // without a terminal: the last byte was an LF
  bool pending_cr_ = false;   // without a terminal: a CR not yet placed
  long write_calls_ = 0;
  long long bytes_written_ = 0;
};

}  // namespace vornel::platform

#endif  // VORNEL_PLATFORM_CONSOLE_SINK_H_
