#include "report/dead_area_report.h"

#include <cerrno>
#include <memory>
#include <new>

#include "driver/posting.h"
#include "imail/area_table.h"
#include "platform/format.h"
#include "platform/text_writer.h"
#include "report/area_line.h"
#include "report/report_file.h"
#include "report/statistics_report.h"
#include "select/area_filter.h"
#include "select/sort.h"
#include "vocab/exit_status.h"
#include "vocab/texts.h"

namespace vornel {
namespace {

constexpr char kidding_text[] =
    "\n\ryou're kidding, eh? try a reasonable value!";
constexpr char done_text[] = "\n\rdone!";

const char* month_name(int tm_mon) {
  const int month = tm_mon + 1;
  return month_names[month >= 1 && month <= 12 ? static_cast<std::size_t>(month)
                                               : 0];
}

// Reads every record of `in` and takes the selected dead areas into
// `table`, their last traffic one day earlier.
load_status take_dead_areas(platform::file& in, const report_opts& opts,
                            std::uint32_t end_of_day, progress& prog,
                            const entry_allocator& allocate,
                            area_table& table) {
  const area_filter filter = make_area_filter(opts);
  return take_areas(
      in, allocate, table, nullptr,
      [&](area_record record) {
        return area_selected(record, filter) &&
               area_is_dead(record, opts.dead_days, end_of_day);
      },
      [&](area_entry& entry, area_record record) {
        entry.last_traffic = area_last_traffic(record) - seconds_per_day;
        prog.tick();
      });
}

void put_separator(platform::text_writer& out) {
  out.put(separator_line);
  out.put("\n");
}

void write_report(platform::text_writer& out, platform::system& sys,
                  const report_opts& opts, const std::tm& today,
                  std::uint32_t end_of_day, area_table& table, progress& prog) {
  out.print(dead_title_format, 31, " ");
  out.print(dead_date_format, 28, " ", today.tm_mday, month_name(today.tm_mon),
            today.tm_year + 1900);
  out.print(dead_heading_format, 33, " ");
  put_separator(out);

  for (auto& entry : table.entries) {
    prog.tick();
    const std::tm last = sys.local_time(entry->last_traffic);
    if (entry->tag[dead_tag_max] != '\0') entry->tag[dead_tag_max] = '\0';
    const int tag_length =
        static_cast<int>(std::string_view(entry->tag.data()).size());
    const std::uint32_t days =
        (end_of_day - entry->last_traffic) / seconds_per_day;
    const std::array<char, 6> st = status_letters(entry->status);
    out.print(dead_line_format, entry->group,
              type_letters[type_index(entry->type)], entry->tag.data(),
              43 - tag_length, " ", st[0], st[1], st[2], st[3], st[4], st[5],
              last.tm_mday, month_name(last.tm_mon), last.tm_year + 1900,
              static_cast<int>(days));
  }

  put_separator(out);
  const int listed = static_cast<int>(table.size());
  out.print(dead_summary_format, 15, " ", listed, listed == 1 ? "" : "s",
            static_cast<int>(opts.dead_days), opts.dead_days == 1 ? "" : "s");
  if (!opts.post_netmail && opts.pkt_area.empty()) {
    out.print(footer_format, program_text);
    out.put("\n\n");
  }
}

}  // namespace

std::time_t end_of_today(platform::system& sys) {
  std::tm t = sys.local_time(sys.now().seconds);
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 0;
  return sys.make_time(t);
}

bool area_is_dead(area_record record, std::uint16_t days,
                  std::uint32_t end_of_day) {
  const std::uint32_t last = area_last_traffic(record);
  if (last == 0 || area_msgs(record, this_day) != 0) return false;
  // A time after today's end means a clock that was set back: the area
  // has had traffic, so it is not dead.
  if (last > end_of_day) return false;
  const std::uint32_t least =
      (static_cast<std::uint32_t>(days) - 1u) * seconds_per_day;
  return end_of_day - last >= least;
}

int write_dead_area_report(platform::system& sys, report_opts& opts,
                           const std::string& area_path,
                           const imail_config& config, progress& prog) {
  return write_dead_area_report(sys, opts, area_path, config, prog,
                                make_area_entry);
}

int write_dead_area_report(platform::system& sys, report_opts& opts,
                           const std::string& area_path,
                           const imail_config& config, progress& prog,
                           const entry_allocator& allocate) {
  platform::console& con = sys.console();
  const std::tm today = sys.local_time(sys.now().seconds);
  if (opts.dead_days > dead_days_max) {
    con.write(kidding_text);
    return exit_ok;
  }

  int err = 0;
  std::unique_ptr<platform::file> in = sys.open(
      area_path, platform::open_mode::read, platform::share::shared, &err);
  if (!in) {
    sys.error_report(area_path, err);
    return exit_area_open;
  }
  const auto end_of_day = static_cast<std::uint32_t>(end_of_today(sys));
  con.write(string_format(reading_format, area_path.c_str()));

  area_table table;
  const load_status taken =
      take_dead_areas(*in, opts, end_of_day, prog, allocate, table);
  const int read_err = in->error();
  in->close();
  if (taken == load_status::read_error) {
    sys.error_report(area_path, read_err);
    return exit_area_open;
  }
  if (taken != load_status::ok) {
    write_load_failure(con, taken);
    return exit_table_full;
  }
  con.write(" ");

  const platform::open_mode mode = resolve_report_file(opts.report_file);
  if (table.size() == 0) {
    con.write(string_format(nothing_found_format, opts.report_file.c_str()));
    con.write(done_text);
    return exit_ok;
  }

  con.write(sorting_text);
  order_areas(table, table.size(), opts, report_kind::dead_areas, prog);
  con.write(" ");

  std::unique_ptr<platform::file> f =
      open_report_file(sys, opts.report_file, mode, platform::share::none);
  if (!f) return exit_dead_report_open;
  bool written;
  {
    platform::text_writer out(*f);
    write_report(out, sys, opts, today, end_of_day, table, prog);
    written = out.flush();
  }
  con.write(" ");
  // A report that did not reach the file whole is not posted.
  const bool closed = f->close();
  if (!written || !closed) {
    sys.error_report(opts.report_file, f->error() != 0 ? f->error() : EIO);
    return exit_dead_report_open;
  }

  post_report(sys, opts, config, prog, opts.report_file);
  con.write(done_text);
  return exit_ok;
}

}  // namespace vornel
