/*
 * Writes the link report as text, CSV and HTML from rows that are already counted and in report
 * order. Each writer goes through the rows as given, ticks the progress once per row and keeps
 * nothing between calls. The text goes out line by line through the printf formats of the header,
 * the CSV row by row from one reused buffer, and the HTML page is built whole in memory and put at
 * the end.
 */
#include "report/link_report.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "report/html_page_frame.h"
#include "report/html_text.h"
#include "report/statistics_report.h"
#include "report/svg_chart.h"
#include "vocab/texts.h"

namespace vornel {
namespace {

// The chart shows the links the report lists first.
constexpr std::size_t chart_rows_max = 20;

void put_separator(platform::text_writer& out) {
  out.put(separator_line);
  out.put("\n");
}

// Two decimals, as link_row_format has them, so that a link shows the same figure in the text, CSV
// and HTML reports.
std::string kb_text(const link_count& c) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", link_kb(c));
  return text;
}

// to_chars writes no closing zero, so the end comes from its result; on an error the range is
// empty and nothing is appended. 32 characters hold any 64-bit integer, which has at most 20
// digits.
template <typename T>
void append_number(std::string& out, T v) {
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, v);
  out.append(text, ec == std::errc{} ? end : text);
}

// Zero takes the s as well: "0 links".
const char* plural(std::size_t n) { return n == 1 ? "" : "s"; }

// The text report's summary without indent (width 0) and line end, to stand inside a paragraph.
// The longest one, with two counts of 20 digits and 5 digits of days, has 98 characters, so
// snprintf cuts nothing and the last character is the line end that pop_back removes.
std::string summary_text(const link_report_input& in) {
  char text[160];
  std::snprintf(text, sizeof text, link_summary_format, 0, "", in.rows.size(),
                plural(in.rows.size()), in.areas, plural(in.areas),
                unsigned{in.dead_days}, plural(in.dead_days));
  std::string s = text;
  s.pop_back();  // its line end
  return s;
}

}  // namespace

// Each period is one bit. 1 has no case of its own and takes the default, as do 0 and several bits
// together, such as 6.
const char* link_period_text(std::uint8_t period) {
  switch (period) {
    case 2:
      return "yesterday";
    case 4:
      return "this week";
    case 8:
      return "last week";
    case 16:
      return "this month";
    case 32:
      return "last month";
    case 64:
      return "this year";
    case 128:
      return "last year";
    default:
      return "today";
  }
}

void write_link_text(platform::text_writer& out, const link_report_input& in) {
  const report_input& b = in.base;
  out.print(link_title_format, 24, " ", link_period_text(b.opts.layout.period));
  // tm_mon counts from 0 but month_names from 1; a month out of range takes entry 0 instead of
  // reading outside the table.
  const int month = b.today.tm_mon + 1;
  out.print(
      report_date_format, 27, " ", b.today.tm_mday,
      month_names[month >= 1 && month <= 12 ? static_cast<std::size_t>(month)
                                            : 0],
      b.today.tm_year + 1900);
  // link_heading_format and link_row_format have the same column widths and must change together.
  out.print(link_heading_format, "Link", "Areas", "Sole", "Dead", "Msgs", "KB");
  put_separator(out);
  for (const link_count& c : in.rows) {
    b.prog.tick();
    // msgs is cast because uint64_t may be unsigned long, which %llu does not match.
    out.print(link_row_format,
              fido_addr_text(c.addr, point_part::when_set).c_str(), c.areas,
              c.sole, c.dead, static_cast<unsigned long long>(c.msgs),
              link_kb(c));
  }
  put_separator(out);
  out.print(link_summary_format, 8, " ", in.rows.size(), plural(in.rows.size()),
            in.areas, plural(in.areas), unsigned{in.dead_days},
            plural(in.dead_days));
  out.put(link_note_text);
  out.put("\n");
  if (!b.opts.posting.post_netmail && b.opts.posting.pkt_area.empty()) {
    out.print(footer_format, program_text);
    out.put("\n\n");
  }
}

void write_link_csv(platform::text_writer& out, const link_report_input& in) {
  // The header waits in row and goes out with the first link. Without links the put after the loop
  // writes the header alone; otherwise that put gets an empty string.
  std::string row = "address,areas,sole,dead,msgs,kb\n";
  for (const link_count& c : in.rows) {
    in.base.prog.tick();
    row += fido_addr_text(c.addr, point_part::when_set);
    // The braced list needs a single type, hence the widening to 64 bits.
    for (std::uint64_t v : {std::uint64_t{c.areas}, std::uint64_t{c.sole},
                            std::uint64_t{c.dead}, c.msgs}) {
      row.push_back(',');
      append_number(row, v);
    }
    row.push_back(',');
    row += kb_text(c);
    row.push_back('\n');
    out.put(row);
    row.clear();
  }
  out.put(row);
}

void write_link_html(platform::text_writer& out, const link_report_input& in) {
  const report_input& b = in.base;
  std::string page;
  const std::string title =
      std::string("Link Report for ") + link_period_text(b.opts.layout.period);
  html::append_head(page, title, b);
  page += "<section id=\"totals\">\n<h2>Totals</h2>\n<p>";
  append_html_escaped(page, summary_text(in));
  page += ".</p>\n<p>";
  // A copy, because the constant's line end has to go before the full stop.
  std::string note = link_note_text;
  note.pop_back();
  append_html_escaped(page, note);
  page += ".</p>\n</section>\n";

  page += "<section id=\"links\">\n<h2>Links</h2>\n";
  std::vector<chart_bar_row> bars;
  // The chart stops at 20 links, the table below does not: 25 links give 20 bars and 25 rows.
  for (std::size_t i = 0; i < in.rows.size() && i < chart_rows_max; ++i) {
    const link_count& c = in.rows[i];
    // Values and labels follow the order of series below, messages and then KB. The message label
    // is made from the integer, so it stays exact where the double may round.
    bars.push_back({fido_addr_text(c.addr, point_part::when_set),
                    {static_cast<double>(c.msgs), link_kb(c)},
                    {std::to_string(c.msgs), kb_text(c)}});
  }
  // Without links the chart is left out, but the table still comes with its heading.
  if (!bars.empty()) {
    const chart_series series[] = {{"Msgs", "msgs"}, {"KB", "kb"}};
    append_bar_chart(page, "link-chart", "Traffic of the links' areas", series,
                     bars);
  }
  page +=
      "<table class=\"links\">\n<thead><tr><th scope=\"col\">Link</th>"
      "<th scope=\"col\">Areas</th><th scope=\"col\">Sole</th>"
      "<th scope=\"col\">Dead</th><th scope=\"col\">Msgs</th>"
      "<th scope=\"col\">KB</th></tr></thead>\n<tbody>\n";
  for (const link_count& c : in.rows) {
    b.prog.tick();
    page += "<tr><th scope=\"row\">";
    append_html_escaped(page, fido_addr_text(c.addr, point_part::when_set));
    page += "</th>";
    for (std::uint64_t v : {std::uint64_t{c.areas}, std::uint64_t{c.sole},
                            std::uint64_t{c.dead}, c.msgs}) {
      page += "<td>";
      append_number(page, v);
      page += "</td>";
    }
    page += "<td>" + kb_text(c) + "</td></tr>\n";
  }
  page += "</tbody>\n</table>\n</section>\n";
  html::append_tail(page);
  out.put(page);
}

}  // namespace vornel
