#include "driver/pipeline.h"

#include <cerrno>
#include <optional>
#include <span>
#include <unordered_map>

#include "driver/areafix_run.h"
#include "driver/hints.h"
#include "driver/history_run.h"
#include "driver/page_history.h"
#include "driver/posting.h"
#include "driver/report_extras.h"
#include "driver/report_file.h"
#include "driver/report_output.h"
#include "driver/report_stream.h"
#include "driver/trend_run.h"
#include "history/history.h"
#include "imail/area_table.h"
#include "imail/group_file.h"
#include "platform/dos_path.h"
#include "platform/format.h"
#include "platform/text_writer.h"
#include "report/html_report.h"
#include "report/link_report.h"
#include "report/make_report_writer.h"
#include "report/text_report.h"
#include "select/area_filter.h"
#include "select/dead_area.h"
#include "select/link_counts.h"
#include "select/sort.h"
#include "vocab/exit_status.h"
#include "vocab/texts.h"

namespace vornel {
namespace {

constexpr char kidding_text[] =
    "\n\ryou're kidding, eh? try a reasonable value!";

// What sets the report kinds apart; everything else is the same run.
struct report_plan {
  // Which records enter the table, and what is done with each.
  area_predicate wanted;
  std::function<void()> each_record;
  std::function<void(area_entry&, area_record)> taken;
  bool sort = true;
  report_kind order = report_kind::statistics;
  void (report_writer::*write)(platform::text_writer&,
                               const report_input&) = nullptr;
  output_plan output;
};

// The statistics report and the group summary: the selected areas with
// their traffic in the totals, one spinner step per record.
report_plan statistics_plan(const report_opts& opts, area_table& table,
                            progress& prog) {
  report_plan plan;
  const bool groups =
      opts.layout.group_summary || opts.layout.group_summary_all;
  plan.wanted = selected_by(make_area_filter(opts.selection));
  plan.each_record = [&prog] { prog.step(load_tick_interval); };
  plan.taken = [&opts, &table](area_entry& entry, area_record) {
    add_area_totals(entry, opts.layout, table.totals);
  };
  plan.sort = !opts.layout.group_summary;
  plan.order = report_kind::statistics;
  plan.write =
      groups ? &report_writer::group_summary : &report_writer::flow_report;
  plan.output.blank =
      groups ? blank_after_write::never : blank_after_write::when_written;
  return plan;
}

// The dead area report: the selected areas without traffic for the days
// asked, their last traffic one day earlier, one spinner turn each.
report_plan dead_area_plan(const report_opts& opts, std::uint32_t end_of_day,
                           progress& prog) {
  report_plan plan;
  plan.wanted = [filter = make_area_filter(opts.selection),
                 days = opts.selection.dead_days,
                 end_of_day](area_record record) {
    return area_selected(record, filter) &&
           area_is_dead(record, days, end_of_day);
  };
  plan.taken = [&prog](area_entry& entry, area_record record) {
    entry.last_traffic = area_last_traffic(record) - seconds_per_day;
    prog.tick();
  };
  plan.order = report_kind::dead_areas;
  plan.write = &report_writer::dead_area_report;
  plan.output.failure_code = exit_dead_report_open;
  plan.output.blank = blank_after_write::always;
  plan.output.done_text = "\n\rdone!";
  return plan;
}

report_input make_input(platform::system& sys, const report_opts& opts,
                        const imail_config* config, area_table& table,
                        std::time_t now, progress& prog) {
  const std::tm today = sys.local_time(now);
  return report_input{opts,
                      table,
                      now,
                      today,
                      [&sys](std::time_t t) { return sys.local_time(t); },
                      nullptr,
                      static_cast<std::uint32_t>(end_of_day(sys, today)),
                      config != nullptr ? config->main_addr() : fido_addr{},
                      prog};
}

// The group descriptions for a writer that shows them, read before the
// report file is touched: one that exists but cannot be read leaves no
// report of missing groups. Returns exit_ok or exit_group_file.
int read_groups_for(platform::system& sys, const report_plan& plan,
                    const report_writer& writer, const std::string& group_path,
                    std::optional<group_descriptions>& groups,
                    report_input& in) {
  if (plan.write != &report_writer::group_summary &&
      !writer.uses_group_descriptions())
    return exit_ok;
  int err = 0;
  groups = read_group_descriptions(sys, group_path, &err);
  if (err != 0) {
    report_error_on_own_line(sys, group_path, err);
    return exit_group_file;
  }
  in.groups = groups ? &*groups : nullptr;
  return exit_ok;
}

report_write_step plan_step(const report_plan& plan, const report_input& in) {
  return [&plan, &in](report_writer& w, platform::text_writer& out) {
    (w.*plan.write)(out, in);
  };
}

// A range count in an IMAIL counter: the report writers and sorts read
// whichever of the eight the options name.
std::uint32_t counter_of(std::uint64_t n) {
  return n > 0xffffffffu ? 0xffffffffu : static_cast<std::uint32_t>(n);
}

// A day as YYYY-MM-DD in local time.
std::string day_text(platform::system& sys, std::time_t t) {
  const std::tm tm = sys.local_time(t);
  return string_format("%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                       tm.tm_mday);
}

// --since: the table from the history instead of "imail.ar", each area
// with its traffic in the range in all eight counters.
int load_history_range(platform::system& sys, const report_opts& opts,
                       const imail_config& config, const imail_paths& paths,
                       const report_plan& plan, const entry_allocator& allocate,
                       std::time_t now, area_table& table) {
  constexpr char doing[] = "no history report";
  platform::console& con = sys.console();
  history_target target;
  std::unique_ptr<history::database> db;
  history::db_status st;
  if (int rc = open_history_for_reading(sys, opts.history, config, paths, doing,
                                        target, db, st);
      rc != exit_ok)
    return rc;
  std::time_t from = 0;
  std::time_t to = 0;
  history_range(sys, opts.history, now, from, to);
  // A range wholly before the first snapshot or after the last one holds
  // no snapshot: nothing is known of its traffic, which an empty report
  // would pass off as none.
  history::range_result range;
  auto holds_none = [&range, from, to] {
    return to < range.first_snapshot || from > range.last_snapshot;
  };
  // Each area goes into the table as it comes: no record is kept.
  int load_rc = exit_ok;
  auto take = [&](const history::area_range& a) {
    if (holds_none()) return false;
    if (plan.each_record) plan.each_record();
    if (table.size() >= area_table_max) {
      write_load_failure(con, load_status::table_full);
      load_rc = exit_table_full;
      return false;
    }
    if (!plan.wanted(a.record)) return true;
    std::unique_ptr<area_entry> entry = allocate();
    if (!entry) {
      write_load_failure(con, load_status::no_memory);
      load_rc = exit_table_full;
      return false;
    }
    fill_area_entry(a.record, *entry);
    entry->msgs.fill(counter_of(a.in_range.msgs));
    entry->bytes.fill(counter_of(a.in_range.bytes));
    if (plan.taken) plan.taken(*entry, a.record);
    table.entries.push_back(std::move(entry));
    return true;
  };
  if (db)
    st = history::range_traffic(*db, target.key, from, to, sys, range, take);
  if (st.ok() && load_rc != exit_ok) return load_rc;
  if (st.ok() && range.first_snapshot == 0) st = no_snapshot_status(target);
  if (st.ok() && holds_none()) {
    con.write(
        string_format("\n\r%s: no snapshot in the range asked for; the "
                      "history runs from %s to %s\n",
                      doing, day_text(sys, range.first_snapshot).c_str(),
                      day_text(sys, range.last_snapshot).c_str()));
    return exit_history_open;
  }
  if (!st.ok()) {
    con.write(string_format("\n\r%s: %s\n", doing, st.message.c_str()));
    return history_exit_code(st);
  }
  con.write(" ");
  return exit_ok;
}

// The table from "imail.ar"; with --record every record read, selected or
// not, goes into the history afterwards (its exit code in `history_rc`).
// Returns exit_ok or the exit code after the console message.
int load_area_file(platform::system& sys, const report_opts& opts,
                   const imail_config& config, const imail_paths& paths,
                   report_plan plan, const entry_allocator& allocate,
                   area_table& table, int& history_rc) {
  platform::console& con = sys.console();
  std::unique_ptr<platform::file> in = open_area_file(sys, paths.areas);
  if (!in) return exit_area_open;
  con.write(string_format(reading_format, paths.areas.c_str()));

  // --record keeps every record read, selected or not.
  history::snapshot records;
  if (opts.history.record) {
    records.reserve(in->size() / imail_area_size);
    plan.wanted = [&records, wanted = plan.wanted](area_record r) {
      records.add(r);
      return wanted(r);
    };
  }
  const load_status loaded = take_areas(*in, allocate, table, plan.each_record,
                                        plan.wanted, plan.taken);
  const int read_err = in->error();
  in->close();
  if (loaded == load_status::read_error) {
    // Never a report of fewer areas than the file holds.
    report_error_on_own_line(sys, paths.areas, read_err);
    return exit_area_open;
  }
  if (loaded != load_status::ok) {
    write_load_failure(con, loaded);
    return exit_table_full;
  }
  con.write(" ");
  // After the lock on "imail.ar" is gone: IMAIL never waits for us.
  if (opts.history.record)
    history_rc = record_history(sys, opts.history, config, paths, records,
                                sys.now().seconds);
  return exit_ok;
}

}  // namespace

int run_report(platform::system& sys, report_opts& opts,
               const imail_config& config, const imail_paths& paths,
               progress& prog) {
  return run_report(sys, opts, config, paths, prog, make_area_entry);
}

int run_report(platform::system& sys, report_opts& opts,
               const imail_config& config, const imail_paths& paths,
               progress& prog, const entry_allocator& allocate) {
  platform::console& con = sys.console();
  const bool dead = opts.selection.dead_days != 0;
  // One reading of the clock gives the report date and the end of today.
  const std::time_t now = sys.now().seconds;
  if (dead && opts.selection.dead_days > dead_days_max) {
    con.write(kidding_text);
    return exit_ok;
  }

  // --areafix: the uplinks before any IMAIL file is read, and the link
  // list of every dead area as it is taken.
  std::vector<areafix_uplink> uplinks;
  if (dead && opts.areafix.send) {
    if (std::string e = load_areafix_uplinks(sys, opts.config_path, uplinks);
        !e.empty()) {
      con.write("\n\r" + e + "\n");
      return exit_usage;
    }
  }
  std::unordered_map<const area_entry*, areafix_area> dead_links;

  area_table table;
  report_input input = make_input(sys, opts, &config, table, now, prog);
  report_plan plan = dead ? dead_area_plan(opts, input.end_of_day, prog)
                          : statistics_plan(opts, table, prog);
  if (!uplinks.empty()) {
    plan.taken = [&dead_links, taken = plan.taken](area_entry& entry,
                                                   area_record record) {
      areafix_area& a = dead_links[&entry];
      a.tag = entry.tag.data();
      a.recorded_since = entry.recorded_since;
      const std::size_t n = area_link_count(record);
      for (std::size_t i = 0; i < n; ++i)
        a.links.push_back(area_link(record, i));
      taken(entry, record);
    };
  }
  // The text group summary shows the totals alone: its areas are counted
  // and summed as they are read, not kept (640 KiB for 5000 areas).
  table.keep_entries =
      !(plan.write == &report_writer::group_summary && !plan.sort &&
        opts.layout.format == report_format::text && !opts.layout.trend &&
        opts.history.since.empty() && uplinks.empty());
  // A failed snapshot leaves the report to be written, and its exit code
  // for the end.
  int history_rc = exit_ok;
  if (!opts.history.since.empty()) {
    if (opts.history.record)
      history_rc = record_area_file(sys, opts.history, config, paths);
    if (history_rc == exit_area_open) return history_rc;
    if (int rc = load_history_range(sys, opts, config, paths, plan, allocate,
                                    now, table);
        rc != exit_ok)
      return rc;
  } else {
    if (int rc = load_area_file(sys, opts, config, paths, plan, allocate, table,
                                history_rc);
        rc != exit_ok)
      return rc;
  }

  const platform::open_mode mode = report_file_mode(opts);
  std::unique_ptr<report_writer> writer =
      make_report_writer(opts.layout.format);
  if (table.size() == 0 && !writer->writes_empty_report()) {
    // A quiet run says that nothing matched (silence would pass for a
    // report made), except for the dead area report: nothing dead is good
    // news.
    if (!(opts.quiet && plan.order == report_kind::dead_areas))
      write_nothing_found(sys, opts.output.report_file, plan.output.done_text);
    return history_rc;
  }
  if (plan.sort && table.size() != 0) {
    con.write(sorting_text);
    order_areas(table, table.size(), opts.order.sort,
                sort_period_counter(opts.layout), plan.order, prog);
    con.write(" ");
  }

  std::optional<trend_basis> trend;
  if (opts.layout.trend && !dead && opts.layout.format != report_format::prom) {
    if (int rc = make_trend_basis(sys, opts, config, paths, table, trend);
        rc != exit_ok)
      return rc;
    input.trend = &*trend;
  }
  // The HTML page shows the recorded weeks of the system, when there are.
  std::optional<history::weekly_series> weeks;
  if (opts.layout.format == report_format::html && !dead &&
      opts.history.since.empty()) {
    weeks = read_page_history(sys, opts.history, config, paths, now,
                              html_history_weeks);
    if (weeks) input.history = &*weeks;
  }
  std::optional<group_descriptions> groups;
  if (int rc = read_groups_for(sys, plan, *writer, paths.groups, groups, input);
      rc != exit_ok)
    return rc;
  // The tags before the writer may cut them.
  std::vector<areafix_area> requests;
  for (const auto& entry : table.entries)
    if (auto it = dead_links.find(entry.get()); it != dead_links.end())
      requests.push_back(std::move(it->second));
  const int posted = write_and_post(sys, opts, config, prog, mode, plan.output,
                                    *writer, plan_step(plan, input));
  if (posted == plan.output.failure_code) return posted;
  int sent = exit_ok;
  if (!uplinks.empty()) {
    areafix_plan request_plan;
    request_plan.uplinks = uplinks;
    request_plan.grace_days = opts.areafix.grace_days;
    request_plan.dry_run = opts.reset.dry_run;
    request_plan.orig = opts.posting.orig_addr;
    request_plan.attrib_letters = opts.posting.attrib_letters;
    request_plan.split_kb = opts.posting.split_kb;
    request_plan.chrs = opts.posting.chrs;
    sent = send_areafix_requests(
        sys, prog, platform::dos_to_posix(config.netmail_dir(), sys), requests,
        request_plan, now);
  }
  if (posted != exit_ok) return posted;
  return sent != exit_ok ? sent : history_rc;
}

int run_link_report(platform::system& sys, report_opts& opts,
                    const imail_config& config, const imail_paths& paths,
                    progress& prog) {
  platform::console& con = sys.console();
  const std::uint16_t days =
      opts.selection.dead_days != 0 ? opts.selection.dead_days : 30;
  if (days > dead_days_max) {
    con.write(kidding_text);
    return exit_ok;
  }
  const std::time_t now = sys.now().seconds;
  area_table table;  // stays empty: the links are counted as read
  report_input input = make_input(sys, opts, &config, table, now, prog);
  const int counter = period_counter(opts.layout.period);
  link_counter counter_of_links;
  std::size_t areas = 0;
  report_plan plan;
  plan.wanted = [filter = make_area_filter(opts.selection), days, counter,
                 end = input.end_of_day, &counter_of_links,
                 &areas](area_record record) {
    if (area_selected(record, filter)) {
      ++areas;
      counter_of_links.add(record, counter, area_is_dead(record, days, end));
    }
    return false;
  };
  plan.each_record = [&prog] { prog.step(load_tick_interval); };
  int history_rc = exit_ok;
  if (int rc = load_area_file(sys, opts, config, paths, plan, make_area_entry,
                              table, history_rc);
      rc != exit_ok)
    return rc;

  std::vector<link_count> rows = counter_of_links.rows();
  order_links(rows, opts.links.sort);
  const platform::open_mode mode = resolve_report_file(opts.output.report_file);
  std::unique_ptr<report_writer> writer =
      make_report_writer(opts.layout.format);
  if (rows.empty() && !writer->writes_empty_report()) {
    write_nothing_found(sys, opts.output.report_file, plan.output.done_text);
    return history_rc;
  }
  const link_report_input links{input, rows, areas, days};
  const int posted =
      write_and_post(sys, opts, config, prog, mode, plan.output, *writer,
                     [&links](report_writer& w, platform::text_writer& out) {
                       w.link_report(out, links);
                     });
  return posted != exit_ok ? posted : history_rc;
}

int write_statistics_report(platform::system& sys, report_opts& opts,
                            area_table& table, progress& prog,
                            const std::string& group_path) {
  if (table.size() == 0) return report_nothing;
  const platform::open_mode mode = resolve_report_file(opts.output.report_file);
  report_input input =
      make_input(sys, opts, nullptr, table, sys.now().seconds, prog);
  const report_plan plan = statistics_plan(opts, table, prog);
  text_report_writer writer;
  std::optional<group_descriptions> groups;
  if (int rc = read_groups_for(sys, plan, writer, group_path, groups, input);
      rc != exit_ok)
    return rc;
  std::optional<std::string> kept;
  return write_report_output(sys, opts.output.report_file, mode,
                             opts.output.charset, plan.output, writer,
                             plan_step(plan, input), kept);
}

}  // namespace vornel
