// The weekly traffic of --history as an HTML page: one self-contained
// UTF-8 page under the same style sheet and policy as the report pages.
#ifndef VORNEL_REPORT_HTML_WEEKLY_PAGE_H_
#define VORNEL_REPORT_HTML_WEEKLY_PAGE_H_

#include <string>

#include "report/weekly_report.h"

namespace vornel {

// Title "Weekly traffic of <pattern>", report date and address, the number
// of areas matched, a line chart each of messages and kilobytes (when a
// week is recorded), and the table of every week ("not recorded" for a
// week without snapshots) with the total.
void append_html_weekly_page(std::string& out, const weekly_report_input& in);

}  // namespace vornel

#endif  // VORNEL_REPORT_HTML_WEEKLY_PAGE_H_
