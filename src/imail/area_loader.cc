#include "imail/area_loader.h"

#include <new>

namespace vornel {
namespace {

constexpr std::uint16_t load_tick_interval = 10;
constexpr char too_many_areas[] = "\n\rtoo many areas!";
constexpr char not_enough_memory[] = "\n\rnot enough memory!!";
constexpr char try_again[] = "\ntry again with fewer areas selected!";

// Fills `record` from `in`; false when no complete record is left.
bool read_record(platform::file& in, imail_area& record) {
  std::size_t have = 0;
  while (have < record.size()) {
    std::size_t n = in.read(std::span<std::uint8_t>(record).subspan(have));
    if (n == 0) return false;
    have += n;
  }
  return true;
}

std::unique_ptr<area_entry> new_entry() {
  return std::unique_ptr<area_entry>(new (std::nothrow) area_entry());
}

void add_totals(const area_entry& e, const report_opts& opts, area_totals& t) {
  const std::uint8_t g = e.group;
  if (opts.group_summary_all) {
    t.group_msgs[g] += e.msgs[this_year];
    t.group_msgs[g] += e.msgs[last_year];
    t.group_kb[g] += kb_of(e.bytes[this_year]);
    t.group_kb[g] += kb_of(e.bytes[last_year]);
  }
  ++t.group_areas[g];
  const int k = period_counter(opts.period);
  t.total_msgs += e.msgs[k];
  t.total_kb += kb_of(e.bytes[k]);
  t.group_msgs[g] += e.msgs[k];
  t.group_kb[g] += kb_of(e.bytes[k]);
}

load_status fail(platform::console& con, const char* first,
                 load_status status) {
  con.write(first);
  con.write(try_again);
  return status;
}

}  // namespace

load_status load_areas(platform::file& in, const report_opts& opts,
                       const area_filter& filter, progress& prog,
                       platform::console& con, area_table& table) {
  return load_areas(in, opts, filter, prog, con, table, new_entry);
}

load_status load_areas(platform::file& in, const report_opts& opts,
                       const area_filter& filter, progress& prog,
                       platform::console& con, area_table& table,
                       const entry_allocator& allocate) {
  imail_area record;
  // An entry made for a rejected record is still zero-filled and serves
  // the next record, so only selected areas hold memory.
  std::unique_ptr<area_entry> spare;
  while (read_record(in, record)) {
    prog.step(load_tick_interval);
    if (table.size() >= area_table_max)
      return fail(con, too_many_areas, load_status::table_full);
    if (!spare) {
      spare = allocate();
      if (!spare) return fail(con, not_enough_memory, load_status::no_memory);
    }
    if (!area_selected(record, filter)) continue;
    fill_area_entry(record, *spare);
    try {
      table.entries.push_back(std::move(spare));
    } catch (const std::bad_alloc&) {
      return fail(con, not_enough_memory, load_status::no_memory);
    }
    add_totals(*table.entries.back(), opts, table.totals);
  }
  return load_status::ok;
}

}  // namespace vornel
