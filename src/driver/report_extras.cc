/*
 * Settles the options for metrics and trends before a report is made. The two checks return an
 * empty string or the refusal to show; `settle_metrics_target` may also change the format and the
 * directory, on which `report_file_mode` then relies to choose the file.
 */
#include "driver/report_extras.h"

#include "driver/options.h"
#include "driver/report_file.h"
#include "report/prom_report.h"
#include "report/trend.h"
#include "vocab/texts.h"

namespace vornel {

std::string settle_metrics_target(report_opts& opts,
                                  const std::string& configured_dir) {
  layout_settings& layout = opts.layout;
  output_settings& output = opts.output;
  if (!output.metrics_dir.empty()) {
    // Text gives way to prom; another format was asked for and is refused.
    if (layout.format == report_format::text)
      layout.format = report_format::prom;
    if (layout.format != report_format::prom)
      return "--metrics-dir holds metrics: not with --format=" +
             std::string(report_format_name(layout.format));
    return "";
  }
  // A report file other than the default keeps the configured directory from being used.
  if (layout.format == report_format::prom &&
      output.report_file == default_report_file)
    output.metrics_dir = configured_dir;
  return "";
}

std::string report_extras_conflict(const report_opts& opts) {
  if (!opts.layout.trend) return "";
  if (opts.selection.dead_days != 0)
    return "--trend compares traffic: not with -da";
  if (!opts.history.history_pattern.empty())
    return "--trend compares a period with the one before: not with "
           "--history";
  if (opts.layout.group_summary_all)
    return "--trend compares one period: not with -gsa, which adds the "
           "yearly counters";
  const auto k = static_cast<std::size_t>(period_counter(fold_period(opts)));
  if (opts.history.since.empty() && !previous_period_of(k))
    return "--trend compares a period with the one before, which IMAIL's "
           "counters hold for this day, week, month and year only (not -ld, "
           "-lw, -lm, -ly)";
  return "";
}

platform::open_mode report_file_mode(report_opts& opts) {
  output_settings& output = opts.output;
  if (output.metrics_dir.empty())
    return resolve_report_file(output.report_file);
  std::string dir = output.metrics_dir;
  // "/srv/m/" and "/srv/m" give the same path. The root keeps its slash here and is emptied below,
  // so that it gives "/vornel.prom" and not two slashes.
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  output.report_file = (dir == "/" ? "" : dir) + "/" + metrics_file_name;
  return platform::open_mode::publish;
}

}  // namespace vornel
