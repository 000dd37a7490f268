// The link report (--links): per address of the selected areas' link
// lists, its areas, the areas where it is the only link, the dead ones
// among them, and their traffic in the period. IMAIL counts per area, not
// per link, so the traffic of a link is that of the areas it shares.
#ifndef VORNEL_REPORT_LINK_REPORT_H_
#define VORNEL_REPORT_LINK_REPORT_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/text_writer.h"
#include "report/report_writer.h"
#include "select/link_counts.h"

namespace vornel {

struct link_report_input {
  const report_input& base;          // date, address, period, posting
  std::span<const link_count> rows;  // in report order
  std::size_t areas = 0;             // the selected areas
  std::uint16_t dead_days = 30;      // days without traffic that make dead
};

inline constexpr char link_title_format[] = "\n%*sLink Report for %s\n";
inline constexpr char link_heading_format[] = "%-23s %6s %6s %6s %10s %12s\n";
inline constexpr char link_row_format[] = "%-23s %6u %6u %6u %10llu %12.2f\n";
inline constexpr char link_summary_format[] =
    "%*s%zu link%s in %zu area%s; dead: no traffic for %u day%s or more\n";
inline constexpr char link_note_text[] =
    "IMAIL counts per area, not per link: msgs and kb are those of its areas\n";

// The period as the title names it ("today", "this week", ...).
const char* link_period_text(std::uint8_t period);

// The text report: title, date, heading, one line per link, summary,
// the note on IMAIL's counters, the footer when the report is not posted.
void write_link_text(platform::text_writer& out, const link_report_input& in);
// address,areas,sole,dead,msgs,kb: a header and one row per link.
void write_link_csv(platform::text_writer& out, const link_report_input& in);
void write_link_json(platform::text_writer& out, const link_report_input& in);
void write_link_html(platform::text_writer& out, const link_report_input& in);

}  // namespace vornel

#endif  // VORNEL_REPORT_LINK_REPORT_H_
