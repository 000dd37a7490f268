// The history on the statistics page: the weekly charts and table of the
// whole system, and the cell with each area's weeks.
#ifndef VORNEL_REPORT_HTML_HISTORY_H_
#define VORNEL_REPORT_HTML_HISTORY_H_

#include <string>

#include "report/report_writer.h"

namespace vornel::html {

// Whether the run's history has any recorded week.
bool has_history(const report_input& in);

// <td> with a small line of the area's recorded weeks (empty when the
// history has none of it).
void append_trend_cell(std::string& out, const report_input& in,
                       const area_entry& e);

// The weekly traffic section; only when has_history.
void append_history(std::string& out, const report_input& in);

}  // namespace vornel::html

#endif  // VORNEL_REPORT_HTML_HISTORY_H_
