/*
 * Writes the flow, group, dead area and link reports as JSON documents through json_stream, which
 * passes the text on in chunks. Each of these opens the root object with report_head, adds its
 * members in a fixed order, closes the root and calls finish. Because the output is a stream,
 * totals that stand before a list are worked out before the list is written. The weekly report
 * goes to its own writer instead.
 */
#include "report/json_report.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>

#include "platform/cp437.h"
#include "platform/format.h"
#include "report/area_line.h"
#include "report/link_report.h"
#include "report/report_fields.h"
#include "report/top_fold.h"
#include "report/trend.h"
#include "report/weekly_report.h"
#include "vocab/iso_date.h"

namespace vornel {
namespace {

// Buffered text is handed to the report's writer at this size.
constexpr std::size_t chunk_size = 64 * 1024;

// A JSON document written as a stream (nothing of it is held in memory but
// the last chunk), on one line, members in the order they are written.
class json_stream {
 public:
  // The writer keeps a reference to buffer_, so buffer_ must stay declared before w_. The stream
  // also refers to out, which must outlive it.
  explicit json_stream(platform::text_writer& out) : out_(out), w_(buffer_) {}
  // Sends on what is still buffered if the function is left before finish.
  ~json_stream() { flush(); }

  void begin_object() { w_.StartObject(); }
  // The size is checked only here, at the end of an object. A chunk can therefore pass 64 KB by
  // the size of the last object, and long arrays of plain values stay buffered until an object
  // ends.
  void end_object() {
    w_.EndObject();
    spill();
  }
  void begin_array() { w_.StartArray(); }
  void end_array() { w_.EndArray(); }
  // The length is passed along because a string_view need not end in a NUL.
  void key(std::string_view k) {
    w_.Key(k.data(), static_cast<rapidjson::SizeType>(k.size()));
  }
  void value(std::string_view s) {
    w_.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
  }
  // Without this overload a std::string would fit both string_view and optional<string>, and the
  // call would be ambiguous.
  void value(const std::string& s) { value(std::string_view(s)); }
  // Without this overload a string literal would become a bool, since a pointer converts to bool
  // more readily than to a string_view.
  void value(const char* s) { w_.String(s); }
  void value(std::uint64_t v) { w_.Uint64(v); }
  void value(std::uint32_t v) { w_.Uint(v); }
  void value(int v) { w_.Int(v); }
  void value(std::int64_t v) { w_.Int64(v); }
  void value(bool v) { w_.Bool(v); }
  void value(double v) { w_.Double(v); }
  void null() { w_.Null(); }
  void value(const std::optional<std::string>& s) {
    if (s)
      value(*s);
    else
      null();
  }
  template <typename T>
  void member(std::string_view k, const T& v) {
    // Key and value must follow each other directly; the writer takes strings in an object by
    // turns as name and value.
    key(k);
    value(v);
  }
  // The document is done: its line end, and everything to the writer.
  void finish() {
    // The line end goes straight into the buffer, as it is no JSON value. The root object must be
    // closed by then.
    buffer_.Put('\n');
    flush();
  }

 private:
  void spill() {
    if (buffer_.GetSize() >= chunk_size) flush();
  }
  void flush() {
    // The writer's nesting state is not in the buffer, so clearing it in the middle of a document
    // does no harm.
    out_.put(std::string_view(buffer_.GetString(), buffer_.GetSize()));
    buffer_.Clear();
  }

