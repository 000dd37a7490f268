#include "history/week_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "history/packed_state.h"
#include "history/retention.h"
#include "history/statement.h"
#include "history/weekly_traffic.h"
#include "testkit/history_fixture.h"

namespace vornel::history {
namespace {

// The weekly figures from the stored week rows are those of the replay of
// every snapshot, week for week and area for area.
void expect_same(const weekly_series& rows, const weekly_series& replay) {
  EXPECT_EQ(rows.first_snapshot, replay.first_snapshot);
  EXPECT_EQ(rows.last_snapshot, replay.last_snapshot);
  auto same_weeks = [](const std::vector<week_traffic>& a,
                       const std::vector<week_traffic>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t k = 0; k < a.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(a[k].week_start, b[k].week_start);
      EXPECT_EQ(a[k].msgs, b[k].msgs);
      EXPECT_EQ(a[k].bytes, b[k].bytes);
      EXPECT_EQ(a[k].recorded, b[k].recorded);
      EXPECT_EQ(a[k].estimated, b[k].estimated);
      EXPECT_EQ(a[k].in_progress, b[k].in_progress);
    }
  };
  {
    SCOPED_TRACE("system");
    same_weeks(rows.system, replay.system);
  }
  ASSERT_EQ(rows.areas.size(), replay.areas.size());
  for (std::size_t i = 0; i < rows.areas.size(); ++i) {
    SCOPED_TRACE(replay.areas[i].tag);
    EXPECT_EQ(rows.areas[i].tag, replay.areas[i].tag);
    EXPECT_EQ(rows.areas[i].group, replay.areas[i].group);
    EXPECT_EQ(rows.areas[i].type, replay.areas[i].type);
    same_weeks(rows.areas[i].weeks, replay.areas[i].weeks);
  }
}

// Only the messages of each area, as area_detail::messages keeps them: the
// same tags in the same order, the same messages, the same system.
void expect_messages(const weekly_series& msgs, const weekly_series& full) {
  EXPECT_TRUE(msgs.areas.empty());
  EXPECT_EQ(msgs.first_snapshot, full.first_snapshot);
  EXPECT_EQ(msgs.last_snapshot, full.last_snapshot);
  ASSERT_EQ(msgs.system.size(), full.system.size());
  for (std::size_t k = 0; k < full.system.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(msgs.system[k].week_start, full.system[k].week_start);
    EXPECT_EQ(msgs.system[k].msgs, full.system[k].msgs);
    EXPECT_EQ(msgs.system[k].bytes, full.system[k].bytes);
    EXPECT_EQ(msgs.system[k].recorded, full.system[k].recorded);
    EXPECT_EQ(msgs.system[k].estimated, full.system[k].estimated);
    EXPECT_EQ(msgs.system[k].in_progress, full.system[k].in_progress);
  }
  std::vector<std::string_view> tags;
  std::vector<std::uint64_t> week_msgs;
  for (const area_weeks& a : full.areas) {
    tags.push_back(a.tag);
    for (const week_traffic& w : a.weeks) week_msgs.push_back(w.msgs);
  }
  EXPECT_EQ(msgs.tags, tags);
  std::vector<std::uint64_t> got;
  for (std::size_t i = 0; i < msgs.tags.size(); ++i)
    for (std::size_t k = 0; k < msgs.system.size(); ++k)
      got.push_back(area_week_msgs(msgs, i, k));
  EXPECT_EQ(got, week_msgs);
}

TEST(WeekValues, WeeksCrossedAreTheMondaysBetweenTwoSnapshots) {
  // 5 January 2026 is a Monday (UTC).
  struct cross_case {
    const char* name;
    std::time_t previous, taken;
    std::vector<std::time_t> mondays;
  } cases[] = {
      {"the same week", jan5 + 2 * day, jan5 + 3 * day, {}},
      {"Sunday to Monday", jan5 - 3600, jan5 + 3600, {jan5}},
      {"at the Monday itself", jan5 - day, jan5, {jan5}},
      {"a snapshot at midnight is not crossed again", jan5, jan5 + day, {}},
      {"a gap of two weeks",
       jan5 - day,
       jan5 + 15 * day,
       {jan5, jan5 + 7 * day, jan5 + 14 * day}},
      // A first snapshot: the Mondays after 1 January of its year.
      {"a first snapshot", 0, jan5 + 9 * day, {jan5, jan5 + 7 * day}},
  };
  for (const cross_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(weeks_crossed(c.previous, c.taken), c.mondays);
  }
}

TEST(WeekValues, ARowReadsBackAsWritten) {
  std::string blob;
  put_varint(blob, 3);
  put_varint(blob, 5 << 1);
  put_varint(blob, 700);
  put_varint(blob, 2);
  put_varint(blob, 1);  // not there, no traffic
  put_varint(blob, 0);
  std::vector<week_value> got;
  ASSERT_TRUE(
      read_week_row(blob, [&got](const week_value& v) { got.push_back(v); }));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].area_id, 3);
  EXPECT_TRUE(got[0].present);
  EXPECT_EQ(got[0].msgs, 5u);
  EXPECT_EQ(got[0].bytes, 700u);
  EXPECT_EQ(got[1].area_id, 5);
  EXPECT_FALSE(got[1].present);
  EXPECT_EQ(got[1].msgs, 0u);
  EXPECT_EQ(got[1].bytes, 0u);
  blob.back() = static_cast<char>(0x80);  // a varint that runs past the end
  EXPECT_FALSE(read_week_row(blob, [](const week_value&) {}));
}

