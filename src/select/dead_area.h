// Which areas the dead area report (-da) lists: those with traffic once,
// but none for at least a number of days.
#ifndef VORNEL_SELECT_DEAD_AREA_H_
#define VORNEL_SELECT_DEAD_AREA_H_

#include <cstdint>
#include <ctime>

#include "imail/area_record.h"
#include "platform/system.h"
#include "vocab/report_opts.h"

namespace vornel {

inline constexpr std::uint16_t dead_days_max = 9999;
inline constexpr std::uint32_t seconds_per_day = 86400;

// The local date of `today` at 23:59:00, as a time value.
std::time_t end_of_day(platform::system& sys, const std::tm& today);

// The current local date at 23:59:00, as a time value.
std::time_t end_of_today(platform::system& sys);

// Whether a record counts as dead for `days` (1 to 9999) at `end_of_day`:
// it has had traffic, none on the current day (message counter 0), none
// after `end_of_day` (a clock set back), and its last traffic lies at least
// days - 1 whole days before `end_of_day` (unsigned 32-bit arithmetic).
bool area_is_dead(area_record record, std::uint16_t days,
                  std::uint32_t end_of_day);

}  // namespace vornel

#endif  // VORNEL_SELECT_DEAD_AREA_H_
