#include "report/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace vornel {
namespace {

// "00" to "99".
constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536"
    "37383940414243444546474849505152535455565758596061626364656667686970717273"
    "7475767778798081828384858687888990919293949596979899";

constexpr char blank16[] = "                ";

// n blanks from p on, in whole blocks of 16 (constant-size stores, no
// call): up to 15 bytes beyond them are overwritten too.
char* fill_blanks(char* p, int n) {
  for (int done = 0; done < n; done += 16) std::memcpy(p + done, blank16, 16);
  return p + (n > 0 ? n : 0);
}

}  // namespace

void line_text::grow(std::size_t need) {
  const std::size_t cap = std::max(need, 2 * cap_);
  std::unique_ptr<char[]> bigger(new char[cap]);
  if (len_ > 0) std::memcpy(bigger.get(), buf_.get(), len_);
  buf_ = std::move(bigger);
  cap_ = cap;
}

void line_text::blanks(int n) {
  if (n < 1) return;
  room(static_cast<std::size_t>(n));
  fill_blanks(buf_.get() + len_, n);
  len_ += static_cast<std::size_t>(n);
}

void line_text::digits(std::uint64_t v, int width, char sign, int min_digits,
                       char fill) {
  // The field is made right-aligned at the middle of `field`, in front of
  // blanks, and copied out in one constant-size store when it fits.
  constexpr int fast_width = 24;
  char field[64];
  char* const end = field + 32;
  fill_blanks(field + 32 - fast_width, 2 * fast_width);
  char* q = end;
  while (v >= 100) {
    const std::size_t i = static_cast<std::size_t>(v % 100) * 2;
    v /= 100;
    *--q = digit_pairs[i + 1];
    *--q = digit_pairs[i];
  }
  if (v >= 10) {
    const std::size_t i = static_cast<std::size_t>(v) * 2;
    *--q = digit_pairs[i + 1];
    *--q = digit_pairs[i];
  } else {
    *--q = static_cast<char>('0' + v);
  }
  const int zeros_to =
      std::max(min_digits, fill == '0' ? width - (sign != 0 ? 1 : 0) : 0);
  while (end - q < zeros_to && q > field + 1) *--q = '0';
  if (sign != 0) *--q = sign;
  const int n = static_cast<int>(end - q);
  const int k = std::max(width, n);
  if (k <= fast_width) {
    room(fast_width);
    std::memcpy(buf_.get() + len_, end - k, fast_width);
    len_ += static_cast<std::size_t>(k);
    return;
  }
  blanks(k - n);
  put(std::string_view(q, static_cast<std::size_t>(n)));
}

void line_text::put_unsigned(std::uint64_t v, int width) {
  digits(v, width, 0, 1, ' ');
}

void line_text::put_int(int v, int width) {
  const bool negative = v < 0;
  const std::uint64_t magnitude =
      negative ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(v))
               : static_cast<std::uint64_t>(v);
  digits(magnitude, width, negative ? '-' : 0, 1, ' ');
}

void line_text::put_zero_padded(int v, int width) {
  const bool negative = v < 0;
  const std::uint64_t magnitude =
      negative ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(v))
               : static_cast<std::uint64_t>(v);
  digits(magnitude, width, negative ? '-' : 0, 1, '0');
}

void line_text::put_fixed(double x, int width, int decimals) {
  // The product of a double and 10 or 100 is exact in a 64-bit mantissa, so
  // its fraction tells the rounding exactly. Elsewhere printf itself.
  constexpr bool exact = std::numeric_limits<long double>::digits >= 64;
  if (!exact || (decimals != 1 && decimals != 2) || std::signbit(x) ||
      !(x < 1e15)) {
    const int n = std::snprintf(nullptr, 0, "%*.*f", width, decimals, x);
    if (n <= 0) return;
    room(static_cast<std::size_t>(n) + 1);
    std::snprintf(buf_.get() + len_, static_cast<std::size_t>(n) + 1, "%*.*f",
                  width, decimals, x);
    len_ += static_cast<std::size_t>(n);
    return;
  }
  const long double scale = decimals == 2 ? 100.0L : 10.0L;
  const long double scaled = static_cast<long double>(x) * scale;
  std::uint64_t units = static_cast<std::uint64_t>(scaled);
  const long double fraction = scaled - static_cast<long double>(units);
  if (fraction > 0.5L || (fraction == 0.5L && (units & 1) != 0)) ++units;
  const std::uint64_t divisor = decimals == 2 ? 100 : 10;
  digits(units / divisor, width - 1 - decimals, 0, 1, ' ');
  put('.');
  digits(units % divisor, 0, 0, decimals, ' ');
}

}  // namespace vornel
