/*
 * Turns counters, status bytes, CP437 names and times into the texts, sums and rows of a report. A
 * time reaches its text by two routes: iso8601_local works out the UTC offset on each call, while
 * local_time_text keeps offsets, a date and the last text between calls, and both must give the
 * same characters. What depends on the chosen period goes through period_counter to one of eight
 * counters. area_listed decides which areas flow_totals_of adds up; group_rows does not ask it and
 * sums every entry before picking groups.
 */
#include "report/report_fields.h"

#include <algorithm>
#include <cstdio>

#include "platform/cp437.h"
#include "report/area_line.h"
#include "report/group_summary.h"
#include "select/dead_area.h"
#include "vocab/iso_date.h"

namespace vornel {
namespace {

// Matched by position with the result of status_letters, so the order here must stay the same as
// there.
constexpr std::array<char, 6> held_letters = {'I', 'D', 'U', 'F', 'A', 'H'};

// Writes `v` (0 or more) with exactly `width` digits, zeros in front.
char* put_digits(char* p, long v, int width) {
  // Fills from the right, so a value too long for `width` loses its leading digits instead of
  // overrunning the buffer.
  for (int i = width - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return p + width;
}

// The text of a local calendar time and its offset from UTC, into `text`
// at once: a report may hold ten thousand of these.
void iso8601_text(std::string& text, const std::tm& tm, long offset) {
  // The sign is written separately, so the digits come from the absolute value: -19800 gives 330
  // minutes, written as -05:30.
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  const long year = tm.tm_year + 1900L;
  if (year < 0 || year > 9999) {  // no 32-bit time value gets here
    text = std::to_string(year);
  } else {
    char digits[4];
    put_digits(digits, year, 4);
    text.assign(digits, sizeof digits);
  }
  // Exactly 21 characters without a terminating zero, which is why the append passes the size.
  char rest[21];  // -MM-DDThh:mm:ss+hh:mm
  char* p = rest;
  *p++ = '-';
  p = put_digits(p, tm.tm_mon + 1, 2);
  *p++ = '-';
  p = put_digits(p, tm.tm_mday, 2);
  *p++ = 'T';
  p = put_digits(p, tm.tm_hour, 2);
  *p++ = ':';
  p = put_digits(p, tm.tm_min, 2);
  *p++ = ':';
  p = put_digits(p, tm.tm_sec, 2);
  *p++ = offset < 0 ? '-' : '+';
  p = put_digits(p, minutes / 60 % 100, 2);
  *p++ = ':';
  put_digits(p, minutes % 60, 2);
  text.append(rest, sizeof rest);
}

// The calendar fields of a count of seconds since 1970 (no time zone).
std::tm civil_of(long long seconds) {
  long long days = seconds / 86400;
  long long rest = seconds % 86400;
  // Division truncates towards zero, so a time before 1970 needs a step back: -1 gives day 0 and
  // rest -1, corrected to day -1 and 86399, which is 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  const iso_date day = date_of_day(days);
  std::tm tm{};
  tm.tm_year = day.year - 1900;
  tm.tm_mon = day.month - 1;
  tm.tm_mday = day.day;
  tm.tm_hour = static_cast<int>(rest / 3600);
  tm.tm_min = static_cast<int>(rest / 60 % 60);
  tm.tm_sec = static_cast<int>(rest % 60);
  return tm;
}

}  // namespace

std::string cp437_to_utf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  platform::append_cp437_as_utf8(out, cp437);
  return out;
}

long utc_offset_of(const std::tm& local, std::time_t t) {
  // Reads the local calendar fields as if they were UTC; the distance to `t` is the offset. Local
  // 14:00 for 12:00 UTC gives 7200.
  const long long local_seconds =
      days_since_1970(
          iso_date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday}) *
          86400 +
      local.tm_hour * 3600LL + local.tm_min * 60LL + local.tm_sec;
  return static_cast<long>(local_seconds - static_cast<long long>(t));
}

std::optional<std::string> iso8601_local(
    std::time_t t, const platform::local_time_fn& local_time) {
  if (t == 0) return std::nullopt;
  const std::tm tm = local_time(t);
  std::string text;
  iso8601_text(text, tm, utc_offset_of(tm, t));
  return text;
}

