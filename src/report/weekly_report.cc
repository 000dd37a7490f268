/*
 * Writes one series of weeks in three forms: a text table, CSV and JSON. Each writer goes through
 * in.weeks once in the order given and turns week_start into a date with in.local_time. A week
 * that is not recorded keeps its place in the output but has no counts and adds nothing to the
 * totals, which the text and the JSON carry and the CSV does not. Text and CSV go to the writer
 * line by line, while the JSON is built in memory and put out at the end.
 */
#include "report/weekly_report.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "platform/format.h"
#include "report/report_fields.h"
#include "vocab/texts.h"

namespace vornel {
namespace {

constexpr char weekly_title_format[] = "\n%*sWeekly Traffic of %s\n";
constexpr char weekly_areas_format[] = "%*s(%zu area%s)\n";
constexpr char weekly_date_format[] = "\n%*sReport Date: %02d.%s.%d\n\n";
constexpr char weekly_heading[] = "Week from            Msgs            Kb\n";
constexpr char weekly_line_format[] = "%02d.%s.%d %12llu %13.1f";
constexpr char weekly_gap_format[] = "%02d.%s.%d %12s %13s";
constexpr char weekly_total_format[] = "total:      %12llu %13.1f\n";
constexpr char footer_format[] = "report created by %s\n\n";

// Takes 1 to 12, so callers add 1 to tm_mon; any other number gets entry 0 of the table instead of
// reading outside it.
const char* month_name(int month) {
  return month_names[month >= 1 && month <= 12 ? static_cast<std::size_t>(month)
                                               : 0];
}

std::string iso_day(const std::tm& day) {
  return string_format("%04d-%02d-%02d", day.tm_year + 1900, day.tm_mon + 1,
                       day.tm_mday);
}

// The indent that centres a text in 76 columns: 23 characters get (76 - 23) / 2 = 26. The test
// comes first because 76 - width is unsigned and would wrap for a longer text. Width 75 gives 0,
// but "%*s" with " " still prints its one blank.
int centred(std::size_t width) {
  return width >= 76 ? 1 : static_cast<int>((76 - width) / 2);
}

// The end of a week's line: its markers after a blank, if any.
void put_markers(platform::text_writer& out, const history::week_traffic& w) {
  if (w.estimated || w.in_progress) out.put(" ");
  // The marker is a single char without a terminating NUL, so the view is given its length.
  if (w.estimated) out.put(std::string_view(&weekly_estimated_marker, 1));
  if (w.in_progress) out.put(std::string_view(&weekly_in_progress_marker, 1));
  out.put("\n");
}

}  // namespace

void write_weekly_report(platform::text_writer& out,
                         const weekly_report_input& in) {
  const std::string title = "Weekly Traffic of " + in.pattern;
  out.print(weekly_title_format, centred(title.size()), " ",
            in.pattern.c_str());
  // Counts the digits plus "( area)", 7 characters, or 8 with the plural s: "(12 areas)" is 2 + 8
  // = 10. Zero areas take the plural.
  const std::size_t areas_width =
      std::to_string(in.areas).size() + (in.areas == 1 ? 7 : 8);
  out.print(weekly_areas_format, centred(areas_width), " ", in.areas,
            in.areas == 1 ? "" : "s");
  out.print(weekly_date_format, 27, " ", in.today.tm_mday,
            month_name(in.today.tm_mon + 1), in.today.tm_year + 1900);
  out.put(weekly_heading);
  out.put(separator_line);
  out.put("\n");
  unsigned long long msgs = 0;
  unsigned long long bytes = 0;
  bool estimated = false;
  bool in_progress = false;
  for (const history::week_traffic& w : in.weeks) {
    const std::tm day = in.local_time(w.week_start);
    // Noted before the branch for gaps, as a gap line can carry markers too and then needs their
    // legend.
    estimated = estimated || w.estimated;
    in_progress = in_progress || w.in_progress;
    if (!w.recorded) {
      out.print(weekly_gap_format, day.tm_mday, month_name(day.tm_mon + 1),
                day.tm_year + 1900, "-", "-");
      put_markers(out, w);
      continue;
    }
    out.print(weekly_line_format, day.tm_mday, month_name(day.tm_mon + 1),
              day.tm_year + 1900, static_cast<unsigned long long>(w.msgs),
              static_cast<double>(w.bytes) / 1024.0);
    put_markers(out, w);
    msgs += w.msgs;
    bytes += w.bytes;
  }
  out.put(separator_line);
  out.put("\n");
  // Kb comes from the summed bytes, not from the rounded lines: three weeks of 1075 bytes show 1.0
  // each, but the total is 3225 / 1024 = 3.1.
  out.print(weekly_total_format, msgs, static_cast<double>(bytes) / 1024.0);
  if (estimated) out.print("%s\n", weekly_estimated_legend);
  if (in_progress) out.print("%s\n", weekly_in_progress_legend);
  out.put("\n");
  if (in.footer) out.print(footer_format, program_text);
}

void write_weekly_csv(platform::text_writer& out,
                      const weekly_report_input& in) {
  out.put("week_from,msgs,bytes,estimated,in_progress\n");
  for (const history::week_traffic& w : in.weeks) {
    const std::string day = iso_day(in.local_time(w.week_start));
    // The counts are plain bytes here, not Kb. A gap leaves both fields empty, so that it differs
    // from a week with 0 messages.
    if (w.recorded)
      out.print("%s,%llu,%llu,%d,%d\n", day.c_str(),
                static_cast<unsigned long long>(w.msgs),
                static_cast<unsigned long long>(w.bytes), w.estimated ? 1 : 0,
                w.in_progress ? 1 : 0);
    else
      out.print("%s,,,%d,%d\n", day.c_str(), w.estimated ? 1 : 0,
                w.in_progress ? 1 : 0);
  }
}

void write_weekly_json(platform::text_writer& out,
                       const weekly_report_input& in) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  // Passes the length along, so a NUL inside the text does not end it early.
  auto text = [&w](const std::string& s) {
    w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
  };
  w.StartObject();
  w.Key("schema");
  w.Int(report_schema_version);
  w.Key("report");
  w.String("weekly");
  w.Key("program");
  w.String(program_name);
  w.Key("version");
  w.String(program_version);
  w.Key("date");
  // If the time cannot be put into text, the key stays with an empty string.
  text(iso8601_local(in.now, in.local_time).value_or(""));
  w.Key("address");
  text(fido_addr_text(in.main_addr));
  w.Key("pattern");
  // The pattern is in code page 437 and JSON is UTF-8; a raw byte above 0x7F would make the output
  // invalid.
  text(cp437_to_utf8(in.pattern));
  w.Key("areas");
  w.Uint64(in.areas);
  std::uint64_t msgs = 0;
  std::uint64_t bytes = 0;
  w.Key("weeks");
  w.StartArray();
  for (const history::week_traffic& week : in.weeks) {
    w.StartObject();
    w.Key("from");
    text(iso_day(in.local_time(week.week_start)));
    w.Key("msgs");
    // null marks a week without a record, where 0 would claim a week without messages.
    if (week.recorded)
      w.Uint64(week.msgs);
    else
      w.Null();
    w.Key("bytes");
    if (week.recorded)
      w.Uint64(week.bytes);
    else
      w.Null();
    w.Key("estimated");
    w.Bool(week.estimated);
    w.Key("in_progress");
    w.Bool(week.in_progress);
    w.EndObject();
    if (week.recorded) {
      msgs += week.msgs;
      bytes += week.bytes;
    }
  }
  w.EndArray();
  w.Key("totals");
  w.StartObject();
  w.Key("msgs");
  w.Uint64(msgs);
  w.Key("bytes");
  w.Uint64(bytes);
  w.EndObject();
  w.EndObject();
  // Put out only now, when the outer object is closed and the buffer holds the whole document.
  out.put(std::string_view(buffer.GetString(), buffer.GetSize()));
  out.put("\n");
}

}  // namespace vornel
