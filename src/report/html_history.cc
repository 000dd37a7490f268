/*
 * Shows the weekly traffic history, as charts and a table for the whole system and as a small line
 * in each area's row. Both work on the same stretch of weeks, trimmed of unrecorded ones at its
 * ends. The cell writer finds that stretch once when it is made, then looks up one area per call,
 * remembering the last place to make the next lookup cheap. A caller must check has_history first,
 * since the rest reads the history pointer and the first week unchecked.
 */
#include "report/html_history.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "history/history.h"
#include "report/html_format.h"
#include "report/html_text.h"
#include "report/html_week_marks.h"
#include "report/svg_chart.h"

namespace vornel::html {
namespace {

// The recorded weeks of a series: the span from the first to the last week
// that snapshots cover (they cover one stretch of time).
std::span<const history::week_traffic> recorded_weeks(
    std::span<const history::week_traffic> weeks) {
  // Only the ends are trimmed; gaps inside stay. With five weeks of which the second and fourth
  // are recorded, `first` becomes 1 and `end` 4, which gives three weeks with a gap in the middle.
  // If none is recorded, both stop at the size and the span is empty.
  std::size_t first = 0;
  while (first < weeks.size() && !weeks[first].recorded) ++first;
  std::size_t end = weeks.size();
  while (end > first && !weeks[end - 1].recorded) --end;
  return weeks.subspan(first, end - first);
}

std::string week_label(const report_input& in, std::time_t start) {
  const std::tm t = in.local_time(start);
  return std::to_string(t.tm_mday) + " " + month_name(t) + " " +
         std::to_string(t.tm_year + 1900);
}

// Two lists of one series each, so that messages and kilobytes get a chart and a scale of their
// own.
constexpr std::array<chart_series, 1> msgs_series = {{
    {"messages", "msgs"},
}};
constexpr std::array<chart_series, 1> kb_series = {{
    {"kilobytes", "kb"},
}};

}  // namespace

bool has_history(const report_input& in) {
  // The null test must stand first, as the second half reads through the pointer.
  return in.history != nullptr && !recorded_weeks(in.history->system).empty();
}

// Keeps a reference to the history, so `in.history` must outlive this object. The line writer is
// told the number of weeks here, and append later gives it just as many values.
trend_cells::trend_cells(const report_input& in)
    : h_(*in.history),
      line_("messages a week:", recorded_weeks(h_.system).size()) {
  const std::span<const history::week_traffic> all(h_.system);
  const std::span<const history::week_traffic> span = recorded_weeks(all);
  // The trimmed span is a view into the full series, so the distance between their starts is the
  // index of the first recorded week.
  first_ = static_cast<std::size_t>(span.data() - all.data());
  end_ = first_ + span.size();
  gaps_ =
      std::any_of(span.begin(), span.end(),
                  [](const history::week_traffic& w) { return !w.recorded; });
  const std::size_t n = h_.system.size();
  // Tests for no weeks first, to avoid a division by zero. Figures kept by area count as many
  // areas as have all their weeks: 20 values over 10 weeks cover 2 areas. Figures kept by week are
  // used only if they fit exactly, so 3 tags over 10 weeks need 30 values; otherwise no area has a
  // line.
  if (n == 0)
    areas_ = 0;
  else if (!h_.area_msgs.empty())
    areas_ = std::min(h_.tags.size(), h_.area_msgs.size() / n);
  else
    areas_ = h_.week_msgs.size() == h_.tags.size() * n ? h_.tags.size() : 0;
  sorted_ = std::is_sorted(h_.tags.begin(), h_.tags.begin() + areas_);
}

// Tries the neighbours of the last hit, then a binary search or a map. A miss returns `areas_`,
// which is no valid place, and leaves `last_` as it was.
std::size_t trend_cells::place_of(std::string_view tag) {
  const auto tags = std::span(h_.tags).first(areas_);
  // The first area of a tag is the one whose tag the one before has not.
  auto first_of_tag = [tags, tag](std::size_t i) {
    // The bounds test comes first because the neighbours may wrap: before the first lookup `last_
    // + 1` is 0 and `last_ - 1` is huge, and the latter is huge again when the last place was 0.
    return i < tags.size() && tags[i] == tag && (i == 0 || tags[i - 1] != tag);
  };
  // Up or down the order of the tags from the last one asked for.
  for (const std::size_t i : {last_ + 1, last_ - 1})
    if (first_of_tag(i)) return last_ = i;
  if (sorted_) {
    // Among equal tags this lands on the first, the same one that the neighbour test looks for in
    // ordered tags.
    const auto it = std::lower_bound(tags.begin(), tags.end(), tag);
    if (it == tags.end() || *it != tag) return areas_;
    return last_ = static_cast<std::size_t>(it - tags.begin());
  }
  if (!placed_) {
    placed_ = true;
    place_.reserve(areas_);
    // emplace leaves a key that is already there, so the first area of a repeated tag wins. The
    // keys are views of the tags in the history.
    for (std::size_t i = 0; i < areas_; ++i) place_.emplace(tags[i], i);
  }
  const auto it = place_.find(tag);
  if (it == place_.end()) return areas_;
  return last_ = it->second;
}

void trend_cells::append(std::string& out, const area_entry& e) {
  out += "<td>";
  const std::size_t i = place_of(std::string_view(e.tag.data()));
  if (i != areas_ && end_ > first_) {
    values_.resize(end_ - first_);
    // With no gaps the recorded test can be left out of the loop; the branch after it reads the
    // same figures but puts 0 for an unrecorded week.
    if (h_.area_msgs.empty() && !gaps_) {
      const std::size_t stride = h_.tags.size();
      // These figures lie week after week, with one value per tag in each. For 3 tags, a first
      // week of 2 and area 1, the values read are 7, 10, 13 and so on.
      const std::uint32_t* m = h_.week_msgs.data() + first_ * stride + i;
      std::uint64_t* v = values_.data();
      for (std::size_t k = first_; k < end_; ++k, m += stride) *v++ = *m;
    } else if (h_.area_msgs.empty()) {
      const std::size_t stride = h_.tags.size();
      const std::uint32_t* m = h_.week_msgs.data() + first_ * stride + i;
      for (std::size_t k = first_; k < end_; ++k, m += stride)
        values_[k - first_] = h_.system[k].recorded ? *m : 0;
    } else {
      // Here the figures lie area after area, each with all its weeks: with 10 weeks, area 2
      // starts at value 20.
      const std::uint64_t* m = h_.area_msgs.data() + i * h_.system.size();
      for (std::size_t k = first_; k < end_; ++k)
        values_[k - first_] = h_.system[k].recorded ? m[k] : 0;
    }
    line_.append(out, values_);
  }
  out += "</td>";
}

void append_history(std::string& out, const report_input& in) {
  const std::span<const history::week_traffic> weeks =
      recorded_weeks(in.history->system);
  out += "<section id=\"history\">\n<h2>Weekly traffic</h2>\n";
  std::vector<double> msgs;
  std::vector<double> kb;
  // The highest week of each measure becomes the label of its chart's scale.
  double top_msgs = 0.0;
  double top_kb = 0.0;
  for (const history::week_traffic& w : weeks) {
    msgs.push_back(static_cast<double>(w.msgs));
    kb.push_back(static_cast<double>(w.bytes) / 1024.0);
    top_msgs = std::max(top_msgs, msgs.back());
    top_kb = std::max(top_kb, kb.back());
  }
  const std::string first =
      "week of " + week_label(in, weeks.front().week_start);
  const std::string last = "week of " + week_label(in, weeks.back().week_start);
  const std::string span_text = count_text(weeks.size(), "week", "weeks") +
                                " from the " + "traffic history, " + first +
                                " to " + last;
  const std::vector<point_mark> marks = chart_marks(weeks);
  const std::string marks_title = chart_marks_title(weeks, in.local_time);
  out += "<figure>\n";
  const std::vector<std::vector<double>> msg_lines = {msgs};
  append_line_chart(
      out, "weekly-msgs", "Messages a week, " + span_text + marks_title,
      msgs_series, msg_lines,
      count_text(static_cast<unsigned long>(top_msgs), "msg", "msgs"), first,
      last, marks);
  const std::vector<std::vector<double>> kb_lines = {kb};
  append_line_chart(out, "weekly-kb",
                    "Kilobytes a week, " + span_text + marks_title, kb_series,
                    kb_lines, kb_text(top_kb) + " Kb", first, last, marks);
  out +=
      "<figcaption class=\"note\">Messages (above) and kilobytes (below) "
      "of the whole system, ";
  append_html_escaped(out, span_text);
  out += ".";
  out += chart_marks_caption(weeks);
  out +=
      " The table below has the figures; each area's row shows its "
      "weeks as a small line.</figcaption>\n</figure>\n";

  out +=
      "<div class=\"scroll\" id=\"week-table\" tabindex=\"0\" role=\"region\" "
      "aria-label=\"Table of the weeks\">\n<table class=\"weeks\">\n"
      "<caption>Weekly traffic of the system</caption>\n<thead><tr>"
      "<th scope=\"col\">Week of</th><th scope=\"col\">Msgs</th>"
      "<th scope=\"col\">Kb</th>";
  // Decided once for the whole table, so that the head and the rows agree on whether there is a
  // notes column.
  const bool noted = has_week_marks(weeks);
  if (noted) append_week_note_head(out);
  out += "</tr></thead>\n<tbody>\n";
  for (std::size_t i = 0; i < weeks.size(); ++i) {
    const std::tm t = in.local_time(weeks[i].week_start);
    out += "<tr><td>";
    append_date(out, t);
    out += "</td><td>";
    if (weeks[i].recorded) {
      append_unsigned(out, static_cast<unsigned long>(weeks[i].msgs), 0);
      out += "</td><td>";
      append_kb(out, kb[i]);
    } else {
      // The words stand in the messages cell and the kilobytes cell stays empty. A zero would read
      // as a week without traffic, and a missing cell would shift the notes.
      out += "not recorded</td><td>";
    }
    out += "</td>";
    if (noted) append_week_note(out, weeks[i]);
    out += "</tr>\n";
  }
  out += "</tbody>\n</table>\n</div>\n";
  append_week_legend(out, weeks);
  out += "</section>\n";
}

}  // namespace vornel::html
