/*
 * Builds a long table as a run of separate boxed tables that read as one. The caller opens the
 * first part with open_table_part, calls next_table_row before each row and ends with
 * close_table_part, which takes the foot. Captions are escaped, while class names, head and foot
 * go in as they are.
 */
#include "report/html_table.h"

#include <algorithm>

#include "report/area_line.h"
#include "report/html_text.h"

namespace vornel::html {

void append_status_cell(std::string& out, std::uint8_t status) {
  out += "<td>";
  for (char c : status_letters(status))
    if (c != ' ') out += c;
  out += "</td>";
}

void open_table_part(std::string& out, std::string_view css_class,
                     std::string_view caption, std::string_view head,
                     std::size_t first, std::size_t rows) {
  // Needs first <= rows, since the subtraction is unsigned. With 600 rows, the parts at 0 and 250
  // are whole and the one at 500, with 100 rows left, is not.
  out += rows - first >= table_part_rows ? "<div class=\"part whole"
                                         : "<div class=\"part";
  // A class list of "areas wide" gives the box " in-areas in-wide".
  for (std::string_view rest = css_class; !rest.empty();) {
    const std::size_t blank = std::min(rest.find(' '), rest.size());
    out += " in-";
    out += rest.substr(0, blank);
    rest.remove_prefix(std::min(blank + 1, rest.size()));
  }
  out += "\">";
  out += "<table class=\"";
  out += css_class;
  out += "\">\n";
  if (!caption.empty()) {
    out += "<caption>";
    append_html_escaped(out, caption);
    out += "</caption>\n";
  }
  out += head;
  out += "<tbody>\n";
}

void close_table_part(std::string& out, std::string_view foot) {
  out += "</tbody>\n";
  out += foot;
  out += "</table></div>\n";
}

void next_table_row(std::string& out, std::size_t i, std::size_t rows,
                    std::string_view css_class, std::string_view head) {
  // Row 0 is skipped because the caller has already opened the first part.
  if (i != 0 && i % table_part_rows == 0) {
    close_table_part(out, "");
    // The empty caption keeps the caption on the first part alone.
    open_table_part(out, css_class, "", head, i, rows);
  }
}

}  // namespace vornel::html
