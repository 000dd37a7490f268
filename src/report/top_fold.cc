/*
 * Cuts an area table behind a given number of listed entries and sums the listed ones after the
 * cut.
 */
#include "report/top_fold.h"

namespace vornel {

void other_areas::add(const area_entry& e) {
  ++areas;
  for (std::size_t k = 0; k < 8; ++k) {
    msgs[k] += e.msgs[k];
    bytes[k] += e.bytes[k];
  }
  links += e.link_count;
}

top_split split_top(const area_table& table, std::size_t top,
                    const listed_fn& listed) {
  top_split split;
  split.end = table.size();
  if (top == 0) return split;
  std::size_t shown = 0;
  std::size_t i = 0;
  for (; i < table.size() && shown < top; ++i)
    if (listed(*table.entries[i])) ++shown;
  // Entries that `listed` refuses can lie before the cut too, so a caller must filter [0, end)
  // again.
  split.end = i;
  for (; i < table.size(); ++i)
    if (listed(*table.entries[i])) split.rest.add(*table.entries[i]);
  return split;
}

}  // namespace vornel
