// The console of a --quiet run: no banner, no progress, no "done!"; the
// warnings and errors pass. A run that goes well thus shows nothing, and a
// cron job mails only when something went wrong.
#ifndef VORNEL_DRIVER_QUIET_CONSOLE_H_
#define VORNEL_DRIVER_QUIET_CONSOLE_H_

#include <string_view>

#include "platform/system.h"

namespace vornel {

class quiet_console : public platform::console {
 public:
  explicit quiet_console(platform::console& inner) : inner_(inner) {}
  quiet_console(const quiet_console&) = delete;
  quiet_console& operator=(const quiet_console&) = delete;
  // Ends the last line that was passed.
  ~quiet_console() override;

  // Passes everything but the texts of a run's progress (below). The
  // first text passed, and the first after a flush, lose their leading
  // line ends.
  void write(std::string_view bytes) override;
  void spinner(std::string_view) override {}
  void clear_screen() override {}
  void wait_key() override { inner_.wait_key(); }
  // Ends the line passed last first, so that what comes next on another
  // stream (an error report, a report on standard output) starts a line.
  void flush() override;
  // Ends the line passed last, as flush does, and the inner console's.
  void end_line() override;

  // Whether `bytes`, one console write, tells only progress: the blank
  // that wipes the spinner, "reading", "recording history in", "sorting
  // areas", "creating",
  // "appending", "writing", "resetting counters", "checking counters",
  // "done!", "AreaFix request for", "no AreaFix request for". "no matching
  // areas found" is not progress: a quiet run that found nothing to report
  // says so.
  static bool is_progress(std::string_view bytes);

 private:
  platform::console& inner_;
  bool line_start_ = true;  // the next text passed begins a line
  bool line_open_ = false;
};

}  // namespace vornel

#endif  // VORNEL_DRIVER_QUIET_CONSOLE_H_
