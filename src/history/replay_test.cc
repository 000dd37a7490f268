#include "history/replay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "history/retention.h"
#include "testkit/history_fixture.h"

namespace vornel::history {
namespace {

// The calendar of UTC, worked out here on its own.
period_starts utc_starts(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  period_starts p;
  p.day = t - t % day;
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  tm.tm_mday = 1;
  p.month = timegm(&tm);
  tm.tm_mon = 0;
  p.year = timegm(&tm);
  return p;
}

// Every snapshot taken, as the samples of each area, and each area's curve
// derived from all of them.
struct expected_history {
  struct area {
    std::vector<area_sample> samples;
    traffic_curve curve;
    std::time_t first = 0;
    bool present = false;
  };

  // A snapshot as a sample of each area in it, and one for an area that
  // has left.
  void add(std::time_t t, std::time_t previous,
           const std::vector<imail_area>& file) {
    std::map<std::string, bool> seen;
    for (const imail_area& r : file) {
      const std::string tag(area_tag(r));
      seen[tag] = true;
      area_sample s;
      s.taken = t;
      s.previous_taken = previous;
      for (std::size_t k = 0; k < 8; ++k) {
        s.msgs[k] = area_msgs(r, static_cast<int>(k));
        s.bytes[k] = area_bytes(r, static_cast<int>(k));
      }
      s.recorded_since = area_recorded_since(r);
      s.last_traffic = area_last_traffic(r);
      area& a = areas[tag];
      if (a.samples.empty()) a.first = t;
      a.samples.push_back(s);
      a.present = true;
    }
    for (auto& [tag, a] : areas) {
      if (seen.contains(tag) || !a.present) continue;
      area_sample gone;
      gone.taken = t;
      gone.previous_taken = previous;
      gone.present = false;
      a.samples.push_back(gone);
      a.present = false;
    }
  }
  void derive() {
    for (auto& [tag, a] : areas) a.curve = derive_curve(a.samples, utc_starts);
  }

  std::map<std::string, area> areas;
};

// How a database is written: the least changes between two keyframes,
// the number of areas its page size is chosen for, and how many
// keyframes half a year of 12 areas then gets.
struct keyframe_policy {
  const char* name;
  std::uint64_t changes_min;
  std::size_t areas;
  std::int64_t keyframes_min, keyframes_max;
};

// Half a year of snapshots of a system whose areas come, go and come back,
// at uneven times (some days none, some days two), with a recorded reset:
// every range and every week read through keyframes is the derivation of
// every snapshot taken, area by area, however far apart the keyframes are
// and whatever the page size.
class HistoryKeyframes : public ::testing::TestWithParam<keyframe_policy> {
 protected:
  void SetUp() override {
    path_ = dir_.path("history.db");
    db_status st;
    std::unique_ptr<database> db =
        open_database(path_, open_purpose::record, st, false, GetParam().areas);
    ASSERT_TRUE(db) << st.message;
    db->keyframe_changes_min = GetParam().changes_min;
    traffic_sim sim(12, start_);
    for (std::size_t i = 0; i < sim.size(); ++i)
      sim.area(i).tag = "AREA." + std::to_string(100 + i);
    std::mt19937 rng(25);
    std::time_t previous = 0;
    for (std::time_t d = start_; d < start_ + 180 * day; d += day) {
      for (std::time_t t = d + 3600; t < d + day; t += 4 * 3600)
        for (std::size_t i = 0; i < sim.size(); ++i) {
          const std::uint32_t m = rng() % (1 + i % 5);
          sim.toss(t, i, m, m * (900 + rng() % 3000));
        }
      const int day_no = static_cast<int>((d - start_) / day);
      if (day_no == 20) sim.area(3).links.push_back({2, 246, 9, 0});
      if (day_no == 70) sim.reset(d + 5 * 3600, false);
      const int snaps = rng() % 7 == 0 ? 0 : (rng() % 5 == 0 ? 2 : 1);
      for (int s = 0; s < snaps; ++s) {
        const std::time_t t =
            d + 1800 + static_cast<std::time_t>(rng() % (23 * 3600));
        if (t <= previous) continue;
        sim.run(t);
        std::vector<imail_area> file;
        for (std::size_t i = 0; i < sim.size(); ++i) {
          if (i == 10 && day_no >= 30 && day_no < 50) continue;  // away
          if (i == 11 && day_no < 60) continue;                  // new
          file.push_back(build_area(sim.area(i)));
        }
        ASSERT_TRUE(record_snapshot(*db, main_system, t, file).ok());
        add_samples(t, previous, file);
        previous = t;
      }
    }
    history_.derive();
  }

