/*
 * Writes the groups section: a heading, an optional note, a bar chart of the busiest groups and a
 * table of them all. The rows are fetched once and passed to both, so chart and table show the
 * same figures. The chart filters and sorts pointers to the rows, while the table keeps the order
 * it was given and adds up the totals as it goes.
 */
#include "report/html_groups.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "report/html_format.h"
#include "report/html_report.h"
#include "report/html_text.h"
#include "report/report_fields.h"
#include "report/svg_chart.h"

namespace vornel::html {
namespace {

// The chart of the html_chart_rows busiest groups; none when no group had
// traffic.
void append_group_chart(std::string& out,
                        const std::vector<group_row>& groups) {
  // These point into `groups`, which must stay unchanged while the chart is built.
  std::vector<const group_row*> busy;
  for (const group_row& g : groups)
    if (g.msgs != 0 || g.bytes != 0) busy.push_back(&g);
  const std::size_t n = std::min(busy.size(), html_chart_rows);
  // Messages decide first and bytes break a tie; groups equal in both keep their order. The list
  // is cut to `n` only afterwards, so that the busiest remain.
  std::stable_sort(busy.begin(), busy.end(),
                   [](const group_row* a, const group_row* b) {
                     if (a->msgs != b->msgs) return a->msgs > b->msgs;
                     return a->bytes > b->bytes;
                   });
  busy.resize(n);
  if (!busy.empty()) {
    std::vector<chart_bar_row> rows;
    for (const group_row* g : busy) {
      std::string label = std::to_string(g->group);
      if (!g->description.empty()) label += " " + g->description;
      const double kb = static_cast<double>(g->bytes) / 1024.0;
      // The numbers set what is drawn, the texts beside them what is read; both list messages
      // before kilobytes, in the order of traffic_series.
      rows.push_back(
          {label,
           {static_cast<double>(g->msgs), kb},
           {count_text(g->msgs, "msg", "msgs"), kb_text(kb) + " Kb"}});
    }
    // The plain title is used only if no group was dropped, whether for lack of traffic or by the
    // limit. With traffic in 3 of 4 groups and room for them, the title speaks of the 3 busiest
    // groups.
    const std::string title =
        busy.size() == groups.size()
            ? std::string("Traffic of the groups")
            : "Traffic of the " + std::to_string(n) + " busiest groups";
    out += "<figure>\n";
    append_bar_chart(out, "group-chart", title, traffic_series, rows);
    append_chart_legend(out, traffic_series);
    out += "<figcaption class=\"note\">";
    append_html_escaped(out, title);
    out +=
        ", busiest first; each measure is drawn to its own scale. The table "
        "below lists every group.</figcaption>\n</figure>\n";
  }
}

// The table of every group, with the totals.
void append_group_table(std::string& out,
                        const std::vector<group_row>& groups) {
  out +=
      "<div class=\"scroll\" id=\"group-table\" tabindex=\"0\" role=\"region\" "
      "aria-label=\"Table of the groups\">\n<table class=\"groups\">\n"
      "<caption>";
  out += count_text(groups.size(), "group", "groups");
  out +=
      "</caption>\n<thead><tr><th scope=\"col\">Grp</th>"
      "<th scope=\"col\">Description</th><th scope=\"col\">Msgs</th>"
      "<th scope=\"col\">Kb</th><th scope=\"col\">Areas</th></tr></thead>\n"
      "<tbody>\n";
  // The totals are summed in bytes and turned into kilobytes once at the end, so they can differ
  // from the sum of the shown figures: two groups of 60 bytes each show 0.1, and their total of
  // 120 bytes shows 0.1 as well.
  std::uint64_t total_msgs = 0;
  std::uint64_t total_bytes = 0;
  unsigned long total_areas = 0;
  for (const group_row& g : groups) {
    out += "<tr><td>";
    append_int(out, g.group, 0);
    out += "</td><td>";
    append_html_escaped(out, g.description);
    out += "</td><td>";
    append_unsigned(out, static_cast<unsigned long>(g.msgs), 0);
    out += "</td><td>";
    append_kb(out, static_cast<double>(g.bytes) / 1024.0);
    out += "</td><td>";
    append_unsigned(out, g.areas, 0);
    out += "</td></tr>\n";
    total_msgs += g.msgs;
    total_bytes += g.bytes;
    total_areas += g.areas;
  }
  // The label spans the group and description columns, which leaves three cells for the totals and
  // keeps them under their columns.
  out += "</tbody>\n<tfoot><tr><th scope=\"row\" colspan=\"2\">Total</th><td>";
  append_unsigned(out, static_cast<unsigned long>(total_msgs), 0);
  out += "</td><td>";
  append_kb(out, static_cast<double>(total_bytes) / 1024.0);
  out += "</td><td>";
  append_unsigned(out, total_areas, 0);
  out += "</td></tr></tfoot>\n</table>\n</div>\n";
}

}  // namespace

void append_groups(std::string& out, const report_input& in) {
  const std::vector<group_row> groups = group_rows(in);
  out += "<section id=\"groups\">\n<h2>Groups</h2>\n";
  // The note warns the reader that in this mode the figures are more than the traffic of the
  // period.
  if (in.opts.layout.group_summary_all)
    out +=
        "<p class=\"note\">Each group's figures add this year's and last "
        "year's traffic to that of the period.</p>\n";
  append_group_chart(out, groups);
  append_group_table(out, groups);
  out += "</section>\n";
}

}  // namespace vornel::html
