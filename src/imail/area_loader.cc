#include "imail/area_loader.h"

#include <algorithm>
#include <new>

namespace vornel {
namespace {

constexpr char too_many_areas[] = "\n\rtoo many areas!";
constexpr char not_enough_memory[] = "\n\rnot enough memory!!";
constexpr char try_again[] = "\ntry again with fewer areas selected!";

}  // namespace

void add_area_totals(const area_entry& e, const layout_settings& layout,
                     area_totals& t) {
  const std::uint8_t g = e.group;
  if (layout.group_summary_all) {
    t.group_msgs[g] += e.msgs[this_year];
    t.group_msgs[g] += e.msgs[last_year];
    t.group_kb[g] += kb_of(e.bytes[this_year]);
    t.group_kb[g] += kb_of(e.bytes[last_year]);
  }
  ++t.group_areas[g];
  const int k = period_counter(layout.period);
  t.total_msgs += e.msgs[k];
  t.total_kb += kb_of(e.bytes[k]);
  t.group_msgs[g] += e.msgs[k];
  t.group_kb[g] += kb_of(e.bytes[k]);
}

std::unique_ptr<area_entry> make_area_entry() {
  return std::unique_ptr<area_entry>(new (std::nothrow) area_entry());
}

void write_load_failure(platform::console& con, load_status status) {
  if (status != load_status::table_full && status != load_status::no_memory)
    return;
  con.write(status == load_status::table_full ? too_many_areas
                                              : not_enough_memory);
  con.write(try_again);
}

load_status take_areas(
    platform::file& in, const entry_allocator& allocate, area_table& table,
    const std::function<void()>& each_record, const area_predicate& wanted,
    const std::function<void(area_entry&, area_record)>& taken) {
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow)
                                             std::uint8_t[area_read_size]);
  if (!buffer) return load_status::no_memory;
  const std::span<std::uint8_t> block(buffer.get(), area_read_size);
  // Room for as many areas as the file has records (at most a full
  // table), made once.
  if (table.entries.empty()) {
    try {
      table.entries.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
          in.size() / imail_area_size, area_table_max)));
    } catch (const std::bad_alloc&) {
      return load_status::no_memory;
    }
  }
  // An entry made for a record not taken is still zero-filled and serves
  // the next record, so only the areas taken hold memory.
  std::unique_ptr<area_entry> spare;
  for (;;) {
    // A read gives fewer bytes than asked only at the end of the file.
    const std::size_t have = in.read(block);
    // A piece of a record at the end of the file is no record.
    for (std::size_t at = 0; at + imail_area_size <= have;
         at += imail_area_size) {
      const area_record record(block.data() + at, imail_area_size);
      if (each_record) each_record();
      if (table.size() >= area_table_max) return load_status::table_full;
      if (!spare) {
        spare = allocate();
        if (!spare) return load_status::no_memory;
      }
      if (!wanted(record)) continue;
      // A moved-from unique_ptr is null, and a null spare is replaced above.
      fill_area_entry(record, *spare);  // NOLINT(bugprone-use-after-move)
      if (taken) taken(*spare, record);
      if (!table.keep_entries) {
        ++table.counted;
        *spare = area_entry{};
        continue;
      }
      try {
        table.entries.push_back(std::move(spare));
      } catch (const std::bad_alloc&) {
        return load_status::no_memory;
      }
    }
    if (have < block.size()) break;
  }
  return in.error() != 0 ? load_status::read_error : load_status::ok;
}

load_status load_areas(platform::file& in, const layout_settings& layout,
                       const area_predicate& selected, progress& prog,
                       platform::console& con, area_table& table) {
  return load_areas(in, layout, selected, prog, con, table, make_area_entry);
}

load_status load_areas(platform::file& in, const layout_settings& layout,
                       const area_predicate& selected, progress& prog,
                       platform::console& con, area_table& table,
                       const entry_allocator& allocate) {
  const load_status status = take_areas(
      in, allocate, table, [&] { prog.step(load_tick_interval); }, selected,
      [&](area_entry& entry, area_record) {
        add_area_totals(entry, layout, table.totals);
      });
  write_load_failure(con, status);
  return status;
}

}  // namespace vornel
