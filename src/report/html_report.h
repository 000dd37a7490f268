// The HTML report (--format=html): one self-contained UTF-8 page of the
// run's areas, with inline SVG charts and a table behind every chart. The
// page loads nothing from outside and runs no script; its
// Content-Security-Policy allows nothing but its own style sheet.
#ifndef VORNEL_REPORT_HTML_REPORT_H_
#define VORNEL_REPORT_HTML_REPORT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "report/html_page_frame.h"
#include "report/report_writer.h"

namespace vornel {

// Areas in the busiest-areas chart, groups in the group chart, areas in
// the chart of the dead area page.
inline constexpr std::size_t html_chart_rows = 20;
// The statistics page lists, beside its traffic, the areas that the dead
// area report would list for this many days.
inline constexpr std::uint16_t html_dead_days = 30;
// Weeks of the history section and of each area's sparkline.
inline constexpr int html_history_weeks = 26;

// The statistics page: title, date and address; totals; a chart of the
// busiest areas of the period and the table of every listed area (-e and
// -eonly as in the text report, in table order); the group summary as a
// chart and a table (groups shown as in the text's group summary, first
// with -gs); the areas without traffic for html_dead_days days or more.
// Steps in.prog once per area row (interval 30).
void append_html_statistics_page(std::string& out, const report_input& in);

// The dead area page (-da): the table holds the dead areas, their last
// traffic already one day earlier as the text report shows it; a chart of
// the longest silent ones and the table in table order.
void append_html_dead_page(std::string& out, const report_input& in);

// The HTML format: UTF-8 with LF line ends; the group summary is the
// statistics page with the groups first.
class html_report_writer : public report_writer {
 public:
  platform::line_ends line_ends() const override {
    return platform::line_ends::lf;
  }
  bool uses_group_descriptions() const override { return true; }
  bool writes_utf8() const override { return true; }
  void flow_report(platform::text_writer& out, const report_input& in) override;
  void group_summary(platform::text_writer& out,
                     const report_input& in) override;
  void dead_area_report(platform::text_writer& out,
                        const report_input& in) override;
  // Defined in report/html_weekly_page.cc.
  void weekly_history(platform::text_writer& out,
                      const weekly_report_input& in) override;
  void link_report(platform::text_writer& out,
                   const link_report_input& in) override;
};

}  // namespace vornel

#endif  // VORNEL_REPORT_HTML_REPORT_H_
