// The text of the dead area report (-da): the dead areas in table order,
// their last traffic (already one day earlier) and the days since.
#ifndef VORNEL_REPORT_DEAD_AREA_REPORT_H_
#define VORNEL_REPORT_DEAD_AREA_REPORT_H_

#include <cstddef>

#include "platform/text_writer.h"
#include "report/report_writer.h"

namespace vornel {

// Longest tag printed; longer tags are cut in the entry itself.
inline constexpr std::size_t dead_tag_max = 42;

inline constexpr char dead_title_format[] = "\n%*sDead Area Report\n\n";
inline constexpr char dead_date_format[] = "%*sReport Date: %02d.%s.%d\n\n";
inline constexpr char dead_heading_format[] =
    "Grp T Area %*s      Status  last traffic  days\n";
inline constexpr char dead_line_format[] =
    "%3d %c %s%*s[%c%c%c%c%c%c]  %2d.%s.%d  %3d \n";
inline constexpr char dead_summary_format[] =
    "%*s%d area%s without traffic for more than %d day%s\n\n";

// Writes the whole report, one spinner turn per line; the footer only when
// the report is not posted.
void write_dead_area_text(platform::text_writer& out, const report_input& in);

}  // namespace vornel

#endif  // VORNEL_REPORT_DEAD_AREA_REPORT_H_
