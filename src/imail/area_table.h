// The areas of one report, in memory, with the totals of the period.
#ifndef VORNEL_IMAIL_AREA_TABLE_H_
#define VORNEL_IMAIL_AREA_TABLE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "imail/area_record.h"
#include "platform/system.h"
#include "vocab/progress.h"
#include "vocab/report_opts.h"

namespace vornel {

// area_entry::status bits.
inline constexpr std::uint8_t entry_active = 0x01;
inline constexpr std::uint8_t entry_deadlinked = 0x02;
inline constexpr std::uint8_t entry_unlinked = 0x04;
inline constexpr std::uint8_t entry_fwd_pending = 0x08;
inline constexpr std::uint8_t entry_auto_added = 0x10;
inline constexpr std::uint8_t entry_hidden = 0x20;

struct area_entry final {
  std::array<char, area_tag_max + 1> tag{};  // NUL-terminated
  std::uint8_t group = 0;
  std::uint8_t type = 0;
  std::array<std::uint32_t, 8> msgs{};
  std::array<std::uint32_t, 8> bytes{};
  std::uint32_t recorded_since = 0;
  std::uint32_t last_traffic = 0;
  std::uint8_t link_count = 0;
  std::uint8_t status = 0;

  // Entries are carved from blocks of a few hundred, and a released entry
  // serves the next one made: a table of thousands of areas costs a few
  // allocations, and releasing it a few instructions per entry. For one
  // thread at a time.
  static void* operator new(std::size_t size);
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* p) noexcept;
};

inline constexpr std::size_t area_table_max = 5000;

struct area_totals {
  std::uint32_t total_msgs = 0;
  double total_kb = 0.0;
  std::array<std::uint16_t, 256> group_areas{};
  std::array<std::uint32_t, 256> group_msgs{};
  std::array<double, 256> group_kb{};
};

// The table: pointers to entries, reordered by the sorts; the entries
// themselves never move. A table that does not keep its entries (a report
// of the totals alone) counts each area taken in `counted`, adds it to the
// totals and lets its entry serve the next area; its size is the areas
// taken either way.
struct area_table {
  std::vector<std::unique_ptr<area_entry>> entries;
  area_totals totals;
  bool keep_entries = true;
  std::size_t counted = 0;
  std::size_t size() const { return entries.size() + counted; }
};

constexpr double kb_of(std::uint32_t bytes) {
  return static_cast<double>(bytes) * 0.0009765625;
}

void fill_area_entry(area_record record, area_entry& entry);

}  // namespace vornel

#endif  // VORNEL_IMAIL_AREA_TABLE_H_