// Numbers of every length a varint takes read back as written, wherever
// they stand in an entry, and a row cut anywhere inside an entry is
// refused.
TEST(WeekValues, RowNumbersOfEveryLengthReadBack) {
  const std::uint64_t numbers[] = {0,          127,
                                   128,        16383,
                                   16384,      (1ull << 21) - 1,
                                   1ull << 21, (1ull << 28) + 5,
                                   1ull << 35, (1ull << 56) + 3,
                                   1ull << 62, ~0ull >> 1,
                                   ~0ull};
  for (const std::uint64_t n : numbers) {
    SCOPED_TRACE(n);
    // The number as the id's step, as the messages and as the bytes, each
    // entry followed by one of one byte numbers.
    std::vector<week_value> want;
    std::vector<std::size_t> ends{0};  // where entries end
    std::string blob;
    std::int64_t id = 0;
    const std::uint64_t msgs = n >> 1;  // the messages times two fit
    for (int at = 0; at < 3; ++at) {
      const std::uint64_t step = at == 0 ? (n >> 2) + 1 : 1;
      id += static_cast<std::int64_t>(step);
      const std::uint64_t m = at == 1 ? msgs : 1;
      const std::uint64_t b = at == 2 ? n : 1;
      put_varint(blob, step);
      put_varint(blob, m << 1);
      put_varint(blob, b);
      want.push_back({id, true, m, b});
      ends.push_back(blob.size());
      id += 1;
      put_varint(blob, 1);
      put_varint(blob, 3);
      put_varint(blob, 2);
      want.push_back({id, false, 1, 2});
      ends.push_back(blob.size());
    }
    std::vector<week_value> got;
    ASSERT_TRUE(
        read_week_row(blob, [&got](const week_value& v) { got.push_back(v); }));
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].area_id, want[i].area_id);
      EXPECT_EQ(got[i].present, want[i].present);
      EXPECT_EQ(got[i].msgs, want[i].msgs);
      EXPECT_EQ(got[i].bytes, want[i].bytes);
    }
    // Cut anywhere: only the ends of entries make a row.
    for (std::size_t cut = 0; cut <= blob.size(); ++cut) {
      SCOPED_TRACE(cut);
      const bool whole = std::find(ends.begin(), ends.end(), cut) != ends.end();
      EXPECT_EQ(read_week_row(std::string_view(blob).substr(0, cut),
                              [](const week_value&) {}),
                whole);
    }
  }
  // A number of eleven bytes, and one whose last byte carries on.
  for (const std::string& bad : {std::string(10, '\x80') + '\x01' + "\x01\x01",
                                 std::string("\x01\x01\xff\xff")}) {
    EXPECT_FALSE(read_week_row(bad, [](const week_value&) {}));
  }
}

