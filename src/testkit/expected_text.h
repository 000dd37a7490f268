// Helpers for tests: expected report bytes built by hand, UTC times and a
// time zone set for the length of a test.
#ifndef VORNEL_TESTKIT_EXPECTED_TEXT_H_
#define VORNEL_TESTKIT_EXPECTED_TEXT_H_

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace vornel::testkit {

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

// The broken-down time of a date and time, as the C library keeps it.
inline std::tm tm_of(int year, int month, int day, int hour = 0, int minute = 0,
                     int second = 0) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

// Seconds since 1970 of a UTC date and time (the tests run in UTC).
inline std::time_t utc(int year, int month, int day, int hour = 0,
                       int minute = 0, int second = 0) {
  std::tm t = tm_of(year, month, day, hour, minute, second);
  return timegm(&t);
}

// The same as IMAIL stores it: unsigned 32 bits.
inline std::uint32_t utc32(int year, int month, int day, int hour = 0,
                           int minute = 0, int second = 0) {
  return static_cast<std::uint32_t>(
      utc(year, month, day, hour, minute, second));
}

// Sets TZ for the lifetime of the object, and puts back the value it had
// (or none) afterwards.
class time_zone {
 public:
  explicit time_zone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~time_zone() {
    if (old_)
      setenv("TZ", old_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  time_zone(const time_zone&) = delete;
  time_zone& operator=(const time_zone&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace vornel::testkit

#endif  // VORNEL_TESTKIT_EXPECTED_TEXT_H_
