#include "report/number_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "platform/format.h"

namespace vornel {
namespace {

// Appends the decimal digits of v (at least min_digits, zero-padded),
// right-aligned in `width` with the sign.
void append_digits(std::string& out, std::uint64_t v, int width, bool negative,
                   int min_digits = 1) {
  char text[48];  // filled from the end
  char* end = text + sizeof text;
  char* p = end;
  int n = 0;
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
    ++n;
  } while (v != 0 || n < min_digits);
  if (negative) *--p = '-';
  const std::size_t len = static_cast<std::size_t>(end - p);
  if (width > 0 && static_cast<std::size_t>(width) > len)
    out.append(static_cast<std::size_t>(width) - len, ' ');
  out.append(p, len);
}

}  // namespace

void append_unsigned(std::string& out, unsigned long v, int width) {
  append_digits(out, v, width, false);
}

void append_int(std::string& out, int v, int width) {
  bool negative = v < 0;
  std::uint64_t magnitude =
      negative ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(v))
               : static_cast<std::uint64_t>(v);
  append_digits(out, magnitude, width, negative);
}

void append_fixed(std::string& out, double x, int width, int decimals) {
  // The product of a double and 10 or 100 is exact in a 64-bit mantissa, so
  // its fraction tells the rounding exactly. Elsewhere printf itself.
  constexpr bool exact = std::numeric_limits<long double>::digits >= 64;
  if (!exact || (decimals != 1 && decimals != 2) || std::signbit(x) ||
      !(x < 1e15)) {
    append_format(out, "%*.*f", width, decimals, x);
    return;
  }
  const long double scale = decimals == 2 ? 100.0L : 10.0L;
  const long double scaled = static_cast<long double>(x) * scale;
  std::uint64_t units = static_cast<std::uint64_t>(scaled);
  const long double fraction = scaled - static_cast<long double>(units);
  if (fraction > 0.5L || (fraction == 0.5L && (units & 1) != 0)) ++units;
  const std::uint64_t divisor = decimals == 2 ? 100 : 10;
  const std::uint64_t whole = units / divisor;
  const std::uint64_t part = units % divisor;
  append_digits(out, whole, width - 1 - decimals, false);
  out.push_back('.');
  append_digits(out, part, 0, false, decimals);
}

}  // namespace vornel
