// The report text of one area: one line in the short format, four in the
// long format.
#ifndef VORNEL_REPORT_AREA_LINE_H_
#define VORNEL_REPORT_AREA_LINE_H_

#include <array>
#include <cstdint>

#include "imail/area_table.h"
#include "platform/system.h"
#include "platform/text_writer.h"
#include "report/number_text.h"
#include "report/report_view.h"
#include "vocab/progress.h"
#include "vocab/report_opts.h"

namespace vornel {

// Progress interval of the area lines.
inline constexpr std::uint16_t area_line_tick_interval = 30;

// Longest tag printed; longer tags are cut in the entry itself.
inline constexpr std::size_t short_tag_max = 29;
inline constexpr std::size_t long_tag_max = 32;

// Message base names and letters by type index.
inline constexpr std::array<const char*, 5> type_names = {
    "Fido", "Hudson", "Squish", "Jam", "Passthrough"};
inline constexpr char type_letters[] = "FHSJP";

// Short format: message share of 100 or more.
inline constexpr char short_line_full_format[] =
    "%3d %c %s%*s[%c%c%c%c%c%c]%7lu 100.0 %8.1f 100.0 %3d\n";
inline constexpr char short_line_format[] =
    "%3d %c %s%*s[%c%c%c%c%c%c]%7lu %5.2f %8.1f %5.2f %3d\n";
// Long format, lines 1 to 4. Years from 2000 on are shown modulo 100 with
// two digits (the *_y2k formats); before, as the year less 1900.
inline constexpr char long_line1_format[] =
    "%3d %s%*sMsg this  %6lu %6lu %6lu %6lu\n";
inline constexpr char long_line2_format[] =
    "      recorded since %02d.%s.%2d%*sKb  this  %6lu %6lu %6lu %6lu\n";
inline constexpr char long_line2_y2k_format[] =
    "      recorded since %02d.%s.%02d%*sKb  this  %6lu %6lu %6lu %6lu\n";
inline constexpr char long_line3_format[] =
    "      St: [%c%c%c%c%c%c] T: %s%*s Msg last  %6lu %6lu %6lu %6lu\n";
inline constexpr char long_line4_format[] =
    "      Last traffic: %2d.%s.%d%*s Kb  last  %6lu %6lu %6lu %6lu\n";
inline constexpr char long_line4_y2k_format[] =
    "      Last traffic: %2d.%s.%02d%*s Kb  last  %6lu %6lu %6lu %6lu\n";
inline constexpr char long_line4_no_traffic_format[] =
    "%*s Kb  last  %6lu %6lu %6lu %6lu\n";

// Index into type_names / type_letters of the message base in the low four
// bits of an area type byte.
int type_index(std::uint8_t type);

// The six status letters I D U F A H, a blank for each status not held.
std::array<char, 6> status_letters(std::uint8_t status);

// " %6lu" the four counters of a long-format line (without the blank before
// the first), and the line end.
void put_four(line_text& line, std::uint64_t a, std::uint64_t b,
              std::uint64_t c, std::uint64_t d);

// The traffic columns of a short line, "%7lu %5.2f %8.1f %5.2f": the
// messages, their share of the totals, the kilobytes and theirs. Where the
// messages' share is 100 or more both shares are written "100.0".
void put_traffic_columns(line_text& line, std::uint64_t msgs,
                         std::uint64_t bytes, const area_totals& totals);

// Writes the area's line(s) and returns 1, or returns 0 when the short
// format skips it (-e / -eonly on the period's counters). Steps the shared
// progress counter once (interval 30). `local_time` gives the local time
// of the long format's dates.
int write_area_line(platform::text_writer& out, area_entry& entry,
                    const area_totals& totals, const report_view& opts,
                    progress& prog, const platform::local_time_fn& local_time);

}  // namespace vornel

#endif  // VORNEL_REPORT_AREA_LINE_H_
