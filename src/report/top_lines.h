// The "other areas" line of --top in the text reports: the count of the
// folded areas where the tag stands, and their sums in the columns.
#ifndef VORNEL_REPORT_TOP_LINES_H_
#define VORNEL_REPORT_TOP_LINES_H_

#include <cstddef>
#include <string>

#include "imail/area_table.h"
#include "platform/text_writer.h"
#include "report/top_fold.h"

namespace vornel {

// "1 other area", "4980 other areas".
std::string other_areas_text(std::uint32_t areas);

// The short format: the line of an area without group, type, status and
// links; the shares of period `k` computed as an area's are.
void write_other_areas_short(platform::text_writer& out,
                             const other_areas& rest, const area_totals& totals,
                             std::size_t k);

// The long format: the four lines of an area with the sums of the eight
// counters (Kb of the summed bytes), and the separator after them.
void write_other_areas_long(platform::text_writer& out,
                            const other_areas& rest);

// The dead area report: the count where the tag stands.
void write_other_areas_dead(platform::text_writer& out,
                            const other_areas& rest);

}  // namespace vornel

#endif  // VORNEL_REPORT_TOP_LINES_H_
