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

}  // namespace vornel

#endif  // VORNEL_VOCAB_ISO_DATE_H_
