#include "report/trend.h"

#include <cstdio>

namespace vornel {
namespace {

// Days from 1970-01-01 to a proleptic Gregorian date, and back.
long long days_of(const iso_date& d) {
  long long y = d.year - (d.month <= 2 ? 1 : 0);
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const auto m = static_cast<unsigned>(d.month);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 +
                       static_cast<unsigned>(d.day) - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

iso_date date_of(long long days) {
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

}  // namespace

std::optional<std::size_t> previous_period_of(std::size_t k) {
  if (k >= 8 || k % 2 != 0) return std::nullopt;
  return k + 1;
}

std::int64_t change::difference() const {
  return now >= prev ? static_cast<std::int64_t>(now - prev)
                     : -static_cast<std::int64_t>(prev - now);
}

double change::percent() const {
  if (prev == 0) return 0.0;
  return static_cast<double>(difference()) * 100.0 / static_cast<double>(prev);
}

std::string percent_text(const change& c) {
  if (c.is_new()) return "new";
  if (c.prev == 0) return "";
  char text[40];
  std::snprintf(text, sizeof text, "%+.1f%%", c.percent());
  // A change too small for one decimal has no sign.
  std::string shown = text;
  if (shown == "+0.0%" || shown == "-0.0%") return "0.0%";
  return shown;
}

std::string difference_text(std::int64_t d) {
  std::string text = d > 0 ? "+" : "";
  text += std::to_string(d);
  return text;
}

day_range previous_days(const iso_date& from, const iso_date& to) {
  const long long first = days_of(from);
  const long long n = days_of(to) - first + 1;
  return {date_of(first - n), date_of(first - 1)};
}

trend_basis trend_basis::of_counters(std::size_t k) {
  trend_basis b;
  b.current_ = k;
  b.previous_ = previous_period_of(k).value_or(k);
  return b;
}

trend_basis trend_basis::of_range(previous_map previous) {
  trend_basis b;
  b.range_ = true;
  b.by_entry_ = std::move(previous);
  return b;
}

change trend_basis::msgs(const area_entry& e) const {
  if (!range_) return {e.msgs[current_], e.msgs[previous_]};
  auto it = by_entry_.find(&e);
  return {e.msgs[current_], it == by_entry_.end() ? 0 : it->second.msgs};
}

change trend_basis::bytes(const area_entry& e) const {
  if (!range_) return {e.bytes[current_], e.bytes[previous_]};
  auto it = by_entry_.find(&e);
  return {e.bytes[current_], it == by_entry_.end() ? 0 : it->second.bytes};
}

std::array<trend_sums, 256> trend_by_group(const area_table& table,
                                           const trend_basis& basis) {
  std::array<trend_sums, 256> groups{};
  for (const auto& e : table.entries)
    groups[e->group].add(basis.msgs(*e), basis.bytes(*e));
  return groups;
}

}  // namespace vornel
