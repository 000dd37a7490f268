/*
 * Tells which weeks are estimated by asking, for both ends of each week, whether the first
 * snapshot at or after that midnight places it. The snapshots are searched by bisection, so they
 * must be in ascending order.
 */
#include "history/week_marks.h"

#include <algorithm>

namespace vornel::history {
namespace {

// Whether the curve knows the local midnight `m`: the first snapshot at or
// after it begins its day, month or year there.
bool known_midnight(std::span<const std::time_t> taken, std::time_t m,
                    const calendar_fn& calendar, std::time_t known_from) {
  if (m < known_from) return false;
  const auto it = std::lower_bound(taken.begin(), taken.end(), m);
  if (it == taken.end()) return false;
  const period_starts p = calendar(*it);
  return p.day == m || p.month == m || p.year == m;
}

}  // namespace

std::vector<week_mark> mark_weeks(std::span<const std::time_t> starts,
                                  std::span<const std::time_t> taken,
                                  std::time_t now, const calendar_fn& calendar,
                                  std::time_t known_from) {
  // Four starts make three weeks; without the test for empty, size() - 1 would wrap around.
  std::vector<week_mark> marks(starts.empty() ? 0 : starts.size() - 1);
  if (marks.empty()) return marks;
  const std::time_t today = calendar(now).day;
  for (std::size_t k = 0; k < marks.size(); ++k) {
    const std::time_t start = starts[k];
    const std::time_t end = starts[k + 1];
    week_mark& m = marks[k];
    m.in_progress = start <= now && now < end;
    // A future week keeps the default, estimated.
    if (start > now) continue;
    // On Wednesday 18 March the end, Monday 23, is replaced by the midnight of the 18th.
    m.estimated =
        !known_midnight(taken, start, calendar, known_from) ||
        !known_midnight(taken, std::min(end, today), calendar, known_from);
  }
  return marks;
}

}  // namespace vornel::history
