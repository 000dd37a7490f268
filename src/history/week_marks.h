// Which weeks of the weekly query are estimated, and which one is still in
// progress, told from the times of the system's snapshots alone.
//
// The traffic of a stretch is exact when the curve knows both of its ends
// (derive.h). A week's ends are local midnights, and the curve knows a
// local midnight m when the first snapshot taken at or after m places it:
// m begins that snapshot's day, month or year ("this day", "this month",
// "this year" say what came since). So with a snapshot on every day the
// week starts, the week is exact whatever lies between; a gap that leaves
// the Monday of a week without a snapshot, a history that begins later in
// the week (or was folded into a snapshot after its Monday), and the days
// after the last snapshot make it an estimate.
//
// A week that has ended ends at the Monday after it. A week in progress
// is taken up to the start of the report's day: it is exact when every
// whole day of it before today is, and today's traffic after the last
// snapshot is not counted yet (the mark of a week in progress says so).
#ifndef VORNEL_HISTORY_WEEK_MARKS_H_
#define VORNEL_HISTORY_WEEK_MARKS_H_

#include <ctime>
#include <limits>
#include <span>
#include <vector>

#include "history/derive.h"

namespace vornel::history {

struct week_mark {
  bool estimated = true;
  bool in_progress = false;  // the report's time lies inside the week
};

// One mark per week. `starts` holds the start of each week, oldest first,
// and then the start of the week after the last one; `taken` the times of
// the system's snapshots, oldest first, at least all of those at or after
// starts.front() (earlier ones change nothing); `now` the time of the
// report; `calendar` the local calendar of the curves; `known_from` the
// earliest time the curves know (a midnight before it is unknown: the
// history folded into its first snapshot). A week that begins after `now`
// is estimated.
std::vector<week_mark> mark_weeks(
    std::span<const std::time_t> starts, std::span<const std::time_t> taken,
    std::time_t now, const calendar_fn& calendar,
    std::time_t known_from = std::numeric_limits<std::time_t>::min());

}  // namespace vornel::history

#endif  // VORNEL_HISTORY_WEEK_MARKS_H_
