/*
 * Writes the reports as comma-separated text, a header line first and then one line per area or
 * group. A row is gathered field by field in one string, which end_row writes out and empties for
 * the next. Header and rows are built separately, so their columns must be kept in the same order,
 * with the optional trend columns after the fixed ones and the areas count last. When a top limit
 * leaves areas out, a closing row stands for them. The weekly and link reports are passed on to
 * their own functions.
 */
#include "report/csv_report.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "report/area_line.h"
#include "report/link_report.h"
#include "report/report_fields.h"
#include "report/top_fold.h"
#include "report/trend.h"
#include "report/weekly_report.h"

namespace vornel {
namespace {

// to_chars ignores the locale, so the decimal point cannot turn into a comma and split a field. A
// double gets the shortest digits that read back to the same value, not a fixed number of
// decimals.
template <typename T>
void append_number(std::string& out, T v) {
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, v);
  // On an error the range is empty and nothing is appended.
  out.append(text, ec == std::errc{} ? end : text);
}

// Appends "," and each counter before it, formatted in one buffer: a
// report may hold 80000 of them.
void append_counters(std::string& out, const std::array<std::uint32_t, 8>& v) {
  // Each counter needs at most 11 characters, a comma and the ten digits of 4294967295, so eight
  // fit exactly and the conversion below cannot run out of room.
  char text[8 * 11];
  char* p = text;
  for (std::uint32_t x : v) {
    *p++ = ',';
    p = std::to_chars(p, text + sizeof text, x).ptr;
  }
  out.append(text, static_cast<std::size_t>(p - text));
}

// One row: the fields already joined by commas; ends the line.
void end_row(platform::text_writer& out, std::string& row) {
  row.push_back('\n');
  out.put(row);
  // The next row relies on starting from an empty string.
  row.clear();
}

// The columns of --trend, after the others.
constexpr char trend_columns[] =
    ",msgs_prev,msgs_change,bytes_prev,bytes_change";
// The column of --top, last: 1 for an area, the count on the other-areas row.
constexpr char top_column[] = ",areas";

std::string flow_header(const report_input& in) {
  std::string h = "tag,group,group_description,type,status,links";
  // Each name brings its own leading comma. There must be as many period names as counters, in the
  // same order, or the headings slip against the values.
  for (const char* p : period_names) (h += ",msgs_") += p;
  for (const char* p : period_names) (h += ",bytes_") += p;
  h += ",recorded_since,last_traffic,msgs_share,bytes_share";
  if (in.trend != nullptr) h += trend_columns;
  if (in.opts.layout.top != 0) h += top_column;
  return h;
}

// Follows the order of trend_columns, messages before bytes and the earlier value before the
// change, and starts with a comma because a field always precedes it.
void append_trend(std::string& row, const change& msgs, const change& bytes) {
  row.push_back(',');
  append_number(row, msgs.prev);
  row.push_back(',');
  append_number(row, msgs.difference());
  row.push_back(',');
  append_number(row, bytes.prev);
  row.push_back(',');
  append_number(row, bytes.difference());
}

// Appends "," and each sum.
void append_sums(std::string& out, const std::array<std::uint64_t, 8>& v) {
  // These sums are 64 bits wide and can reach 20 digits, too long for the buffer sized in
  // append_counters.
  for (std::uint64_t x : v) {
    out.push_back(',');
    append_number(out, x);
  }
}

}  // namespace

void append_csv_field(std::string& out, std::string_view field) {
  // Quotes are added only where a comma, a quote or a line break would break the row. Inside them
  // a quote is doubled: a"b becomes "a""b".
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(field);
    return;
  }
  out.push_back('"');
  for (char c : field) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

