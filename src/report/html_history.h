// The history on the statistics page: the weekly charts and table of the
// whole system, and the cell with each area's weeks.
#ifndef VORNEL_REPORT_HTML_HISTORY_H_
#define VORNEL_REPORT_HTML_HISTORY_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "report/report_writer.h"
#include "report/svg_chart.h"

namespace vornel::html {

// Whether the run's history has any recorded week.
bool has_history(const report_input& in);

// The cells of the areas' recorded weeks, one area after the other.
class trend_cells {
 public:
  // Only when has_history(in).
  explicit trend_cells(const report_input& in);
  // <td> with a small line of the messages of the area's recorded weeks
  // (empty when the history has none of it).
  void append(std::string& out, const area_entry& e);

 private:
  // The place in h_.tags of the first area of `tag` (whose weeks the
  // history has), or areas_ when there is none.
  std::size_t place_of(std::string_view tag);

  const history::weekly_series& h_;
  std::size_t first_ = 0;  // the recorded weeks: [first_, end_)
  std::size_t end_ = 0;
  bool gaps_ = false;      // a week among them not recorded
  std::size_t areas_ = 0;  // of h_.tags that have their weeks
  bool sorted_ = true;     // those tags are in order
  // The place in h_.tags of the last area asked for (before the first:
  // -1): areas come mostly in the order of their tags or in the reverse.
  std::size_t last_ = static_cast<std::size_t>(-1);
  // The place of each tag (the first area of the tag) when the tags are
  // not in order, made when an area is not next to the last.
  std::unordered_map<std::string_view, std::size_t> place_;
  bool placed_ = false;
  std::vector<std::uint64_t> values_;
  sparkline_writer line_;  // of end_ - first_ values
};

// The weekly traffic section; only when has_history.
void append_history(std::string& out, const report_input& in);

}  // namespace vornel::html

#endif  // VORNEL_REPORT_HTML_HISTORY_H_
