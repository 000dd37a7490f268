// Calendar dates written the ISO way, YYYY-MM-DD (--since, --until).
#ifndef VORNEL_VOCAB_ISO_DATE_H_
#define VORNEL_VOCAB_ISO_DATE_H_

#include <optional>
#include <string_view>

namespace vornel {

struct iso_date {
  int year = 0;   // 1970 to 2105, the times IMAIL's 32-bit fields hold
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to the last day of the month
  friend auto operator<=>(const iso_date&, const iso_date&) = default;
};

// Exactly four digits, "-", two digits, "-", two digits, naming a day
// that exists.
constexpr std::optional<iso_date> parse_iso_date(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  auto digits = [&s](std::size_t from, std::size_t n) {
    int v = 0;
    for (std::size_t i = from; i < from + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return -1;
      v = v * 10 + (s[i] - '0');
    }
    return v;
  };
  const iso_date d{digits(0, 4), digits(5, 2), digits(8, 2)};
  if (d.year < 1970 || d.year > 2105 || d.month < 1 || d.month > 12 ||
      d.day < 1)
    return std::nullopt;
  const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
  const int lengths[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30,
                         31};
  if (d.day > lengths[d.month - 1]) return std::nullopt;
  return d;
}

// Days from 1970-01-01 to a day of the proleptic Gregorian calendar
// (negative before it), and back. Years are counted from March, so that
// the leap day is the last of a year.
constexpr long long days_since_1970(const iso_date& d) {
  const long long y = d.year - (d.month <= 2 ? 1 : 0);
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * ((d.month + 9) % 12) + 2) / 5 + d.day - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

constexpr iso_date date_of_day(long long days) {
  const long long z = days + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long d = doy - (153 * mp + 2) / 5 + 1;
  const long long m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<int>(yoe + era * 400 + (m <= 2)), static_cast<int>(m),
          static_cast<int>(d)};
}

}  // namespace vornel

#endif  // VORNEL_VOCAB_ISO_DATE_H_
