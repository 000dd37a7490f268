/*
 * Pairs each figure with that of the period before and turns the pair into differences and
 * percentages. A trend_basis hides where the earlier figure comes from, a neighbouring counter or
 * a map built for a day range, so callers ask msgs() and bytes() the same way for both.
 */
#include "report/trend.h"

#include <cstdio>

namespace vornel {

std::optional<std::size_t> previous_period_of(std::size_t k) {
  // Even indexes are current periods and the odd one after each is its predecessor, so 2 gives 3,
  // while 3 gives nothing.
  if (k >= 8 || k % 2 != 0) return std::nullopt;
  return k + 1;
}

std::int64_t change::difference() const {
  // Subtracting the smaller from the larger keeps the unsigned result from wrapping: 3 against 5
  // becomes -(5 - 3) = -2.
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
  const long long first = days_since_1970(from);
  // Both ends count, hence the + 1: the 8th to the 14th is 7 days, and the range before runs from
  // the 1st to the 7th.
  const long long n = days_since_1970(to) - first + 1;
  return {date_of_day(first - n), date_of_day(first - 1)};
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
  // The key is the entry's address, so the map must be built from the entries of the very table
  // being reported; a copy would not be found.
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
