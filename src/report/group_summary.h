// The body of the group summary report: one line per group with its
// description from "imail.gr", messages, Kb and areas, then the totals.
#ifndef VORNEL_REPORT_GROUP_SUMMARY_H_
#define VORNEL_REPORT_GROUP_SUMMARY_H_

#include <string>

#include "imail/area_table.h"
#include "imail/group_file.h"
#include "platform/text_writer.h"
#include "report/report_view.h"
#include "vocab/report_opts.h"

namespace vornel {

inline constexpr char group_heading_format[] =
    "Grp Description%*sMsgs            Kb   Areas\n";
inline constexpr char group_line_format[] = "%3d %s %*s %12lu %13.1f    %4d\n";
inline constexpr char group_total_format[] =
    "total: %*s %12lu %13.1f    %4d\n\n";

// Whether a comma-separated -ig/-xg list has an item equal to `group`: an
// item's value is its leading decimal integer (optional blanks and sign;
// 0 without digits); empty items are skipped.
bool group_list_has(const std::string& list, int group);

// Whether the group summary shows group `g` (-e, -link, -ig, -xg).
bool group_shown(int g, const area_totals& totals, const report_view& opts);

// Writes the heading, the shown groups 1 to 255 (-e, -link, -ig, -xg) with
// their descriptions and the total line, then flushes `out`. Returns 1,
// writing nothing, when there are no descriptions (no group file); 0
// otherwise.
int write_group_summary(platform::text_writer& out, const area_totals& totals,
                        const report_view& opts,
                        const group_descriptions* groups);

}  // namespace vornel

#endif  // VORNEL_REPORT_GROUP_SUMMARY_H_
