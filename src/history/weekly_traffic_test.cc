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

// A filter reads the areas it takes only: each is what the whole query
// gives for it, and the system's weeks are their sums.
TEST_F(HistoryRange, WeeklySeriesOfTheAreasAFilterTakes) {
  traffic_sim sim(3, jan5 - 21 * day);
  simulate(sim, main_system, jan5 - 21 * day, 21 + 14);
  const std::time_t now = jan5 + 14 * day + 5 * 3600;
  weekly_series all;
  ASSERT_TRUE(weekly_traffic(*db_, main_system, 8, now, sys_, all).ok());
  ASSERT_EQ(all.areas.size(), 3u);
  const std::string wanted = all.areas[1].tag;
  weekly_series one;
  ASSERT_TRUE(weekly_traffic(
                  *db_, main_system, 8, now, sys_, one,
                  [&wanted](const std::string& tag) { return tag == wanted; })
                  .ok());
  EXPECT_EQ(one.first_snapshot, all.first_snapshot);
  EXPECT_EQ(one.last_snapshot, all.last_snapshot);
  ASSERT_EQ(one.areas.size(), 1u);
  EXPECT_EQ(one.areas[0].tag, wanted);
  EXPECT_EQ(one.areas[0].group, all.areas[1].group);
  EXPECT_EQ(one.areas[0].type, all.areas[1].type);
  ASSERT_EQ(one.system.size(), 8u);
  for (std::size_t k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    const week_traffic& a = one.areas[0].weeks[k];
    const week_traffic& b = all.areas[1].weeks[k];
    EXPECT_EQ(a.week_start, b.week_start);
    EXPECT_EQ(a.msgs, b.msgs);
    EXPECT_EQ(a.bytes, b.bytes);
    EXPECT_EQ(a.recorded, b.recorded);
    EXPECT_EQ(one.system[k].msgs, b.msgs);
    EXPECT_EQ(one.system[k].bytes, b.bytes);
    EXPECT_EQ(one.system[k].recorded, all.system[k].recorded);
  }
  // Some week carried traffic, so the comparison above says something.
  EXPECT_GT(one.system[5].msgs, 0u);

  weekly_series span;
  ASSERT_TRUE(snapshot_span(*db_, main_system, span).ok());
  EXPECT_EQ(span.first_snapshot, all.first_snapshot);
  EXPECT_EQ(span.last_snapshot, all.last_snapshot);
  EXPECT_TRUE(span.areas.empty());
}

}  // namespace
}  // namespace vornel::history
