/*
 * Writes the totals section as a definition list, taking the area count from the caller and the
 * traffic sums from the table's totals.
 */
#include "report/html_totals.h"

#include "report/html_format.h"

namespace vornel::html {

void append_totals(std::string& out, std::size_t areas,
                   const report_input& in) {
  const area_totals& totals = in.table.totals;
  const report_view& opts = in.opts;
  out += "<section id=\"totals\">\n<h2>Totals</h2>\n<dl class=\"totals\">";
  out += "<div><dt>Areas listed</dt><dd>";
  append_unsigned(out, static_cast<unsigned long>(areas), 0);
  out += "</dd></div>";
  // With only_empty set, the list holds just the area count; the closing tags below fit both
  // cases.
  if (!opts.selection.only_empty) {
    out += "<div><dt>Messages ";
    out += period_words(in);
    out += "</dt><dd>";
    append_unsigned(out, totals.total_msgs, 0);
    out += "</dd></div><div><dt>Kilobytes ";
    out += period_words(in);
    out += "</dt><dd>";
    append_kb(out, totals.total_kb);
    out += "</dd></div>";
  }
  out += "</dl>\n</section>\n";
}

}  // namespace vornel::html
