// The text of an ordinary run's report: the area list (short or long
// format) or the group summary, with title, date and footer.
#ifndef VORNEL_REPORT_STATISTICS_REPORT_H_
#define VORNEL_REPORT_STATISTICS_REPORT_H_

#include "platform/text_writer.h"
#include "report/report_writer.h"

namespace vornel {

inline constexpr char group_title_format[] = "\n%*sGroup Summary Report%s";
inline constexpr char flow_title_format[] = "\n%*sEchomail Flow Report%s";
inline constexpr char period_today_text[] = " for today\n";
inline constexpr char period_yesterday_text[] = " for yesterday\n";
inline constexpr char period_this_format[] = " for this %s";
// A range from the history (--since, --until): its first and last day.
inline constexpr char period_range_format[] =
    " from %02d.%s.%d to %02d.%s.%d\n";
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

// The title, the period (or range), the -link line and the report date;
// with `short_title` the flow report's title names its period as the short
// format does, -long or not.
void write_title_block(platform::text_writer& out, const report_view& opts,
                       const std::tm& today, bool short_title);

// Writes the whole report (the area list in table order, or the group
// summary) with title, date and footer.
void write_statistics_text(platform::text_writer& out, const report_input& in);

}  // namespace vornel

#endif  // VORNEL_REPORT_STATISTICS_REPORT_H_
