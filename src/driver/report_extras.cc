#include "driver/report_extras.h"

#include "driver/report_file.h"
#include "report/prom_report.h"
#include "report/trend.h"
#include "vocab/texts.h"

namespace vornel {

std::string configured_metrics_dir() { return ""; }

std::string settle_metrics_target(report_opts& opts) {
  if (!opts.metrics_dir.empty()) {
    if (opts.format == report_format::text) opts.format = report_format::prom;
    if (opts.format != report_format::prom)
      return "--metrics-dir holds metrics: not with --format=" +
             std::string(report_format_name(opts.format));
    return "";
  }
  if (opts.format == report_format::prom &&
      opts.report_file == default_report_file)
    opts.metrics_dir = configured_metrics_dir();
  return "";
}

std::string report_extras_conflict(const report_opts& opts) {
  if (!opts.trend) return "";
  if (opts.dead_days != 0) return "--trend compares traffic: not with -da";
  if (!opts.history_pattern.empty())
    return "--trend compares a period with the one before: not with "
           "--history";
  if (opts.group_summary_all)
    return "--trend compares one period: not with -gsa, which adds the "
           "yearly counters";
  const auto k = static_cast<std::size_t>(period_counter(opts.period));
  if (opts.since.empty() && !previous_period_of(k))
    return "--trend compares a period with the one before, which IMAIL's "
           "counters hold for this day, week, month and year only (not -ld, "
           "-lw, -lm, -ly)";
  return "";
}

platform::open_mode report_file_mode(report_opts& opts) {
  if (opts.metrics_dir.empty()) return resolve_report_file(opts.report_file);
  std::string dir = opts.metrics_dir;
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  opts.report_file = (dir == "/" ? "" : dir) + "/" + metrics_file_name;
  return platform::open_mode::publish;
}

}  // namespace vornel
