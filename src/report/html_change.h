// The trend (--trend) and top list (--top) pieces of the HTML page: change
// cells that carry an arrow and a sign as well as the colour, and the
// other-areas row.
#ifndef VORNEL_REPORT_HTML_CHANGE_H_
#define VORNEL_REPORT_HTML_CHANGE_H_

#include <string>

#include "report/top_fold.h"
#include "report/trend.h"

namespace vornel {

// The header cells of the two change columns.
inline constexpr char html_change_head[] =
    "<th scope=\"col\">Msgs change</th><th scope=\"col\">Kb change</th>";

// One change cell: "&#9650; +4 (+6.1%)" rising, "&#9660; -13 (-29.5%)"
// falling, "&#9650; new" where the period before had nothing, "&#61; 0"
// unchanged; the class (up, down, same) colours it.
void append_change_cell(std::string& out, const change& c, bool kb);

// Both change cells of a row.
void append_change_cells(std::string& out, const change& msgs,
                         const change& bytes);

// The row of the areas after the first N: their count where the tag
// stands, their messages and kilobytes of period `k`, `columns` cells in
// all (the rest empty), the change cells when `trend` is given.
void append_other_areas_row(std::string& out, const other_areas& rest,
                            std::size_t k, int columns,
                            const trend_sums* trend);

}  // namespace vornel

#endif  // VORNEL_REPORT_HTML_CHANGE_H_
