/*
 * Builds one row of counts per link address from the areas passed to link_counter::add, and sorts
 * such rows for a report. The map finds the row of an address while the vector keeps first-seen
 * order; order_links works on a vector the caller may change, as rows() gives read-only access.
 */
#include "select/link_counts.h"

#include <algorithm>
#include <array>

namespace vornel {
namespace {

bool lower_address(const fido_addr& a, const fido_addr& b) {
  return std::tie(a.zone, a.net, a.node, a.point) <
         std::tie(b.zone, b.net, b.node, b.point);
}

std::uint64_t sort_value(const link_count& c, link_sort by) {
  switch (by) {
    case link_sort::areas:
      return c.areas;
    case link_sort::sole:
      return c.sole;
    case link_sort::dead:
      return c.dead;
    case link_sort::kb:
      return c.bytes;
    case link_sort::msgs:
      // Messages are also the fallback for a value outside the enumeration.
      break;
  }
  return c.msgs;
}

}  // namespace

std::optional<link_sort> parse_link_sort(std::string_view word) {
  for (link_sort s : link_sorts)
    if (word == link_sort_name(s)) return s;
  return std::nullopt;
}

void link_counter::add(area_record record, int counter, bool dead) {
  const std::size_t n = area_link_count(record);
  // Duplicates go first, because both the per-area counts and the sole test need the number of
  // different addresses.
  std::array<fido_addr, area_link_max> distinct;
  std::size_t count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const fido_addr a = area_link(record, i);
    if (std::find(distinct.begin(), distinct.begin() + count, a) ==
        distinct.begin() + count)
      distinct[count++] = a;
  }
  const std::uint32_t msgs = area_msgs(record, counter);
  const std::uint32_t bytes = area_bytes(record, counter);
  for (std::size_t i = 0; i < count; ++i) {
    const fido_addr& a = distinct[i];
    // The map stores a position, not a pointer, since rows_ may move as it grows. rows_.size() is
    // the place the new row takes in the next line.
    auto [it, added] =
        index_.try_emplace(key{a.zone, a.net, a.node, a.point}, rows_.size());
    if (added) rows_.push_back(link_count{.addr = a});
    link_count& row = rows_[it->second];
    ++row.areas;
    // A list naming one address twice has count 1, so that link is still the only one.
    if (count == 1) ++row.sole;
    if (dead) ++row.dead;
    row.msgs += msgs;
    row.bytes += bytes;
  }
}

void order_links(std::vector<link_count>& rows, link_sort by) {
  std::stable_sort(rows.begin(), rows.end(),
                   [by](const link_count& a, const link_count& b) {
                     const std::uint64_t x = sort_value(a, by);
                     const std::uint64_t y = sort_value(b, by);
                     if (x != y) return x > y;
                     return lower_address(a.addr, b.addr);
                   });
}

}  // namespace vornel
