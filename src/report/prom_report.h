// The metrics report (--format=prom): Prometheus' text exposition format,
// UTF-8, LF line ends, every metric family with its HELP and TYPE lines.
// IMAIL resets its counters, so every value is a gauge.
//
// Per area (labels area, group, type): vornel_area_messages and
// vornel_area_bytes (label period too: this_day ... last_year),
// vornel_area_links, vornel_area_last_traffic_seconds and
// vornel_area_recorded_since_seconds (Unix time; no sample where IMAIL
// recorded none). The same sums per group (label group) and for the
// system; vornel_group_info names each group's description. The time of
// the run, vornel_build_info{version} and vornel_system_info{address}.
#ifndef VORNEL_REPORT_PROM_REPORT_H_
#define VORNEL_REPORT_PROM_REPORT_H_

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "imail/area_table.h"
#include "imail/group_file.h"
#include "platform/text_writer.h"
#include "report/report_writer.h"
#include "vocab/fido_addr.h"

namespace vornel {

// The name of the metrics file in a --metrics-dir directory.
inline constexpr char metrics_file_name[] = "vornel.prom";

// Appends a label value as the format wants it: backslash, double quote
// and line feed escaped as \\, \" and \n; the rest as it is (UTF-8).
void append_label_value(std::string& out, std::string_view utf8);

// What the metrics are made of.
struct metrics_input {
  const area_table& table;           // the selected areas, in report order
  const group_descriptions* groups;  // null without "imail.gr"
  std::time_t now = 0;               // the time of the run
  fido_addr main_addr;
  // --top: the first `top` areas of the table are listed, the rest are
  // summed in vornel_other_areas*; 0 lists them all. The group and system
  // sums are those of every area either way.
  std::size_t top = 0;
  // The dead area report (its areas alone): the entries hold the last
  // traffic one day earlier, as the text shows it.
  bool dead_areas = false;
};

// Writes the whole exposition.
void write_metrics(platform::text_writer& out, const metrics_input& in);

class prom_report_writer : public machine_report_writer {
 public:
  void flow_report(platform::text_writer& out, const report_input& in) override;
  void group_summary(platform::text_writer& out,
                     const report_input& in) override;
  void dead_area_report(platform::text_writer& out,
                        const report_input& in) override;
  // --history: the areas the pattern matches, their traffic this week and
  // since the first snapshot (vornel_pattern_*, label pattern).
  void weekly_history(platform::text_writer& out,
                      const weekly_report_input& in) override;
  // --links: per link its areas, sole areas, dead areas, and the messages
  // and bytes of its areas in the period (vornel_link_*, label link).
  void link_report(platform::text_writer& out,
                   const link_report_input& in) override;
};

}  // namespace vornel

#endif  // VORNEL_REPORT_PROM_REPORT_H_
