// The dead area report (-da): the selected areas of "imail.ar" without
// traffic for at least a number of days, written to the report file and
// posted like the statistics report.
#ifndef VORNEL_REPORT_DEAD_AREA_REPORT_H_
#define VORNEL_REPORT_DEAD_AREA_REPORT_H_

#include <cstdint>
#include <ctime>
#include <string>

#include "imail/area_loader.h"
#include "imail/area_record.h"
#include "imail/config.h"
#include "platform/system.h"
#include "vocab/progress.h"
#include "vocab/report_opts.h"

namespace vornel {

inline constexpr std::uint16_t dead_days_max = 9999;
// Longest tag printed; longer tags are cut in the entry itself.
inline constexpr std::size_t dead_tag_max = 42;
inline constexpr std::uint32_t seconds_per_day = 86400;

inline constexpr char dead_title_format[] = "\n%*sDead Area Report\n\n";
inline constexpr char dead_date_format[] = "%*sReport Date: %02d.%s.%d\n\n";
inline constexpr char dead_heading_format[] =
    "Grp T Area %*s      Status  last traffic  days\n";
inline constexpr char dead_line_format[] =
    "%3d %c %s%*s[%c%c%c%c%c%c]  %2d.%s.%d  %3d \n";
inline constexpr char dead_summary_format[] =
    "%*s%d area%s without traffic for more than %d day%s\n\n";

// The current local date at 23:59:00, as a time value.
std::time_t end_of_today(platform::system& sys);

// Whether a record counts as dead for `days` (1 to 9999) at `end_of_day`:
// it has had traffic, none on the current day (message counter 0), none
// after `end_of_day` (a clock set back), and its last traffic lies at least
// days - 1 whole days before `end_of_day` (unsigned 32-bit arithmetic).
bool area_is_dead(area_record record, std::uint16_t days,
                  std::uint32_t end_of_day);

// The whole -da mode, for opts.dead_days (from 1). Reads `area_path`,
// takes the selected dead areas into a table of at most 5000 (one spinner
// turn each), sorts them for the dead area report, writes the report file
// named by opts.report_file (resolved in place; "+name" appends), one
// spinner turn per line, and posts it with -net / -pkt. Ends with
// "\n\rdone!" on the console. Returns exit_ok (also for a value above
// 9999, after its console message, and when no area is dead: no file is
// made then); exit_area_open, exit_table_full, or exit_dead_report_open
// when the report file cannot be opened or written (system error report).
int write_dead_area_report(platform::system& sys, report_opts& opts,
                           const std::string& area_path,
                           const imail_config& config, progress& prog);

// The same, making table entries with `allocate` (null: no memory).
int write_dead_area_report(platform::system& sys, report_opts& opts,
                           const std::string& area_path,
                           const imail_config& config, progress& prog,
                           const entry_allocator& allocate);

}  // namespace vornel

#endif  // VORNEL_REPORT_DEAD_AREA_REPORT_H_
