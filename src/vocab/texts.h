// Texts shared by every report and by the console banner.
#ifndef VORNEL_VOCAB_TEXTS_H_
#define VORNEL_VOCAB_TEXTS_H_

#include <array>
#include <string_view>

namespace vornel {

inline constexpr char program_text[] = "vornel v.1.70b";
// 76 bytes of CP437 0xC4, the horizontal line.
inline constexpr std::string_view separator_line =
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4";
static_assert(separator_line.size() == 76);

inline constexpr std::array<const char*, 13> month_names = {
    "---", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

inline constexpr char default_report_file[] = "areastat.lst";

// Console texts of the two report runs.
inline constexpr char reading_format[] = "\n\rreading %s ";
inline constexpr char sorting_text[] = "\n\rsorting areas ";
inline constexpr char nothing_found_format[] =
    "\n\rno matching areas found, %s not created\n";

}  // namespace vornel

#endif  // VORNEL_VOCAB_TEXTS_H_
