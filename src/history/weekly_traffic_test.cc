#include "history/weekly_traffic.h"

#include <gtest/gtest.h>

#include "testkit/history_fixture.h"

namespace vornel::history {
namespace {

TEST_F(HistoryRange, WeeklySeriesOfTheSystemAndOfEachArea) {
  traffic_sim sim(3, jan5 - 21 * day);
  simulate(sim, main_system, jan5 - 21 * day, 21 + 14);
  const std::time_t now = jan5 + 14 * day + 5 * 3600;  // Monday 19 January
  weekly_series w;
  ASSERT_TRUE(weekly_traffic(*db_, main_system, 8, now, sys_, w).ok());
  ASSERT_EQ(w.system.size(), 8u);
  ASSERT_EQ(w.areas.size(), 3u);
  // Weeks from Monday 1 December 2025; the history runs from 15 December
  // 02:30 to 18 January 02:30.
  const bool recorded[] = {false, false, true, true, true, true, true, false};
  for (std::size_t k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    const std::time_t start =
        jan5 - 35 * day + static_cast<std::time_t>(k) * 7 * day;
    EXPECT_EQ(w.system[k].week_start, start);
    EXPECT_EQ(w.system[k].recorded, recorded[k]);
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(w.areas[i].weeks[k].week_start, start);
      sum += w.areas[i].weeks[k].msgs;
      // Whole weeks up to the last snapshot are exact.
      if (k <= 5) {
        EXPECT_EQ(w.areas[i].weeks[k].msgs,
                  put_in(main_system, i, start, start + 7 * day));
      }
    }
    EXPECT_EQ(w.system[k].msgs, sum);
  }
  EXPECT_EQ(w.system[0].msgs, 0u);
}

}  // namespace
}  // namespace vornel::history
