/*
 * Turns the area table, the weekly history or the link counts into Prometheus gauge families. The
 * flow, group and dead area reports share write_metrics, which first sums the table in one pass
 * and then writes family after family; the history and link reports write their own families. Text
 * collects in an exposition object, whose destructor hands the remainder to the text_writer, so
 * the output is complete only once that object is gone. Samples of one family have to stand
 * together in this format, which is why the same rows are walked again for each family.
 */
#include "report/prom_report.h"

#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <vector>

#include "history/weekly_traffic.h"
#include "platform/cp437.h"
#include "report/area_line.h"
#include "report/link_report.h"
#include "report/report_fields.h"
#include "report/weekly_report.h"

namespace vornel {
namespace {

// Buffered text is handed to the report's writer at this size.
constexpr std::size_t chunk_size = 64 * 1024;

// The label of each period, as it closes a sample's label set.
constexpr std::array<std::string_view, 8> period_labels = {
    R"(period="this_day"} )",   R"(period="last_day"} )",
    R"(period="this_week"} )",  R"(period="last_week"} )",
    R"(period="this_month"} )", R"(period="last_month"} )",
    R"(period="this_year"} )",  R"(period="last_year"} )"};

// The sums of a group, or of the system, or of the folded areas.
struct traffic_sum {
  std::uint32_t areas = 0;
  // The sums need 64 bits even where the counters have 32: two areas of 4294967295 bytes already
  // make 8589934590. Index k is the period, in the order of period_labels.
  std::array<std::uint64_t, 8> msgs{};
  std::array<std::uint64_t, 8> bytes{};
  std::uint64_t links = 0;
  void add(const area_entry& e) {
    ++areas;
    for (std::size_t k = 0; k < 8; ++k) {
      msgs[k] += e.msgs[k];
      bytes[k] += e.bytes[k];
    }
    links += e.link_count;
  }
};

// The exposition as it is made: families and samples in one buffer,
// handed on in chunks (a system of 5000 areas makes some 8 MB).
class exposition {
 public:
  // Holds a reference to `out`, so the writer must outlive this object. The buffer is allocated
  // once at full capacity and never grows.
  explicit exposition(platform::text_writer& out)
      : out_(out), buf_(std::make_unique<char[]>(capacity)) {}
  // Without this flush the end of the report would be lost, since put() and number() pass text on
  // only when the buffer is full.
  ~exposition() { flush(); }
  exposition(const exposition&) = delete;
  exposition& operator=(const exposition&) = delete;

  // The HELP and TYPE lines of a gauge family.
  void family(std::string_view name, std::string_view help) {
    put("# HELP ");
    put(name);
    put(" ");
    put(help);
    put("\n# TYPE ");
    put(name);
    put(" gauge\n");
  }
  // name{labels} value; `labels` as they stand between the braces, "" for
  // none.
  void sample(std::string_view name, std::string_view labels,
              std::uint64_t value) {
    put(name);
    // A sample without labels is written without braces, as in "vornel_system_areas 2".
    if (!labels.empty()) {
      put("{");
      put(labels);
      put("}");
    }
    put(" ");
    number(value);
  }
  // The eight samples of a series by period; `open` is the name, the brace
  // and the other labels with their comma: name{labels, or name{.
  template <typename T>
  void by_period(std::string_view open, const std::array<T, 8>& v) {
    // The pieces join to one line: the open text vornel_group_bytes{group="1", then
    // period="this_day"} with its trailing blank, then the value and line end.
    for (std::size_t k = 0; k < 8; ++k) {
      put(open);
      put(period_labels[k]);
      number(v[k]);
    }
  }
  template <typename T>
  void by_period(std::string_view name, std::string_view labels,
                 const std::array<T, 8>& v) {
    std::string open(name);
    open.push_back('{');
    // The comma is added only after existing labels. An empty set gives "name{", so that the
    // period label becomes the first one.
    if (!labels.empty()) open.append(labels).push_back(',');
    by_period(open, v);
  }

 private:
  // 262144 bytes. Text leaves the buffer when the next piece would not fit, or when the object is
  // destroyed.
  static constexpr std::size_t capacity = 4 * chunk_size;

  // Appends s, making room first if needed. A piece larger than the whole buffer goes straight to
  // the writer, and only after the flush, so the text keeps its order.
  void put(std::string_view s) {
    if (len_ + s.size() > capacity) {
      flush();
      if (s.size() > capacity) {
        out_.put(s);
        return;
      }
    }
    std::memcpy(buf_.get() + len_, s.data(), s.size());
    len_ += s.size();
  }
  // The value and the line end.
  void number(std::uint64_t value) {
    // The largest 64-bit value has 20 digits, so 24 bytes hold any value and its line end. That is
    // why the error code of to_chars needs no check.
    if (len_ + 24 > capacity) flush();
    char* to = buf_.get() + len_;
    char* end = std::to_chars(to, to + 23, value).ptr;
    *end++ = '\n';
    len_ = static_cast<std::size_t>(end - buf_.get());
  }
  void flush() {
    if (len_ != 0) out_.put(std::string_view(buf_.get(), len_));
    len_ = 0;
  }

