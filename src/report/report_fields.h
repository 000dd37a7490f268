// The fields of the machine-readable reports (CSV, JSON, HTML): the values
// of an area, a group and a dead area as a script or a web page reads
// them, in UTF-8, exact counts, ISO 8601 local times.
#ifndef VORNEL_REPORT_REPORT_FIELDS_H_
#define VORNEL_REPORT_REPORT_FIELDS_H_

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imail/area_table.h"
#include "report/report_view.h"
#include "report/report_writer.h"
#include "vocab/fido_addr.h"
#include "vocab/report_opts.h"

namespace vornel {

// Version of the layout of the CSV columns and JSON members; raised when a
// field changes its meaning or goes away (new fields keep it).
inline constexpr int report_schema_version = 1;

inline constexpr char program_name[] = "vornel";
inline constexpr char program_version[] = "1.70b";

// Names of the eight periods, by counter index.
inline constexpr std::array<const char*, 8> period_names = {
    "this_day",   "last_day",   "this_week", "last_week",
    "this_month", "last_month", "this_year", "last_year"};

// A CP437 text (area tag, group description) in UTF-8.
std::string cp437_to_utf8(std::string_view cp437);

// Seconds east of UTC of the local calendar time `local` of `t`.
long utc_offset_of(const std::tm& local, std::time_t t);

// `t` as ISO 8601 local time with its UTC offset,
// "2026-12-21T10:30:00+01:00"; nothing for 0 (no time recorded).
std::optional<std::string> iso8601_local(
    std::time_t t, const platform::local_time_fn& local_time);

// iso8601_local for many times, with few calls of the local time
// function: the offset from UTC is asked for at both ends of each UTC day
// met and, where the two agree, used for every time of that day (where
// they differ, a change of summer time, every time is asked for itself).
// The text of the last time is kept, as many areas share their times.
class local_time_text {
 public:
  explicit local_time_text(const platform::local_time_fn& local_time)
      : local_time_(local_time) {}
  // The text of `t`, "" for 0.
  const std::string& operator()(std::time_t t);

 private:
  struct day_offset {
    long long day = -1;  // days since 1970; -1: none yet
    bool uniform = false;
    long offset = 0;
  };

  const platform::local_time_fn& local_time_;
  std::array<day_offset, 64> days_{};
  std::time_t last_ = 0;
  std::string text_;
  long long date_day_ = -1;      // local days since 1970 of date_
  std::array<char, 10> date_{};  // YYYY-MM-DD
};

// The group descriptions in UTF-8; all empty without "imail.gr".
std::array<std::string, 256> utf8_descriptions(const group_descriptions* g);

// The status letters an area holds, in the order I D U F A H, without
// blanks ("" for an active area with no other status).
std::string status_text(std::uint8_t status);

// The message base letter F, H, S, J or P of an area type byte.
char type_letter(std::uint8_t type);

// Whether the flow report lists an area: in the short format an empty
// area (no messages and no bytes in the period) only with -e, a non-empty
// one never with -eonly; the long format lists every area.
bool area_listed(const area_entry& entry, const report_view& opts);

// The message and byte shares of the period in percent of the totals, as
// the text report computes them (0 when either is 0).
struct area_shares {
  double msgs = 0.0;
  double bytes = 0.0;
};
area_shares shares_of(const area_entry& entry, const area_totals& totals,
                      const report_view& opts);

// Sums over the listed areas of the flow report, every period.
struct flow_totals {
  std::uint32_t areas = 0;
  std::array<std::uint64_t, 8> msgs{};
  std::array<std::uint64_t, 8> bytes{};
};
flow_totals flow_totals_of(const report_input& in);

// One shown group of the group summary (the same groups and figures as the
// text: the period, with -gsa plus this and last year), bytes exact.
struct group_row {
  int group = 0;
  std::string description;  // UTF-8; "" without "imail.gr"
  std::uint32_t areas = 0;
  std::uint64_t msgs = 0;
  std::uint64_t bytes = 0;
};
std::vector<group_row> group_rows(const report_input& in);

// Days without traffic of a dead area, as the text report counts them.
std::uint32_t dead_days_of(const area_entry& entry, const report_input& in);

// The stored last-traffic time of a dead area (its entry holds it one day
// earlier, as the text report shows it).
std::uint32_t dead_last_traffic(const area_entry& entry);

}  // namespace vornel

#endif  // VORNEL_REPORT_REPORT_FIELDS_H_
