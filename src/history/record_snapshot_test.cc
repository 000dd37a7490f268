#include "history/record_snapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "history/replay.h"
#include "history/schema.h"
#include "testkit/history_fixture.h"

namespace vornel::history {
namespace {

TEST(HistoryStore, StoresOnlyWhatChanged) {
  testkit::scratch_dir dir;
  const std::string path = dir.path("history.db");
  std::unique_ptr<database> db = open_ok(path);
  std::vector<area_spec> areas = {area("A", 1), area("B", 2), area("C", 3)};
  ASSERT_TRUE(record_snapshot(*db, main_system, jan5, records(areas)).ok());
  ASSERT_TRUE(
      record_snapshot(*db, main_system, jan5 + 3600, records(areas)).ok());
  areas[1].msgs[6] = 5;                      // B had traffic
  areas[2].links.push_back({2, 246, 2, 0});  // C got a link
  ASSERT_TRUE(
      record_snapshot(*db, main_system, jan5 + 7200, records(areas)).ok());
  areas.erase(areas.begin());  // A is gone
  ASSERT_TRUE(
      record_snapshot(*db, main_system, jan5 + 9000, records(areas)).ok());
  ASSERT_TRUE(
      record_snapshot(*db, main_system, jan5 + 9900, records(areas)).ok());
  db.reset();

  EXPECT_EQ(count(path, "SELECT count(*) FROM snapshots"), 5);
  const change_counts stored = count_changes(path);
  // 3 first states, B's traffic, A gone (once).
  EXPECT_EQ(stored.states, 5);
  EXPECT_EQ(stored.gone, 1);
  // 3 first link lists, C's new one.
  EXPECT_EQ(stored.link_lists, 4);
  EXPECT_EQ(count(path, "SELECT max(version) FROM schema_version"),
            schema_version_current);
  EXPECT_EQ(count(path,
                  "SELECT count(*) FROM pragma_journal_mode "
                  "WHERE journal_mode = 'wal'"),
            1);
}

// Each record finds its own area, whatever the order of the file: areas
// swapped, one gone from the middle and a new one in its place, the file
// turned round with the gone one back, records with the same tag moved.
// An area found wrongly would store a change.
TEST(HistoryStore, EachRecordFindsItsAreaWhateverTheOrderOfTheFile) {
  testkit::scratch_dir dir;
  const std::string path = dir.path("history.db");
  std::unique_ptr<database> db = open_ok(path);
  std::map<std::string, area_spec> by_name;
  for (const auto& [name, tag, year] :
       std::vector<std::tuple<std::string, std::string, std::uint32_t>>{
           {"A", "A", 10},
           {"B", "B", 20},
           {"C", "C", 30},
           {"D", "D", 40},
           {"X", "X", 50},
           {"E", "E", 80},
           {"DUP0", "DUP", 60},
           {"DUP1", "DUP", 70}})
    by_name[name] = area(tag, year);
  const struct {
    std::vector<std::string> file;
    std::int64_t states, gone;  // stored by this snapshot (gone ones too)
  } nights[] = {
      {{"A", "B", "C", "D", "DUP0", "E", "DUP1"}, 7, 0},
      {{"B", "A", "C", "D", "DUP0", "E", "DUP1"}, 0, 0},
      {{"A", "X", "C", "D", "DUP0", "E", "DUP1"}, 2, 1},
      {{"D", "C", "B", "A", "X", "E", "DUP0", "DUP1"}, 1, 0},
      {{"DUP0", "DUP1", "E", "X", "A", "B", "C", "D"}, 0, 0},
  };
  change_counts want{};
  std::time_t t = jan5;
  for (const auto& n : nights) {
    SCOPED_TRACE(n.file.front() + n.file.back());
    std::vector<area_spec> file;
    for (const std::string& name : n.file) file.push_back(by_name.at(name));
    ASSERT_TRUE(record_snapshot(*db, main_system, t, records(file)).ok());
    t += 3600;
    want.states += n.states;
    want.gone += n.gone;
    const change_counts got = count_changes(path);
    EXPECT_EQ(got.states, want.states);
    EXPECT_EQ(got.gone, want.gone);
  }
  EXPECT_EQ(count(path, "SELECT count(*) FROM areas"), 8);
  EXPECT_EQ(
      count(path, "SELECT count(*) FROM areas WHERE tag = CAST('DUP' AS BLOB)"),
      2);
}

// Areas that have the same links, next to each other in the file or not,
// share one stored list; a list that differs in one link is another.
TEST(HistoryStore, AreasWithTheSameLinksShareOneList) {
  testkit::scratch_dir dir;
  const std::string path = dir.path("history.db");
  std::unique_ptr<database> db = open_ok(path);
  const std::vector<fido_addr> x = {{2, 246, 1, 0}, {2, 246, 2, 0}};
  std::vector<fido_addr> longer = x;
  longer.push_back({2, 246, 3, 0});
  std::vector<fido_addr> other = x;
  other[1].node = 9;
  std::vector<area_spec> areas = {area("A"), area("B"), area("C"),
                                  area("D"), area("E"), area("F")};
  const std::vector<fido_addr>* lists[] = {&x, &x, &other, &x, &longer, &x};
  for (std::size_t i = 0; i < areas.size(); ++i) areas[i].links = *lists[i];
  ASSERT_TRUE(record_snapshot(*db, main_system, jan5, records(areas)).ok());
  EXPECT_EQ(count(path, "SELECT count(*) FROM link_lists"), 3);
  EXPECT_EQ(count(path, "SELECT count(DISTINCT links) FROM link_lists"), 3);
  areas[1].links = other;  // B takes C's list, F one of its own
  areas[5].links.push_back({1, 1, 1, 0});
  ASSERT_TRUE(
      record_snapshot(*db, main_system, jan5 + 3600, records(areas)).ok());
  db.reset();
  EXPECT_EQ(count(path, "SELECT count(*) FROM link_lists"), 4);
  EXPECT_EQ(count_changes(path).link_lists, 6 + 2);
}

// The system's row, written anew at every snapshot, takes the pages its
// row before freed: the file keeps no row's worth of free pages.
TEST(HistoryStore, TheSystemsRowLeavesNoFreePages) {
  testkit::scratch_dir dir;
  const std::string path = dir.path("history.db");
  std::unique_ptr<database> db = open_ok(path);
  std::vector<area_spec> areas;
  for (std::uint32_t i = 0; i < 400; ++i)
    areas.push_back(area("AREA." + std::to_string(i), i));
  for (int night = 0; night < 4; ++night) {
    for (std::size_t i = 0; i < areas.size(); i += 3) areas[i].msgs[6] += 2;
    ASSERT_TRUE(
        record_snapshot(*db, main_system, jan5 + night * 86400, records(areas))
            .ok());
  }
  db.reset();
  // Many pages of 4 KB (about 90 bytes an area).
  EXPECT_GT(count(path, "SELECT length(areas) FROM system_current"), 4 * 4096);
  EXPECT_EQ(count(path, "PRAGMA freelist_count"), 0);
}

TEST(HistoryStore, RecordsWithTheSameTagAreKeptApart) {
  testkit::scratch_dir dir;
  testkit::test_system sys;
  const std::string path = dir.path("history.db");
  std::unique_ptr<database> db = open_ok(path);
  std::vector<area_spec> areas = {area("DUP", 1), area("ONE", 1),
                                  area("DUP", 10)};
  for (area_spec& a : areas) a.last_traffic = static_cast<std::uint32_t>(jan5);
  ASSERT_TRUE(record_snapshot(*db, main_system, jan5, records(areas)).ok());
  areas[2].msgs[6] = 15;  // the second DUP had 5 messages
  areas[2].last_traffic = static_cast<std::uint32_t>(jan5 + 100);
  ASSERT_TRUE(
      record_snapshot(*db, main_system, jan5 + 3600, records(areas)).ok());
  ASSERT_TRUE(
      record_snapshot(*db, main_system, jan5 + 7200, records(areas)).ok());
  db.reset();
  EXPECT_EQ(count(path, "SELECT count(*) FROM areas"), 3);
  EXPECT_EQ(count_changes(path).states, 4);
  db = open_ok(path);
  range_result r;
  ASSERT_TRUE(
      range_traffic(*db, main_system, jan5 + 1, jan5 + day, sys, r).ok());
  ASSERT_EQ(r.areas.size(), 3u);
  std::vector<std::uint64_t> dup;
  for (const area_range& a : r.areas)
    if (area_tag(a.record) == "DUP") dup.push_back(a.in_range.msgs);
  std::sort(dup.begin(), dup.end());
  EXPECT_EQ(dup, (std::vector<std::uint64_t>{0, 5}));
}

TEST(HistoryStore, LockedDatabase) {
  testkit::scratch_dir dir;
  const std::string path = dir.path("history.db");
  open_ok(path);
  // Another program holds the write lock.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr),
            SQLITE_OK);
  db_status st;
  std::unique_ptr<database> db =
      open_database(path, open_purpose::record, 50, st);
  if (db) st = record_snapshot(*db, main_system, jan5, records({area("A")}));
  EXPECT_EQ(st.error, db_error::locked);
  EXPECT_NE(st.message.find("in use by another program"), std::string::npos);
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  // Nothing half-written: the next snapshot goes in whole.
  db = open_ok(path);
  EXPECT_TRUE(
      record_snapshot(*db, main_system, jan5, records({area("A")})).ok());
  db.reset();
  EXPECT_EQ(count(path, "SELECT count(*) FROM snapshots"), 1);
}

TEST(HistoryStore, FullDiskLeavesTheOldHistory) {
  testkit::scratch_dir dir;
  const std::string path = dir.path("history.db");
  std::unique_ptr<database> db = open_ok(path);
  ASSERT_TRUE(
      record_snapshot(*db, main_system, jan5, records({area("A")})).ok());
  std::vector<area_spec> many;
  for (int i = 0; i < 3000; ++i)
    many.push_back(area("AREA." + std::to_string(i), 1));
  // SQLite gives a full disk and a database at its page limit the same
  // result (SQLITE_FULL): no room for the next page.
  ASSERT_EQ(sqlite3_exec(db->handle(), "PRAGMA max_page_count = 12", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  const db_status st =
      record_snapshot(*db, main_system, jan5 + 60, records(many));
  EXPECT_EQ(st.error, db_error::disk_full);
  EXPECT_EQ(st.message, "no room left for the history database " + path);
  db.reset();
  // The snapshot before is still there, and only it.
  EXPECT_EQ(count(path, "SELECT count(*) FROM snapshots"), 1);
  EXPECT_EQ(count(path,
                  "SELECT count(*) FROM pragma_integrity_check "
                  "WHERE integrity_check = 'ok'"),
            1);
}

// The recent row holds the areas changed since the system's row was
// written; it is folded into that row when it would grow past half of it,
// and whenever a keyframe is written. Without a recent row the system's
// row says the time of the last snapshot.
TEST(HistoryStore, TheRecentRowIsFoldedWhenItShouldBe) {
  struct policy {
    const char* what;
    std::size_t parts;
    std::uint64_t keyframe_min;
  };
  const policy policies[] = {{"by size", default_recent_parts, 1u << 30},
                             {"at keyframes only", 0, 0},
                             {"never (no keyframes)", 0, 1u << 30}};
  for (const policy& pol : policies) {
    SCOPED_TRACE(pol.what);
    testkit::scratch_dir dir;
    const std::string path = dir.path("history.db");
    std::unique_ptr<database> db = open_ok(path);
    db->recent_parts = pol.parts;
    db->keyframe_changes_min = pol.keyframe_min;
    std::vector<area_spec> areas;
    for (int i = 0; i < 24; ++i)
      areas.push_back(area("AREA." + std::to_string(i), 1));
    int by_size = 0;      // folds of a recent row past half the base
    int at_keyframe = 0;  // folds with a keyframe
    int kept = 0;         // snapshots that wrote a recent row
    std::string base = rows_of(path, "SELECT areas FROM system_current");
    for (int night = 0; night < 30; ++night) {
      SCOPED_TRACE(night);
      // Night n: areas 0 to n % 24 have traffic, so that the areas changed
      // since the base grow in number.
      for (int i = 0; i <= night % 24; ++i)
        areas[static_cast<std::size_t>(i)].msgs[6] += 1;
      const std::int64_t keyframes =
          count(path, "SELECT count(*) FROM snapshot_keyframes");
      ASSERT_TRUE(
          record_snapshot(*db, main_system, jan5 + night * day, records(areas))
              .ok());
      const bool keyframe =
          count(path, "SELECT count(*) FROM snapshot_keyframes") > keyframes;
      const std::int64_t recent =
          count(path, "SELECT count(*) FROM system_recent");
      const std::string now = rows_of(path, "SELECT areas FROM system_current");
      if (night == 0 || keyframe || recent == 0) {
        // Written anew: no recent row.
        EXPECT_EQ(recent, 0);
        EXPECT_NE(now, base);
        if (night > 0 && keyframe) ++at_keyframe;
        if (night > 0 && !keyframe) ++by_size;
      } else {
        // The base as it was, the recent row no larger than half of it.
        ++kept;
        EXPECT_EQ(now, base);
        if (pol.parts != 0) {
          EXPECT_LE(2 * count(path, "SELECT length(areas) FROM system_recent"),
                    count(path, "SELECT length(areas) FROM system_current"));
        }
      }
      // Either way the rows read as one give the last snapshot's time.
      current_row row;
      ASSERT_TRUE(read_current_row(*db, 1, row).ok());
      EXPECT_EQ(row.last_taken, jan5 + night * day);
      EXPECT_EQ(row.areas.size(), areas.size());
      base = now;
    }
    EXPECT_GT(kept, 5);
    if (pol.parts != 0) {
      EXPECT_GT(by_size, 0);
    } else {
      EXPECT_EQ(by_size, 0);
    }
    if (pol.keyframe_min == 0) {
      EXPECT_GT(at_keyframe, 0);
    } else {
      EXPECT_EQ(at_keyframe, 0);
    }
  }
}

}  // namespace
}  // namespace vornel::history
