#include "report/report_fields.h"

#include <cstdio>

#include "platform/cp437.h"
#include "report/area_line.h"
#include "report/group_summary.h"
#include "select/dead_area.h"

namespace vornel {
namespace {

// Days from 1970-01-01 to the proleptic Gregorian date y-m-d (m 1 to 12).
long long days_from_civil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

constexpr std::array<char, 6> held_letters = {'I', 'D', 'U', 'F', 'A', 'H'};

}  // namespace

std::string cp437_to_utf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  platform::append_cp437_as_utf8(out, cp437);
  return out;
}

long utc_offset_of(const std::tm& local, std::time_t t) {
  const long long local_seconds =
      days_from_civil(local.tm_year + 1900LL,
                      static_cast<unsigned>(local.tm_mon + 1),
                      static_cast<unsigned>(local.tm_mday)) *
          86400 +
      local.tm_hour * 3600LL + local.tm_min * 60LL + local.tm_sec;
  return static_cast<long>(local_seconds - static_cast<long long>(t));
}

std::optional<std::string> iso8601_local(
    std::time_t t, const platform::local_time_fn& local_time) {
  if (t == 0) return std::nullopt;
  const std::tm tm = local_time(t);
  const long offset = utc_offset_of(tm, t);
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
                tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec, offset < 0 ? '-' : '+', minutes / 60,
                minutes % 60);
  return std::string(text);
}

std::string status_text(std::uint8_t status) {
  const std::array<char, 6> shown = status_letters(status);
  std::string text;
  for (std::size_t i = 0; i < shown.size(); ++i)
    if (shown[i] == held_letters[i]) text.push_back(held_letters[i]);
  return text;
}

char type_letter(std::uint8_t type) { return type_letters[type_index(type)]; }

std::string fido_addr_text(const fido_addr& addr) {
  char text[32];
  std::snprintf(text, sizeof text, "%u:%u/%u.%u", unsigned{addr.zone},
                unsigned{addr.net}, unsigned{addr.node}, unsigned{addr.point});
  return text;
}

bool area_listed(const area_entry& entry, const report_opts& opts) {
  if (opts.long_format) return true;
  const auto k = static_cast<std::size_t>(period_counter(opts.period));
  const bool empty = entry.msgs[k] == 0 && entry.bytes[k] == 0;
  if (empty) return opts.include_empty;
  return !opts.only_empty;
}

area_shares shares_of(const area_entry& entry, const area_totals& totals,
                      const report_opts& opts) {
  const auto k = static_cast<std::size_t>(period_counter(opts.period));
  const std::uint32_t m = entry.msgs[k];
  const std::uint32_t b = entry.bytes[k];
  area_shares s;
  if (totals.total_msgs != 0 && m != 0)
    s.msgs = 100.0 / static_cast<double>(totals.total_msgs) * m;
  if (totals.total_kb != 0.0 && b != 0)
    s.bytes = 100.0 / totals.total_kb * (b / 1024.0);
  return s;
}

flow_totals flow_totals_of(const report_input& in) {
  flow_totals t;
  for (const auto& entry : in.table.entries) {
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
  const auto k = static_cast<std::size_t>(period_counter(in.opts.period));
  std::array<group_row, 256> all{};
  for (const auto& entry : in.table.entries) {
    group_row& row = all[entry->group];
    ++row.areas;
    row.msgs += entry->msgs[k];
    row.bytes += entry->bytes[k];
    if (in.opts.group_summary_all) {
      row.msgs +=
          std::uint64_t{entry->msgs[this_year]} + entry->msgs[last_year];
      row.bytes +=
          std::uint64_t{entry->bytes[this_year]} + entry->bytes[last_year];
    }
  }
  std::vector<group_row> rows;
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
  return (in.end_of_day - entry.last_traffic) / seconds_per_day;
}

std::uint32_t dead_last_traffic(const area_entry& entry) {
  return entry.last_traffic + seconds_per_day;
}

}  // namespace vornel
