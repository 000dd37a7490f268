// The history query --history=AREA: the weekly traffic of the areas the
// pattern matches, from the week of the first snapshot to this one.
#ifndef VORNEL_DRIVER_WEEKLY_RUN_H_
#define VORNEL_DRIVER_WEEKLY_RUN_H_

#include "imail/config.h"
#include "imail/imail_files.h"
#include "platform/system.h"
#include "vocab/progress.h"
#include "vocab/report_opts.h"

namespace vornel {

// Reads the weeks from the history and writes them to the report file in
// the chosen format and character set, posted like any report. Returns the
// exit code.
int run_weekly_report(platform::system& sys, report_opts& opts,
                      const imail_config& config, const imail_paths& paths,
                      progress& prog);

}  // namespace vornel

#endif  // VORNEL_DRIVER_WEEKLY_RUN_H_