  platform::text_writer& out_;
  rapidjson::StringBuffer buffer_;
  rapidjson::Writer<rapidjson::StringBuffer> w_;
};

template <typename T>
void by_period(json_stream& j, std::string_view name,
               const std::array<T, 8>& v) {
  j.key(name);
  j.begin_array();
  // The values have no names of their own; a reader matches them by position with the "periods"
  // list of the flow report.
  for (std::size_t k = 0; k < 8; ++k) j.value(v[k]);
  j.end_array();
}

// A time, null for none.
void time_member(json_stream& j, std::string_view name,
                 const std::string& text) {
  j.key(name);
  if (text.empty())
    j.null();
  else
    j.value(text);
}

// The report-level members every kind begins with.
void report_head(json_stream& j, const char* kind, const report_input& in) {
  // Leaves the root object open; the calling report adds its members and closes it.
  j.begin_object();
  j.member("schema", report_schema_version);
  j.member("report", kind);
  j.member("program", program_name);
  j.member("version", program_version);
  j.member("date", iso8601_local(in.now, in.local_time));
  j.member("address", fido_addr_text(in.main_addr));
}

void put_period(json_stream& j, const report_input& in) {
  j.member("period", period_names[static_cast<std::size_t>(
                         period_counter(in.opts.layout.period))]);
  // A report of a range from the history (--since, --until): every counter
  // of an area holds its traffic in the range.
  if (in.opts.history.since.empty()) return;
  // Without an end date the range runs to the report's day. A tm with year 124, month 2 and day 5
  // gives "2024-03-05", as tm counts years from 1900 and months from 0.
  const std::string to =
      !in.opts.history.until.empty()
          ? in.opts.history.until
          : string_format("%04d-%02d-%02d", in.today.tm_year + 1900,
                          in.today.tm_mon + 1, in.today.tm_mday);
  j.key("range");
  j.begin_object();
  j.member("from", in.opts.history.since);
  j.member("to", to);
  j.end_object();
}

// --trend: what the period is compared with, the period's name or the
// days of the range before.
void put_trend_head(json_stream& j, const report_input& in) {
  if (in.trend == nullptr) return;
  j.key("trend");
  j.begin_object();
  // "against" has two forms: a string with a period name for a normal report, an object with
  // "from" and "to" for a range. Readers must handle both.
  if (in.opts.history.since.empty()) {
    j.member(
        "against",
        period_names[previous_period_of(static_cast<std::size_t>(period_counter(
                                            in.opts.layout.period)))
                         .value_or(0)]);
  } else {
    const iso_date from =
        parse_iso_date(in.opts.history.since).value_or(iso_date{});
    // Today stands in when the end date gives no value, the same end that put_period writes for a
    // range without one.
    const iso_date to =
        parse_iso_date(in.opts.history.until)
            .value_or(iso_date{in.today.tm_year + 1900, in.today.tm_mon + 1,
                               in.today.tm_mday});
    const day_range before = previous_days(from, to);
    j.key("against");
    j.begin_object();
    j.member("from", string_format("%04d-%02d-%02d", before.from.year,
                                   before.from.month, before.from.day));
    j.member("to", string_format("%04d-%02d-%02d", before.to.year,
                                 before.to.month, before.to.day));
    j.end_object();
  }
  j.end_object();
}

// The change of one count: the count before, the difference, and the
// percentage (null where the count before was 0).
void put_change(json_stream& j, const char* what, const change& c) {
  // The name is the stem of three keys: "msgs" gives msgs_prev, msgs_change and
  // msgs_change_percent.
  const std::string name = what;
  j.member(name + "_prev", c.prev);
  j.key(name + "_change");
  // The difference is written as a signed number because a count can fall.
  j.value(static_cast<std::int64_t>(c.difference()));
  j.key(name + "_change_percent");
  // A change from 0 has no finite percentage, and JSON has no number for infinity.
  if (c.prev == 0)
    j.null();
  else
    j.value(c.percent());
}

void put_link(json_stream& j, const report_input& in) {
  // The key is written even without a link, so readers find null rather than a missing member.
  j.key("link");
  if (in.opts.selection.link_text.empty())
    j.null();
  else
    j.value(cp437_to_utf8(in.opts.selection.link_text));
}

}  // namespace

void json_report_writer::flow_report(platform::text_writer& out,
                                     const report_input& in) {
  json_stream j(out);
  report_head(j, "flow", in);
  put_period(j, in);
  j.key("periods");
  j.begin_array();
  for (const char* name : period_names) j.value(name);
  j.end_array();
  put_link(j, in);
  put_trend_head(j, in);
  // Worked out in a pass of its own, because the totals are written before the first area.
  const flow_totals totals = flow_totals_of(in);
  j.key("totals");
  j.begin_object();
  j.member("areas", totals.areas);
  by_period(j, "msgs", totals.msgs);
  by_period(j, "bytes", totals.bytes);
  j.end_object();
  j.key("areas");
  j.begin_array();
  // Converted once for all groups, then looked up by group number for each area.
  const std::array<std::string, 256> descriptions =
      utf8_descriptions(in.groups);
  local_time_text since(in.local_time);
  local_time_text last(in.local_time);
  std::string tag;
  // Both the split and the loop below filter with area_listed; they must agree, or the listed
  // areas and other_areas would not add up to the totals.
  const top_split split =
      split_top(in.table, in.opts.layout.top,
                [&in](const area_entry& e) { return area_listed(e, in.opts); });
  trend_sums rest;
  for (std::size_t i = 0; i < in.table.size(); ++i) {
    const area_entry& e = *in.table.entries[i];
    // Stepped before the filter, so areas that are not listed advance the progress too.
    in.prog.step(area_line_tick_interval);
    if (!area_listed(e, in.opts)) continue;
    // split.end is a position in the table, not a count of listed areas, so it is compared with i.
    if (i >= split.end) {
      // Later areas are not written one by one. Their counts and bytes are already in split.rest;
      // only the trend sums are gathered here.
      if (in.trend != nullptr) rest.add(in.trend->msgs(e), in.trend->bytes(e));
      continue;
    }
    j.begin_object();
    // The string is reused from area to area. The conversion appends, so without this each tag
    // would begin with the ones before it.
    tag.clear();
    platform::append_cp437_as_utf8(tag, e.tag.data());
    j.member("tag", tag);
    j.member("group", std::uint32_t{e.group});
    j.member("group_description", descriptions[e.group]);
    // Made into a string because a bare char would pick the int overload and appear as a number.
    const char type[2] = {type_letter(e.type), '\0'};
    j.member("type", type);
    j.member("status", status_text(e.status));
    j.member("links", std::uint32_t{e.link_count});
    by_period(j, "msgs", e.msgs);
    by_period(j, "bytes", e.bytes);
    time_member(j, "recorded_since", since(e.recorded_since));
    time_member(j, "last_traffic", last(e.last_traffic));
    const area_shares shares = shares_of(e, in.table.totals, in.opts);
    j.member("msgs_share", shares.msgs);
    j.member("bytes_share", shares.bytes);
    if (in.trend != nullptr) {
      put_change(j, "msgs", in.trend->msgs(e));
      put_change(j, "bytes", in.trend->bytes(e));
    }
    j.end_object();
  }
  j.end_array();
  // Written whenever a limit is set, even if no area is left over, so its presence depends on the
  // option and not on the data.
  if (in.opts.layout.top != 0) {
    // --top: the listed areas after the first N, added up.
    j.key("other_areas");
    j.begin_object();
    j.member("areas", split.rest.areas);
    by_period(j, "msgs", split.rest.msgs);
    by_period(j, "bytes", split.rest.bytes);
    if (in.trend != nullptr) {
      put_change(j, "msgs", rest.msgs);
      put_change(j, "bytes", rest.bytes);
    }
    j.end_object();
  }
  j.end_object();
  j.finish();
}

void json_report_writer::group_summary(platform::text_writer& out,
                                       const report_input& in) {
  json_stream j(out);
  report_head(j, "group_summary", in);
  put_period(j, in);
  j.member("years_added", in.opts.layout.group_summary_all);
  put_link(j, in);
  put_trend_head(j, in);
  const std::vector<group_row> rows = group_rows(in);
  // Stays zeroed without a trend, and is then not read.
  std::array<trend_sums, 256> trends{};
  if (in.trend != nullptr) trends = trend_by_group(in.table, *in.trend);
  // Added up ahead of the list, as the totals come first in the document.
  std::uint64_t areas = 0, msgs = 0, bytes = 0;
  for (const group_row& g : rows) {
    areas += g.areas;
    msgs += g.msgs;
    bytes += g.bytes;
  }
  j.key("totals");
  j.begin_object();
  j.member("groups", std::uint64_t{rows.size()});
  j.member("areas", areas);
  j.member("msgs", msgs);
  j.member("bytes", bytes);
  j.end_object();
  j.key("groups");
  j.begin_array();
  for (const group_row& g : rows) {
    j.begin_object();
    j.member("group", g.group);
    j.member("description", g.description);
    j.member("areas", g.areas);
    j.member("msgs", g.msgs);
    j.member("bytes", g.bytes);
    if (in.trend != nullptr) {
      // The group number is the index, so it must lie in 0 to 255.
      const trend_sums& t = trends[static_cast<std::size_t>(g.group)];
      put_change(j, "msgs", t.msgs);
      put_change(j, "bytes", t.bytes);
    }
    j.end_object();
  }
  j.end_array();
  j.end_object();
  j.finish();
}

// Takes the whole table as the result: unlike flow_report, it does not filter with area_listed.
void json_report_writer::dead_area_report(platform::text_writer& out,
                                          const report_input& in) {
  json_stream j(out);
  report_head(j, "dead_areas", in);
  j.member("days", std::uint32_t{in.opts.selection.dead_days});
  j.key("totals");
  j.begin_object();
  // Counts all areas of the table, including those a limit keeps out of the list.
  j.member("areas", std::uint64_t{in.table.size()});
  j.end_object();
  j.key("areas");
  j.begin_array();
  // A limit of 0 means no limit. With 30 areas, a limit of 10 lists 10 and leaves 20 for
  // other_areas; a limit of 50 lists 30 and leaves 0.
  const std::size_t shown = in.opts.layout.top == 0
                                ? in.table.size()
                                : std::min(in.opts.layout.top, in.table.size());
  for (std::size_t i = 0; i < shown; ++i) {
    in.prog.tick();
    const area_entry& e = *in.table.entries[i];
    j.begin_object();
    j.member("tag", cp437_to_utf8(e.tag.data()));
    j.member("group", std::uint32_t{e.group});
    const char type[2] = {type_letter(e.type), '\0'};
    j.member("type", type);
    j.member("status", status_text(e.status));
    j.member("last_traffic",
             iso8601_local(dead_last_traffic(e), in.local_time));
    j.member("days", dead_days_of(e, in));
    j.end_object();
  }
  j.end_array();
  if (in.opts.layout.top != 0) {
    j.key("other_areas");
    j.begin_object();
    j.member("areas", std::uint64_t{in.table.size() - shown});
    j.end_object();
  }
  j.end_object();
  j.finish();
}

// Creates no json_stream, as report_head and the other helpers here work on a report_input, which
// this report does not have.
void json_report_writer::weekly_history(platform::text_writer& out,
                                        const weekly_report_input& in) {
  write_weekly_json(out, in);
}

void json_report_writer::link_report(platform::text_writer& out,
                                     const link_report_input& in) {
  json_stream j(out);
  // The shared helpers work on the base input, while the rows and their totals come from the link
  // input itself.
  report_head(j, "links", in.base);
  put_period(j, in.base);
  j.member("days", std::uint32_t{in.dead_days});
  j.key("totals");
  j.begin_object();
  j.member("links", std::uint64_t{in.rows.size()});
  j.member("areas", std::uint64_t{in.areas});
  j.end_object();
  j.key("links");
  j.begin_array();
  // Rows are written in the order in which they arrive; nothing is sorted or left out here.
  for (const link_count& c : in.rows) {
    in.base.prog.tick();
    j.begin_object();
    j.member("address", fido_addr_text(c.addr, point_part::when_set));
    j.member("areas", c.areas);
    j.member("sole", c.sole);
    j.member("dead", c.dead);
    j.member("msgs", c.msgs);
    j.member("bytes", c.bytes);
    j.end_object();
  }
  j.end_array();
  j.end_object();
  j.finish();
}

}  // namespace vornel
