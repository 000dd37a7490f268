#include "history/weekly_traffic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "history/retention.h"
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
  // Exact from the Monday of the first snapshot to the last Monday with a
  // snapshot; the week of 12 January misses what came after 18 January
  // 02:30, and the week of the report has no snapshot.
  const bool estimated[] = {true, true, false, false, false, false, true, true};
  for (std::size_t k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    const std::time_t start =
        jan5 - 35 * day + static_cast<std::time_t>(k) * 7 * day;
    EXPECT_EQ(w.system[k].week_start, start);
    EXPECT_EQ(w.system[k].recorded, recorded[k]);
    EXPECT_EQ(w.system[k].estimated, estimated[k]);
    EXPECT_EQ(w.system[k].in_progress, k == 7);
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(w.areas[i].weeks[k].week_start, start);
      EXPECT_EQ(w.areas[i].weeks[k].estimated, estimated[k]);
      sum += w.areas[i].weeks[k].msgs;
      const std::uint64_t in = put_in(main_system, i, start, start + 7 * day);
      if (!estimated[k]) {
        EXPECT_EQ(w.areas[i].weeks[k].msgs, in);
      } else if (k == 6 && i > 0) {
        EXPECT_LT(w.areas[i].weeks[k].msgs, in);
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

// The areas come in the order of their tags' bytes whatever the order of
// "imail.ar", in both forms of the series: also tags that share their
// first 24 bytes, a tag that begins others, and bytes past 0x7f.
TEST_F(HistoryRange, WeeklyAreasComeInTheOrderOfTheirTags) {
  const std::vector<std::string> tags = {"FIDONET.LOCAL.DISCUSSION.B",
                                         "\200AREA",
                                         "AB",
                                         "FIDONET.LOCAL.DISCUSSION.A",
                                         "ABC",
                                         "A",
                                         "BA"};
  traffic_sim sim(tags.size(), jan5 - 21 * day);
  for (std::size_t i = 0; i < tags.size(); ++i) sim.area(i).tag = tags[i];
  simulate(sim, main_system, jan5 - 21 * day, 21 + 14);
  std::vector<std::string> sorted = tags;
  std::sort(sorted.begin(), sorted.end());
  // After the last snapshot (the areas read with their last points) and
  // before it (from the table of areas).
  for (const std::time_t now : {jan5 + 14 * day + 5 * 3600, jan5 + 5 * day}) {
    for (const area_detail detail :
         {area_detail::weeks, area_detail::messages}) {
      SCOPED_TRACE(testing::Message()
                   << now << (detail == area_detail::weeks ? " weeks" : ""));
      weekly_series w;
      ASSERT_TRUE(
          weekly_traffic(*db_, main_system, 4, now, sys_, w, {}, false, detail)
              .ok());
      std::vector<std::string> got;
      if (detail == area_detail::weeks)
        for (const area_weeks& a : w.areas) got.push_back(a.tag);
      else
        for (const std::string_view t : w.tags) got.emplace_back(t);
      EXPECT_EQ(got, sorted);
    }
  }
}

TEST_F(HistoryRange, WeeksMarkedExactAreExactAcrossGaps) {
  // IMAIL tosses every 4 hours from Monday 22 December 2025; snapshots at
  // 02:30 begin on Wednesday 24 December, none from Saturday 3 to Monday
  // 5 January nor on Wednesday 14 and Thursday 15 January, and the last is
  // on Wednesday 21 January, the day of the report.
  const std::time_t from = jan5 - 14 * day;
  traffic_sim sim(3, from);
  const std::time_t last = jan5 + 16 * day + 9000;
  for (std::time_t t = from; t <= last; t += 4 * 3600) {
    for (std::size_t i = 0; i < sim.size(); ++i) {
      sim.toss(t + 3600, i, static_cast<std::uint32_t>(i),
               static_cast<std::uint32_t>(i) * 1000);
      put_in_[main_system.imail_dir].push_back({t + 3600, i});
    }
    if ((t - from) % day != 0) continue;
    const std::time_t d = (t - jan5) / day;  // days from 5 January
    if (d >= -12 && (d < -2 || d > 0) && d != 9 && d != 10) {
      ASSERT_TRUE(
          record_snapshot(*db_, main_system, t + 9000, sim.records()).ok());
    }
  }
  const std::time_t now = jan5 + 16 * day + 12 * 3600;
  weekly_series w;
  ASSERT_TRUE(weekly_traffic(*db_, main_system, 5, now, sys_, w).ok());
  ASSERT_EQ(w.system.size(), 5u);
  ASSERT_EQ(w.areas.size(), 3u);
  // Weeks of 22 and 29 December and 5, 12 and 19 January: the first
  // begins before the history, the next two around the gap that leaves
  // Monday 5 January without a snapshot; the two days without one inside
  // the week of 12 January leave it exact.
  const bool estimated[] = {true, true, true, false, false};
  for (std::size_t k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    const std::time_t start =
        jan5 - 14 * day + static_cast<std::time_t>(k) * 7 * day;
    EXPECT_EQ(w.system[k].week_start, start);
    EXPECT_TRUE(w.system[k].recorded);
    EXPECT_EQ(w.system[k].estimated, estimated[k]);
    EXPECT_EQ(w.system[k].in_progress, k == 4);
    if (estimated[k]) continue;
    // The week in progress counts up to the last snapshot.
    const std::time_t end = k == 4 ? last : start + 7 * day;
    for (std::size_t i = 0; i < 3; ++i)
      EXPECT_EQ(w.areas[i].weeks[k].msgs, put_in(main_system, i, start, end))
          << "area " << i;
  }
}

TEST_F(HistoryRange, WeeksOfASystemWithoutSnapshotsAreEstimated) {
  const std::time_t now = jan5 + 2 * day;
  weekly_series w;
  ASSERT_TRUE(weekly_traffic(*db_, main_system, 2, now, sys_, w).ok());
  ASSERT_EQ(w.system.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(w.system[k].week_start,
              jan5 - 7 * day + 7 * day * static_cast<std::time_t>(k));
    EXPECT_FALSE(w.system[k].recorded);
    EXPECT_TRUE(w.system[k].estimated);
    EXPECT_EQ(w.system[k].in_progress, k == 1);
  }
}

TEST_F(HistoryRange, AWeekBeforeTheSnapshotAHistoryIsFoldedIntoIsEstimated) {
  // Daily snapshots at 02:30 from 15 December; IMAIL tosses at 01:00 too.
  struct fold_case {
    const char* name;
    std::time_t before;   // --prune-before
    bool week_estimated;  // the week of Monday 5 January
  } cases[] = {
      // Folded into Sunday's snapshot: Monday's still places its midnight.
      {"folded before Monday", jan5, false},
      // Folded into Monday's: the curve knows nothing before 02:30, and
      // the week misses what came at 01:00.
      {"folded before Tuesday", jan5 + day, true},
  };
  for (const fold_case& c : cases) {
    SCOPED_TRACE(c.name);
    db_ = open_ok(dir_.path(std::string(c.name) + ".db"));
    put_in_.clear();
    traffic_sim sim(3, jan5 - 21 * day);
    simulate(sim, main_system, jan5 - 21 * day, 21 + 14);
    std::size_t removed = 0;
    ASSERT_TRUE(prune_before(*db_, main_system, c.before, sys_, removed).ok());
    EXPECT_GT(removed, 0u);
    const std::time_t now = jan5 + 14 * day + 5 * 3600;  // Monday 19 January
    weekly_series w;
    ASSERT_TRUE(weekly_traffic(*db_, main_system, 3, now, sys_, w).ok());
    ASSERT_EQ(w.system.size(), 3u);
    EXPECT_EQ(w.system[0].week_start, jan5);
    EXPECT_EQ(w.system[0].estimated, c.week_estimated);
    for (std::size_t i = 1; i < 3; ++i) {
      const std::uint64_t in = put_in(main_system, i, jan5, jan5 + 7 * day);
      if (c.week_estimated)
        EXPECT_LT(w.areas[i].weeks[0].msgs, in) << "area " << i;
      else
        EXPECT_EQ(w.areas[i].weeks[0].msgs, in) << "area " << i;
    }
  }
}

}  // namespace
}  // namespace vornel::history
