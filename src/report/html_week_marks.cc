/*
 * Derives the wording and chart marks for estimated and unfinished weeks from the flags of each
 * week. Two helpers, a count of estimated weeks and a search for the week in progress, decide
 * which texts appear. Chart title, caption and table legend use the same helpers, so they name a
 * mark only when some week carries it.
 */
#include "report/html_week_marks.h"

#include <algorithm>

#include "report/html_format.h"
#include "report/weekly_report.h"

namespace vornel::html {
namespace {

std::size_t estimated_weeks(week_span weeks) {
  return static_cast<std::size_t>(std::count_if(
      weeks.begin(), weeks.end(),
      [](const history::week_traffic& w) { return w.estimated; }));
}

// Gives the first such week, or null. The pointer leads into the caller's weeks and lives no
// longer than they do.
const history::week_traffic* week_in_progress(week_span weeks) {
  for (const history::week_traffic& w : weeks)
    if (w.in_progress) return &w;
  return nullptr;
}

}  // namespace

bool has_week_marks(week_span weeks) {
  return estimated_weeks(weeks) > 0 || week_in_progress(weeks) != nullptr;
}

// Gives one mark for each week in the same order, unmarked weeks included, so that marks and chart
// points share an index.
std::vector<point_mark> chart_marks(week_span weeks) {
  std::vector<point_mark> marks;
  marks.reserve(weeks.size());
  for (const history::week_traffic& w : weeks)
    marks.push_back({w.estimated, w.in_progress});
  return marks;
}

std::string chart_marks_title(week_span weeks,
                              const platform::local_time_fn& local_time) {
  std::string s;
  // The noun follows the number of all weeks, not of the estimated ones: "1 of 5 weeks", but "1 of
  // 1 week".
  if (const std::size_t n = estimated_weeks(weeks); n > 0)
    s += "; " + std::to_string(n) + " of " + std::to_string(weeks.size()) +
         (weeks.size() == 1 ? " week" : " weeks") + " estimated (open rings)";
  if (const history::week_traffic* w = week_in_progress(weeks)) {
    const std::tm t = local_time(w->week_start);
    s += "; the week of " + std::to_string(t.tm_mday) + " " + month_name(t) +
         " " + std::to_string(t.tm_year + 1900) + " in progress (dashed line)";
  }
  return s;
}

std::string chart_marks_caption(week_span weeks) {
  // The sentences begin with a space because they are added after a finished sentence.
  const bool estimated = estimated_weeks(weeks) > 0;
  const bool in_progress = week_in_progress(weeks) != nullptr;
  if (estimated && in_progress)
    return " Open rings mark the estimated weeks, a dashed line the week in "
           "progress.";
  if (estimated) return " Open rings mark the estimated weeks.";
  if (in_progress) return " A dashed line marks the week in progress.";
  return {};
}

void append_week_note_head(std::string& out) {
  out += "<th scope=\"col\">Note</th>";
}

// The cell is written even for a week without marks, so a table with the note column keeps its
// columns aligned.
void append_week_note(std::string& out, const history::week_traffic& w) {
  out += "<td>";
  if (w.estimated) out += "~ estimated";
  if (w.estimated && w.in_progress) out += ", ";
  if (w.in_progress) out += "* in progress";
  out += "</td>";
}

void append_week_legend(std::string& out, week_span weeks) {
  const bool estimated = estimated_weeks(weeks) > 0;
  const bool in_progress = week_in_progress(weeks) != nullptr;
  // Without marks nothing is written, not even an empty paragraph.
  if (!estimated && !in_progress) return;
  out += "<p class=\"legend\">";
  if (estimated) out += weekly_estimated_legend;
  if (estimated && in_progress) out += "<br>";
  if (in_progress) out += weekly_in_progress_legend;
  out += "</p>\n";
}

}  // namespace vornel::html
