// --top=N: the first N listed areas of the report's order are listed, the
// listed areas after them are folded into one "other areas" line with
// their count and sums, so the totals stay those of the whole selection.
#ifndef VORNEL_REPORT_TOP_FOLD_H_
#define VORNEL_REPORT_TOP_FOLD_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "imail/area_table.h"

namespace vornel {

// The largest --top value: the largest table.
inline constexpr std::size_t top_max = area_table_max;

// The folded areas: how many, and their counters summed per period.
struct other_areas {
  std::uint32_t areas = 0;
  std::array<std::uint64_t, 8> msgs{};
  std::array<std::uint64_t, 8> bytes{};
  std::uint32_t links = 0;
  void add(const area_entry& e);
};

// Where the list stops, and what follows it.
struct top_split {
  std::size_t end = 0;  // entries [0, end) hold the listed areas shown
  other_areas rest;     // the listed areas of [end, size)
};

// Whether a report lists an entry (the short format leaves out empty areas
// unless -e, for example).
using listed_fn = std::function<bool(const area_entry&)>;

// The split of `table` for --top=`top`: after the `top`th entry that
// `listed` accepts. `top` 0 shows them all (end is the table's size and
// nothing is folded).
top_split split_top(const area_table& table, std::size_t top,
                    const listed_fn& listed);

}  // namespace vornel

#endif  // VORNEL_REPORT_TOP_FOLD_H_
