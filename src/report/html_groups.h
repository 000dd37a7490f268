// The groups section of the statistics page: a chart of the busiest
// groups and the table of every group.
#ifndef VORNEL_REPORT_HTML_GROUPS_H_
#define VORNEL_REPORT_HTML_GROUPS_H_

#include <string>

#include "report/report_writer.h"

namespace vornel::html {

void append_groups(std::string& out, const report_input& in);

}  // namespace vornel::html

#endif  // VORNEL_REPORT_HTML_GROUPS_H_
