#include "report/html_report.h"

#include <algorithm>
#include <string>
#include <vector>

#include "report/html_area_table.h"
#include "report/html_busiest_chart.h"
#include "report/html_dead_areas.h"
#include "report/html_format.h"
#include "report/html_groups.h"
#include "report/html_history.h"
#include "report/html_page_frame.h"
#include "report/html_text.h"
#include "report/html_totals.h"
#include "report/link_report.h"
#include "report/top_lines.h"

namespace vornel {

using namespace html;

namespace {

// The statistics page into `out`; with `spill`, handed to it in pieces as
// it is made (the last piece stays in `out`).
void append_statistics_page(std::string& out, const report_input& in,
                            const page_spill& spill) {
  const std::vector<const area_entry*> listed = listed_areas(in);
  // About 200 bytes a row, and 260 more with its small line of weeks; in
  // pieces, a piece and room for the sections after the table.
  const std::size_t whole =
      4096 + listed.size() * (has_history(in) ? 460 : 200);
  out.reserve(out.size() +
              (spill ? std::min(whole, 2 * page_piece_size) : whole));
  append_head(out, title_text(in), in);
  append_totals(out, listed.size(), in);
  if (in.opts.layout.group_summary) append_groups(out, in);
  append_busiest_chart(out, listed, in);
  append_area_table(out, listed, in, spill);
  if (!in.opts.layout.group_summary) append_groups(out, in);
  if (has_history(in)) append_history(out, in);
  append_dead_section(out, in);
  append_tail(out);
}

}  // namespace

void append_html_statistics_page(std::string& out, const report_input& in) {
  append_statistics_page(out, in, {});
}

void append_html_dead_page(std::string& out, const report_input& in) {
  std::vector<dead_row> rows;
  rows.reserve(in.table.size());
  for (const auto& e : in.table.entries)
    rows.push_back({e.get(), e->last_traffic,
                    days_silent(e->last_traffic, in.end_of_day)});
  append_head(out, "Dead Area Report", in);
  const std::string summary =
      dead_summary(rows.size(), in.opts.selection.dead_days);
  out += "<section id=\"totals\">\n<h2>Totals</h2>\n<p>";
  append_html_escaped(out, summary);
  out += ".</p>\n</section>\n";

  out += "<section id=\"dead\">\n<h2>Dead areas</h2>\n";
  append_dead_chart(out, rows);
  in.prog.ticks(rows.size());  // one turn per line, as the text report
  if (in.opts.layout.top != 0 && in.opts.layout.top < rows.size()) {
    // --top: the first N, and the count of the others.
    const std::size_t others = rows.size() - in.opts.layout.top;
    rows.resize(in.opts.layout.top);
    append_dead_table(out, rows, in, summary + ", in report order");
    out += "<p>And ";
    out += other_areas_text(static_cast<std::uint32_t>(others));
    out += ".</p>\n";
  } else {
    append_dead_table(out, rows, in, summary + ", in report order");
  }
  out += "</section>\n";
  append_tail(out);
}

void html_report_writer::flow_report(platform::text_writer& out,
                                     const report_input& in) {
  // In pieces: the page's memory stays the size of a piece.
  std::string page;
  append_statistics_page(page, in, [&out](std::string& piece) {
    out.put(piece);
    piece.clear();
  });
  out.put(page);
}

void html_report_writer::group_summary(platform::text_writer& out,
                                       const report_input& in) {
  flow_report(out, in);
}

void html_report_writer::dead_area_report(platform::text_writer& out,
                                          const report_input& in) {
  std::string page;
  append_html_dead_page(page, in);
  out.put(page);
}

void html_report_writer::link_report(platform::text_writer& out,
                                     const link_report_input& in) {
  write_link_html(out, in);
}

}  // namespace vornel
