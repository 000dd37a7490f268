/*
 * Builds the weekly traffic page in one string and hands it to the writer in a single call. The
 * weeks are first turned into two number series, which feed the charts, while the table rows and
 * the totals use the recorded figures. Charts need at least one week, but the table is written
 * even when there are none. Whether any week has a mark is decided once and shapes the heading,
 * the rows and the foot of the table alike.
 */
#include "report/html_weekly_page.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/format.h"
#include "report/html_report.h"
#include "report/html_text.h"
#include "report/html_week_marks.h"
#include "report/report_fields.h"
#include "report/svg_chart.h"
#include "vocab/texts.h"

namespace vornel {
namespace {

constexpr std::array<chart_series, 1> msgs_series = {{{"messages", "msgs"}}};
constexpr std::array<chart_series, 1> kb_series = {{{"kilobytes", "kb"}}};

std::string day_text(const std::tm& t) {
  const int month = t.tm_mon + 1;
  // A month outside 1 to 12 takes entry 0 of the names instead of reading past the array.
  return std::to_string(t.tm_mday) + " " +
         month_names[month >= 1 && month <= 12 ? static_cast<std::size_t>(month)
                                               : 0] +
         " " + std::to_string(t.tm_year + 1900);
}

void append_head(std::string& out, const std::string& title,
                 const weekly_report_input& in) {
  // The policy blocks everything by default and allows just the style source given by
  // html_style_source. A script, image or font added to the page would not load unless the policy
  // is changed too.
  out +=
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
      "'none'; style-src ";
  out += html_style_source();
  out +=
      "; base-uri 'none'; form-action 'none'\">\n"
      "<meta name=\"referrer\" content=\"no-referrer\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, "
      "initial-scale=1\">\n<meta name=\"generator\" content=\"";
  out += program_text;
  out += "\">\n<title>";
  // The title carries the pattern, which comes from outside, so it is escaped here and again in
  // the heading.
  append_html_escaped(out, title);
  out += " \xE2\x80\x93 ";
  out += fido_addr_text(in.main_addr);
  out += "</title>\n<style>";
  out += html_style_sheet;
  out += "</style>\n</head>\n<body>\n<header>\n<h1>";
  append_html_escaped(out, title);
  out += "</h1>\n<p class=\"meta\">Report date: ";
  append_html_escaped(out, day_text(in.today));
  out += " \xC2\xB7 System ";
  out += fido_addr_text(in.main_addr);
  // The plural "s" is left out for exactly one area; zero gives "0 areas".
  out +=
      string_format(" \xC2\xB7 %zu area%s", in.areas, in.areas == 1 ? "" : "s");
  out += "</p>\n</header>\n<main>\n";
}

// Needs at least one week, with msgs and kb as long as in.weeks: front(), back() and the
// dereferenced maximum have no meaning on empty input.
void append_charts(std::string& out, const weekly_report_input& in,
                   const std::vector<double>& msgs,
                   const std::vector<double>& kb) {
  const std::string first =
      "week of " + day_text(in.local_time(in.weeks.front().week_start));
  const std::string last =
      "week of " + day_text(in.local_time(in.weeks.back().week_start));
  // The largest value becomes the label of the chart's scale. Weeks not recorded count as 0 here.
  const double top_msgs = *std::max_element(msgs.begin(), msgs.end());
  const double top_kb = *std::max_element(kb.begin(), kb.end());
  // Both charts cover the same weeks, so they share the marks and the end of the title.
  const std::vector<point_mark> marks = html::chart_marks(in.weeks);
  const std::string marks_title =
      html::chart_marks_title(in.weeks, in.local_time);
  out += "<figure>\n";
  // The chart function takes a list of lines; each chart has one, matching its one-entry series
  // array.
  const std::vector<std::vector<double>> msg_lines = {msgs};
  append_line_chart(out, "weekly-msgs", "Messages a week" + marks_title,
                    msgs_series, msg_lines,
                    string_format("%.0f msgs", top_msgs), first, last, marks);
  const std::vector<std::vector<double>> kb_lines = {kb};
  append_line_chart(out, "weekly-kb", "Kilobytes a week" + marks_title,
                    kb_series, kb_lines, string_format("%.1f Kb", top_kb),
                    first, last, marks);
  out +=
      "<figcaption class=\"note\">Messages (above) and kilobytes (below) "
      "of the areas matched.";
  out += html::chart_marks_caption(in.weeks);
  out += " The table below has the figures.</figcaption>\n</figure>\n";
}

}  // namespace

void append_html_weekly_page(std::string& out, const weekly_report_input& in) {
  // The pattern is CP437 and becomes UTF-8 here; escaping is left to append_head, so that it
  // happens once.
  const std::string title = "Weekly traffic of " + cp437_to_utf8(in.pattern);
  append_head(out, title, in);
  std::vector<double> msgs;
  std::vector<double> kb;
  std::uint64_t total_msgs = 0;
  std::uint64_t total_bytes = 0;
  for (const history::week_traffic& w : in.weeks) {
    // An unrecorded week still adds a 0 to both series. This keeps their indexes in step with
    // in.weeks, on which the marks and the kb[i] of the table rows rely.
    msgs.push_back(w.recorded ? static_cast<double>(w.msgs) : 0.0);
    kb.push_back(w.recorded ? static_cast<double>(w.bytes) / 1024.0 : 0.0);
    if (w.recorded) {
      total_msgs += w.msgs;
      // Bytes are summed whole and divided only at the end, so the total can differ from the sum
      // of the rounded rows: two weeks of 1080 bytes show 1.1 each, but the total shows 2.1.
      total_bytes += w.bytes;
    }
  }
  out += "<section id=\"history\">\n<h2>Weekly traffic</h2>\n";
  if (!in.weeks.empty()) append_charts(out, in, msgs, kb);
  out +=
      "<div class=\"scroll\" id=\"week-table\" tabindex=\"0\" role=\"region\" "
      "aria-label=\"Table of the weeks\">\n<table class=\"weeks\">\n"
      "<caption>Weekly traffic of the areas matched</caption>\n<thead><tr>"
      "<th scope=\"col\">Week of</th><th scope=\"col\">Msgs</th>"
      "<th scope=\"col\">Kb</th>";
  // The note column exists only if some week has a mark. Heading, rows and foot must all follow
  // this flag, or the columns would not match.
  const bool noted = html::has_week_marks(in.weeks);
  if (noted) html::append_week_note_head(out);
  out += "</tr></thead>\n<tbody>\n";
  for (std::size_t i = 0; i < in.weeks.size(); ++i) {
    out += "<tr><td>";
    append_html_escaped(out, day_text(in.local_time(in.weeks[i].week_start)));
    // Both branches leave the third cell open for the shared closing tag below. An unrecorded week
    // says so in the message column and has an empty Kb cell, which sets it apart from a week with
    // 0 messages.
    if (in.weeks[i].recorded)
      out += string_format("</td><td>%llu</td><td>%.1f",
                           static_cast<unsigned long long>(in.weeks[i].msgs),
                           kb[i]);
    else
      out += "</td><td>not recorded</td><td>";
    out += "</td>";
    if (noted) html::append_week_note(out, in.weeks[i]);
    out += "</tr>\n";
  }
  // The last %s adds an empty cell under the note column when there is one.
  out += string_format(
      "</tbody>\n<tfoot><tr><th scope=\"row\">Total</th><td>%llu</td>"
      "<td>%.1f</td>%s</tr></tfoot>\n</table>\n</div>\n",
      static_cast<unsigned long long>(total_msgs),
      static_cast<double>(total_bytes) / 1024.0, noted ? "<td></td>" : "");
  html::append_week_legend(out, in.weeks);
  out += "</section>\n";
  out += "</main>\n<footer id=\"page-end\">report created by ";
  out += program_text;
  out += "</footer>\n</body>\n</html>\n";
}

void html_report_writer::weekly_history(platform::text_writer& out,
                                        const weekly_report_input& in) {
  std::string page;
  append_html_weekly_page(page, in);
  out.put(page);
}

}  // namespace vornel
