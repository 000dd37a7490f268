/*
 * Builds the report text of one area, either one short line or a block of four long lines, and
 * hands it to the writer in a single put. write_area_line steps the progress counter, maps the
 * type byte to an index and picks the format. The short branch may skip the area on the counters
 * of the chosen period and return 0; the long branch prints unconditionally. Both cut the tag
 * inside the caller's entry and compose in one per-thread buffer, so a line must be written out
 * before line_buffer is called again.
 */
#include "report/area_line.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "report/number_text.h"
#include "vocab/texts.h"

namespace vornel {
namespace {

constexpr std::uint32_t seconds_per_day = 86400;

// Cuts the tag in the entry to at most `max` characters; returns its length.
std::size_t cut_tag(area_entry& entry, std::size_t max) {
  // strlen relies on a terminator inside the tag array.
  std::size_t len = std::strlen(entry.tag.data());
  if (len > max) {
    // The cut is made in the caller's entry, so later readers of that entry see the shortened tag
    // too.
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

// tm_mon counts from 0, so 1 is added to index month_names; a month outside 1 to 12 falls back to
// element 0. The year 2023 becomes 23 with y2k set, while 1999 stays 99, the plain tm_year.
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

// A "%*s" conversion given " ": that many blanks, at least one.
void field_blanks(line_text& line, int width) {
  // In printf a negative width means the same width, left-justified, and a width of 0 still prints
  // the one blank.
  line.blanks(std::max(width < 0 ? -width : width, 1));
}

void put_status(line_text& line, std::uint8_t status) {
  const std::array<char, 6> st = status_letters(status);
  line.put('[');
  line.put(std::string_view(st.data(), st.size()));
  line.put(']');
}

// One buffer for every line of the run.
}  // namespace

void put_four(line_text& line, std::uint64_t a, std::uint64_t b,
              std::uint64_t c, std::uint64_t d) {
  // Six is a minimum width: 4194303 takes seven places and pushes the rest of the line to the
  // right.
  line.put_unsigned(a, 6);
  line.put(' ');
  line.put_unsigned(b, 6);
  line.put(' ');
  line.put_unsigned(c, 6);
  line.put(' ');
  line.put_unsigned(d, 6);
  line.put('\n');
}

void put_traffic_columns(line_text& line, std::uint64_t msgs,
                         std::uint64_t bytes, const area_totals& totals) {
  // The zero tests avoid a division by zero. Dividing before multiplying is part of the result:
  // another order can round differently and change the last printed digit.
  const double msg_share = totals.total_msgs != 0 && msgs != 0
                               ? 100.0 /
                                     static_cast<double>(totals.total_msgs) *
                                     static_cast<double>(msgs)
                               : 0.0;
  // total_kb is in kilobytes, so the bytes are scaled first: 1587 bytes are about 1.55 Kb, which
  // is 51.66 percent of 3.0.
  const double kb_share =
      totals.total_kb != 0.0 && bytes != 0
          ? 100.0 / totals.total_kb * (static_cast<double>(bytes) / 1024.0)
          : 0.0;
  // The message share alone decides for both columns. With 10 of 10 messages and 1 of 4 Kb both
  // print 100.0, while a message share of 99.996 is not full and prints as 100.00.
  const bool full = msg_share >= 100.0;  // its integer part is 100 or more
  line.put_unsigned(msgs, 7);
  line.put(' ');
  if (full)
    line.put("100.0");
  else
    line.put_fixed(msg_share, 5, 2);
  line.put(' ');
  line.put_kb(bytes, 8);  // "%8.1f" of bytes / 1024.0
  line.put(' ');
  if (full)
    line.put("100.0");
  else
    line.put_fixed(kb_share, 5, 2);
}

namespace {

// Returns the same object on each call in a thread, emptied, so text from an earlier call is lost.
line_text& line_buffer() {
  static thread_local line_text line;
  line.clear();
  return line;
}

int write_short(platform::text_writer& out, area_entry& entry,
                const area_totals& totals, const report_view& opts, int type) {
  const auto k = static_cast<std::size_t>(period_counter(opts.layout.period));
  const std::uint32_t m = entry.msgs[k];
  const std::uint32_t b = entry.bytes[k];
  // Only the chosen period counts here; traffic in other periods does not keep an area from being
  // empty.
  const bool empty = m == 0 && b == 0;
  if (empty && !opts.selection.include_empty) return 0;
  // Both skips come before the tag is cut, so a skipped area keeps its full tag.
  if (!empty && opts.selection.only_empty) return 0;

  const std::size_t tag_length = cut_tag(entry, short_tag_max);
  // short_line_format / short_line_full_format.
  line_text& line = line_buffer();
  line.put_int(entry.group, 3);
  line.put(' ');
  line.put(type_letters[type]);
  line.put(' ');
  line.put(std::string_view(entry.tag.data(), tag_length));
  // The cut leaves at most 29 characters, so the unsigned subtraction cannot wrap: ECHO gets 26
  // blanks, a 29-character tag gets one.
  field_blanks(line, static_cast<int>(30 - tag_length));
  put_status(line, entry.status);
  put_traffic_columns(line, m, b, totals);
  line.put(' ');
  line.put_int(entry.link_count, 3);
  line.put('\n');
  out.put(line.view());
  return 1;
}

// The date of lines 2 and 4: "%02d" or "%2d" day, the month, the year.
void put_date(line_text& line, const shown_date& date, bool zero_day,
              bool wide_old_year) {
  if (zero_day)
    line.put_zero_padded(date.day, 2);
  else
    line.put_int(date.day, 2);
  line.put('.');
  line.put(date.month);
  line.put('.');
  if (date.y2k)
    line.put_zero_padded(date.year, 2);
  else
    line.put_int(date.year, wide_old_year ? 2 : 0);
}

int write_long(platform::text_writer& out, area_entry& entry,
               const platform::local_time_fn& local_time, int type) {
  const auto& msgs = entry.msgs;
  const auto& bytes = entry.bytes;
  const std::size_t tag_length = cut_tag(entry, long_tag_max);
  // long_line1_format to long_line4_format and their variants.
  line_text& line = line_buffer();
  line.put_int(entry.group, 3);
  line.put(' ');
  line.put(std::string_view(entry.tag.data(), tag_length));
  field_blanks(line, static_cast<int>(33 - tag_length));
  line.put("Msg this  ");
  put_four(line, msgs[this_day], msgs[this_week], msgs[this_month],
           msgs[this_year]);

  line.put("      recorded since ");
  put_date(line, date_of(local_time, entry.recorded_since), true, true);
  field_blanks(line, 7);
  line.put("Kb  this  ");
  // Integer division drops the fraction, so 1023 bytes show as 0 and 2047 as 1.
  put_four(line, bytes[this_day] / 1024, bytes[this_week] / 1024,
           bytes[this_month] / 1024, bytes[this_year] / 1024);

  const char* name = type_names[static_cast<std::size_t>(type)];
  line.put("      St: ");
  put_status(line, entry.status);
  line.put(" T: ");
  line.put(name);
  // Name and blanks fill 14 places together: Jam is followed by 11 blanks, Passthrough by 3.
  field_blanks(line, static_cast<int>(14 - std::strlen(name)));
  line.put(" Msg last  ");
  put_four(line, msgs[last_day], msgs[last_week], msgs[last_month],
           msgs[last_year]);

  if (entry.last_traffic != 0) {
    // Shown one day earlier than stored.
    line.put("      Last traffic: ");
    // The cast comes before the subtraction so that it is done in time_t; 10:00 on 5 June is shown
    // as 4 June.
    put_date(line,
             date_of(local_time, static_cast<std::time_t>(entry.last_traffic) -
                                     seconds_per_day),
             false, false);
    field_blanks(line, 7);
  } else {
    // These 36 blanks stand for the 20 characters of the label, the 9 of the date and the 7 blanks
    // after it, which keeps the Kb columns aligned.
    field_blanks(line, 36);
  }
  line.put(" Kb  last  ");
  put_four(line, bytes[last_day] / 1024, bytes[last_week] / 1024,
           bytes[last_month] / 1024, bytes[last_year] / 1024);
  out.put(line.view());
  return 1;
}

}  // namespace

int type_index(std::uint8_t type) {
  // The high four bits are ignored, so 0x81 and 0x01 give the same index. Unknown values, 0
  // included, give 4, which keeps the result inside both type tables.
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
                    const area_totals& totals, const report_view& opts,
                    progress& prog, const platform::local_time_fn& local_time) {
  // The step comes before the filter, so skipped areas advance the counter as well.
  prog.step(area_line_tick_interval);
  const int type = type_index(entry.type);
  if (opts.layout.long_format) return write_long(out, entry, local_time, type);
  return write_short(out, entry, totals, opts, type);
}

}  // namespace vornel