void csv_report_writer::flow_report(platform::text_writer& out,
                                    const report_input& in) {
  std::string row = flow_header(in);
  end_row(out, row);
  // The split uses the same test as the loop below, so both agree on which areas are listed.
  // Listed areas from index split.end on get no row of their own.
  const top_split split =
      split_top(in.table, in.opts.layout.top,
                [&in](const area_entry& e) { return area_listed(e, in.opts); });
  // Collects the trend of the areas folded into the last row; it has to be summed in the loop,
  // apart from the counters in split.rest.
  trend_sums rest;
  // Converted once for the 256 possible group numbers instead of again for each area.
  const std::array<std::string, 256> descriptions =
      utf8_descriptions(in.groups);
  local_time_text since(in.local_time);
  local_time_text last(in.local_time);
  for (std::size_t i = 0; i < in.table.size(); ++i) {
    const auto& entry = in.table.entries[i];
    // Counted before the filter, so areas that are not listed also move the progress on.
    in.prog.step(area_line_tick_interval);
    if (!area_listed(*entry, in.opts)) continue;
    if (i >= split.end) {
      if (in.trend != nullptr)
        rest.add(in.trend->msgs(*entry), in.trend->bytes(*entry));
      continue;
    }
    append_csv_field(row, cp437_to_utf8(entry->tag.data()));
    row.push_back(',');
    append_number(row, unsigned{entry->group});
    row.push_back(',');
    append_csv_field(row, descriptions[entry->group]);
    row.push_back(',');
    row.push_back(type_letter(entry->type));
    row.push_back(',');
    row.append(status_text(entry->status));
    row.push_back(',');
    append_number(row, unsigned{entry->link_count});
    append_counters(row, entry->msgs);
    append_counters(row, entry->bytes);
    row.push_back(',');
    row.append(since(entry->recorded_since));
    row.push_back(',');
    row.append(last(entry->last_traffic));
    const area_shares shares = shares_of(*entry, in.table.totals, in.opts);
    row.push_back(',');
    append_number(row, shares.msgs);
    row.push_back(',');
    append_number(row, shares.bytes);
    if (in.trend != nullptr)
      append_trend(row, in.trend->msgs(*entry), in.trend->bytes(*entry));
    if (in.opts.layout.top != 0) row.append(",1");
    end_row(out, row);
  }
  // Without folded areas there is no closing row.
  if (split.rest.areas == 0) return;
  // The other areas: no tag, group, type, status, links or times; their
  // sums, shares, and count.
  row.append(",,other areas,,,");
  // The text before leaves the links field empty and open, and append_sums begins with a comma, so
  // the sums start in the first msgs_ column.
  append_sums(row, split.rest.msgs);
  append_sums(row, split.rest.bytes);
  row.append(",,");
  const auto k =
      static_cast<std::size_t>(period_counter(in.opts.layout.period));
  const area_totals& totals = in.table.totals;
  // The shares come from the summed counters of the chosen period, using the same formula and zero
  // tests as the short text line.
  const auto m = static_cast<double>(split.rest.msgs[k]);
  const double kb = static_cast<double>(split.rest.bytes[k]) / 1024.0;
  row.push_back(',');
  append_number(row, totals.total_msgs != 0 && m != 0
                         ? 100.0 / static_cast<double>(totals.total_msgs) * m
                         : 0.0);
  row.push_back(',');
  append_number(row, totals.total_kb != 0.0 && kb != 0
                         ? 100.0 / totals.total_kb * kb
                         : 0.0);
  if (in.trend != nullptr) append_trend(row, rest.msgs, rest.bytes);
  row.push_back(',');
  append_number(row, split.rest.areas);
  end_row(out, row);
}

void csv_report_writer::group_summary(platform::text_writer& out,
                                      const report_input& in) {
  std::string row = "group,description,areas,msgs,bytes";
  if (in.trend != nullptr) row += trend_columns;
  end_row(out, row);
  // Indexed by group number and zero-filled; it is only read when there is a trend.
  std::array<trend_sums, 256> trends{};
  if (in.trend != nullptr) trends = trend_by_group(in.table, *in.trend);
  for (const group_row& g : group_rows(in)) {
    append_number(row, g.group);
    row.push_back(',');
    append_csv_field(row, g.description);
    row.push_back(',');
    append_number(row, g.areas);
    row.push_back(',');
    append_number(row, g.msgs);
    row.push_back(',');
    append_number(row, g.bytes);
    if (in.trend != nullptr) {
      // Needs g.group to lie between 0 and 255.
      const trend_sums& t = trends[static_cast<std::size_t>(g.group)];
      append_trend(row, t.msgs, t.bytes);
    }
    end_row(out, row);
  }
}

void csv_report_writer::dead_area_report(platform::text_writer& out,
                                         const report_input& in) {
  std::string row = "tag,group,type,status,last_traffic,days";
  if (in.opts.layout.top != 0) row += top_column;
  end_row(out, row);
  local_time_text last(in.local_time);
  // A limit of 0 means no limit, and a larger one is capped at the table size. The rows are simply
  // the first entries, so the order of the table decides which areas appear.
  const std::size_t shown = in.opts.layout.top == 0
                                ? in.table.size()
                                : std::min(in.opts.layout.top, in.table.size());
  for (std::size_t i = 0; i < shown; ++i) {
    const auto& entry = in.table.entries[i];
    in.prog.tick();
    append_csv_field(row, cp437_to_utf8(entry->tag.data()));
    row.push_back(',');
    append_number(row, unsigned{entry->group});
    row.push_back(',');
    row.push_back(type_letter(entry->type));
    row.push_back(',');
    row.append(status_text(entry->status));
    row.push_back(',');
    row.append(last(dead_last_traffic(*entry)));
    row.push_back(',');
    append_number(row, dead_days_of(*entry, in));
    if (in.opts.layout.top != 0) row.append(",1");
    end_row(out, row);
  }
  // With no limit set, shown equals the table size and the function ends here, so the row below
  // occurs only when the header has the areas column.
  if (shown == in.table.size()) return;
  // Six commas leave the six ordinary fields empty, which puts the number of areas left out in the
  // seventh.
  row.append(",,,,,,");
  append_number(row, in.table.size() - shown);
  end_row(out, row);
}

void csv_report_writer::weekly_history(platform::text_writer& out,
                                       const weekly_report_input& in) {
  write_weekly_csv(out, in);
}

void csv_report_writer::link_report(platform::text_writer& out,
                                    const link_report_input& in) {
  write_link_csv(out, in);
}

}  // namespace vornel
