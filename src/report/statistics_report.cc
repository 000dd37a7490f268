/*
 * Writes the plain text report to a sink in one pass: the heading block, then either the group
 * summary or one entry per area of the table, then perhaps a footer. The layout flags of the view
 * choose the path. The column heading is left out when the group summary follows, since that
 * brings its own. Totals are read from the table, except the number of listed areas, which is
 * summed here.
 */
#include "report/statistics_report.h"

#include <cerrno>
#include <memory>

#include "platform/text_writer.h"
#include "report/area_line.h"
#include "report/group_summary.h"
#include "report/local_days.h"
#include "vocab/exit_status.h"
#include "vocab/iso_date.h"
#include "vocab/texts.h"

namespace vornel {
namespace {

void put_separator(platform::text_writer& out) {
  out.put(separator_line);
  out.put("\n");
}

void write_title(platform::text_writer& out, const report_view& opts) {
  // group_summary_all is tested first and so wins when both group flags are set. A title given ""
  // stays open for the period or range on the same line; one given "\n" belongs to a layout
  // without period text.
  if (opts.layout.group_summary_all)
    out.print(group_title_format, 29, " ", "\n");
  else if (opts.layout.group_summary)
    out.print(group_title_format, 24, " ", "");
  else if (!opts.layout.long_format)
    out.print(flow_title_format, 24, " ", "");
  else
    out.print(flow_title_format, 29, " ", "\n");
}

void write_period_text(platform::text_writer& out, std::uint8_t period) {
  // One value per period, not a mask: 0, 1 or a sum such as 6 falls to the default and reads as
  // today. The formats for "this" and "last" have no line end, so the word brings it.
  switch (period) {
    case 2:
      out.put(period_yesterday_text);
      break;
    case 4:
      out.print(period_this_format, "week\n");
      break;
    case 8:
      out.print(period_last_format, "week\n");
      break;
    case 16:
      out.print(period_this_format, "month\n");
      break;
    case 32:
      out.print(period_last_format, "month\n");
      break;
    case 64:
      out.print(period_this_format, "year\n");
      break;
    case 128:
      out.print(period_last_format, "year\n");
      break;
    default:
      out.put(period_today_text);
      break;
  }
}

const char* month_name(int month) {
  // Entry 0 stands in for a month outside 1 to 12.
  return month_names[month >= 1 && month <= 12 ? static_cast<std::size_t>(month)
                                               : 0];
}

// The range of --since and --until; it ends today without --until.
void write_range_text(platform::text_writer& out, const report_view& opts,
                      const std::tm& today) {
  const iso_date from = parse_iso_date(opts.history.since).value_or(iso_date{});
  // A std::tm counts years from 1900 and months from 0: tm_year 124 and tm_mon 0 become 2024 and
  // 1.
  const iso_date to = parse_iso_date(opts.history.until)
                          .value_or(iso_date{today.tm_year + 1900,
                                             today.tm_mon + 1, today.tm_mday});
  out.print(period_range_format, from.day, month_name(from.month), from.year,
            to.day, month_name(to.month), to.year);
}

void write_heading_block(platform::text_writer& out, const report_view& opts,
                         const std::tm& today) {
  const bool groups =
      opts.layout.group_summary || opts.layout.group_summary_all;
  write_title(out, opts);
  // A range replaces the period text, and is written even for the layouts that have no period.
  if (!opts.history.since.empty())
    write_range_text(out, opts, today);
  else if (!opts.layout.group_summary_all &&
           (!opts.layout.long_format || opts.layout.group_summary))
    write_period_text(out, opts.layout.period);
  if (!opts.selection.link_text.empty())
    out.print(link_line_format, 15, " ", groups ? "groups" : "areas",
              opts.selection.link_text.c_str());

  const int month = today.tm_mon + 1;
  out.print(
      report_date_format, 27, " ", today.tm_mday,
      month_names[month >= 1 && month <= 12 ? static_cast<std::size_t>(month)
                                            : 0],
      today.tm_year + 1900);

  if (groups) return;  // the group summary writes its own heading
  if (opts.layout.long_format)
    out.print(long_heading_format, 40, " ");
  else
    out.print(short_heading_format, 25, " ");
  put_separator(out);
}

void write_area_list(platform::text_writer& out, const report_input& in) {
  const report_view& opts = in.opts;
  area_table& table = in.table;
  int listed = 0;
  // The long format's two dates per area fall on few days.
  local_days days(in.local_time);
  // Holds `days` by reference, so one object serves the lookups of the whole loop; it must not
  // outlive this function.
  const platform::local_time_fn local_time = [&days](std::time_t t) {
    return days(t);
  };
  for (auto& entry : table.entries) {
    listed +=
        write_area_line(out, *entry, table.totals, opts, in.prog, local_time);
    if (opts.layout.long_format) put_separator(out);
  }
  if (opts.layout.long_format) return;
  put_separator(out);
  if (opts.selection.only_empty) {
    out.print(empty_total_format, listed, listed == 1 ? "" : "s");
  } else {
    // One area gives "Area " and two give "Areas": the space in place of the s keeps the columns
    // after it in line.
    out.print(total_line_format, listed, listed == 1 ? " " : "s", 25, " ",
              static_cast<unsigned long>(table.totals.total_msgs),
              table.totals.total_msgs == 1 ? " " : "s", table.totals.total_kb);
  }
}

void write_footer(platform::text_writer& out) {
  out.print(footer_format, program_text);
  out.put("\n\n");
}

}  // namespace

void write_statistics_text(platform::text_writer& out, const report_input& in) {
  const report_view& opts = in.opts;
  const bool groups =
      opts.layout.group_summary || opts.layout.group_summary_all;
  // A report to be posted gets no footer. An area list also goes without one when dest_text is
  // set; the group summary does not look at it.
  const bool posting =
      opts.posting.post_netmail || !opts.posting.pkt_area.empty();
  write_heading_block(out, opts, in.today);
  if (groups) {
    write_group_summary(out, in.table.totals, opts, in.groups);
    if (!posting) write_footer(out);
  } else {
    write_area_list(out, in);
    if (!posting && opts.posting.dest_text.empty()) write_footer(out);
  }
}

}  // namespace vornel
