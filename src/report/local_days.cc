/*
 * Answers an instant from a ring of eight kept days by plain arithmetic; on a miss it converts the
 * instant and both ends of its day to see whether that day can be kept.
 */
#include "report/local_days.h"

namespace vornel {
namespace {

bool same_date(const std::tm& a, const std::tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon &&
         a.tm_mday == b.tm_mday;
}

}  // namespace

std::tm local_days::operator()(std::time_t t) {
  for (const day& d : days_) {
    if (d.kept && t >= d.start && t - d.start < day_seconds) {
      std::tm tm = d.date;
      // Second 3725 of the day becomes 01:02:05.
      const auto second = static_cast<int>(t - d.start);
      tm.tm_hour = second / 3600;
      tm.tm_min = second / 60 % 60;
      tm.tm_sec = second % 60;
      return tm;
    }
  }
  const std::tm tm = local_time_(t);
  const std::time_t start =
      t - (tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);
  const std::tm first = local_time_(start);
  const std::tm last = local_time_(start + day_seconds - 1);
  if (same_date(first, tm) && same_date(last, tm) && first.tm_hour == 0 &&
      first.tm_min == 0 && first.tm_sec == 0 && last.tm_hour == 23 &&
      last.tm_min == 59 && last.tm_sec == 59) {
    // The ninth day kept overwrites the first.
    days_[next_] = {true, start, first};
    next_ = (next_ + 1) % days_.size();
  }
  return tm;
}

}  // namespace vornel
