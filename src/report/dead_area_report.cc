/*
 * Prints the table it is given as fixed-width text: title, date and heading, a line for each
 * entry, then a summary with the count. Nothing is selected here, so the caller must pass a table
 * reduced to the dead areas. Long tags are shortened in the entries themselves, which later users
 * of the table will see.
 */
#include "report/dead_area_report.h"

#include <array>
#include <string_view>

#include "report/area_line.h"
#include "report/local_days.h"
#include "report/number_text.h"
#include "report/statistics_report.h"
#include "vocab/texts.h"

namespace vornel {
namespace {

constexpr std::uint32_t seconds_per_day = 86400;

// Turns the zero-based month of std::tm into an index from 1 to 12; a value outside that range
// gets entry 0, so the array is not overrun.
const char* month_name(int tm_mon) {
  const int month = tm_mon + 1;
  return month_names[month >= 1 && month <= 12 ? static_cast<std::size_t>(month)
                                               : 0];
}

void put_separator(platform::text_writer& out) {
  out.put(separator_line);
  out.put("\n");
}

}  // namespace

void write_dead_area_text(platform::text_writer& out, const report_input& in) {
  const report_view& opts = in.opts;
  // The width and the single blank feed "%*s", which pads to 31 columns and so centres the title.
  out.print(dead_title_format, 31, " ");
  out.print(dead_date_format, 28, " ", in.today.tm_mday,
            month_name(in.today.tm_mon), in.today.tm_year + 1900);
  out.print(dead_heading_format, 33, " ");
  put_separator(out);

  line_text line;
  local_days days(in.local_time);
  // The entries are reached through pointers, so they can be changed although `in` is const.
  for (auto& entry : in.table.entries) {
    in.prog.tick();
    const std::tm last = days(entry->last_traffic);
    // Keeps the characters 0 to 41. With at most 42 characters, the 43 - tag_length blanks below
    // are at least one, and the status column stays in place.
    if (entry->tag[dead_tag_max] != '\0') entry->tag[dead_tag_max] = '\0';
    const int tag_length =
        static_cast<int>(std::string_view(entry->tag.data()).size());
    // Whole days, rounded down: 7 days and 23 hours give 7. The result is unsigned, so
    // last_traffic must not be later than end_of_day. From here on the name hides the date
    // converter, which is why `last` is taken first.
    const std::uint32_t days =
        (in.end_of_day - entry->last_traffic) / seconds_per_day;
    // dead_line_format, built without printf.
    const std::array<char, 6> st = status_letters(entry->status);
    line.clear();
    line.put_int(entry->group, 3);
    line.put(' ');
    line.put(type_letters[type_index(entry->type)]);
    line.put(' ');
    line.put(std::string_view(entry->tag.data(),
                              static_cast<std::size_t>(tag_length)));
    line.blanks(43 - tag_length);
    line.put('[');
    line.put(std::string_view(st.data(), st.size()));
    line.put("]  ");
    line.put_int(last.tm_mday, 2);
    line.put('.');
    line.put(month_name(last.tm_mon));
    line.put('.');
    line.put_int(last.tm_year + 1900, 0);
    line.put("  ");
    line.put_int(static_cast<int>(days), 3);
    line.put(" \n");
    out.put(line.view());
  }

  put_separator(out);
  // The count is that of the lines above; 0 takes the plural as well.
  const int listed = static_cast<int>(in.table.size());
  out.print(dead_summary_format, 15, " ", listed, listed == 1 ? "" : "s",
            static_cast<int>(opts.selection.dead_days),
            opts.selection.dead_days == 1 ? "" : "s");
  if (!opts.posting.post_netmail && opts.posting.pkt_area.empty()) {
    out.print(footer_format, program_text);
    out.put("\n\n");
  }
}

}  // namespace vornel
