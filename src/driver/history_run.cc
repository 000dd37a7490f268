#include "driver/history_run.h"

#include <cerrno>
#include <filesystem>
#include <memory>

#include "driver/posting.h"
#include "driver/report_file.h"
#include "driver/report_stream.h"
#include "history/db_path.h"
#include "platform/ascii.h"
#include "platform/dos_path.h"
#include "platform/format.h"
#include "platform/text_writer.h"
#include "report/weekly_report.h"
#include "select/pattern.h"
#include "vocab/exit_status.h"
#include "vocab/iso_date.h"
#include "vocab/texts.h"

namespace vornel {
namespace {

constexpr char not_recorded[] = "history not recorded";

std::time_t local_midnight(platform::system& sys, const iso_date& d,
                           int add_days) {
  std::tm tm{};
  tm.tm_year = d.year - 1900;
  tm.tm_mon = d.month - 1;
  tm.tm_mday = d.day + add_days;
  tm.tm_isdst = -1;
  return sys.make_time(tm);
}

}  // namespace

int history_exit_code(const history::db_status& status) {
  switch (status.error) {
    case history::db_error::none:
      return exit_ok;
    case history::db_error::locked:
      return exit_history_locked;
    case history::db_error::corrupt:
      return exit_history_damaged;
    case history::db_error::newer_schema:
      return exit_history_newer;
    case history::db_error::disk_full:
      return exit_history_full;
    case history::db_error::cannot_open:
    case history::db_error::failed:
      break;
  }
  return exit_history_open;
}

int open_history_for_reading(platform::system& sys, const report_opts& opts,
                             const imail_config& config,
                             const imail_paths& paths, const char* doing,
                             history_target& target,
                             std::unique_ptr<history::database>& db,
                             history::db_status& st) {
  if (int rc = find_history(sys, opts, config, paths, doing, target);
      rc != exit_ok)
    return rc;
  sys.console().write(string_format(reading_format, target.path.c_str()));
  db = history::open_database(target.path, history::open_purpose::read, st);
  return exit_ok;
}

history::db_status no_snapshot_status(const history_target& target) {
  return {history::db_error::cannot_open,
          string_format("no snapshot of %u:%u/%u.%u (%s) in %s",
                        target.key.main_addr.zone, target.key.main_addr.net,
                        target.key.main_addr.node, target.key.main_addr.point,
                        target.key.imail_dir.c_str(), target.path.c_str())};
}

int find_history(platform::system& sys, const report_opts& opts,
                 const imail_config& config, const imail_paths& paths,
                 const char* doing, history_target& out) {
  const std::string imail_dir = history::absolute_path(
      std::filesystem::path(paths.areas).parent_path().empty()
          ? std::string(".")
          : std::filesystem::path(paths.areas).parent_path().string());
  std::vector<std::string> dirs = {imail_dir};
  for (const std::string& d : {config.netmail_dir(), config.packet_dir(),
                               config.preferred_packet_dir()})
    if (!d.empty()) dirs.push_back(platform::dos_to_posix(d, sys));
  const history::db_place place =
      history::find_db_path(sys, opts.db_path, dirs);
  if (place.path.empty()) {
    sys.console().write(
        string_format("\n\r%s: %s\n", doing, place.error.c_str()));
    return exit_history_open;
  }
  out.path = place.path;
  out.chosen = place.chosen;
  out.key = {config.main_addr(), imail_dir};
  return exit_ok;
}

int record_history(platform::system& sys, const report_opts& opts,
                   const imail_config& config, const imail_paths& paths,
                   const history::snapshot& records, std::time_t taken) {
  history_target target;
  if (int rc = find_history(sys, opts, config, paths, not_recorded, target);
      rc != exit_ok)
    return rc;
  platform::console& con = sys.console();
  if (std::string err = history::make_db_dir({target.path, target.chosen, ""});
      !err.empty()) {
    con.write(string_format("\n\r%s: %s\n", not_recorded, err.c_str()));
    return exit_history_open;
  }
  con.write(string_format("\n\rrecording history in %s ", target.path.c_str()));
  history::db_status st;
  std::unique_ptr<history::database> db =
      history::open_database(target.path, history::open_purpose::record, st);
  if (db) st = history::record_snapshot(*db, target.key, taken, records);
  if (!st.ok()) {
    con.write(string_format("\n\r%s: %s\n", not_recorded, st.message.c_str()));
    return history_exit_code(st);
  }
  con.write(" ");
  return exit_ok;
}

int record_area_file(platform::system& sys, const report_opts& opts,
                     const imail_config& config, const imail_paths& paths) {
  int err = 0;
  std::unique_ptr<platform::file> in = sys.open(
      paths.areas, platform::open_mode::read, platform::share::shared, &err);
  if (!in) {
    sys.error_report(paths.areas, err);
    return exit_area_open;
  }
  sys.console().write(string_format(reading_format, paths.areas.c_str()));
  history::snapshot records;
  records.reserve(in->size() / imail_area_size);
  imail_area r;
  for (;;) {
    std::size_t got = 0;
    while (got < r.size()) {
      const std::size_t n = in->read(std::span(r).subspan(got));
      if (n == 0) break;
      got += n;
    }
    if (got < r.size()) break;
    records.add(r);
  }
  const int read_err = in->error();
  in->close();
  if (read_err != 0) {
    // Never a snapshot of fewer areas than the file holds.
    sys.error_report(paths.areas, read_err);
    return exit_area_open;
  }
  sys.console().write(" ");
  return record_history(sys, opts, config, paths, records, sys.now().seconds);
}

int tidy_history(platform::system& sys, const report_opts& opts,
                 const imail_config& config, const imail_paths& paths) {
  const char* not_done = "history not pruned";
  history_target target;
  if (int rc = find_history(sys, opts, config, paths, not_done, target);
      rc != exit_ok)
    return rc;
  platform::console& con = sys.console();
  history::db_status st;
  std::unique_ptr<history::database> db =
      history::open_database(target.path, history::open_purpose::read, st);
  if (db && !opts.prune_before.empty()) {
    const std::time_t before =
        local_midnight(sys, *parse_iso_date(opts.prune_before), 0);
    std::size_t removed = 0;
    st = history::prune_before(*db, target.key, before, sys, removed);
    if (st.ok())
      con.write(string_format("\n\rfolded %zu snapshots in %s ", removed,
                              target.path.c_str()));
  }
  if (db && st.ok() && opts.vacuum) {
    con.write(string_format("\n\rvacuuming %s ", target.path.c_str()));
    st = history::vacuum(*db);
  }
  if (!st.ok()) {
    con.write(string_format("\n\r%s: %s\n", not_done, st.message.c_str()));
    return history_exit_code(st);
  }
  return exit_ok;
}

namespace {

// A tag pattern of --history: with wildcards it matches the whole tag,
// without them it names the tag; letter case does not count.
bool tag_matches(const std::string& pattern_upper, const std::string& tag) {
  const std::string t = ascii_upper(tag);
  if (!has_wildcards(pattern_upper)) return t == pattern_upper;
  return match_pattern(pattern_upper.c_str(), t.c_str()) ==
         match_result::match_ok;
}

}  // namespace

int run_weekly_report(platform::system& sys, report_opts& opts,
                      const imail_config& config, const imail_paths& paths,
                      progress& prog) {
  constexpr char doing[] = "no history report";
  platform::console& con = sys.console();
  const std::time_t now = sys.now().seconds;
  history_target target;
  std::unique_ptr<history::database> db;
  history::db_status st;
  if (int rc = open_history_for_reading(sys, opts, config, paths, doing, target,
                                        db, st);
      rc != exit_ok)
    return rc;
  history::weekly_series series;
  if (db) st = history::weekly_traffic(*db, target.key, 1, now, sys, series);
  if (st.ok() && series.first_snapshot == 0) st = no_snapshot_status(target);
  if (st.ok()) {
    // Every week from the one of the first snapshot to this one.
    const int weeks =
        static_cast<int>((now - series.first_snapshot) / (7 * 86400)) + 2;
    st = history::weekly_traffic(*db, target.key, weeks, now, sys, series);
    while (!series.system.empty() && !series.system.front().recorded)
      series.system.erase(series.system.begin());
  }
  if (!st.ok()) {
    con.write(string_format("\n\r%s: %s\n", doing, st.message.c_str()));
    return history_exit_code(st);
  }
  con.write(" ");

  weekly_report_input in;
  in.pattern = opts.history_pattern;
  const std::string pattern = ascii_upper(opts.history_pattern);
  const std::size_t first_week =
      series.areas.empty()
          ? 0
          : series.areas.front().weeks.size() - series.system.size();
  for (history::week_traffic& w : series.system) w.msgs = w.bytes = 0;
  for (const history::area_weeks& a : series.areas) {
    // Echomail areas only, as in every report.
    if ((a.type >> 4) != 8 || !tag_matches(pattern, a.tag)) continue;
    ++in.areas;
    for (std::size_t k = 0; k < series.system.size(); ++k) {
      series.system[k].msgs += a.weeks[first_week + k].msgs;
      series.system[k].bytes += a.weeks[first_week + k].bytes;
    }
  }
  const platform::open_mode mode = resolve_report_file(opts.report_file);
  if (in.areas == 0) {
    con.write(string_format(nothing_found_format,
                            report_display_name(opts.report_file).c_str()));
    con.write("\n\rdone!\n");
    return exit_ok;
  }
  in.weeks = series.system;
  in.today = sys.local_time(now);
  in.local_time = [&sys](std::time_t t) { return sys.local_time(t); };
  in.footer = !opts.post_netmail && opts.pkt_area.empty();
  in.now = now;
  in.main_addr = config.main_addr();
  // A regular file, or standard output (-f-), a pipe or a device, as for
  // any report.
  const report_target where = report_target_of(sys, opts.report_file);
  std::unique_ptr<platform::file> f =
      where == report_target::file
          ? open_report_file(sys, opts.report_file, mode,
                             platform::share::exclusive)
          : open_report_stream(sys, opts.report_file, where);
  if (!f) return exit_report_open;
  std::string kept;
  bool written;
  {
    copying_file copy(*f, kept);
    // Text in CR LF, the machine-readable formats in LF.
    const bool text = opts.format == report_format::text;
    platform::text_writer out(
        copy, text ? platform::line_ends::crlf : platform::line_ends::lf);
    if (opts.format == report_format::csv)
      write_weekly_csv(out, in);
    else if (opts.format == report_format::json)
      write_weekly_json(out, in);
    else
      write_weekly_report(out, in);
    written = out.flush();
  }
  const bool closed = f->close();
  if (!written || !closed) {
    sys.error_report(opts.report_file, f->error() != 0 ? f->error() : EIO);
    return exit_report_open;
  }
  con.write(" ");
  const int posted =
      post_report(sys, opts, config, prog, opts.report_file,
                  where == report_target::file ? nullptr : &kept);
  con.write("\n\rdone!\n");
  return posted;
}

std::string history_option_conflict(const report_opts& opts) {
  const bool range = !opts.since.empty();
  const bool weekly = !opts.history_pattern.empty();
  if (!opts.until.empty() && !range) return "--until goes with --since";
  if (range && opts.until < opts.since && !opts.until.empty())
    return "--until=" + opts.until + " lies before --since=" + opts.since;
  if (opts.record_only && opts.reset_counters)
    return "--record-only resets nothing: --record -resetall records, then "
           "resets";
  if (opts.record_only && (range || weekly))
    return "--record-only writes no report: not with --since or --history";
  if (range && weekly) return "--since and --history: one report at a time";
  if (!opts.prune_before.empty() || opts.vacuum) {
    const char* what = opts.vacuum && opts.prune_before.empty()
                           ? "--vacuum"
                           : "--prune-before";
    if (range || weekly || opts.reset_counters || opts.record)
      return std::string(what) +
             " writes no report: with --record-only at most";
  }
  if (range || weekly) {
    const char* what = range ? "--since" : "--history";
    if (opts.reset_counters)
      return std::string(what) +
             " reports from the history: not with "
             "-resetall";
    if (opts.dead_days != 0)
      return std::string(what) + " reports traffic: not with -da";
    if (weekly && opts.format == report_format::html)
      return "--history writes text, CSV or JSON";
    if (range && opts.long_format && !opts.group_summary)
      return "--since gives one count per area: -long shows IMAIL's eight";
    if (range && opts.group_summary_all)
      return "--since gives one count per area: -gsa adds IMAIL's yearly "
             "counters";
  }
  return "";
}

void history_range(platform::system& sys, const report_opts& opts,
                   std::time_t now, std::time_t& from, std::time_t& to) {
  from = local_midnight(sys, *parse_iso_date(opts.since), 0);
  to = opts.until.empty() ? now
                          : local_midnight(sys, *parse_iso_date(opts.until), 1);
}

}  // namespace vornel
