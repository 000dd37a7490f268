// A console that follows where its lines end, so that a run can start
// every warning and error on a line of its own and end the last one.
#ifndef VORNEL_DRIVER_LINE_CONSOLE_H_
#define VORNEL_DRIVER_LINE_CONSOLE_H_

#include <string_view>

#include "platform/system.h"

namespace vornel {

class line_console : public platform::console {
 public:
  explicit line_console(platform::console& inner) : inner_(inner) {}

  void write(std::string_view bytes) override;
  void spinner(std::string_view bytes) override { inner_.spinner(bytes); }
  bool shows_spinner() const override { return inner_.shows_spinner(); }
  void clear_screen() override {
    inner_.clear_screen();
    open_ = false;
  }
  void wait_key() override { inner_.wait_key(); }
  void flush() override { inner_.flush(); }
  // Writes "\r\n" when the last text written did not end a line (with
  // "\n" or "\n\r").
  void end_line() override;

  bool line_open() const { return open_; }

 private:
  platform::console& inner_;
  bool open_ = false;
  char last_ = '\n';
};

}  // namespace vornel

#endif  // VORNEL_DRIVER_LINE_CONSOLE_H_
