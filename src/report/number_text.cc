/*
 * Appends numbers to a growing character buffer in the forms printf would give, and leaves to
 * printf itself the fractions that the integer code does not cover. A method that writes first
 * asks room() for the bytes and only then takes its pointer from buf_ and len_, because growing
 * moves the buffer. Fractions become whole tenths or hundredths first, which put_units() splits at
 * the point and digits() lays out.
 */
#include "report/number_text.h"

#include <algorithm>
#include <bit>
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
  // 17 blanks write 32 bytes and return p + 17. Whatever follows the blanks must therefore be
  // written after them, or the surplus would wipe it out.
  for (int done = 0; done < n; done += 16) std::memcpy(p + done, blank16, 16);
  return p + (n > 0 ? n : 0);
}

// Decimal digits of v, at least one: from its bit width, corrected by one
// power of ten.
int digit_count(std::uint64_t v) {
  static constexpr std::uint64_t powers[] = {1u,
                                             10u,
                                             100u,
                                             1000u,
                                             10000u,
                                             100000u,
                                             1000000u,
                                             10000000u,
                                             100000000u,
                                             1000000000u,
                                             10000000000u,
                                             100000000000u,
                                             1000000000000u,
                                             10000000000000u,
                                             100000000000000u,
                                             1000000000000000u,
                                             10000000000000000u,
                                             100000000000000000u,
                                             1000000000000000000u,
                                             10000000000000000000u};
  // 1233 / 4096 is close to log10(2). 999 and 1000 both have 10 bits, so t is 3 for both; 999 is
  // below powers[3] and has 3 digits, 1000 is not and has 4. 64 bits give t = 19, the last entry
  // of the table. Zero needs its own test to count as one digit.
  const int t = (std::bit_width(v | 1) * 1233) >> 12;  // about log10
  return t + (v >= powers[t] || v == 0 ? 1 : 0);
}

}  // namespace

// At least doubles, so that many small appends copy little, and takes need where that is more. The
// old buffer is replaced only after the copy, so a failed allocation leaves the text as it was.
// Pointers into the old buffer end here.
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

// The width counts the sign and never cuts a longer number. With blanks, -7 in width 6 with
// min_digits 3 gives "  -007"; with zeros as fill, -42 in width 5 gives "-0042".
void line_text::digits(std::uint64_t v, int width, char sign, int min_digits,
                       char fill) {
  const int n = std::max(digit_count(v), min_digits);
  const int body = n + (sign != 0 ? 1 : 0);
  const int pad = width > body ? width - body : 0;
  room(static_cast<std::size_t>(pad) + static_cast<std::size_t>(body));
  char* p = buf_.get() + len_;
  if (fill == ' ') {
    p = fill_blanks(p, pad);
    if (sign != 0) *p++ = sign;
  } else {  // zeros fill after the sign
    if (sign != 0) *p++ = sign;
    for (int i = 0; i < pad; ++i) *p++ = '0';
  }
  char* const end = p + n;
  // The end is known before any digit is written, so len_ can be set now and the digits filled in
  // backwards.
  len_ = static_cast<std::size_t>(end - buf_.get());
  // Two digits at a time, from the end; zeros before them up to n.
  char* q = end;
  while (v >= 100) {
    const std::size_t i = static_cast<std::size_t>(v % 100) * 2;
    v /= 100;
    q -= 2;
    std::memcpy(q, digit_pairs + i, 2);
  }
  if (v >= 10) {
    q -= 2;
    std::memcpy(q, digit_pairs + static_cast<std::size_t>(v) * 2, 2);
  } else {
    *--q = static_cast<char>('0' + v);
  }
  while (q > p) *--q = '0';
}

