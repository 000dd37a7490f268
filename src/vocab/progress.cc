#include "vocab/progress.h"

#include <string>
#include <string_view>

namespace vornel {

namespace {

// The spinner's four ticks, each its character and a backspace, repeated:
// any run of ticks is a slice of this text.
constexpr std::size_t tick_bytes = 2;
constexpr std::size_t ticks_per_slice = 4096;
const std::string& tick_text() {
  static const std::string text = [] {
    std::string t;
    for (std::size_t i = 0; i < ticks_per_slice + 4; ++i) {
      t.push_back("|/-\\"[i % 4]);
      t.push_back('\b');
    }
    return t;
  }();
  return text;
}

}  // namespace

void progress::tick() { ticks(1); }

void progress::ticks(std::uint64_t n) {
  if (!shown_) {
    position_ = static_cast<int>((position_ + n % 4) % 4);
    return;
  }
  const std::string& text = tick_text();
  while (n > 0) {
    std::size_t now =
        n < ticks_per_slice ? static_cast<std::size_t>(n) : ticks_per_slice;
    console_.spinner(std::string_view(text).substr(
        static_cast<std::size_t>(position_) * tick_bytes, now * tick_bytes));
    position_ = static_cast<int>((position_ + now) % 4);
    n -= now;
  }
}

void progress::steps(std::uint64_t n, std::uint16_t interval) {
  // Whole turns of the 16-bit counter tick the same number of times.
  constexpr std::uint64_t wrap = 65536;
  std::uint64_t ticks_per_wrap = (wrap - 1) / interval + 1;  // 0 is a multiple
  std::uint64_t ticks = (n / wrap) * ticks_per_wrap;
  std::uint64_t rest = n % wrap;
  // Multiples of interval in (count_, count_ + rest], on the wrapping counter.
  std::uint64_t start = count_;
  std::uint64_t end = start + rest;
  auto multiples_upto = [&](std::uint64_t x) {  // multiples in [0, x] as 16-bit
    std::uint64_t full = x / wrap, part = x % wrap;
    return full * ticks_per_wrap + part / interval + 1;
  };
  ticks += multiples_upto(end) - multiples_upto(start);
  count_ = static_cast<std::uint16_t>(end);
  this->ticks(ticks);
}

}  // namespace vornel