// The result refers to text_, so the next call with another time overwrites it.
const std::string& local_time_text::operator()(std::time_t t) {
  // Right for a first call with 0 as well, since last_ starts at 0 and text_ empty.
  if (t == last_) return text_;
  last_ = t;
  if (t == 0) {
    text_.clear();
    return text_;
  }
  // Rounds down for negative times too: -1 and -86400 both give day -1, -86401 gives -2.
  const long long day = t >= 0 ? t / 86400 : (t + 1) / 86400 - 1;
  // Days 64 apart share a slot and replace each other; d.day tells which one is held. Day -1
  // equals the mark of an unused slot, but such a slot is not uniform, so the time is still
  // converted by itself.
  day_offset& d = days_[static_cast<std::size_t>(day) % days_.size()];
  if (d.day != day) {
    const auto start = static_cast<std::time_t>(day * 86400);
    const auto end = static_cast<std::time_t>(start + 86399);
    const long first = utc_offset_of(local_time_(start), start);
    d = {day, first == utc_offset_of(local_time_(end), end), first};
  }
  if (d.uniform) {
    const long long local = static_cast<long long>(t) + d.offset;
    const long long local_day = local >= 0 ? local / 86400 : -1;
    // Here -1 stands for every local day before 1970, and it is also the empty mark of date_day_,
    // so these times bypass the kept date. With offset -3600, t = 1800 gives local -1800, 23:30 on
    // 1969-12-31.
    if (local_day < 0) {
      iso8601_text(text_, civil_of(local), d.offset);
      return text_;
    }
    // The date is kept by local day, not by the UTC day of the slot: 23:30 UTC at +01:00 already
    // belongs to the next date. text_ serves as scratch space here and gets its final value below.
    if (local_day != date_day_) {
      // The date part of the text of that day's midnight.
      date_day_ = local_day;
      iso8601_text(text_, civil_of(local_day * 86400), d.offset);
      std::copy_n(text_.begin(), date_.size(), date_.begin());
    }
    const long seconds = static_cast<long>(local - local_day * 86400);
    const long minutes = (d.offset < 0 ? -d.offset : d.offset) / 60;
    // Ten characters of date and fifteen from the T to the end of the offset; the layout must
    // match iso8601_text.
    char text[25];
    std::copy(date_.begin(), date_.end(), text);
    char* p = text + date_.size();
    *p++ = 'T';
    p = put_digits(p, seconds / 3600, 2);
    *p++ = ':';
    p = put_digits(p, seconds / 60 % 60, 2);
    *p++ = ':';
    p = put_digits(p, seconds % 60, 2);
    *p++ = d.offset < 0 ? '-' : '+';
    p = put_digits(p, minutes / 60 % 100, 2);
    *p++ = ':';
    put_digits(p, minutes % 60, 2);
    text_.assign(text, sizeof text);
  } else {
    const std::tm tm = local_time_(t);
    iso8601_text(text_, tm, utc_offset_of(tm, t));
  }
  return text_;
}

std::array<std::string, 256> utf8_descriptions(const group_descriptions* g) {
  std::array<std::string, 256> out;
  if (g != nullptr)
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = cp437_to_utf8((*g)[i]);
  return out;
}

std::string status_text(std::uint8_t status) {
  const std::array<char, 6> shown = status_letters(status);
  std::string text;
  // Comparing with the expected letter drops whatever status_letters puts in the place of a status
  // not held.
  for (std::size_t i = 0; i < shown.size(); ++i)
    if (shown[i] == held_letters[i]) text.push_back(held_letters[i]);
  return text;
}

char type_letter(std::uint8_t type) { return type_letters[type_index(type)]; }

bool area_listed(const area_entry& entry, const report_view& opts) {
  if (opts.layout.long_format) return true;
  const auto k = static_cast<std::size_t>(period_counter(opts.layout.period));
  const bool empty = entry.msgs[k] == 0 && entry.bytes[k] == 0;
  // only_empty does not list empty areas by itself; include_empty must be set along with it.
  if (empty) return opts.selection.include_empty;
  return !opts.selection.only_empty;
}

area_shares shares_of(const area_entry& entry, const area_totals& totals,
                      const report_view& opts) {
  const auto k = static_cast<std::size_t>(period_counter(opts.layout.period));
  const std::uint32_t m = entry.msgs[k];
  const std::uint32_t b = entry.bytes[k];
  area_shares s;
  // The zero tests avoid a division by zero. Bytes are brought to KB to match total_kb, so 1024
  // bytes of 4.0 KB are 25 percent; another order of operations could change the last bits of the
  // result.
  if (totals.total_msgs != 0 && m != 0)
    s.msgs = 100.0 / static_cast<double>(totals.total_msgs) * m;
  if (totals.total_kb != 0.0 && b != 0)
    s.bytes = 100.0 / totals.total_kb * (b / 1024.0);
  return s;
}

flow_totals flow_totals_of(const report_input& in) {
  flow_totals t;
  for (const auto& entry : in.table.entries) {
    // The chosen period decides for all eight sums: an area left out for being empty in it adds
    // nothing to the other periods either.
    if (!area_listed(*entry, in.opts)) continue;
    ++t.areas;
    for (std::size_t k = 0; k < 8; ++k) {
      t.msgs[k] += entry->msgs[k];
      t.bytes[k] += entry->bytes[k];
    }
  }
  return t;
}

std::vector<group_row> group_rows(const report_input& in) {
  const auto k =
      static_cast<std::size_t>(period_counter(in.opts.layout.period));
  std::array<group_row, 256> all{};
  for (const auto& entry : in.table.entries) {
    group_row& row = all[entry->group];
    ++row.areas;
    row.msgs += entry->msgs[k];
    row.bytes += entry->bytes[k];
    if (in.opts.layout.group_summary_all) {
      // Widening one operand makes the addition 64-bit, so two large yearly counters cannot wrap
      // around.
      row.msgs +=
          std::uint64_t{entry->msgs[this_year]} + entry->msgs[last_year];
      row.bytes +=
          std::uint64_t{entry->bytes[this_year]} + entry->bytes[last_year];
    }
  }
  std::vector<group_row> rows;
  // Rows come out in ascending group number. The number is set only here, as the sums are indexed
  // by group but do not hold it.
  for (int g = first_group; g <= last_group; ++g) {
    if (!group_shown(g, in.table.totals, in.opts)) continue;
    group_row row = all[static_cast<std::size_t>(g)];
    row.group = g;
    if (in.groups != nullptr)
      row.description =
          cp437_to_utf8((*in.groups)[static_cast<std::size_t>(g)]);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::uint32_t dead_days_of(const area_entry& entry, const report_input& in) {
  // A started day does not count: a gap of two and a half days gives 2.
  return (in.end_of_day - entry.last_traffic) / seconds_per_day;
}

std::uint32_t dead_last_traffic(const area_entry& entry) {
  // dead_days_of uses the entry's time without this added day, so its count is one more than the
  // days since the time returned here.
  return entry.last_traffic + seconds_per_day;
}

}  // namespace vornel