  platform::text_writer& out_;
  std::unique_ptr<char[]> buf_;
  std::size_t len_ = 0;
};

// A 32-bit number has at most 10 digits, so the 12 bytes suffice. to_chars writes no terminating
// null; the length comes from the end pointer.
void append_number(std::string& out, unsigned v) {
  char digits[12];
  const char* end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

// area="...",group="...",type="..." of an entry.
std::string area_labels(const area_entry& e) {
  std::string tag;
  // The tag is converted to UTF-8 first and escaped afterwards, because append_label_value expects
  // UTF-8. A tag byte 0x9A, for example, ends up as the two bytes C3 9C.
  platform::append_cp437_as_utf8(tag, e.tag.data());
  std::string labels = "area=\"";
  append_label_value(labels, tag);
  labels.append("\",group=\"");
  append_number(labels, e.group);
  labels.append("\",type=\"");
  labels.push_back(type_letter(e.type));
  labels.push_back('"');
  return labels;
}

// The number is cast to unsigned, so g must not be negative; write_metrics passes values from 0 to
// last_group.
std::string group_label(int g) {
  std::string label = "group=\"";
  append_number(label, static_cast<unsigned>(g));
  label.push_back('"');
  return label;
}

// vornel_build_info: the version in its label, always 1.
void write_build_info(exposition& x) {
  x.family("vornel_build_info",
           "The vornel that wrote these metrics, in its labels; always 1.");
  x.sample("vornel_build_info",
           std::string("version=\"") + program_version + "\"", 1);
}

// vornel_run_timestamp_seconds: when the run read what it reports.
void write_run_time(exposition& x, std::time_t now, const char* help) {
  x.family("vornel_run_timestamp_seconds", help);
  // A time before 1970 is written as 0. Cast directly to unsigned, -1 would become
  // 18446744073709551615.
  x.sample("vornel_run_timestamp_seconds", "",
           static_cast<std::uint64_t>(now < 0 ? 0 : now));
}

}  // namespace

// Looks at each input byte once and appends to what `out` already holds, so an inserted backslash
// is not escaped again: A\B becomes A\\B. Working by bytes does not split characters, as all bytes
// of a multi-byte UTF-8 sequence are 0x80 or above and match none of the cases.
void append_label_value(std::string& out, std::string_view utf8) {
  for (char c : utf8) {
    switch (c) {
      case '\\':
        out.append("\\\\");
        break;
      case '"':
        out.append("\\\"");
        break;
      case '\n':
        out.append("\\n");
        break;
      default:
        out.push_back(c);
    }
  }
}

void write_metrics(platform::text_writer& out, const metrics_input& in) {
  const area_table& table = in.table;
  // The number of areas with series of their own. A `top` beyond the table is cut to its size, so
  // the loops below can index entries up to `listed`: top 10 with 4 areas gives 4, top 1 with 3
  // areas gives 1.
  const std::size_t listed =
      in.top == 0 || in.top > table.size() ? table.size() : in.top;

  // One slot for each possible group number, indexed directly by e.group, which must therefore
  // stay below 256.
  std::array<traffic_sum, 256> groups{};
  traffic_sum system;
  traffic_sum others;
  // Every area counts in its group and in the system, and those from position `listed` on count in
  // `others` as well. Which areas are folded thus depends on the order of the table.
  for (std::size_t i = 0; i < table.size(); ++i) {
    const area_entry& e = *table.entries[i];
    groups[e.group].add(e);
    system.add(e);
    if (i >= listed) others.add(e);
  }
  // The label sets are built once, since five families repeat them for each listed area.
  std::vector<std::string> labels;
  labels.reserve(listed);
  for (std::size_t i = 0; i < listed; ++i)
    labels.push_back(area_labels(*table.entries[i]));

  exposition x(out);
  write_build_info(x);
  x.family("vornel_system_info",
           "The system's main address (IMAIL's first), in its label; "
           "always 1.");
  x.sample("vornel_system_info",
           "address=\"" + fido_addr_text(in.main_addr) + "\"", 1);
  write_run_time(x, in.now, "When vornel read the counters (Unix time).");

  x.family("vornel_area_messages",
           "Messages of the area in the period, as IMAIL counted them.");
  // Reused from area to area and assigned anew each time, so that its storage can serve again
  // instead of a new string for each series.
  std::string open;
  for (std::size_t i = 0; i < listed; ++i) {
    open.assign("vornel_area_messages{").append(labels[i]).push_back(',');
    x.by_period(open, table.entries[i]->msgs);
  }
  x.family("vornel_area_bytes",
           "Bytes of the area's messages in the period, as IMAIL counted "
           "them.");
  for (std::size_t i = 0; i < listed; ++i) {
    open.assign("vornel_area_bytes{").append(labels[i]).push_back(',');
    x.by_period(open, table.entries[i]->bytes);
  }
  x.family("vornel_area_links", "Systems linked to the area.");
  for (std::size_t i = 0; i < listed; ++i)
    x.sample("vornel_area_links", labels[i], table.entries[i]->link_count);
  x.family("vornel_area_last_traffic_seconds",
           "The area's last traffic (Unix time); none when IMAIL recorded "
           "none.");
  for (std::size_t i = 0; i < listed; ++i) {
    const area_entry& e = *table.entries[i];
    // 0 stands for no recorded time. Leaving the sample out avoids reporting 1970 as the last
    // traffic; the HELP and TYPE lines are written all the same.
    if (e.last_traffic == 0) continue;
    x.sample("vornel_area_last_traffic_seconds", labels[i],
             in.dead_areas ? dead_last_traffic(e) : e.last_traffic);
  }
  x.family("vornel_area_recorded_since_seconds",
           "Since when IMAIL has counted the area's traffic (Unix time); "
           "none when IMAIL recorded none.");
  for (std::size_t i = 0; i < listed; ++i) {
    const area_entry& e = *table.entries[i];
    if (e.recorded_since == 0) continue;
    x.sample("vornel_area_recorded_since_seconds", labels[i], e.recorded_since);
  }
  // Pairs each group number with its finished label, in ascending order. Groups without areas in
  // the table get no samples, so an empty table leaves the group families with their headings
  // alone.
  std::vector<std::pair<int, std::string>> shown;  // groups with areas
  for (int g = 0; g <= last_group; ++g)
    if (groups[static_cast<std::size_t>(g)].areas != 0)
      shown.emplace_back(g, group_label(g));
  x.family("vornel_group_info",
           "The group's description from imail.gr, in its label; always 1.");
  for (const auto& [g, label] : shown) {
    // Works on a copy, because the plain label is needed again for the other group families.
    std::string with = label + ",description=\"";
    // Without descriptions the sample is still written, with an empty description label.
    if (in.groups != nullptr)
      append_label_value(
          with, cp437_to_utf8((*in.groups)[static_cast<std::size_t>(g)]));
    with.push_back('"');
    x.sample("vornel_group_info", with, 1);
  }
  x.family("vornel_group_areas", "Areas of the group.");
  for (const auto& [g, label] : shown)
    x.sample("vornel_group_areas", label,
             groups[static_cast<std::size_t>(g)].areas);
  x.family("vornel_group_messages", "Messages of the group's areas.");
  for (const auto& [g, label] : shown)
    x.by_period("vornel_group_messages", label,
                groups[static_cast<std::size_t>(g)].msgs);
  x.family("vornel_group_bytes", "Bytes of the group's areas.");
  for (const auto& [g, label] : shown)
    x.by_period("vornel_group_bytes", label,
                groups[static_cast<std::size_t>(g)].bytes);
  x.family("vornel_group_links", "Links of the group's areas, added up.");
  for (const auto& [g, label] : shown)
    x.sample("vornel_group_links", label,
             groups[static_cast<std::size_t>(g)].links);

  x.family("vornel_system_areas", "Areas of the report.");
  x.sample("vornel_system_areas", "", system.areas);
  x.family("vornel_system_messages", "Messages of the report's areas.");
  x.by_period("vornel_system_messages", "", system.msgs);
  x.family("vornel_system_bytes", "Bytes of the report's areas.");
  x.by_period("vornel_system_bytes", "", system.bytes);
  x.family("vornel_system_links", "Links of the report's areas, added up.");
  x.sample("vornel_system_links", "", system.links);

  // Depends on the option and not on whether anything was folded: top 10 with 4 areas still writes
  // these families, with zeros.
  if (in.top != 0) {
    x.family("vornel_other_areas",
             "Areas after the first of --top, without series of their own.");
    x.sample("vornel_other_areas", "", others.areas);
    x.family("vornel_other_areas_messages",
             "Messages of the areas after the first of --top.");
    x.by_period("vornel_other_areas_messages", "", others.msgs);
    x.family("vornel_other_areas_bytes",
             "Bytes of the areas after the first of --top.");
    x.by_period("vornel_other_areas_bytes", "", others.bytes);
  }
}

namespace {

// The initializers follow the field order of metrics_input, so a field added there in the middle
// shifts them. The table is held by reference and must stay alive while the result is in use.
metrics_input metrics_of(const report_input& in, bool dead) {
  return {in.table, in.groups, in.now, in.main_addr, in.opts.layout.top, dead};
}

}  // namespace

void prom_report_writer::flow_report(platform::text_writer& out,
                                     const report_input& in) {
  write_metrics(out, metrics_of(in, false));
}

void prom_report_writer::group_summary(platform::text_writer& out,
                                       const report_input& in) {
  write_metrics(out, metrics_of(in, false));
}

void prom_report_writer::weekly_history(platform::text_writer& out,
                                        const weekly_report_input& in) {
  exposition x(out);
  write_build_info(x);
  write_run_time(x, in.now,
                 "When vornel read the traffic history (Unix time).");
  std::string label = "pattern=\"";
  append_label_value(label, cp437_to_utf8(in.pattern));
  label.push_back('"');
  std::uint64_t msgs = 0;
  std::uint64_t bytes = 0;
  // Adds up all weeks: 3 and 5 messages give 8. The order matters further down, where the last
  // element is taken as the current week.
  for (const history::week_traffic& w : in.weeks) {
    msgs += w.msgs;
    bytes += w.bytes;
  }
  x.family("vornel_pattern_areas", "Areas the --history pattern matches.");
  x.sample("vornel_pattern_areas", label, in.areas);
  x.family("vornel_pattern_messages",
           "Messages of the matched areas since the first snapshot.");
  x.sample("vornel_pattern_messages", label, msgs);
  x.family("vornel_pattern_bytes",
           "Bytes of the matched areas since the first snapshot.");
  x.sample("vornel_pattern_bytes", label, bytes);
  // This week, when snapshots cover it.
  const bool week = !in.weeks.empty() && in.weeks.back().recorded;
  x.family("vornel_pattern_week_messages",
           "Messages of the matched areas this week (from Monday).");
  // When the week is not covered the sample is left out, because a 0 would read as a week without
  // messages. `week` is also false for an empty list, so back() is not reached then.
  if (week)
    x.sample("vornel_pattern_week_messages", label, in.weeks.back().msgs);
  x.family("vornel_pattern_week_bytes",
           "Bytes of the matched areas this week (from Monday).");
  if (week) x.sample("vornel_pattern_week_bytes", label, in.weeks.back().bytes);
}

void prom_report_writer::link_report(platform::text_writer& out,
                                     const link_report_input& in) {
  exposition x(out);
  write_build_info(x);
  write_run_time(x, in.base.now, "When vornel read the area file (Unix time).");
  // The period's label without the brace that closes a label set.
  const std::string_view closing = period_labels[static_cast<std::size_t>(
      period_counter(in.base.opts.layout.period))];
  // Drops the closing brace and the blank from the table's text and puts a comma in front, giving
  // ,period="this_week" to append to a link label.
  std::string period = ",";
  period += closing.substr(0, closing.size() - 2);
  struct family {
    const char* name;
    const char* help;
    std::uint64_t (*value)(const link_count&);
    bool per_period;
  };
  // The lambdas capture nothing and so convert to plain function pointers. Their explicit return
  // type is needed for that, as it must match the pointer's std::uint64_t whatever the type of the
  // field.
  const family families[] = {
      {"vornel_link_areas", "Selected areas whose link list holds the link.",
       [](const link_count& c) -> std::uint64_t { return c.areas; }, false},
      {"vornel_link_sole_areas", "Of those, areas where it is the only link.",
       [](const link_count& c) -> std::uint64_t { return c.sole; }, false},
      {"vornel_link_dead_areas", "Of those, areas without traffic.",
       [](const link_count& c) -> std::uint64_t { return c.dead; }, false},
      {"vornel_link_messages",
       "Messages of the link's areas in the period (IMAIL counts per area).",
       [](const link_count& c) -> std::uint64_t { return c.msgs; }, true},
      {"vornel_link_bytes",
       "Bytes of the link's areas in the period (IMAIL counts per area).",
       [](const link_count& c) -> std::uint64_t { return c.bytes; }, true},
  };
  // Families outside, links inside keeps the samples of a family together. Without rows each
  // family still gets its HELP and TYPE lines.
  for (const family& f : families) {
    x.family(f.name, f.help);
    for (const link_count& c : in.rows) {
      std::string label = "link=\"" + fido_addr_text(c.addr) + "\"";
      // Only the traffic families depend on the period; the area counts keep the link as their one
      // label.
      if (f.per_period) label += period;
      x.sample(f.name, label, f.value(c));
    }
  }
}

// The same document as the flow report; the flag changes only how the last traffic time is taken
// from the entries.
void prom_report_writer::dead_area_report(platform::text_writer& out,
                                          const report_input& in) {
  write_metrics(out, metrics_of(in, true));
}

}  // namespace vornel
