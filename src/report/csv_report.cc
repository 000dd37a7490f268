#include "report/csv_report.h"

#include <charconv>
#include <cstring>

#include "report/area_line.h"
#include "report/link_report.h"
#include "report/report_fields.h"
#include "report/weekly_report.h"

namespace vornel {
namespace {

template <typename T>
void append_number(std::string& out, T v) {
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, v);
  out.append(text, ec == std::errc{} ? end : text);
}

// Appends "," and each counter before it, formatted in one buffer: a
// report may hold 80000 of them.
void append_counters(std::string& out, const std::array<std::uint32_t, 8>& v) {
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
  row.clear();
}

std::string flow_header() {
  std::string h = "tag,group,group_description,type,status,links";
  for (const char* p : period_names) (h += ",msgs_") += p;
  for (const char* p : period_names) (h += ",bytes_") += p;
  h += ",recorded_since,last_traffic,msgs_share,bytes_share";
  return h;
}

}  // namespace

void append_csv_field(std::string& out, std::string_view field) {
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
  std::string row = flow_header();
  end_row(out, row);
  const std::array<std::string, 256> descriptions =
      utf8_descriptions(in.groups);
  local_time_text since(in.local_time);
  local_time_text last(in.local_time);
  for (const auto& entry : in.table.entries) {
    in.prog.step(area_line_tick_interval);
    if (!area_listed(*entry, in.opts)) continue;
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
    end_row(out, row);
  }
}

void csv_report_writer::group_summary(platform::text_writer& out,
                                      const report_input& in) {
  std::string row = "group,description,areas,msgs,bytes";
  end_row(out, row);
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
    end_row(out, row);
  }
}

void csv_report_writer::dead_area_report(platform::text_writer& out,
                                         const report_input& in) {
  std::string row = "tag,group,type,status,last_traffic,days";
  end_row(out, row);
  local_time_text last(in.local_time);
  for (const auto& entry : in.table.entries) {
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
    end_row(out, row);
  }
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
