// The busiest-areas section of the statistics page: a chart of the
// html_chart_rows listed areas with the most traffic in the period.
#ifndef VORNEL_REPORT_HTML_BUSIEST_CHART_H_
#define VORNEL_REPORT_HTML_BUSIEST_CHART_H_

#include <string>
#include <vector>

#include "report/report_writer.h"

namespace vornel::html {

void append_busiest_chart(std::string& out,
                          const std::vector<const area_entry*>& listed,
                          const report_input& in);

}  // namespace vornel::html

#endif  // VORNEL_REPORT_HTML_BUSIEST_CHART_H_
