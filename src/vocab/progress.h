// The shared work counter and the console spinner.
#ifndef VORNEL_VOCAB_PROGRESS_H_
#define VORNEL_VOCAB_PROGRESS_H_

#include <cstdint>

#include "platform/system.h"

namespace vornel {

class progress {
 public:
  explicit progress(platform::console& con)
      : console_(con), shown_(con.shows_spinner()) {}

  // One unit of work: the 16-bit counter goes up by one (wrapping), and the
  // spinner turns when the new value is a multiple of `interval`.
  void step(std::uint16_t interval) {
    ++count_;
    if (count_ % interval == 0) tick();
  }
  // `n` units of work at once, with the ticks that n single steps give.
  void steps(std::uint64_t n, std::uint16_t interval);
  // Writes the spinner character and a backspace, and moves the spinner on.
  void tick();
  // `n` ticks, written in few console calls (none when the console does not
  // show the spinner).
  void ticks(std::uint64_t n);

  std::uint16_t count() const { return count_; }
  // Whether the console shows the ticks.
  bool shown() const { return shown_; }
  platform::console& console() { return console_; }

 private:
  platform::console& console_;
  bool shown_;
  std::uint16_t count_ = 0;
  int position_ = 0;
};

}  // namespace vornel

#endif  // VORNEL_VOCAB_PROGRESS_H_
