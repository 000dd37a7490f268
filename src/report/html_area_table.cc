#include "report/html_area_table.h"

#include "report/area_line.h"
#include "report/html_format.h"
#include "report/html_history.h"
#include "report/html_table.h"
#include "report/html_text.h"
#include "report/number_text.h"
#include "report/report_fields.h"
#include "vocab/texts.h"

namespace vornel::html {

area_figures figures_of(const area_entry& e, const area_totals& totals,
                        const report_view& opts) {
  const auto k = static_cast<std::size_t>(period_counter(opts.layout.period));
  const area_shares shares = shares_of(e, totals, opts);
  return {e.msgs[k], e.bytes[k], shares.msgs, shares.bytes};
}

std::vector<const area_entry*> listed_areas(const report_input& in) {
  std::vector<const area_entry*> listed;
  listed.reserve(in.table.size());
  for (const auto& e : in.table.entries)
    if (area_listed(*e, in.opts)) listed.push_back(e.get());
  return listed;
}

void append_area_table(std::string& out,
                       const std::vector<const area_entry*>& listed,
                       const report_input& in) {
  const area_totals& totals = in.table.totals;
  const bool trend = has_history(in);
  std::string head =
      "<thead><tr><th scope=\"col\">Grp</th><th scope=\"col\">Type</th>"
      "<th scope=\"col\">Area</th><th scope=\"col\">Status</th>"
      "<th scope=\"col\">Msgs</th><th scope=\"col\">% msgs</th>"
      "<th scope=\"col\">Kb</th><th scope=\"col\">% Kb</th>"
      "<th scope=\"col\">Links</th>";
  if (trend) head += "<th scope=\"col\">Weeks</th>";
  head += "</tr></thead>\n";
  const std::string_view table_class = trend ? "areas trend" : "areas";
  std::string caption = count_text(listed.size(), "area", "areas");
  if (in.opts.selection.only_empty) caption += " without traffic";
  caption += in.opts.history.since.empty() ? ", figures of " : ", figures ";
  caption += period_words(in);
  caption += ", in report order";
  out +=
      "<section id=\"areas\">\n<h2>Areas</h2>\n"
      "<div class=\"scroll\" id=\"area-table\" tabindex=\"0\" role=\"region\" "
      "aria-label=\"Table of the areas\">\n";
  open_table_part(out, table_class, caption, head, 0, listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    next_table_row(out, i, listed.size(), table_class, head);
    const area_entry* e = listed[i];
    in.prog.step(area_line_tick_interval);
    const area_figures f = figures_of(*e, totals, in.opts);
    out += "<tr><td>";
    append_int(out, e->group, 0);
    out += "</td><td>";
    out += type_names[static_cast<std::size_t>(type_index(e->type))];
    out += "</td><td>";
    append_html_cp437(out, e->tag.data());
    out += "</td>";
    append_status_cell(out, e->status);
    out += "<td>";
    append_unsigned(out, f.msgs, 0);
    out += "</td><td>";
    append_fixed(out, f.msg_share, 0, 2);
    out += "</td><td>";
    append_kb(out, kb_of(f.bytes));
    out += "</td><td>";
    append_fixed(out, f.kb_share, 0, 2);
    out += "</td><td>";
    append_int(out, e->link_count, 0);
    out += "</td>";
    if (trend) append_trend_cell(out, in, *e);
    out += "</tr>\n";
  }
  std::string foot;
  if (!in.opts.selection.only_empty) {
    foot = "<tfoot><tr><th scope=\"row\" colspan=\"4\">Total</th><td>";
    append_unsigned(foot, totals.total_msgs, 0);
    foot += "</td><td></td><td>";
    append_kb(foot, totals.total_kb);
    foot += "</td><td></td><td></td>";
    if (trend) foot += "<td></td>";
    foot += "</tr></tfoot>\n";
  }
  close_table_part(out, foot);
  out += "</div>\n";
  out += status_note;
  out += "</section>\n";
}

}  // namespace vornel::html
