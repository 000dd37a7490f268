// The weekly traffic of the areas that --history names, from the history.
#ifndef VORNEL_REPORT_WEEKLY_REPORT_H_
#define VORNEL_REPORT_WEEKLY_REPORT_H_

#include <ctime>
#include <string>
#include <vector>

#include "history/history.h"
#include "platform/system.h"
#include "platform/text_writer.h"
#include "vocab/fido_addr.h"

namespace vornel {

struct weekly_report_input {
  std::string pattern;                       // as given
  std::size_t areas = 0;                     // how many areas it matched
  std::vector<history::week_traffic> weeks;  // their sum, oldest first
  std::tm today;                             // the report date
  platform::local_time_fn local_time;
  bool footer = true;   // not when the report is posted
  std::time_t now = 0;  // the time of the report (CSV, JSON)
  fido_addr main_addr;  // the system's main address (JSON)
};

// The markers of the weekly history, and the legend line of each.
inline constexpr char weekly_estimated_marker = '~';
inline constexpr char weekly_in_progress_marker = '*';
inline constexpr char weekly_estimated_legend[] =
    "~ estimated: a snapshot is missing at the start or the end of the week";
inline constexpr char weekly_in_progress_legend[] =
    "* in progress: counted up to the last snapshot";

// Title, report date, one line per week (messages and Kb, "-" for a week
// without snapshots; after a blank, the marker "~" of a week that is
// estimated and "*" of the week in progress), the total, the legend line of
// each marker used, and the footer.
void write_weekly_report(platform::text_writer& out,
                         const weekly_report_input& in);

// The same as CSV (UTF-8, LF): a header row
// "week_from,msgs,bytes,estimated,in_progress", then one row per week,
// empty counts for a week without snapshots, the marks as 0 or 1.
void write_weekly_csv(platform::text_writer& out,
                      const weekly_report_input& in);

// The same as one JSON object (report "weekly", docs/report-format.md).
void write_weekly_json(platform::text_writer& out,
                       const weekly_report_input& in);

}  // namespace vornel

#endif  // VORNEL_REPORT_WEEKLY_REPORT_H_
