/*
 * Writes the trend report as text: title, the period compared against, area or group rows, a total
 * and, where it applies, a footer. write_trend_text() chooses the rows from the layout options.
 * Area rows pass through trend_listed() and split_top(), group rows through trend_by_group() and
 * group_shown(). Both take current and previous figures from the same trend_basis and print them
 * with put_figures(), so the columns agree between rows and total.
 */
#include "report/trend_report.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

#include "imail/group_file.h"
#include "report/area_line.h"
#include "report/group_summary.h"
#include "report/number_text.h"
#include "report/statistics_report.h"
#include "report/top_fold.h"
#include "report/top_lines.h"
#include "vocab/iso_date.h"
#include "vocab/texts.h"

namespace vornel {
namespace {

const char* month_name(int month) {
  // A month outside 1 to 12 falls back to entry 0, which keeps the index within the table.
  return month_names[month >= 1 && month <= 12 ? static_cast<std::size_t>(month)
                                               : 0];
}

std::string date_text(const iso_date& d) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d.%s.%d", d.day, month_name(d.month),
                d.year);
  return text;
}

// Kilobytes of a byte difference with one decimal and its sign ("+8.0",
// "-0.5", "0.0").
std::string kb_difference_text(const change& c) {
  char text[40];
  std::snprintf(text, sizeof text, "%+.1f",
                static_cast<double>(c.difference()) / 1024.0);
  std::string shown = text;
  // The + flag signs a zero as well, and 20 bytes are 0.0195 Kb, which prints as "+0.0"; both lose
  // their sign here.
  if (shown == "+0.0" || shown == "-0.0") return "0.0";
  return shown;
}

void put_separator(platform::text_writer& out) {
  out.put(separator_line);
  out.put("\n");
}

// The columns after the label: messages, their change, kilobytes, theirs.
void put_figures(line_text& line, const change& msgs, const change& bytes) {
  line.put(' ');
  line.put_unsigned(msgs.now, 6);
  char text[96];
  // For 10 messages after 8 this gives "+2" and "+25.0%". The widths are minimums, so a longer
  // figure widens its column and is not cut.
  std::snprintf(text, sizeof text, " %7s %7s ",
                difference_text(msgs.difference()).c_str(),
                percent_text(msgs).c_str());
  line.put(text);
  line.put_fixed(static_cast<double>(bytes.now) / 1024.0, 8, 1);
  std::snprintf(text, sizeof text, " %8s %7s\n",
                kb_difference_text(bytes).c_str(), percent_text(bytes).c_str());
  line.put(text);
}

// A label of `width` columns: cut, or filled with blanks.
void put_label(line_text& line, std::string_view label, std::size_t width) {
  // Cutting first keeps the blank count below from going negative.
  label = label.substr(0, width);
  line.put(label);
  line.blanks(static_cast<int>(width - label.size()));
}

using sums = trend_sums;

void write_total(platform::text_writer& out, std::uint32_t count,
                 const char* what, const sums& total) {
  line_text line;
  char label[40];
  std::snprintf(label, sizeof label, "%8u %s%s", count, what,
                count == 1 ? "" : "s");
  put_label(line, label, 26);
  put_figures(line, total.msgs, total.bytes);
  // put_figures() has already ended the line, so this leaves a blank line below the total.
  line.put('\n');
  out.put(line.view());
}

void write_area_rows(platform::text_writer& out, const report_input& in,
                     const trend_basis& basis) {
  const report_view& opts = in.opts;
  out.print(trend_heading_format, "Grp T Area", "Msgs", "Change", "%", "Kb",
            "Change", "%");
  put_separator(out);
  // The split, the row loop and the sum of the folded areas share this one test; if they differed,
  // rows and total would no longer add up.
  const auto listed = [&](const area_entry& e) {
    return trend_listed(e, opts, basis);
  };
  const top_split split = split_top(in.table, opts.layout.top, listed);
  line_text line;
  sums total;
  std::uint32_t count = 0;
  for (std::size_t i = 0; i < in.table.size(); ++i) {
    const area_entry& e = *in.table.entries[i];
    // Stepped before the filter, so entries that are not listed count as progress too.
    in.prog.step(30);
    if (!listed(e)) continue;
    ++count;
    const change m = basis.msgs(e);
    const change b = basis.bytes(e);
    total.add(m, b);
    // Counting and adding come before this test, and the loop goes on past the cut, so the total
    // covers the folded areas as well: with five listed areas and a top of 2, two rows are printed
    // and the count is 5.
    if (i >= split.end) continue;
    line.clear();
    line.put_int(e.group, 3);
    line.put(' ');
    line.put(type_letters[type_index(e.type)]);
    line.put(' ');
    put_label(line, e.tag.data(), trend_tag_max);
    put_figures(line, m, b);
    out.put(line.view());
  }
  // split.rest sums just the table's counters, while for a day range the earlier figures are held
  // by the basis. The folded areas are therefore added up again through it, and only their number
  // is taken from the split.
  if (split.rest.areas != 0) {
    sums rest;
    for (std::size_t i = split.end; i < in.table.size(); ++i) {
      const area_entry& e = *in.table.entries[i];
      if (listed(e)) rest.add(basis.msgs(e), basis.bytes(e));
    }
    line.clear();
    // Stands in for the group, the type letter and their blanks: 3 + 1 + 1 + 1 columns.
    line.blanks(6);
    put_label(line, other_areas_text(split.rest.areas), trend_tag_max);
    put_figures(line, rest.msgs, rest.bytes);
    out.put(line.view());
  }
  put_separator(out);
  write_total(out, count, "Area", total);
}

