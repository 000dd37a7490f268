/*
 * Picks the groups to show and prints a line for each, with a total line below. The writer asks
 * group_shown about each group number in turn, and that consults group_list_has for the two lists
 * of the user. The totals grow only with groups that pass, so they agree with the lines above
 * them.
 */
#include "report/group_summary.h"

#include <cstdlib>

#include "vocab/texts.h"

namespace vornel {

bool group_shown(int g, const area_totals& totals, const report_view& opts) {
  const std::uint16_t areas = totals.group_areas[static_cast<std::size_t>(g)];
  if (areas == 0 && !opts.selection.include_empty) return false;
  // Together with the test above, a group without areas appears only when include_empty is set and
  // no link is given.
  if (opts.selection.include_empty && !opts.selection.link_text.empty() &&
      areas == 0)
    return false;
  // An empty list sets no limit.
  if (!opts.selection.include_groups.empty() &&
      !group_list_has(opts.selection.include_groups, g))
    return false;
  // Exclusion comes last and prevails: with 1,3 included and 3 excluded, only group 1 is left.
  if (!opts.selection.exclude_groups.empty() &&
      group_list_has(opts.selection.exclude_groups, g))
    return false;
  return true;
}

bool group_list_has(const std::string& list, int group) {
  std::size_t start = 0;
  // With <= an empty list takes one harmless turn, and after the last item `start` is size + 1,
  // which ends the loop.
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    if (comma > start) {
      const std::string item = list.substr(start, comma - start);
      // strtol stops at the first character that is not part of the number, so "1*" is 1 and not a
      // pattern; "abc" gives 0, which is no group number.
      if (std::strtol(item.c_str(), nullptr, 10) == group) return true;
    }
    start = comma + 1;
  }
  return false;
}

int write_group_summary(platform::text_writer& out, const area_totals& totals,
                        const report_view& opts,
                        const group_descriptions* groups) {
  // Must stay ahead of the first print, so that nothing is written without descriptions.
  if (groups == nullptr) return 1;

  out.print(group_heading_format, 35, " ");
  out.put(separator_line);
  out.put("\n");

  // Unsigned 32-bit arithmetic, so a larger sum wraps around.
  std::uint32_t total_msgs = 0;
  double total_kb = 0.0;
  std::uint16_t total_areas = 0;
  for (int g = first_group; g <= last_group; ++g) {
    if (!group_shown(g, totals, opts)) continue;
    const auto i = static_cast<std::size_t>(g);
    const std::string& description = (*groups)[i];
    // Descriptions over 36 characters give a negative width: left
    // adjustment, so the line runs wider.
    out.print(group_line_format, g, description.c_str(),
              36 - static_cast<int>(description.size()), " ",
              static_cast<unsigned long>(totals.group_msgs[i]),
              totals.group_kb[i], static_cast<int>(totals.group_areas[i]));
    total_msgs += totals.group_msgs[i];
    total_kb += totals.group_kb[i];
    total_areas =
        static_cast<std::uint16_t>(total_areas + totals.group_areas[i]);
  }
  out.put(separator_line);
  out.put("\n");
  out.print(group_total_format, 34, " ", static_cast<unsigned long>(total_msgs),
            total_kb, static_cast<int>(total_areas));
  out.flush();
  return 0;
}

}  // namespace vornel
