// The HTML report (--format=html): one self-contained UTF-8 page of the
// run's areas, with inline SVG charts and a table behind every chart. The
// page loads nothing from outside and runs no script; its
// Content-Security-Policy allows nothing but its own style sheet.
#ifndef VORNEL_REPORT_HTML_REPORT_H_
#define VORNEL_REPORT_HTML_REPORT_H_

#include <cstdint>
#include <ctime>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "imail/area_table.h"
#include "vocab/fido_addr.h"
#include "vocab/progress.h"
#include "vocab/report_opts.h"

namespace vornel {

// Areas in the busiest-areas chart, groups in the group chart, areas in
// the chart of the dead area page.
inline constexpr std::size_t html_chart_rows = 20;
// The statistics page lists, beside its traffic, the areas that the dead
// area report would list for this many days.
inline constexpr std::uint16_t html_dead_days = 30;

// The page's style sheet, and the CSP source that allows exactly it.
extern const std::string_view html_style_sheet;
extern const std::string_view html_style_hash;

struct html_report_input {
  const area_table& table;  // in report order
  const report_opts& opts;
  std::time_t now;
  std::function<std::tm(std::time_t)> local_time;
  std::uint32_t end_of_day;  // the local date's 23:59:00, for day counts
  // CP437 descriptions by group number; groups past the end have none.
  std::span<const std::string> group_descriptions;
  fido_addr system_addr;  // the system's main address
};

// The statistics page: title, date and address; totals; a chart of the
// busiest areas of the period and the table of every listed area (-e and
// -eonly as in the text report, in table order); the group summary as a
// chart and a table (groups shown as in the text's group summary, first
// with -gs); the areas without traffic for html_dead_days days or more.
// Steps `prog` once per area row (interval 30).
void append_html_statistics_page(std::string& out,
                                 const html_report_input& in, progress& prog);

// The dead area page (-da): the table holds the dead areas, their last
// traffic already one day earlier as the text report shows it; a chart of
// the longest silent ones and the table in table order.
void append_html_dead_page(std::string& out, const html_report_input& in,
                           progress& prog);

// Days without traffic as the dead area report counts them, from a last
// traffic already moved one day earlier.
std::uint32_t days_silent(std::uint32_t shown_last_traffic,
                          std::uint32_t end_of_day);

// "2:246/100", with ".point" when the point is not 0.
std::string fido_addr_text(const fido_addr& a);

}  // namespace vornel

#endif  // VORNEL_REPORT_HTML_REPORT_H_
