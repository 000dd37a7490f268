#include "driver/progress.h"

namespace vornel {

void progress::tick() {
  static constexpr char cycle[] = "|/-\\";
  const char bytes[2] = {cycle[position_], '\b'};
  console_.spinner(std::string_view(bytes, 2));
  position_ = (position_ + 1) % 4;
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
  for (std::uint64_t i = 0; i < ticks; ++i) tick();
}

}  // namespace vornel
