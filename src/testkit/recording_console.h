// A console that keeps what is written to it, for tests.
#ifndef VORNEL_TESTKIT_RECORDING_CONSOLE_H_
#define VORNEL_TESTKIT_RECORDING_CONSOLE_H_

#include <string>

#include "platform/system.h"

namespace vornel::testkit {

class recording_console : public platform::console {
 public:
  // With `terminal` false, spinner bytes are dropped as on a real
  // console without a terminal.
  explicit recording_console(bool terminal = true) : terminal_(terminal) {}

  void write(std::string_view bytes) override { text.append(bytes); }
  void spinner(std::string_view bytes) override {
    ++spinner_calls;
    if (terminal_) text.append(bytes);
  }
  bool shows_spinner() const override { return terminal_; }
  void clear_screen() override { text.append("<clear>"); }
  void wait_key() override { text.append("<key>"); }
  void flush() override {}

  std::string text;  // everything written, with <clear> and <key> marks
  int spinner_calls = 0;

 private:
  bool terminal_;
};

}  // namespace vornel::testkit

#endif  // VORNEL_TESTKIT_RECORDING_CONSOLE_H_
