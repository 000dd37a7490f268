#include "driver/weekly_run.h"

#include <memory>
#include <string>

#include "driver/history_run.h"
#include "driver/report_file.h"
#include "driver/report_output.h"
#include "platform/ascii.h"
#include "platform/format.h"
#include "report/make_report_writer.h"
#include "report/weekly_report.h"
#include "select/pattern.h"
#include "vocab/exit_status.h"

namespace vornel {
namespace {

// A tag pattern of --history: with wildcards it matches the whole tag,
// without them it names the tag; letter case does not count.
bool tag_matches(const std::string& pattern_upper, const std::string& tag) {
  const std::string t = ascii_upper(tag);
  if (!has_wildcards(pattern_upper)) return t == pattern_upper;
  return match_pattern(pattern_upper.c_str(), t.c_str()) ==
         match_result::match_ok;
}

// Every week of the system from the one of the first snapshot to this one.
// Returns exit_ok or the exit code after the console message.
int read_weeks(platform::system& sys, const report_opts& opts,
               const imail_config& config, const imail_paths& paths,
               std::time_t now, history::weekly_series& series) {
  constexpr char doing[] = "no history report";
  history_target target;
  std::unique_ptr<history::database> db;
  history::db_status st;
  if (int rc = open_history_for_reading(sys, opts.history, config, paths, doing,
                                        target, db, st);
      rc != exit_ok)
    return rc;
  if (db) st = history::snapshot_span(*db, target.key, series);
  if (st.ok() && series.first_snapshot == 0) st = no_snapshot_status(target);
  if (st.ok()) {
    const int weeks =
        static_cast<int>((now - series.first_snapshot) / (7 * 86400)) + 2;
    // Only the areas the pattern names are read.
    const std::string upper = ascii_upper(opts.history.history_pattern);
    st = history::weekly_traffic(
        *db, target.key, weeks, now, sys, series,
        [&upper](const std::string& tag) { return tag_matches(upper, tag); });
    while (!series.system.empty() && !series.system.front().recorded)
      series.system.erase(series.system.begin());
  }
  if (!st.ok()) {
    sys.console().write(
        string_format("\n\r%s: %s\n", doing, st.message.c_str()));
    return history_exit_code(st);
  }
  sys.console().write(" ");
  return exit_ok;
}

// The weeks of the echomail areas the pattern matches, summed into
// series.system; returns how many areas matched.
std::size_t sum_matched_areas(const std::string& pattern,
                              history::weekly_series& series) {
  const std::string upper = ascii_upper(pattern);
  const std::size_t first_week =
      series.areas.empty()
          ? 0
          : series.areas.front().weeks.size() - series.system.size();
  std::size_t areas = 0;
  for (history::week_traffic& w : series.system) w.msgs = w.bytes = 0;
  for (const history::area_weeks& a : series.areas) {
    // Echomail areas only, as in every report.
    if ((a.type >> 4) != 8 || !tag_matches(upper, a.tag)) continue;
    ++areas;
    for (std::size_t k = 0; k < series.system.size(); ++k) {
      series.system[k].msgs += a.weeks[first_week + k].msgs;
      series.system[k].bytes += a.weeks[first_week + k].bytes;
    }
  }
  return areas;
}

}  // namespace

int run_weekly_report(platform::system& sys, report_opts& opts,
                      const imail_config& config, const imail_paths& paths,
                      progress& prog) {
  const std::time_t now = sys.now().seconds;
  history::weekly_series series;
  if (int rc = read_weeks(sys, opts, config, paths, now, series); rc != exit_ok)
    return rc;
  weekly_report_input in;
  in.pattern = opts.history.history_pattern;
  in.areas = sum_matched_areas(opts.history.history_pattern, series);
  const output_plan plan;
  const platform::open_mode mode = resolve_report_file(opts.output.report_file);
  if (in.areas == 0) {
    write_nothing_found(sys, opts.output.report_file, plan.done_text);
    return exit_ok;
  }
  in.weeks = series.system;
  in.today = sys.local_time(now);
  in.local_time = [&sys](std::time_t t) { return sys.local_time(t); };
  in.footer = !opts.posting.post_netmail && opts.posting.pkt_area.empty();
  in.now = now;
  in.main_addr = config.main_addr();
  std::unique_ptr<report_writer> writer =
      make_report_writer(opts.layout.format);
  return write_and_post(sys, opts, config, prog, mode, plan, *writer,
                        [&in](report_writer& w, platform::text_writer& out) {
                          w.weekly_history(out, in);
                        });
}

}  // namespace vornel
