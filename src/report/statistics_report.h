// The report file of an ordinary run: the area list (short or long
// format) or the group summary, with title, date and footer.
#ifndef VORNEL_REPORT_STATISTICS_REPORT_H_
#define VORNEL_REPORT_STATISTICS_REPORT_H_

#include <string>

#include "imail/area_table.h"
#include "platform/system.h"
#include "vocab/progress.h"
#include "vocab/report_opts.h"

namespace vornel {

inline constexpr char group_title_format[] = "\n%*sGroup Summary Report%s";
inline constexpr char flow_title_format[] = "\n%*sEchomail Flow Report%s";
inline constexpr char period_today_text[] = " for today\n";
inline constexpr char period_yesterday_text[] = " for yesterday\n";
inline constexpr char period_this_format[] = " for this %s";
inline constexpr char period_last_format[] = " for last %s";
inline constexpr char link_line_format[] =
    "%*sincluding %s %s currently is connected to\n";
inline constexpr char report_date_format[] = "\n%*sReport Date: %02d.%s.%d\n\n";
inline constexpr char short_heading_format[] =
    "Grp T Area %*s Status    Msgs   %%        Kb    %%   Lnk\n";
inline constexpr char long_heading_format[] =
    "Grp Area %*s Day   Week  Month   Year\n";
inline constexpr char empty_total_format[] = "%8d empty Area%s\n\n";
inline constexpr char total_line_format[] =
    "%8d Area%s%*s%12lu Msg%s %9.1f Kb\n\n";
inline constexpr char footer_format[] = "report created by %s";

// Result when the table is empty: nothing is written.
inline constexpr int report_nothing = 1;

// Writes the report file for the table's areas in table order (or the
// group summary, with descriptions from `group_file_path`). Resolves
// opts.report_file in place ("+name" appends). Returns exit_ok, or
// exit_report_open after the system error report when the file cannot be
// opened or a write to it fails; report_nothing for an empty table.
int write_statistics_report(platform::system& sys, report_opts& opts,
                            area_table& table, progress& prog,
                            const std::string& group_file_path);

}  // namespace vornel

#endif  // VORNEL_REPORT_STATISTICS_REPORT_H_
