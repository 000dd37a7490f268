// The totals section of the statistics page.
#ifndef VORNEL_REPORT_HTML_TOTALS_H_
#define VORNEL_REPORT_HTML_TOTALS_H_

#include <cstddef>
#include <string>

#include "report/report_writer.h"

namespace vornel::html {

// The number of listed areas and, unless only areas without traffic are
// listed, the messages and kilobytes of the period.
void append_totals(std::string& out, std::size_t areas, const report_input& in);

}  // namespace vornel::html

#endif  // VORNEL_REPORT_HTML_TOTALS_H_