void write_group_rows(platform::text_writer& out, const report_input& in,
                      const trend_basis& basis) {
  out.print(trend_heading_format, "Grp Description", "Msgs", "Change", "%",
            "Kb", "Change", "%");
  put_separator(out);
  // Summed for the whole table beforehand, so the loop below can pick its groups by number.
  const std::array<sums, 256> groups = trend_by_group(in.table, basis);
  line_text line;
  sums total;
  std::uint32_t count = 0;
  for (int g = first_group; g <= last_group; ++g) {
    // A group left out here enters neither the count nor the total.
    if (!group_shown(g, in.table.totals, in.opts)) continue;
    const sums& s = groups[static_cast<std::size_t>(g)];
    ++count;
    total.add(s.msgs, s.bytes);
    line.clear();
    line.put_int(g, 3);
    line.put(' ');
    // Without group descriptions the label is blank but still filled to its width, so the figures
    // stay in their columns.
    put_label(line,
              in.groups != nullptr ? (*in.groups)[static_cast<std::size_t>(g)]
                                   : std::string(),
              trend_description_max);
    put_figures(line, s.msgs, s.bytes);
    out.put(line.view());
  }
  put_separator(out);
  write_total(out, count, "Group", total);
}

}  // namespace

std::string trend_against_text(const report_view& opts, const std::tm& today) {
  // A start day means a range from the history, which takes precedence over the layout's period.
  if (!opts.history.since.empty()) {
    const iso_date from =
        parse_iso_date(opts.history.since).value_or(iso_date{});
    // An end day that is empty or cannot be parsed becomes today; struct tm counts years from 1900
    // and months from 0, hence the corrections.
    const iso_date to =
        parse_iso_date(opts.history.until)
            .value_or(iso_date{today.tm_year + 1900, today.tm_mon + 1,
                               today.tm_mday});
    const day_range before = previous_days(from, to);
    return date_text(before.from) + " to " + date_text(before.to);
  }
  switch (period_counter(opts.layout.period)) {
    case this_week:
      return "last week";
    case this_month:
      return "last month";
    case this_year:
      return "last year";
    default:
      return "yesterday";
  }
}

bool trend_listed(const area_entry& e, const report_view& opts,
                  const trend_basis& basis) {
  // The long format lists every area, whatever the options on empty areas say.
  if (opts.layout.long_format) return true;
  const change m = basis.msgs(e);
  const change b = basis.bytes(e);
  // Traffic in either period is enough: an area with 12 messages last week and none now stays
  // listed, as -12 and -100.0%.
  const bool empty = m.now == 0 && b.now == 0 && m.prev == 0 && b.prev == 0;
  if (empty) return opts.selection.include_empty;
  // With only_empty set, areas with traffic are the ones dropped, the reverse of the usual choice.
  return !opts.selection.only_empty;
}

void write_trend_text(platform::text_writer& out, const report_input& in,
                      const trend_basis& basis) {
  const report_view& opts = in.opts;
  // The period is named as in the short format, -long or not.
  write_title_block(out, opts, in.today, true);
  out.print(trend_against_format, 27, " ",
            trend_against_text(opts, in.today).c_str());
  const bool groups =
      opts.layout.group_summary || opts.layout.group_summary_all;
  if (groups)
    write_group_rows(out, in, basis);
  else
    write_area_rows(out, in, basis);
  const bool posting =
      opts.posting.post_netmail || !opts.posting.pkt_area.empty();
  // Posted reports get no footer. Otherwise group rows always have one, while area rows have it
  // only when no destination text is set.
  if (!posting && (groups || opts.posting.dest_text.empty())) {
    out.print(footer_format, program_text);
    out.put("\n\n");
  }
}

}  // namespace vornel
