#include "report/dead_area_report.h"

#include <array>
#include <string_view>

#include "report/area_line.h"
#include "report/statistics_report.h"
#include "vocab/texts.h"

namespace vornel {
namespace {

constexpr std::uint32_t seconds_per_day = 86400;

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
  const report_opts& opts = in.opts;
  out.print(dead_title_format, 31, " ");
  out.print(dead_date_format, 28, " ", in.today.tm_mday,
            month_name(in.today.tm_mon), in.today.tm_year + 1900);
  out.print(dead_heading_format, 33, " ");
  put_separator(out);

  for (auto& entry : in.table.entries) {
    in.prog.tick();
    const std::tm last = in.local_time(entry->last_traffic);
    if (entry->tag[dead_tag_max] != '\0') entry->tag[dead_tag_max] = '\0';
    const int tag_length =
        static_cast<int>(std::string_view(entry->tag.data()).size());
    const std::uint32_t days =
        (in.end_of_day - entry->last_traffic) / seconds_per_day;
    const std::array<char, 6> st = status_letters(entry->status);
    out.print(dead_line_format, entry->group,
              type_letters[type_index(entry->type)], entry->tag.data(),
              43 - tag_length, " ", st[0], st[1], st[2], st[3], st[4], st[5],
              last.tm_mday, month_name(last.tm_mon), last.tm_year + 1900,
              static_cast<int>(days));
  }

  put_separator(out);
  const int listed = static_cast<int>(in.table.size());
  out.print(dead_summary_format, 15, " ", listed, listed == 1 ? "" : "s",
            static_cast<int>(opts.dead_days), opts.dead_days == 1 ? "" : "s");
  if (!opts.post_netmail && opts.pkt_area.empty()) {
    out.print(footer_format, program_text);
    out.put("\n\n");
  }
}

}  // namespace vornel
