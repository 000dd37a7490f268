// --trend in a run: where the figures of the period before come from.
#ifndef VORNEL_DRIVER_TREND_RUN_H_
#define VORNEL_DRIVER_TREND_RUN_H_

#include <ctime>
#include <optional>

#include "driver/pipeline.h"
#include "imail/area_table.h"
#include "imail/config.h"
#include "platform/system.h"
#include "report/trend.h"
#include "vocab/report_opts.h"

namespace vornel {

// The basis of --trend for the loaded table: IMAIL's counters of the
// period before, or for a range (--since) the traffic of each area in the
// days before it, from the history. Returns exit_ok, or the history's exit
// code after its console message.
int make_trend_basis(platform::system& sys, const report_opts& opts,
                     const imail_config& config, const imail_paths& paths,
                     const area_table& table, std::optional<trend_basis>& out);

}  // namespace vornel

#endif  // VORNEL_DRIVER_TREND_RUN_H_
