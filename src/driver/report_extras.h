// The long options that add to a report: --metrics-dir (the metrics file
// for node-exporter), --trend and --top, checked before anything is read.
#ifndef VORNEL_DRIVER_REPORT_EXTRAS_H_
#define VORNEL_DRIVER_REPORT_EXTRAS_H_

#include <string>

#include "platform/system.h"
#include "vocab/report_opts.h"

namespace vornel {

// Settles the format and the metrics directory: --metrics-dir writes the
// metrics (--format=prom); a --format=prom run with the default report
// file takes `configured_dir`, the configuration file's metrics-dir ("" when
// it names none). "" or the console text of the refusal.
std::string settle_metrics_target(report_opts& opts,
                                  const std::string& configured_dir = "");

// The options of --trend and --top that do not go together; needs the
// period as the options give it. "" or the console text of the refusal.
std::string report_extras_conflict(const report_opts& opts);

// With a metrics directory: sets the report file to DIR/vornel.prom and
// returns open_mode::publish (whole, renamed into place, readable by
// node-exporter's user); otherwise resolves -f as ever.
platform::open_mode report_file_mode(report_opts& opts);

}  // namespace vornel

#endif  // VORNEL_DRIVER_REPORT_EXTRAS_H_
