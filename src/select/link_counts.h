// Per link: what the selected areas of "imail.ar" link it to, and the
// traffic of those areas. IMAIL counts per area, not per link, so the
// traffic of a link is that of the areas it shares.
#ifndef VORNEL_SELECT_LINK_COUNTS_H_
#define VORNEL_SELECT_LINK_COUNTS_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "imail/area_record.h"
#include "vocab/fido_addr.h"
#include "vocab/report_opts.h"

namespace vornel {

struct link_count {
  fido_addr addr;
  std::uint32_t areas = 0;  // areas whose link list holds the address
  std::uint32_t sole = 0;   // of those, areas where it is the only link
  std::uint32_t dead = 0;   // of those, dead areas
  std::uint64_t msgs = 0;   // messages of those areas in the period
  std::uint64_t bytes = 0;  // bytes of those areas in the period
};

// Kilobytes, as the reports write them (bytes / 1024).
constexpr double link_kb(const link_count& c) {
  return static_cast<double>(c.bytes) * 0.0009765625;
}

// The key of a --sort-links value.
std::optional<link_sort> parse_link_sort(std::string_view word);

class link_counter {
 public:
  // Counts one selected area: each address of its link list once (an
  // address listed twice is one link), its traffic of counter `counter`
  // (0 to 7), and whether it is dead.
  void add(area_record record, int counter, bool dead);
  // One row per address, in the order the addresses were first seen.
  const std::vector<link_count>& rows() const { return rows_; }

 private:
  using key =
      std::tuple<std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t>;
  std::map<key, std::size_t> index_;
  std::vector<link_count> rows_;
};

// Orders the rows by `by`, largest first; equal rows by address, lowest
// first (zone, net, node, point).
void order_links(std::vector<link_count>& rows, link_sort by);

}  // namespace vornel

#endif  // VORNEL_SELECT_LINK_COUNTS_H_
