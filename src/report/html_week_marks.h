// The marks of the weekly charts and tables of the HTML pages: a week
// that is estimated (its figures rest on a straight line between
// snapshots) and the week still in progress, each told by a shape in the
// chart and by a marker and words in the table, never by colour alone.
#ifndef VORNEL_REPORT_HTML_WEEK_MARKS_H_
#define VORNEL_REPORT_HTML_WEEK_MARKS_H_

#include <span>
#include <string>
#include <vector>

#include "history/history.h"
#include "platform/system.h"
#include "report/svg_chart.h"

namespace vornel::html {

using week_span = std::span<const history::week_traffic>;

// Whether any of the weeks is estimated or in progress.
bool has_week_marks(week_span weeks);

// The mark of each week's point in a chart.
std::vector<point_mark> chart_marks(week_span weeks);

// What the marks of a chart of the weeks are, to end its title: "; 2 of 5
// weeks estimated (open rings); the week of 18 Mar 2024 in progress
// (dashed line)"; empty when there are none.
std::string chart_marks_title(week_span weeks,
                              const platform::local_time_fn& local_time);

// The sentence of a figure's caption that tells the chart's marks; empty
// when there are none.
std::string chart_marks_caption(week_span weeks);

// The table's column of marks: its head cell, and the cell of a week
// ("~ estimated", "* in progress", both, or empty).
void append_week_note_head(std::string& out);
void append_week_note(std::string& out, const history::week_traffic& w);

// The legend under a table of the weeks: what each of its markers means.
void append_week_legend(std::string& out, week_span weeks);

}  // namespace vornel::html

#endif  // VORNEL_REPORT_HTML_WEEK_MARKS_H_
