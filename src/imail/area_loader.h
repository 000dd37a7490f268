// Loads the selected records of "imail.ar" into the area table and sums
// their traffic of the chosen period into the totals.
#ifndef VORNEL_IMAIL_AREA_LOADER_H_
#define VORNEL_IMAIL_AREA_LOADER_H_

#include <functional>
#include <memory>

#include "imail/area_table.h"
#include "platform/system.h"
#include "vocab/progress.h"
#include "vocab/report_opts.h"

namespace vornel {

enum class load_status {
  ok,
  table_full,  // a record read while the table held area_table_max entries
  no_memory,   // no memory for a new entry
  read_error,  // the file could not be read to its end (see file::error)
};

// Progress interval of loading, in records.
inline constexpr std::uint16_t load_tick_interval = 10;

// Whether a record enters the table.
using area_predicate = std::function<bool(area_record)>;

// Records are read this many at a time into one buffer of about 128 KiB
// (just below the size from which the C library maps each allocation
// afresh) and examined where they lie: a load holds no more of the file
// than that, and costs one read per block.
inline constexpr std::size_t area_records_per_read = 58;
inline constexpr std::size_t area_read_size =
    area_records_per_read * imail_area_size;

// Adds an entry's traffic of the chosen period to the totals and to its
// group (with -gsa, this and last year also to its group), and counts it
// among its group's areas.
void add_area_totals(const area_entry& e, const layout_settings& layout,
                     area_totals& t);

// Makes a zero-filled entry, or returns null when memory is exhausted.
using entry_allocator = std::function<std::unique_ptr<area_entry>()>;

// The default allocator: a zero-filled entry from the heap, null when
// memory is exhausted.
std::unique_ptr<area_entry> make_area_entry();

// Writes the console text of table_full or no_memory: "\n\rtoo many areas!"
// or "\n\rnot enough memory!!", then "\ntry again with fewer areas
// selected!". Writes nothing for the other values.
void write_load_failure(platform::console& con, load_status status);

// The record loop that fills a table: reads 2228-byte records from `in`,
// area_records_per_read at a time, until the file yields no complete
// record. For each record: `each_record` (may be empty), then the table
// limit, then an entry is made (the one made for a record not taken
// serves the next), then `wanted` decides;
// a wanted record is filled into the entry, given to `taken` (may be
// empty) and stored at the end of the table (or, in a table that does not
// keep its entries, counted, its entry cleared for the next). Stops at the
// first failure; writes nothing on the console.
load_status take_areas(
    platform::file& in, const entry_allocator& allocate, area_table& table,
    const std::function<void()>& each_record, const area_predicate& wanted,
    const std::function<void(area_entry&, area_record)>& taken);

// Reads 2228-byte records from `in` until the file yields no complete
// record, one step of `prog` (interval 10) per record. Records that
// `selected` accepts are added to `table` in file order, with their
// counters in the totals. On either
// failure of the table or of memory the two console lines are written on
// `con`; a read error is only returned. The table keeps the areas loaded
// so far.
load_status load_areas(platform::file& in, const layout_settings& layout,
                       const area_predicate& selected, progress& prog,
                       platform::console& con, area_table& table);

// The same, making entries with `allocate`.
load_status load_areas(platform::file& in, const layout_settings& layout,
                       const area_predicate& selected, progress& prog,
                       platform::console& con, area_table& table,
                       const entry_allocator& allocate);

}  // namespace vornel

#endif  // VORNEL_IMAIL_AREA_LOADER_H_
