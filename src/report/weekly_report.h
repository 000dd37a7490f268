// The weekly traffic of the areas that --history names, from the history.
#ifndef VORNEL_REPORT_WEEKLY_REPORT_H_
#define VORNEL_REPORT_WEEKLY_REPORT_H_

#include <ctime>
#include <string>
#include <vector>

#include "history/history.h"
#include "platform/system.h"
#include "platform/text_writer.h"

namespace vornel {

struct weekly_report_input {
  std::string pattern;                       // as given
  std::size_t areas = 0;                     // how many areas it matched
  std::vector<history::week_traffic> weeks;  // their sum, oldest first
  std::tm today;                             // the report date
  platform::local_time_fn local_time;
  bool footer = true;  // not when the report is posted
};

// Title, report date, one line per week (messages and Kb, "-" for a week
// without snapshots), the total, and the footer.
void write_weekly_report(platform::text_writer& out,
                         const weekly_report_input& in);

}  // namespace vornel

#endif  // VORNEL_REPORT_WEEKLY_REPORT_H_
