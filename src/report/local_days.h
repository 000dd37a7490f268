// Local calendar times of many instants that fall on few days, as the
// dates of a long report or a dead area report do.
#ifndef VORNEL_REPORT_LOCAL_DAYS_H_
#define VORNEL_REPORT_LOCAL_DAYS_H_

#include <array>
#include <cstddef>
#include <ctime>

#include "platform/system.h"

namespace vornel {

// Gives what `local_time` gives, converting each local day once: a day is
// kept when its first and its last second convert to 00:00:00 and
// 23:59:59 of that date, so that the offset from UTC cannot change within
// it; every other instant goes to `local_time` itself.
class local_days {
 public:
  explicit local_days(const platform::local_time_fn& local_time)
      : local_time_(local_time) {}

  std::tm operator()(std::time_t t);

 private:
  struct day {
    bool kept = false;
    std::time_t start = 0;  // 00:00:00
    std::tm date{};         // its calendar time
  };
  static constexpr std::time_t day_seconds = 86400;

  const platform::local_time_fn& local_time_;
  std::array<day, 8> days_{};
  std::size_t next_ = 0;  // the slot the next new day takes
};

}  // namespace vornel

#endif  // VORNEL_REPORT_LOCAL_DAYS_H_
