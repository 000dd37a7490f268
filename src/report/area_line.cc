#include "report/area_line.h"

#include <cstring>
#include <string>

#include "report/number_text.h"
#include "vocab/texts.h"

namespace vornel {
namespace {

constexpr std::uint32_t seconds_per_day = 86400;

unsigned long ul(std::uint32_t v) { return static_cast<unsigned long>(v); }

// Kb of the long format: the remainder dropped.
unsigned long whole_kb(std::uint32_t bytes) { return ul(bytes / 1024); }

// Cuts the tag in the entry to at most `max` characters; returns its length.
std::size_t cut_tag(area_entry& entry, std::size_t max) {
  std::size_t len = std::strlen(entry.tag.data());
  if (len > max) {
    entry.tag[max] = '\0';
    len = max;
  }
  return len;
}

struct shown_date {
  int day;
  const char* month;
  int year;  // the value printed
  bool y2k;  // from 2000 on: printed modulo 100 with two digits
};

shown_date date_of(const platform::local_time_fn& local_time, std::time_t t) {
  std::tm tm = local_time(t);
  int month = tm.tm_mon + 1;
  const char* name = month >= 1 && month <= 12
                         ? month_names[static_cast<std::size_t>(month)]
                         : month_names[0];
  int year = tm.tm_year + 1900;
  if (year >= 2000) return {tm.tm_mday, name, year % 100, true};
  return {tm.tm_mday, name, tm.tm_year, false};
}

int write_short(platform::text_writer& out, area_entry& entry,
                const area_totals& totals, const report_opts& opts, int type) {
  const std::size_t k = static_cast<std::size_t>(period_counter(opts.period));
  const std::uint32_t m = entry.msgs[k];
  const std::uint32_t b = entry.bytes[k];
  const double msg_share =
      totals.total_msgs != 0 && m != 0
          ? 100.0 / static_cast<double>(totals.total_msgs) * m
          : 0.0;
  const double kb_share = totals.total_kb != 0.0 && b != 0
                              ? 100.0 / totals.total_kb * (b / 1024.0)
                              : 0.0;
  const bool empty = m == 0 && b == 0;
  if (empty && !opts.include_empty) return 0;
  if (!empty && opts.only_empty) return 0;

  const int pad = static_cast<int>(30 - cut_tag(entry, short_tag_max));
  const std::array<char, 6> st = status_letters(entry.status);
  // short_line_format / short_line_full_format, built without printf: a
  // report may hold thousands of these lines.
  // One buffer for every line of the run.
  static thread_local std::string line;
  line.clear();
  append_int(line, entry.group, 3);
  line.push_back(' ');
  line.push_back(type_letters[type]);
  line.push_back(' ');
  line.append(entry.tag.data());
  line.append(static_cast<std::size_t>(pad), ' ');
  line.push_back('[');
  line.append(st.data(), st.size());
  line.push_back(']');
  append_unsigned(line, ul(m), 7);
  const bool full = msg_share >= 100.0;  // its integer part is 100 or more
  line.push_back(' ');
  if (full) {
    line.append("100.0");
  } else {
    append_fixed(line, msg_share, 5, 2);
  }
  line.push_back(' ');
  append_fixed(line, b / 1024.0, 8, 1);
  line.push_back(' ');
  if (full) {
    line.append("100.0");
  } else {
    append_fixed(line, kb_share, 5, 2);
  }
  line.push_back(' ');
  append_int(line, entry.link_count, 3);
  line.push_back('\n');
  out.put(line);
  return 1;
}

int write_long(platform::text_writer& out, area_entry& entry,
               const platform::local_time_fn& local_time, int type) {
  const auto& msgs = entry.msgs;
  const auto& bytes = entry.bytes;
  const int pad = static_cast<int>(33 - cut_tag(entry, long_tag_max));
  out.print(long_line1_format, entry.group, entry.tag.data(), pad, " ",
            ul(msgs[this_day]), ul(msgs[this_week]), ul(msgs[this_month]),
            ul(msgs[this_year]));

  const shown_date since = date_of(local_time, entry.recorded_since);
  out.print(since.y2k ? long_line2_y2k_format : long_line2_format, since.day,
            since.month, since.year, 7, " ", whole_kb(bytes[this_day]),
            whole_kb(bytes[this_week]), whole_kb(bytes[this_month]),
            whole_kb(bytes[this_year]));

  const std::array<char, 6> st = status_letters(entry.status);
  const char* name = type_names[static_cast<std::size_t>(type)];
  out.print(long_line3_format, st[0], st[1], st[2], st[3], st[4], st[5], name,
            static_cast<int>(14 - std::strlen(name)), " ", ul(msgs[last_day]),
            ul(msgs[last_week]), ul(msgs[last_month]), ul(msgs[last_year]));

  if (entry.last_traffic != 0) {
    // Shown one day earlier than stored.
    const shown_date last =
        date_of(local_time,
                static_cast<std::time_t>(entry.last_traffic) - seconds_per_day);
    out.print(last.y2k ? long_line4_y2k_format : long_line4_format, last.day,
              last.month, last.year, 7, " ", whole_kb(bytes[last_day]),
              whole_kb(bytes[last_week]), whole_kb(bytes[last_month]),
              whole_kb(bytes[last_year]));
  } else {
    out.print(long_line4_no_traffic_format, 36, " ", whole_kb(bytes[last_day]),
              whole_kb(bytes[last_week]), whole_kb(bytes[last_month]),
              whole_kb(bytes[last_year]));
  }
  return 1;
}

}  // namespace

int type_index(std::uint8_t type) {
  switch (type & 0x0F) {
    case base_fido:
      return 0;
    case base_hudson:
      return 1;
    case base_squish:
      return 2;
    case base_jam:
      return 3;
    default:
      return 4;
  }
}

std::array<char, 6> status_letters(std::uint8_t status) {
  return {(status & entry_active) ? ' ' : 'I',
          (status & entry_deadlinked) ? 'D' : ' ',
          (status & entry_unlinked) ? 'U' : ' ',
          (status & entry_fwd_pending) ? 'F' : ' ',
          (status & entry_auto_added) ? 'A' : ' ',
          (status & entry_hidden) ? 'H' : ' '};
}

int write_area_line(platform::text_writer& out, area_entry& entry,
                    const area_totals& totals, const report_opts& opts,
                    progress& prog, const platform::local_time_fn& local_time) {
  prog.step(area_line_tick_interval);
  const int type = type_index(entry.type);
  if (opts.long_format) return write_long(out, entry, local_time, type);
  return write_short(out, entry, totals, opts, type);
}

}  // namespace vornel
