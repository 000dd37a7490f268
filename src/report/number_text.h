// Report lines built without printf, for reports of thousands of areas:
// each conversion gives exactly the bytes printf gives.
#ifndef VORNEL_REPORT_NUMBER_TEXT_H_
#define VORNEL_REPORT_NUMBER_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace vornel {

// The text of one or more report lines, in a buffer that is kept from line
// to line and grows when a line needs more.
class line_text {
 public:
  line_text() { grow(256); }

  void clear() { len_ = 0; }
  std::string_view view() const { return {buf_.get(), len_}; }

  void put(char c) {
    room(1);
    buf_[len_++] = c;
  }
  void put(std::string_view s) {
    room(s.size());
    s.copy(buf_.get() + len_, s.size());
    len_ += s.size();
  }
  // n blanks; none for n below 1.
  void blanks(int n);
  // "%*lu": v right-aligned in `width`.
  void put_unsigned(std::uint64_t v, int width) {
    if (v <= 0xFFFFFFFFu && width >= 0 && width <= 16)
      put_small(static_cast<std::uint32_t>(v), width);
    else
      digits(v, width, 0, 1, ' ');
  }
  // "%*d".
  void put_int(int v, int width) {
    if (v >= 0 && width <= 16)
      put_small(static_cast<std::uint32_t>(v), width);
    else
      put_any_int(v, width);
  }
  // "%0*d".
  void put_zero_padded(int v, int width);
  // "%*.*f" with 1 or 2 decimals, rounded as printf rounds (the exact binary
  // value, ties to even); other decimals, and values printf itself must
  // write, go through printf.
  void put_fixed(double x, int width, int decimals);
  // "%*.1f" of bytes / 1024.0, in integers (exact for any sum of IMAIL's
  // 32-bit counters).
  void put_kb(std::uint64_t bytes, int width);

 private:
  // Room for n more bytes, and for `slack` beyond them that block stores
  // may overwrite.
  static constexpr std::size_t slack = 16;
  void room(std::size_t n) {
    if (len_ + n + slack > cap_) grow(len_ + n + slack);
  }
  void grow(std::size_t need);
  // The digits of v (at least min_digits), after `sign` when it is not 0,
  // right-aligned in `width` with `fill` (zeros come after the sign).
  void digits(std::uint64_t v, int width, char sign, int min_digits, char fill);
  // "%*u" for a width of at most 16: the short way of the two above.
  void put_small(std::uint32_t v, int width);
  void put_any_int(int v, int width);
  // units / 10^decimals with `decimals` (1 or 2) after the point.
  void put_units(std::uint64_t units, int width, int decimals);

  std::unique_ptr<char[]> buf_;
  std::size_t cap_ = 0;
  std::size_t len_ = 0;
};

}  // namespace vornel

#endif  // VORNEL_REPORT_NUMBER_TEXT_H_
