// Loads the selected records of "imail.ar" into the area table and sums
// their traffic of the chosen period into the totals.
#ifndef VORNEL_IMAIL_AREA_LOADER_H_
#define VORNEL_IMAIL_AREA_LOADER_H_

#include <functional>
#include <memory>

#include "driver/progress.h"
#include "driver/report_opts.h"
#include "imail/area_table.h"
#include "platform/system.h"
#include "select/area_filter.h"

namespace vornel {

enum class load_status {
  ok,
  table_full,  // a record read while the table held area_table_max entries
  no_memory,   // no memory for a new entry
};

// Makes a zero-filled entry, or returns null when memory is exhausted.
using entry_allocator = std::function<std::unique_ptr<area_entry>()>;

// Reads 2228-byte records from `in` until a read yields no complete record,
// one step of `prog` (interval 10) per record. Selected records are added
// to `table` in file order, with their counters in the totals. On either
// failure the two console lines are written on `con` and the table keeps
// the areas loaded so far.
load_status load_areas(platform::file& in, const report_opts& opts,
                       const area_filter& filter, progress& prog,
                       platform::console& con, area_table& table);

// The same, making entries with `allocate`.
load_status load_areas(platform::file& in, const report_opts& opts,
                       const area_filter& filter, progress& prog,
                       platform::console& con, area_table& table,
                       const entry_allocator& allocate);

}  // namespace vornel

#endif  // VORNEL_IMAIL_AREA_LOADER_H_
