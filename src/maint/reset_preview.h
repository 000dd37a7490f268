// The dry run of the counter reset (--dry-run with -resetall or
// -resetalld): what the reset would change, with nothing written.
#ifndef VORNEL_MAINT_RESET_PREVIEW_H_
#define VORNEL_MAINT_RESET_PREVIEW_H_

#include <string>

#include "platform/system.h"
#include "vocab/progress.h"

namespace vornel {

inline constexpr char preview_start_text[] =
    "\n\rchecking counters in imail.ar... ";
inline constexpr char preview_result_format[] =
    "\n\rdry run: %lu of %lu records would be reset; nothing written.\n";

// Opens `area_path` for update under an exclusive lock, as the reset
// does, and reads every whole record: a record would change when one of
// its 64 counter bytes is not 0 or, with `reset_dates`, its recorded-since
// time is not the clock's current seconds. Writes no byte. Tells the count
// on the console.
//
// Returns exit_ok; exit_area_open when the file cannot be opened or read
// (error report).
int preview_counter_reset(platform::system& sys, const std::string& area_path,
                          bool reset_dates, progress& prog);

}  // namespace vornel

#endif  // VORNEL_MAINT_RESET_PREVIEW_H_
