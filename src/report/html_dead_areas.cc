/*
 * Picks the areas that have been silent long enough and writes them as a table or a bar chart. The
 * section routine filters and sorts the table entries into rows and hands these to the table
 * routine; the chart takes ready rows from its caller and sorts only its own pointers. Rows point
 * to area entries they do not own, so the report input must outlive them.
 */
#include "report/html_dead_areas.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "report/area_line.h"
#include "report/html_format.h"
#include "report/html_report.h"
#include "report/html_table.h"
#include "report/html_text.h"
#include "report/number_text.h"
#include "report/report_fields.h"
#include "report/svg_chart.h"
#include "select/dead_area.h"
#include "vocab/texts.h"

namespace vornel::html {
namespace {

constexpr std::array<chart_series, 1> days_series = {{
    {"days without traffic", "days"},
}};

}  // namespace

// Whole days between the two times; a part of a day is dropped. The first time must not lie after
// `end_of_day`, or the unsigned subtraction wraps to a huge count.
std::uint32_t days_silent(std::uint32_t shown_last_traffic,
                          std::uint32_t end_of_day) {
  return (end_of_day - shown_last_traffic) / seconds_per_day;
}

void append_dead_table(std::string& out, const std::vector<dead_row>& rows,
                       const report_input& in, std::string_view caption) {
  static constexpr std::string_view head =
      "<thead><tr><th scope=\"col\">Grp</th>"
      "<th scope=\"col\">Type</th><th scope=\"col\">Area</th>"
      "<th scope=\"col\">Status</th><th scope=\"col\">Last traffic</th>"
      "<th scope=\"col\">Days</th></tr></thead>\n";
  out +=
      "<div class=\"scroll\" id=\"dead-table\" tabindex=\"0\" role=\"region\" "
      "aria-label=\"Table of the dead areas\">\n";
  open_table_part(out, "dead", caption, head, 0, rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    next_table_row(out, i, rows.size(), "dead", head);
    const dead_row& r = rows[i];
    const area_entry& e = *r.entry;
    out += "<tr><td>";
    append_int(out, e.group, 0);
    out += "</td><td>";
    out += type_names[static_cast<std::size_t>(type_index(e.type))];
    out += "</td><td>";
    // The tag is CP437 text, so it goes through the converting writer and not the plain escape.
    append_html_cp437(out, e.tag.data());
    out += "</td>";
    append_status_cell(out, e.status);
    out += "<td>";
    append_date(out, in.local_time(static_cast<std::time_t>(r.shown_last)));
    out += "</td><td>";
    append_unsigned(out, r.days, 0);
    out += "</td></tr>\n";
  }
  close_table_part(out, "");
  out += "</div>\n";
  out += status_note;
}

std::string dead_summary(std::size_t areas, unsigned days) {
  std::string s =
      count_text(static_cast<unsigned long>(areas), "area", "areas");
  s += " without traffic for at least ";
  s += count_text(days, "day", "days");
  return s;
}

void append_dead_section(std::string& out, const report_input& in) {
  std::vector<dead_row> rows;
  const std::uint32_t end = in.end_of_day;
  // One day less than the limit, because the days are counted from a last traffic shown a day
  // earlier. With a limit of 30, an area last active exactly 29 days before the end is shown as 30
  // days silent and is just included.
  const std::uint32_t least = (html_dead_days - 1u) * seconds_per_day;
  for (const auto& e : in.table.entries) {
    const std::uint32_t last = e->last_traffic;
    // Areas with no known last traffic or with messages today are left out. A last traffic after
    // the end of the day is too, which keeps the subtraction below from wrapping.
    if (last == 0 || e->msgs[this_day] != 0 || last > end) continue;
    if (end - last < least) continue;
    const std::uint32_t shown = last - seconds_per_day;
    rows.push_back({e.get(), shown, days_silent(shown, end)});
  }
  // Areas with equal days go by the bytes of their tags, so the order does not hang on the order
  // of the table.
  std::stable_sort(
      rows.begin(), rows.end(), [](const dead_row& a, const dead_row& b) {
        if (a.days != b.days) return a.days > b.days;
        return std::strcmp(a.entry->tag.data(), b.entry->tag.data()) < 0;
      });
  out += "<section id=\"dead\">\n<h2>Dead areas</h2>\n";
  const std::string summary = dead_summary(rows.size(), html_dead_days);
  // This branch closes the section itself, as it returns before the table is written.
  if (rows.empty()) {
    out += "<p>No selected area has been without traffic for ";
    append_unsigned(out, html_dead_days, 0);
    out += " days or more.</p>\n</section>\n";
    return;
  }
  append_dead_table(out, rows, in, summary + ", longest silent first");
  out += "</section>\n";
}

void append_dead_chart(std::string& out, const std::vector<dead_row>& rows) {
  std::vector<const dead_row*> oldest;
  // Sorting pointers leaves the caller's rows in their order, which the table may need.
  for (const dead_row& r : rows) oldest.push_back(&r);
  const std::size_t n = std::min(oldest.size(), html_chart_rows);
  // Stable, so areas with equal days keep the order of `rows`. The cut to `n` must come after the
  // sort, or the longest silent could be lost.
  std::stable_sort(
      oldest.begin(), oldest.end(),
      [](const dead_row* a, const dead_row* b) { return a->days > b->days; });
  oldest.resize(n);
  std::vector<chart_bar_row> bars;
  for (const dead_row* r : oldest)
    bars.push_back({tag_utf8(*r->entry),
                    {static_cast<double>(r->days)},
                    {count_text(r->days, "day", "days")}});
  if (!bars.empty()) {
    const std::string title =
        "The " + std::to_string(n) + " longest silent areas";
    out += "<figure>\n";
    append_bar_chart(out, "dead-chart", title, days_series, bars);
    append_chart_legend(out, days_series);
    out += "<figcaption class=\"note\">";
    append_html_escaped(out, title);
    out +=
        ", in days without traffic. The table below lists every dead "
        "area.</figcaption>\n</figure>\n";
  }
}

}  // namespace vornel::html
