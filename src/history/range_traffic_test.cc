/*
 * Stores snapshots in a scratch database, by hand or from a traffic simulation, then queries
 * stretches of time and compares what comes back with what was put in. The first two tests compare
 * whole records byte for byte, which covers the rebuilt fields and links. The fixture tests
 * compare traffic with the simulation's own tally from `put_in`. They index results by position,
 * so they rely on the areas coming back sorted by tag.
 */
#include "history/range_traffic.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testkit/history_fixture.h"

namespace vornel::history {
namespace {

TEST(HistoryStore, RebuildsTheLastRecordOfARange) {
  testkit::scratch_dir dir;
  testkit::test_system sys;
  const std::string path = dir.path("history.db");
  std::unique_ptr<database> db = open_ok(path);
  area_spec a = area("FIDO.SYSOP", 7);
  a.group = 3;
  a.type = 0x80 | base_jam;
  a.status1 = status1_active | status1_auto_added;
  a.status3 = status3_deadlinked;
  a.recorded_since = 1700000000;
  a.last_traffic = static_cast<std::uint32_t>(jan5 - 100);
  a.links = {{2, 246, 1, 0}, {2, 246, 7, 3}, {1, 2, 3, 4}};
  ASSERT_TRUE(record_snapshot(*db, main_system, jan5, records({a})).ok());
  range_result r;
  ASSERT_TRUE(
      range_traffic(*db, main_system, jan5 - day, jan5 + day, sys, r).ok());
  ASSERT_EQ(r.areas.size(), 1u);
  // Comparing the whole record also catches a stray byte in places no field covers, which must be
  // zero.
  EXPECT_EQ(r.areas[0].record, build_area(a));
  EXPECT_EQ(r.first_snapshot, jan5);
  EXPECT_EQ(r.last_snapshot, jan5);
}

// A link list that changed at a later snapshot, with no other change, is
// the one the range's last record shows.
TEST(HistoryStore, TheLastRecordHasTheLinksOfTheLastSnapshot) {
  testkit::scratch_dir dir;
  testkit::test_system sys;
  const std::string path = dir.path("history.db");
  std::unique_ptr<database> db = open_ok(path);
  area_spec a = area("FIDO.SYSOP", 7);
  a.last_traffic = static_cast<std::uint32_t>(jan5 - 100);
  ASSERT_TRUE(record_snapshot(*db, main_system, jan5, records({a})).ok());
  // Copied before the link is added, so it keeps the three-field state of the first snapshot to
  // compare with.
  const area_spec before = a;
  a.links.push_back({2, 246, 8, 0});
  ASSERT_TRUE(
      record_snapshot(*db, main_system, jan5 + 3600, records({a})).ok());
  struct range_case {
    std::time_t to;
    const area_spec* shows;
  };
  // The first range ends at jan5 + 1800, between the snapshots at jan5 and jan5 + 3600, so the new
  // link must not show yet; the second ends after both.
  for (const range_case& c :
       {range_case{jan5 + 1800, &before}, range_case{jan5 + day, &a}}) {
    SCOPED_TRACE(c.to);
    range_result r;
    ASSERT_TRUE(range_traffic(*db, main_system, jan5 - day, c.to, sys, r).ok());
    ASSERT_EQ(r.areas.size(), 1u);
    EXPECT_EQ(r.areas[0].record, build_area(*c.shows));
  }
}

TEST_F(HistoryRange, EveryDayOfTheRangeIsWhatWasPutIn) {
  traffic_sim sim(4, jan5 - 40 * day);
  simulate(sim, main_system, jan5 - 40 * day, 40);
  // Starts a day after the simulation does and ends with the day from jan5 - 2 * day, so each
  // queried day has simulated days on both sides.
  for (std::time_t d = jan5 - 39 * day; d < jan5 - day; d += day) {
    SCOPED_TRACE(d);
    range_result r;
    ASSERT_TRUE(range_traffic(*db_, main_system, d, d + day, sys_, r).ok());
    ASSERT_EQ(r.areas.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
      // By tag: AREA.0 .. AREA.3.
      EXPECT_EQ(area_tag(r.areas[i].record), "AREA." + std::to_string(i));
      EXPECT_EQ(r.areas[i].in_range.msgs, put_in(main_system, i, d, d + day));
      EXPECT_EQ(r.areas[i].in_range.bytes,
                1000 * put_in(main_system, i, d, d + day));
    }
  }
}

TEST_F(HistoryRange, TwoSystemsInOneDatabaseAreKeptApart) {
  const system_key other{{2, 246, 100, 0}, "/srv/other"};
  const system_key third{{1, 1, 1, 0}, "/srv/imail"};
  traffic_sim first(2, jan5 - 10 * day);
  traffic_sim second(3, jan5 - 10 * day);
  // Sorts after AREA.0 and AREA.2, so area 1 of the simulation comes back at index 2, and area 2
  // at index 1.
  second.area(1).tag = "ONLY.OTHER";
  simulate(first, main_system, jan5 - 10 * day, 10);
  simulate(second, other, jan5 - 10 * day, 10);
  const std::time_t from = jan5 - 9 * day;
  const std::time_t to = jan5 - day;

  range_result a;
  ASSERT_TRUE(range_traffic(*db_, main_system, from, to, sys_, a).ok());
  ASSERT_EQ(a.areas.size(), 2u);
  EXPECT_EQ(a.areas[1].in_range.msgs, put_in(main_system, 1, from, to));

  range_result b;
  ASSERT_TRUE(range_traffic(*db_, other, from, to, sys_, b).ok());
  ASSERT_EQ(b.areas.size(), 3u);
  EXPECT_EQ(area_tag(b.areas[2].record), "ONLY.OTHER");
  EXPECT_EQ(b.areas[2].in_range.msgs, put_in(other, 1, from, to));
  EXPECT_EQ(b.areas[1].in_range.msgs, put_in(other, 2, from, to));

  // Nothing was recorded under this key: the query still succeeds, with an empty result.
  range_result none;
  ASSERT_TRUE(range_traffic(*db_, third, from, to, sys_, none).ok());
  EXPECT_TRUE(none.areas.empty());
  EXPECT_EQ(none.first_snapshot, 0);
}

}  // namespace
}  // namespace vornel::history
