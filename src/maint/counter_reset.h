// Resets the traffic counters of every record of "imail.ar" in place.
#ifndef VORNEL_MAINT_COUNTER_RESET_H_
#define VORNEL_MAINT_COUNTER_RESET_H_

#include <string>

#include "platform/system.h"
#include "vocab/progress.h"

namespace vornel {

// Opens `area_path` for update under an exclusive lock and, in every whole
// record, zeroes the 64 counter bytes and, with `reset_dates`, sets the
// recorded-since time to the clock's current seconds (read anew per
// record). No other byte is written; a trailing part shorter than a record
// is left alone. Each record's changed bytes go out in one positioned write
// of their own, so a run killed at any moment leaves every record either as
// it was or fully reset.
//
// Returns exit_ok; exit_area_open when the file cannot be opened (error
// report, nothing changed); exit_reset_write when a record cannot be read or
// written back (error report naming the file; records before it are reset,
// the others are as they were).
int reset_area_counters(platform::system& sys, const std::string& area_path,
                        bool reset_dates, progress& prog);

}  // namespace vornel

#endif  // VORNEL_MAINT_COUNTER_RESET_H_