// The field's blanks come only from one block of 16, so width must not be over 16. 345 in width 6
// puts its digits at offsets 3 to 5. Blanks beyond the field are not counted in len_, and the next
// append overwrites them.
void line_text::put_small(std::uint32_t v, int width) {
  // Blanks over the widest field first, then the digits from the end.
  room(16 + 10);
  char* const p = buf_.get() + len_;
  std::memcpy(p, blank16, 16);
  const int n = digit_count(v);
  const int k = width > n ? width : n;
  char* q = p + k;
  while (v >= 100) {
    const std::uint32_t i = (v % 100) * 2;
    v /= 100;
    q -= 2;
    std::memcpy(q, digit_pairs + i, 2);
  }
  if (v >= 10) {
    q -= 2;
    std::memcpy(q, digit_pairs + v * 2, 2);
  } else {
    *--q = static_cast<char>('0' + v);
  }
  len_ += static_cast<std::size_t>(k);
}

void line_text::put_any_int(int v, int width) {
  const bool negative = v < 0;
  // Widened before the sign is changed: the lowest int has no positive counterpart in 32 bits, but
  // in 64 it becomes 2147483648.
  const std::uint64_t magnitude =
      negative ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(v))
               : static_cast<std::uint64_t>(v);
  digits(magnitude, width, negative ? '-' : 0, 1, ' ');
}

// Like put_any_int, but the fill goes between sign and digits: -5 in width 4 gives "-005".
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
  // signbit also catches -0.0, whose sign printf keeps, and the negated comparison catches NaN
  // along with infinity and large values. Below 1e15 the scaled number is under 1e17 and fits 64
  // bits.
  if (!exact || (decimals != 1 && decimals != 2) || std::signbit(x) ||
      !(x < 1e15)) {
    const int n = std::snprintf(nullptr, 0, "%*.*f", width, decimals, x);
    if (n <= 0) return;
    // One byte more for the closing zero of snprintf, which len_ does not count.
    room(static_cast<std::size_t>(n) + 1);
    std::snprintf(buf_.get() + len_, static_cast<std::size_t>(n) + 1, "%*.*f",
                  width, decimals, x);
    len_ += static_cast<std::size_t>(n);
    return;
  }
  const long double scale = decimals == 2 ? 100.0L : 10.0L;
  const long double scaled = static_cast<long double>(x) * scale;
  auto units = static_cast<std::uint64_t>(scaled);
  const long double fraction = scaled - static_cast<long double>(units);
  // A tie goes to the even neighbour, as with printf: 0.125 gives 12.5 hundredths and stays at
  // 0.12, 0.375 gives 37.5 and becomes 0.38.
  if (fraction > 0.5L || (fraction == 0.5L && (units & 1) != 0)) ++units;
  put_units(units, width, decimals);
}

// The point and the decimals come off the width first: 1234 hundredths in width 8 are "12" in
// width 5 and then ".34".
void line_text::put_units(std::uint64_t units, int width, int decimals) {
  const std::uint64_t divisor = decimals == 2 ? 100 : 10;
  digits(units / divisor, width - 1 - decimals, 0, 1, ' ');
  // digits() made room only for its own part; the pointer is taken after this call, as the buffer
  // may move.
  room(3);
  char* p = buf_.get() + len_;
  *p++ = '.';
  const auto part = static_cast<std::size_t>(units % divisor);
  if (decimals == 2) {
    // The pair table keeps the leading zero, so 5 hundredths give "05".
    std::memcpy(p, digit_pairs + 2 * part, 2);
  } else {
    *p = static_cast<char>('0' + part);
  }
  len_ += 1 + static_cast<std::size_t>(decimals);
}

// The product must fit 64 bits, so bytes may be at most a tenth of that range. 1536 bytes give 15
// tenths, "1.5".
void line_text::put_kb(std::uint64_t bytes, int width) {
  // bytes / 1024 is exact; its tenths are bytes * 10 / 1024, rounded to
  // the nearest, a tie to the even.
  const std::uint64_t tenths_1024 = bytes * 10;
  std::uint64_t units = tenths_1024 >> 10;
  const std::uint64_t rest = tenths_1024 & 1023;
  // rest counts 1024ths of a tenth, so 512 is the tie: 256 bytes are 2.5 tenths and give 0.2, 768
  // bytes are 7.5 and give 0.8.
  if (rest > 512 || (rest == 512 && (units & 1) != 0)) ++units;
  put_units(units, width, 1);
}

}  // namespace vornel
