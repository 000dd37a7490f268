/*
 * Appends table cells as HTML to the caller's string. One routine turns a difference into a
 * coloured cell, a second pairs it for messages and bytes, and the row for the remaining areas
 * ends with that pair when trend sums are given. No state is kept between calls.
 */
#include "report/html_change.h"

#include <cstdio>

#include "report/top_lines.h"

namespace vornel {

void append_change_cell(std::string& out, const change& c, bool kb) {
  const std::int64_t d = c.difference();
  // The exact difference, not the rounded figure, picks class and arrow: a fall of 10 bytes is
  // -0.0098 Kb, prints as -0.0 and still points down.
  const char* css = d > 0 ? "up" : d < 0 ? "down" : "same";
  const char* arrow = d > 0 ? "&#9650; " : d < 0 ? "&#9660; " : "&#61; ";
  out += "<td class=\"";
  out += css;
  out += "\">";
  out += arrow;
  // With no earlier figure to measure against, neither a difference nor a percentage is written.
  if (c.is_new()) {
    out += "new";
  } else {
    char text[64];
    if (kb)
      std::snprintf(text, sizeof text, "%+.1f",
                    static_cast<double>(d) / 1024.0);
    else
      std::snprintf(text, sizeof text, "%+lld", static_cast<long long>(d));
    std::string shown = text;
    if (shown == "+0" || shown == "+0.0" || shown == "-0.0")
      shown = kb ? "0.0" : "0";
    // A minus sign, not a hyphen.
    if (shown[0] == '-') shown.replace(0, 1, "&#8722;");
    out += shown;
    const std::string percent = percent_text(c);
    if (!percent.empty()) {
      out += " (";
      out += percent[0] == '-' ? "&#8722;" + percent.substr(1) : percent;
      out += ")";
    }
  }
  out += "</td>";
}

void append_change_cells(std::string& out, const change& msgs,
                         const change& bytes) {
  append_change_cell(out, msgs, false);
  append_change_cell(out, bytes, true);
}

void append_other_areas_row(std::string& out, const other_areas& rest,
                            std::size_t k, int columns,
                            const trend_sums* trend) {
  char kb[40];
  std::snprintf(kb, sizeof kb, "%.1f",
                static_cast<double>(rest.bytes[k]) / 1024.0);
  out += "<tr class=\"other\"><td></td><td></td><td>";
  out += other_areas_text(rest.areas);
  out += "</td><td></td><td>";
  out += std::to_string(rest.msgs[k]);
  out += "</td><td></td><td>";
  out += kb;
  out += "</td>";
  // Seven cells are written above, so 9 columns need two empty ones here; the change cells come on
  // top of `columns`.
  for (int i = 7; i < columns; ++i) out += "<td></td>";
  if (trend != nullptr) append_change_cells(out, trend->msgs, trend->bytes);
  out += "</tr>\n";
}

}  // namespace vornel
