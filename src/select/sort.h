// Report orders of the area table: stable passes by tag, group, message
// count, volume or days since the last traffic.
#ifndef VORNEL_SELECT_SORT_H_
#define VORNEL_SELECT_SORT_H_

#include <cstddef>
#include <cstdint>

#include "imail/area_table.h"
#include "vocab/progress.h"
#include "vocab/report_kind.h"
#include "vocab/report_opts.h"

namespace vornel {

enum class sort_key { name, group, msgs, kb, days };
enum class sort_dir { asc, desc };

// Progress interval of the sorts, in pointer moves.
inline constexpr std::uint16_t sort_tick_interval = 15;

// Sorts the first n entries of the table by `key` in direction `dir`,
// keeping entries with equal keys in their order. Keys:
//   name  - tag bytes as unsigned values, a prefix before the longer text;
//   group - group number;
//   msgs  - msgs[counter_index];  kb - bytes[counter_index];
//   days  - last_traffic reversed (days ascending = newest traffic first).
// The order and the progress steps are those of a straight insertion sort
// over the pointers: one step per pointer moved up one place, ticking at
// multiples of sort_tick_interval. The work is O(n log n). When the
// console shows no spinner, the moves are not counted.
void sort_area_table(area_table& table, std::size_t n, sort_key key,
                     sort_dir dir, int counter_index, progress& prog);

// The counter that orders msgs and kb: the first period flag set in the
// order last year, this year, last month, this month, last week, this
// week, last day; this day when none is set.
int sort_period_counter(const layout_settings& layout);

// Puts the first n entries into report order for the report kind: name
// ascending, then a stable pass by the key the first sort word of the kind
// given chooses (msgs and kb by `counter_index`, sort_period_counter),
// or a single name pass (descending with -sdn). When the console shows no
// spinner, the two passes are one pass on (key, name), which gives the
// same order without counting the moves.
void order_areas(area_table& table, std::size_t n, const sort_request& sort,
                 int counter_index, report_kind kind, progress& prog);

}  // namespace vornel

#endif  // VORNEL_SELECT_SORT_H_
