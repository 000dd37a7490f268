/*
 * Draws the listed areas with the most traffic in the period as a bar chart with a legend and a
 * caption. It first drops areas without traffic, then brings the busiest to the front, cuts the
 * list to the chart's limit and turns each area into a row of two bars. If nothing is left, a
 * sentence takes the place of the chart.
 */
#include "report/html_busiest_chart.h"

#include <algorithm>
#include <cstring>

#include "report/html_area_table.h"
#include "report/html_format.h"
#include "report/html_report.h"
#include "report/html_text.h"
#include "report/number_text.h"
#include "report/report_fields.h"
#include "report/svg_chart.h"

namespace vornel::html {

void append_busiest_chart(std::string& out,
                          const std::vector<const area_entry*>& listed,
                          const report_input& in) {
  const std::uint8_t period = in.opts.layout.period;
  std::vector<const area_entry*> busy;
  for (const area_entry* e : listed) {
    const area_figures f = figures_of(*e, in.table.totals, in.opts);
    // Either figure is enough to keep an area, so one with bytes but no messages can still be
    // drawn.
    if (f.msgs != 0 || f.bytes != 0) busy.push_back(e);
  }
  const auto k = static_cast<std::size_t>(period_counter(period));
  // Not above busy.size(), as the sort below needs a middle position within the list.
  const std::size_t n = std::min(busy.size(), html_chart_rows);
  // Orders only the first n; the order of the rest is unspecified, which does not matter because
  // resize drops them.
  std::partial_sort(busy.begin(), busy.begin() + static_cast<long>(n),
                    busy.end(), [k](const area_entry* a, const area_entry* b) {
                      if (a->msgs[k] != b->msgs[k])
                        return a->msgs[k] > b->msgs[k];
                      if (a->bytes[k] != b->bytes[k])
                        return a->bytes[k] > b->bytes[k];
                      // With messages and bytes equal, the tag decides, so the choice does not
                      // depend on table order.
                      return std::strcmp(a->tag.data(), b->tag.data()) < 0;
                    });
  busy.resize(n);

  out += "<section id=\"busiest\">\n<h2>Busiest areas</h2>\n";
  // Closes the section itself before it returns.
  if (busy.empty()) {
    out += "<p>No listed area had traffic ";
    out += period_words(in);
    out += ".</p>\n</section>\n";
    return;
  }
  std::vector<chart_bar_row> rows;
  rows.reserve(n);
  for (const area_entry* e : busy) {
    const area_figures f = figures_of(*e, in.table.totals, in.opts);
    // Messages come first and Kb second, in the values and in their texts alike; both must keep
    // the order of traffic_series.
    rows.push_back(
        {tag_utf8(*e),
         {static_cast<double>(f.msgs), kb_of(f.bytes)},
         {count_text(f.msgs, "msg", "msgs"), kb_text(kb_of(f.bytes)) + " Kb"}});
  }
  std::string title = "The ";
  append_unsigned(title, static_cast<unsigned long>(n), 0);
  title += " busiest areas ";
  title += period_words(in);
  title += ", by messages";
  out += "<figure>\n";
  append_bar_chart(out, "busiest-chart", title, traffic_series, rows);
  append_chart_legend(out, traffic_series);
  out += "<figcaption class=\"note\">";
  // The title is plain text up to here and is escaped only as it enters the HTML.
  append_html_escaped(out, title);
  out +=
      "; each measure is drawn to its own scale. The table below lists every "
      "area with its figures.</figcaption>\n</figure>\n</section>\n";
}

}  // namespace vornel::html
