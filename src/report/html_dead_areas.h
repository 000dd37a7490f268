// The dead areas on the HTML pages: the section of the statistics page,
// and the chart and table of the dead area page.
#ifndef VORNEL_REPORT_HTML_DEAD_AREAS_H_
#define VORNEL_REPORT_HTML_DEAD_AREAS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "report/report_writer.h"

namespace vornel::html {

// Days without traffic as the dead area report counts them, from a last
// traffic already one day earlier.
std::uint32_t days_silent(std::uint32_t shown_last_traffic,
                          std::uint32_t end_of_day);

// An area of the dead list: its last traffic as shown (one day earlier).
struct dead_row {
  const area_entry* entry;
  std::uint32_t shown_last;
  std::uint32_t days;
};

// The table of dead areas, in the order of `rows`.
void append_dead_table(std::string& out, const std::vector<dead_row>& rows,
                       const report_input& in, std::string_view caption);

// "3 areas without traffic for at least 30 days".
std::string dead_summary(std::size_t areas, unsigned days);

// The chart of the html_chart_rows longest silent of `rows`; none when
// there are no rows.
void append_dead_chart(std::string& out, const std::vector<dead_row>& rows);

// The dead areas section of the statistics page: the areas without
// traffic for html_dead_days days or more, longest silent first.
void append_dead_section(std::string& out, const report_input& in);

}  // namespace vornel::html

#endif  // VORNEL_REPORT_HTML_DEAD_AREAS_H_
