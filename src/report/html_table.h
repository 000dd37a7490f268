// The tables of the HTML page: long ones in parts, and the status cell
// with its note.
#ifndef VORNEL_REPORT_HTML_TABLE_H_
#define VORNEL_REPORT_HTML_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vornel::html {

// <td> with the status letters of an area, without spaces.
void append_status_cell(std::string& out, std::uint8_t status);

inline constexpr char status_note[] =
    "<p class=\"note\">Status: I inactive, D deadlinked, U unlinked, "
    "F forward request pending, A auto-added, H hidden.</p>\n";

// Long tables come in parts of this many rows, each a table of its own. A
// whole part sits in a box that the browser lays out only when it comes
// into view (a page of 5000 areas is ready in a fraction of the time); the
// last, shorter part is laid out at once, so a short table takes its true
// height. The columns have fixed widths, so the parts line up as one table;
// each repeats the heading. The box, not the table, has the table's least
// width ("in-areas" for a table of class "areas"): a box that is laid out
// on its own clips what overflows it, so the table fills its box and the
// box makes the scrolling box around it scroll.
inline constexpr std::size_t table_part_rows = 250;

// Opens the part that begins with row `first` of `rows`.
void open_table_part(std::string& out, std::string_view css_class,
                     std::string_view caption, std::string_view head,
                     std::size_t first, std::size_t rows);

void close_table_part(std::string& out, std::string_view foot);

// Before row `i` of a parted table of `rows`: a new part when one is full.
void next_table_row(std::string& out, std::size_t i, std::size_t rows,
                    std::string_view css_class, std::string_view head);

}  // namespace vornel::html

#endif  // VORNEL_REPORT_HTML_TABLE_H_
