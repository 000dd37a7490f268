// Helpers for building expected report bytes by hand in tests.
#ifndef VORNEL_PLATFORM_EXPECTED_TEXT_H_
#define VORNEL_PLATFORM_EXPECTED_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace vornel::testing_text {

// `text` as a DOS text file holds it: every "\n" written as CR LF.
inline std::string crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

inline std::string blanks(std::size_t n) { return std::string(n, ' '); }

// Seconds since 1970 of a UTC date and time (the tests run in UTC).
inline std::time_t utc(int year, int month, int day, int hour = 0,
                       int minute = 0, int second = 0) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return timegm(&t);
}

// The same as IMAIL stores it: unsigned 32 bits.
inline std::uint32_t utc32(int year, int month, int day, int hour = 0,
                           int minute = 0, int second = 0) {
  return static_cast<std::uint32_t>(
      utc(year, month, day, hour, minute, second));
}

}  // namespace vornel::testing_text

#endif  // VORNEL_PLATFORM_EXPECTED_TEXT_H_
