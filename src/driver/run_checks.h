// The checks that keep a mistake from posting or resetting: a run that
// changes more than its report file is not made on arguments that drew a
// warning, nor is a job; a counter reset takes no selection options.
#ifndef VORNEL_DRIVER_RUN_CHECKS_H_
#define VORNEL_DRIVER_RUN_CHECKS_H_

#include <string>

#include "driver/run_request.h"
#include "vocab/report_opts.h"

namespace vornel {

// Whether the run posts its report (-net, -pkt), resets IMAIL's counters
// (not a --dry-run) or stores a snapshot (--record, --record-only).
bool run_writes(const report_opts& opts);

// The refusal of a run whose arguments drew a warning: for a job always,
// for a command line when it writes (above); "" when it may go on.
std::string refusal_after_warnings(const run_request& req);

// "" or the refusal of -resetall or -resetalld given with options that
// select areas (-b -ig -xg -is -xs -xt -link -e -eonly): the reset
// covers every area.
std::string reset_selection_conflict(const report_opts& opts);

}  // namespace vornel

#endif  // VORNEL_DRIVER_RUN_CHECKS_H_