  void add_samples(std::time_t t, std::time_t previous,
                   const std::vector<imail_area>& file) {
    history_.add(t, previous, file);
  }

  const std::time_t start_ = jan5 - 90 * day;
  testkit::scratch_dir dir_;
  testkit::test_system sys_;
  std::string path_;
  expected_history history_;
  std::map<std::string, expected_history::area>& areas_ = history_.areas;
};

TEST_P(HistoryKeyframes, RangesAreTheDerivationOfEverySnapshot) {
  std::unique_ptr<database> db = open_ok(path_, open_purpose::read);
  const std::int64_t keyframes =
      count(path_, "SELECT count(*) FROM snapshot_keyframes");
  EXPECT_GE(keyframes, GetParam().keyframes_min);
  EXPECT_LE(keyframes, GetParam().keyframes_max);
  EXPECT_EQ(count(path_, "PRAGMA page_size"), new_page_size(GetParam().areas));
  struct range {
    int from_day, to_day, hour;
  };
  std::vector<range> ranges;
  for (int from = -2; from < 185; from += 7)
    for (int len : {1, 2, 9, 40, 200}) ranges.push_back({from, from + len, 0});
  for (int from = 25; from < 70; from += 3)
    ranges.push_back({from, from + 1, 13});  // from and to at 13:00
  for (const range& r : ranges) {
    const std::time_t from = start_ + r.from_day * day + r.hour * 3600;
    const std::time_t to = start_ + r.to_day * day + r.hour * 3600;
    SCOPED_TRACE(std::to_string(r.from_day) + ".." + std::to_string(r.to_day));
    range_result got;
    ASSERT_TRUE(range_traffic(*db, main_system, from, to, sys_, got).ok());
    std::map<std::string, traffic> listed;
    for (const area_range& a : got.areas)
      listed[std::string(area_tag(a.record))] = a.in_range;
    for (const auto& [tag, a] : areas_) {
      const traffic want = difference(a.curve, from, to);
      auto it = listed.find(tag);
      if (it == listed.end()) {
        EXPECT_TRUE(want.msgs + want.bytes == 0 || a.first > to) << tag;
        continue;
      }
      EXPECT_EQ(it->second.msgs, want.msgs) << tag;
      EXPECT_EQ(it->second.bytes, want.bytes) << tag;
    }
  }
  for (int weeks : {1, 5, 30}) {
    for (int at : {10, 64, 120, 179}) {
      SCOPED_TRACE(std::to_string(weeks) + " weeks to day " +
                   std::to_string(at));
      weekly_series w;
      ASSERT_TRUE(weekly_traffic(*db, main_system, weeks,
                                 start_ + at * day + 7200, sys_, w)
                      .ok());
      ASSERT_EQ(w.areas.size(), areas_.size());
      for (const area_weeks& a : w.areas)
        for (const week_traffic& k : a.weeks) {
          const traffic want = difference(areas_.at(a.tag).curve, k.week_start,
                                          k.week_start + 7 * day);
          EXPECT_EQ(k.msgs, want.msgs) << a.tag;
          EXPECT_EQ(k.bytes, want.bytes) << a.tag;
        }
    }
  }
}

// Folding the snapshots before a day keeps every range from that day on
// what it was, and the file shrinks once vacuumed.
TEST_P(HistoryKeyframes, PruningKeepsTheRangesThatStartLater) {
  const std::time_t cut = start_ + 100 * day;
  const std::int64_t snapshots = count(path_, "SELECT count(*) FROM snapshots");
  // The database and its log before; the log is folded in after.
  const auto size = std::filesystem::file_size(path_) +
                    std::filesystem::file_size(path_ + "-wal");
  {
    std::unique_ptr<database> db = open_ok(path_);
    std::size_t removed = 0;
    ASSERT_TRUE(prune_before(*db, main_system, cut, sys_, removed).ok());
    EXPECT_GT(removed, 80u);
    EXPECT_EQ(count(path_, "SELECT count(*) FROM snapshots"),
              snapshots - static_cast<std::int64_t>(removed));
    ASSERT_TRUE(vacuum(*db).ok());
  }
  EXPECT_LT(std::filesystem::file_size(path_), size);
  std::unique_ptr<database> db = open_ok(path_, open_purpose::read);
  for (int from = 100; from < 185; from += 6)
    for (int len : {1, 8, 30, 90}) {
      SCOPED_TRACE(std::to_string(from) + "+" + std::to_string(len));
      const std::time_t f = start_ + from * day;
      const std::time_t t = f + len * day;
      range_result got;
      ASSERT_TRUE(range_traffic(*db, main_system, f, t, sys_, got).ok());
      std::map<std::string, traffic> listed;
      for (const area_range& a : got.areas)
        listed[std::string(area_tag(a.record))] = a.in_range;
      for (const auto& [tag, a] : areas_) {
        const traffic want = difference(a.curve, f, t);
        auto it = listed.find(tag);
        if (it == listed.end()) {
          EXPECT_EQ(want.msgs + want.bytes, 0u) << tag;
          continue;
        }
        EXPECT_EQ(it->second.msgs, want.msgs) << tag;
        EXPECT_EQ(it->second.bytes, want.bytes) << tag;
      }
    }
  // A range that starts before the fold counts from its last snapshot.
  range_result all;
  ASSERT_TRUE(
      range_traffic(*db, main_system, start_, start_ + 200 * day, sys_, all)
          .ok());
  ASSERT_FALSE(all.areas.empty());
  EXPECT_GT(all.first_snapshot, cut - 3 * day);
  EXPECT_LT(all.first_snapshot, cut);
  for (const area_range& a : all.areas) {
    const std::string tag(area_tag(a.record));
    SCOPED_TRACE(tag);
    const traffic want = difference(areas_.at(tag).curve, all.first_snapshot,
                                    start_ + 200 * day);
    EXPECT_EQ(a.in_range.msgs, want.msgs);
  }
}

// Keyframes at twice their size (as the largest systems get them), 4 KB of
// changes apart, and as a small system gets them (none in half a year);
// pages of 4 KB and of 1 KB.
INSTANTIATE_TEST_SUITE_P(
    Policies, HistoryKeyframes,
    ::testing::Values(keyframe_policy{"Dense", 0, 0, 3, 1000},
                      keyframe_policy{"FourKilobytesApart", 4096, 12, 2, 8},
                      keyframe_policy{"SmallSystem",
                                      default_keyframe_changes_min, 12, 0, 0}),
    [](const ::testing::TestParamInfo<keyframe_policy>& p) {
      return std::string(p.param.name);
    });

// Some hundred areas, nightly, their tags in another order than their ids:
// the keyframes and the row the last snapshot left are read in many
// pieces, and the range hands its areas out in tag order while it gives
// their room back. Every range (ending before, at, between and after the
// last snapshots) is the derivation of every snapshot, each area listed
// with the counters of its last snapshot up to the end.
TEST(HistoryOfManyAreas, RangesReadInPiecesAreTheDerivation) {
  testkit::scratch_dir dir;
  testkit::test_system sys;
  const std::string path = dir.path("history.db");
  const std::time_t start = jan5 - 60 * day;
  constexpr std::size_t n = 700;
  traffic_sim sim(n, start);
  for (std::size_t i = 0; i < n; ++i)
    sim.area(i).tag = "ECHO." + std::to_string(n - i);
  expected_history history;
  std::vector<std::time_t> taken;
  {
    // The page size such a system gets, keyframes at twice their size.
    db_status st;
    std::unique_ptr<database> db =
        open_database(path, open_purpose::record, st, false, n);
    ASSERT_TRUE(db) << st.message;
    db->keyframe_changes_min = 0;
    std::mt19937 rng(7);
    std::time_t previous = 0;
    for (int d = 0; d < 45; ++d) {
      for (std::size_t i = 0; i < n; ++i)
        if (rng() % 3 == 0)
          sim.toss(start + d * day + 3600, i, 1 + rng() % 4,
                   1000 + rng() % 5000);
      const std::time_t t = start + d * day + 3 * 3600;
      sim.run(t);
      std::vector<imail_area> file;
      for (std::size_t i = 0; i < n; ++i)
        if (i != 5 || d < 20 || d >= 25)
          file.push_back(build_area(sim.area(i)));
      ASSERT_TRUE(record_snapshot(*db, main_system, t, file).ok());
      history.add(t, previous, file);
      taken.push_back(t);
      previous = t;
    }
  }
  history.derive();
  ASSERT_GT(count(path, "SELECT length(areas) FROM system_current"), 2 * 16384);
  ASSERT_GT(count(path, "SELECT max(length(areas)) FROM snapshot_keyframes"),
            16384);
  ASSERT_GE(count(path, "SELECT count(*) FROM snapshot_keyframes"), 2);

  std::unique_ptr<database> db = open_ok(path, open_purpose::read);
  const std::time_t last = taken.back();
  const std::time_t ends[] = {start + 25 * day, taken[30], last - 3 * 3600,
                              last, last + 6 * day};
  for (int from_day : {-1, 0, 7, 19})
    for (std::time_t to : ends) {
      const std::time_t from = start + from_day * day;
      SCOPED_TRACE(std::to_string(from_day) + " to " + std::to_string(to));
      range_result got;
      ASSERT_TRUE(range_traffic(*db, main_system, from, to, sys, got).ok());
      std::vector<std::string> tags;
      for (const area_range& a : got.areas) {
        const std::string tag(area_tag(a.record));
        SCOPED_TRACE(tag);
        tags.push_back(tag);
        const expected_history::area& e = history.areas.at(tag);
        const traffic want = difference(e.curve, from, to);
        EXPECT_EQ(a.in_range.msgs, want.msgs);
        EXPECT_EQ(a.in_range.bytes, want.bytes);
        const area_sample* record = nullptr;
        for (const area_sample& x : e.samples)
          if (x.taken <= to && x.present) record = &x;
        ASSERT_NE(record, nullptr);
        for (int k = 0; k < 8; ++k) {
          EXPECT_EQ(area_msgs(a.record, k),
                    record->msgs[static_cast<std::size_t>(k)]);
          EXPECT_EQ(area_bytes(a.record, k),
                    record->bytes[static_cast<std::size_t>(k)]);
        }
      }
      // In tag order, every area there at the end of the range and one
      // away then that carried traffic in it.
      std::vector<std::string> want_tags;
      for (const auto& [tag, e] : history.areas) {
        const area_sample* at_end = nullptr;
        for (const area_sample& x : e.samples)
          if (x.taken <= to) at_end = &x;
        const traffic t = difference(e.curve, from, to);
        if (at_end != nullptr && (at_end->present || t.msgs + t.bytes > 0))
          want_tags.push_back(tag);
      }
      EXPECT_EQ(tags, want_tags);
    }
}

}  // namespace
}  // namespace vornel::history
