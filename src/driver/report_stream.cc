/*
 * Opens report targets that are not regular files and adapts CP437 text for a terminal.
 * report_target_of sorts the name, and open_report_stream opens it and wraps a terminal in
 * terminal_text_file when the text is CP437. That class converts each write into `shown_`, passes
 * it on, and carries a trailing CR over to the next write or to close().
 */
#include "driver/report_stream.h"

#include "driver/hints.h"
#include "platform/cp437.h"
#include "platform/format.h"

namespace vornel {

report_target report_target_of(platform::system& sys, const std::string& name) {
  // Compared before the system is asked, so "-" is standard output even if a file of that name
  // exists; "./-" still reaches such a file.
  if (name == standard_output_name) return report_target::standard_output;
  return sys.kind(name) == platform::file_kind::other ? report_target::stream
                                                      : report_target::file;
}

std::string report_display_name(const std::string& name) {
  return name == standard_output_name ? "standard output" : name;
}

std::unique_ptr<platform::file> open_report_stream(platform::system& sys,
                                                   const std::string& name,
                                                   report_target target,
                                                   bool cp437_text) {
  int err = 0;
  std::unique_ptr<platform::file> f =
      target == report_target::standard_output
          ? sys.standard_output(&err)
          : sys.open(name, platform::open_mode::stream, platform::share::none,
                     &err);
  if (!f) {
    report_error_on_own_line(sys, report_display_name(name), err);
    return nullptr;
  }
  sys.console().write(
      string_format(writing_format, report_display_name(name).c_str()));
  // The console may be the same terminal: what it holds back (the banner
  // and its screen clearing) goes out before the report, not over it.
  sys.console().flush();
  if (cp437_text && f->is_terminal())
    return std::make_unique<terminal_text_file>(
        std::move(f), platform::locale_console_charset());
  return f;
}

void terminal_text_file::append_shown(std::string_view run) {
  if (charset_ == platform::console_charset::utf8)
    platform::append_cp437_as_utf8(shown_, run);
  else if (charset_ == platform::console_charset::ascii)
    platform::append_cp437_as_ascii(shown_, run);
  else
    shown_ += run;
}

// Gathers the runs between dropped CRs and sends them in one write. With "one\r" then "\ntwo\r",
// the first call sends "one" and holds the CR; the second sees the LF, drops the held CR, sends
// "\ntwo" and holds the new one.
bool terminal_text_file::write(std::span<const std::uint8_t> bytes) {
  shown_.clear();
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()),
                              bytes.size());
  std::size_t from = 0;
  if (pending_cr_) {
    // An empty write does not tell what follows the CR, so it stays held.
    if (text.empty()) return true;
    if (text.front() != '\n') shown_ += '\r';
    pending_cr_ = false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') continue;
    // A CR before an LF is left out; one at the end waits for the next
    // write to tell.
    if (i + 1 < text.size() && text[i + 1] != '\n') continue;
    if (i + 1 == text.size()) pending_cr_ = true;
    append_shown(text.substr(from, i - from));
    // Skips the CR only; an LF after it opens the next run and is shown.
    from = i + 1;
  }
  append_shown(text.substr(from));
  if (!target_->write(shown_)) return false;
  // Counts the bytes taken in, dropped and held CRs included: "ab\r\n" adds 4 though 3 bytes are
  // sent.
  written_ += bytes.size();
  return true;
}

bool terminal_text_file::close() {
  bool ok = true;
  if (pending_cr_) {
    ok = target_->write(std::string_view("\r"));
    pending_cr_ = false;
  }
  // The target is closed first, so a failed write of the CR cannot skip it.
  return target_->close() && ok;
}

}  // namespace vornel
