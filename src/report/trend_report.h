// The text report of --trend, a layout of its own: per area (or group) the
// messages and kilobytes of the period, each with its change against the
// period before as a difference and a percentage ("new" where the period
// before had nothing).
//
//   Grp T Area                 Msgs  Change       %       Kb   Change       %
//     1 J WINDOWS                70      +4   +6.1%    140.0     +8.0   +6.1%
#ifndef VORNEL_REPORT_TREND_REPORT_H_
#define VORNEL_REPORT_TREND_REPORT_H_

#include <string>

#include "platform/text_writer.h"
#include "report/report_writer.h"
#include "report/trend.h"

namespace vornel {

inline constexpr char trend_heading_format[] =
    "%-26s %6s %7s %7s %8s %8s %7s\n";
inline constexpr char trend_against_format[] = "%*sagainst %s\n\n";
// Longest tag and group description shown.
inline constexpr std::size_t trend_tag_max = 20;
inline constexpr std::size_t trend_description_max = 22;

// What the period is compared with: "last week", "yesterday", or the days
// of the range before ("09.Nov.2026 to 30.Nov.2026").
std::string trend_against_text(const report_view& opts, const std::tm& today);

// Whether the trend layout lists an area: as the short format does, but an
// area is empty only when it had nothing in the period before either, so
// an area that fell silent is shown.
bool trend_listed(const area_entry& e, const report_view& opts,
                  const trend_basis& basis);

// The whole report (flow report or group summary, after opts), with title,
// date and footer. `basis` gives the figures of the period before.
void write_trend_text(platform::text_writer& out, const report_input& in,
                      const trend_basis& basis);

}  // namespace vornel

#endif  // VORNEL_REPORT_TREND_REPORT_H_