// Histories whose areas leave and come back, arrive late, or are folded:
// the rows give what the replay gives for every week asked.
TEST_F(HistoryRange, WeekRowsGiveWhatTheReplayGives) {
  struct history_case {
    const char* name;
    int snapshot_every;      // days
    int gone_from, gone_to;  // days area 1 is missing from imail.ar
    int late_from;           // the day area 3 first appears
    std::time_t prune;       // --prune-before, or 0
    // Area 2 with the tag of area 0 (its second copy), area 3 with a tag
    // before theirs.
    bool tags_out_of_order = false;
    // The tag of area 1 stored as text (SQLite puts it before the others).
    bool a_tag_as_text = false;
  } cases[] = {
      {"daily", 1, -1, -1, 0, 0},
      {"weekly", 7, -1, -1, 0, 0},
      {"an area leaves and comes back", 1, 9, 20, 0, 0},
      {"an area leaves for good", 1, 16, 1000, 0, 0},
      {"an area arrives late", 1, -1, -1, 25, 0},
      {"every third day, an area away", 3, 6, 13, 10, 0},
      {"folded", 1, 9, 20, 0, jan5 + day},
      {"a tag twice, tags out of order", 1, -1, -1, 0, 0, true},
      {"the same, an area arriving late", 1, -1, -1, 25, 0, true},
      {"a tag stored as text", 1, -1, -1, 0, 0, true, true},
  };
  const std::time_t from = jan5 - 40 * day;  // 26 November 2025
  for (const history_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.path(std::string(c.name) + ".db");
    db_ = open_ok(path);
    traffic_sim sim(4, from);
    if (c.tags_out_of_order) {
      sim.area(2).tag = sim.area(0).tag;
      sim.area(3).tag = "AAA";
    }
    for (int d = 0; d < 60; ++d) {
      for (int h = 0; h < 24; h += 4) {
        const std::time_t t = from + d * day + h * 3600 + 3600;
        for (std::size_t i = 0; i < sim.size(); ++i)
          sim.toss(t, i, static_cast<std::uint32_t>(i + 1),
                   static_cast<std::uint32_t>(i + 1) * 900);
      }
      if (d % c.snapshot_every != 0) continue;
      std::vector<imail_area> recs = sim.records();
      if (d < c.late_from) recs.erase(recs.begin() + 3);
      if (d >= c.gone_from && d < c.gone_to) recs.erase(recs.begin() + 1);
      ASSERT_TRUE(
          record_snapshot(*db_, main_system, from + d * day + 9000, recs).ok());
    }
    if (c.a_tag_as_text) {
      db_.reset();
      exec(path,
           "UPDATE areas SET tag = CAST(tag AS TEXT) WHERE tag = "
           "CAST('AREA.1' AS BLOB)");
      db_ = open_ok(path);
    }
    if (c.prune != 0) {
      std::size_t removed = 0;
      ASSERT_TRUE(prune_before(*db_, main_system, c.prune, sys_, removed).ok());
    }
    for (const int weeks : {1, 4, 12}) {
      for (const std::time_t now :
           {from + 20 * day + 7200, from + 59 * day + 3 * 3600,
            from + 70 * day}) {
        SCOPED_TRACE(testing::Message() << weeks << " weeks to " << now);
        weekly_series rows;
        weekly_series replay;
        ASSERT_TRUE(
            weekly_traffic(*db_, main_system, weeks, now, sys_, rows).ok());
        ASSERT_TRUE(weekly_traffic(*db_, main_system, weeks, now, sys_, replay,
                                   {}, true)
                        .ok());
        expect_same(rows, replay);
        // Only the messages of the areas, from the rows and from the
        // snapshots.
        for (const bool replayed : {false, true}) {
          SCOPED_TRACE(replayed ? "messages, replayed" : "messages");
          weekly_series msgs;
          ASSERT_TRUE(weekly_traffic(*db_, main_system, weeks, now, sys_, msgs,
                                     {}, replayed, area_detail::messages)
                          .ok());
          expect_messages(msgs, replay);
        }
        // And for one area alone.
        const auto only = [](const std::string& tag) {
          return tag == "AREA.1";
        };
        ASSERT_TRUE(
            weekly_traffic(*db_, main_system, weeks, now, sys_, rows, only)
                .ok());
        ASSERT_TRUE(weekly_traffic(*db_, main_system, weeks, now, sys_, replay,
                                   only, true)
                        .ok());
        expect_same(rows, replay);
      }
    }
  }
}

