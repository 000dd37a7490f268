#include "select/dead_area.h"

namespace vornel {

std::time_t end_of_day(platform::system& sys, const std::tm& today) {
  std::tm t = today;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 0;
  return sys.make_time(t);
}

std::time_t end_of_today(platform::system& sys) {
  return end_of_day(sys, sys.local_time(sys.now().seconds));
}

bool area_is_dead(area_record record, std::uint16_t days,
                  std::uint32_t end_of_day) {
  const std::uint32_t last = area_last_traffic(record);
  if (last == 0 || area_msgs(record, this_day) != 0) return false;
  // A time after today's end means a clock that was set back: the area
  // has had traffic, so it is not dead.
  if (last > end_of_day) return false;
  const std::uint32_t least =
      (static_cast<std::uint32_t>(days) - 1u) * seconds_per_day;
  return end_of_day - last >= least;
}

}  // namespace vornel
