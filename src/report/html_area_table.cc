/*
 * Builds the areas section of the page by appending HTML to a string: caption, column heads, a row
 * for each shown area, one row for those beyond the limit, and the totals. A history adds the
 * Weeks column, and comparison figures add the change cells. Both are decided once for the whole
 * table, and head, rows and foot must follow them alike or the columns no longer line up. With a
 * spill function the string is emptied from time to time, so earlier text cannot be relied on to
 * be in it.
 */
#include "report/html_area_table.h"

#include <algorithm>
#include <optional>

#include "report/area_line.h"
#include "report/html_change.h"
#include "report/html_format.h"
#include "report/html_history.h"
#include "report/html_table.h"
#include "report/html_text.h"
#include "report/number_text.h"
#include "report/report_fields.h"
#include "report/top_fold.h"
#include "report/trend.h"
#include "vocab/texts.h"

namespace vornel::html {

// One counter index serves both messages and bytes, so the two figures cover the same period.
area_figures figures_of(const area_entry& e, const area_totals& totals,
                        const report_view& opts) {
  const auto k = static_cast<std::size_t>(period_counter(opts.layout.period));
  const area_shares shares = shares_of(e, totals, opts);
  return {e.msgs[k], e.bytes[k], shares.msgs, shares.bytes};
}

// The pointers refer to entries owned by the table and hold only while those entries exist.
std::vector<const area_entry*> listed_areas(const report_input& in) {
  std::vector<const area_entry*> listed;
  listed.reserve(in.table.size());
  for (const auto& e : in.table.entries)
    if (area_listed(*e, in.opts)) listed.push_back(e.get());
  return listed;
}

void append_area_table(std::string& out,
                       const std::vector<const area_entry*>& listed,
                       const report_input& in, const page_spill& spill) {
  const area_totals& totals = in.table.totals;
  // Not to be confused with in.trend: this one stands for the history and the Weeks column,
  // in.trend for the change cells. They are tested separately throughout.
  const bool trend = has_history(in);
  // Holds a value exactly when `trend` is true, so the cells are set up once for all rows and not
  // at all without a history.
  std::optional<trend_cells> trend_cell;
  if (trend) trend_cell.emplace(in);
  // Kept as a string of its own because it is needed again at each call of next_table_row.
  std::string head =
      "<thead><tr><th scope=\"col\">Grp</th><th scope=\"col\">Type</th>"
      "<th scope=\"col\">Area</th><th scope=\"col\">Status</th>"
      "<th scope=\"col\">Msgs</th><th scope=\"col\">% msgs</th>"
      "<th scope=\"col\">Kb</th><th scope=\"col\">% Kb</th>"
      "<th scope=\"col\">Links</th>";
  if (trend) head += "<th scope=\"col\">Weeks</th>";
  if (in.trend != nullptr) head += html_change_head;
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
  // --top: the first N rows, then one row of the others.
  const std::size_t shown = in.opts.layout.top == 0
                                ? listed.size()
                                : std::min(in.opts.layout.top, listed.size());
  // A limit of 0 shows all areas. With a limit of 10 and 25 listed areas, 10 get their own row and
  // 15 share one; a limit of 50 shows all 25.
  open_table_part(out, table_class, caption, head, 0, shown);
  for (std::size_t i = 0; i < shown; ++i) {
    next_table_row(out, i, shown, table_class, head);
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
    if (trend_cell) trend_cell->append(out, *e);
    if (in.trend != nullptr)
      append_change_cells(out, in.trend->msgs(*e), in.trend->bytes(*e));
    out += "</tr>\n";
    // Tested after a complete row, so a piece does not end inside one and may exceed the limit a
    // little. An empty spill is false, and the whole page then stays in `out`.
    if (spill && out.size() >= page_piece_size) spill(out);
  }
  trend_sums change_total;
  // Runs over all listed areas, not just the shown ones, so that a limit does not alter the total
  // change.
  if (in.trend != nullptr)
    for (const area_entry* e : listed)
      change_total.add(in.trend->msgs(*e), in.trend->bytes(*e));
  if (shown < listed.size()) {
    other_areas rest;
    trend_sums rest_change;
    for (std::size_t i = shown; i < listed.size(); ++i) {
      rest.add(*listed[i]);
      if (in.trend != nullptr)
        rest_change.add(in.trend->msgs(*listed[i]),
                        in.trend->bytes(*listed[i]));
    }
    // The table has nine fixed columns and a tenth with Weeks; the change cells are not in this
    // count and are asked for by the pointer.
    append_other_areas_row(
        out, rest,
        static_cast<std::size_t>(period_counter(in.opts.layout.period)),
        trend ? 10 : 9, in.trend != nullptr ? &rest_change : nullptr);
  }
  std::string foot;
  // A list of only empty areas gets no total row; `foot` then stays empty.
  if (!in.opts.selection.only_empty) {
    foot = "<tfoot><tr><th scope=\"row\" colspan=\"4\">Total</th><td>";
    // Taken from the totals of the table, not added up from the rows. The label spans four
    // columns, and the share and link cells stay blank.
    append_unsigned(foot, totals.total_msgs, 0);
    foot += "</td><td></td><td>";
    append_kb(foot, totals.total_kb);
    foot += "</td><td></td><td></td>";
    if (trend) foot += "<td></td>";
    if (in.trend != nullptr)
      append_change_cells(foot, change_total.msgs, change_total.bytes);
    foot += "</tr></tfoot>\n";
  }
  close_table_part(out, foot);
  out += "</div>\n";
  out += status_note;
  out += "</section>\n";
}

}  // namespace vornel::html