// The rows alone answer: with the changes and keyframes gone, a daily
// history still gives every week as before, also when an area left and
// came back or arrived late (its curve filled into the rows before).
TEST_F(HistoryRange, WeekRowsAnswerWithoutTheChanges) {
  struct alone_case {
    const char* name;
    int gone_from, gone_to;  // days area 1 is missing from imail.ar
    int late_from;           // the day area 2 first appears
  } cases[] = {
      {"every area every day", -1, -1, 0},
      {"an area leaves and comes back", 10, 17, 0},
      {"an area arrives late", -1, -1, 12},
  };
  const std::time_t from = jan5 - 21 * day;
  const std::time_t now = jan5 + 14 * day + 5 * 3600;
  for (const alone_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.path(std::string(c.name) + ".db");
    db_ = open_ok(path);
    traffic_sim sim(3, from);
    for (int d = 0; d < 35; ++d) {
      for (int h = 0; h < 24; h += 4)
        for (std::size_t i = 0; i < sim.size(); ++i)
          sim.toss(from + d * day + h * 3600 + 3600, i,
                   static_cast<std::uint32_t>(i + 1),
                   static_cast<std::uint32_t>(i + 1) * 1000);
      std::vector<imail_area> recs = sim.records();
      if (d < c.late_from) recs.erase(recs.begin() + 2);
      if (d >= c.gone_from && d < c.gone_to) recs.erase(recs.begin() + 1);
      ASSERT_TRUE(
          record_snapshot(*db_, main_system, from + d * day + 9000, recs).ok());
    }
    weekly_series before;
    ASSERT_TRUE(
        weekly_traffic(*db_, main_system, 5, now, sys_, before, {}, true).ok());
    db_.reset();
    exec(path, "DELETE FROM snapshot_changes; DELETE FROM snapshot_keyframes;");
    db_ = open_ok(path);
    weekly_series after;
    ASSERT_TRUE(weekly_traffic(*db_, main_system, 5, now, sys_, after).ok());
    expect_same(after, before);
    std::uint64_t total = 0;
    for (const week_traffic& w : after.system) total += w.msgs;
    EXPECT_GT(total, 0u);
  }
}

// Weeks of 2^32 messages and more: only the messages of each area are as
// exact as the whole weeks (here each row's curves raised by 2^33 times
// the row's place: a week between two rows gains 2^33 messages, one up to
// the current state loses that many, modulo 2^64).
TEST_F(HistoryRange, WeeksOf2To32MessagesAndMoreKeepEveryBit) {
  const std::time_t from = jan5 - 21 * day;
  const std::time_t now = jan5 + 14 * day + 5 * 3600;
  traffic_sim sim(3, from);
  for (int d = 0; d < 35; ++d) {
    for (int h = 0; h < 24; h += 4)
      for (std::size_t i = 0; i < sim.size(); ++i)
        sim.toss(from + d * day + h * 3600 + 3600, i,
                 static_cast<std::uint32_t>(i + 1),
                 static_cast<std::uint32_t>(i + 1) * 1000);
    ASSERT_TRUE(
        record_snapshot(*db_, main_system, from + d * day + 9000, sim.records())
            .ok());
  }
  db_.reset();
  {
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &h), SQLITE_OK);
    std::vector<std::pair<std::int64_t, std::string>> rows;
    {
      statement q(h,
                  "SELECT week_start, areas FROM week_values ORDER BY "
                  "week_start");
      std::uint64_t raise = 0;
      while (q.step() == SQLITE_ROW) {
        raise += std::uint64_t{1} << 33;
        std::string blob;
        std::int64_t last = 0;
        ASSERT_TRUE(read_week_row(q.blob(1), [&](const week_value& v) {
          put_varint(blob, static_cast<std::uint64_t>(v.area_id - last));
          last = v.area_id;
          put_varint(blob, (v.msgs + raise) << 1 | (v.present ? 0U : 1U));
          put_varint(blob, v.bytes);
        }));
        rows.emplace_back(q.integer(0), blob);
      }
      ASSERT_GE(rows.size(), 5u);
    }
    {
      statement set(h, "UPDATE week_values SET areas = ? WHERE week_start = ?");
      for (const auto& [start, blob] : rows) {
        set.bind_blob(1, blob);
        set.bind(2, start);
        EXPECT_EQ(set.run(), SQLITE_DONE);
      }
    }
    EXPECT_EQ(sqlite3_close(h), SQLITE_OK);
  }
  db_ = open_ok(path_);
  weekly_series full;
  weekly_series msgs;
  ASSERT_TRUE(weekly_traffic(*db_, main_system, 5, now, sys_, full).ok());
  ASSERT_TRUE(weekly_traffic(*db_, main_system, 5, now, sys_, msgs, {}, false,
                             area_detail::messages)
                  .ok());
  ASSERT_EQ(full.areas.size(), 3u);
  EXPECT_EQ(full.areas[0].weeks[1].msgs, (std::uint64_t{1} << 33) + 42);
  expect_messages(msgs, full);
  EXPECT_TRUE(msgs.week_msgs.empty());
}

}  // namespace
}  // namespace vornel::history
