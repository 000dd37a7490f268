/*
 * Runs the history end to end on real SQLite files in scratch directories: made-up traffic goes in
 * through record_snapshot and comes back through range_traffic and weekly_traffic, where it must
 * equal what was put in. Stored rows are checked with plain SQL over a second connection, so these
 * checks do not lean on the code under test. HistoryRange adds a simulated system and a ledger of
 * what it put in, which gives the expected figures. Other tests cover migration, refused files, a
 * held lock and a full database.
 */
#include "history/history.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "history/schema.h"
#include "imail/builder.h"
#include "testkit/scratch_dir.h"
#include "testkit/test_system.h"
#include "testkit/traffic_sim.h"

namespace vornel::history {
namespace {

using testkit::scratch_dir;
using testkit::test_system;
using testkit::traffic_sim;

// In seconds. The range tests run in UTC, so adding it to a midnight gives the next midnight.
constexpr std::time_t day = 86400;
// Monday 5 January 2026, 00:00 UTC.
constexpr std::time_t jan5 = 1767571200;

// Both parts of the key count: TwoSystemsInOneDatabaseAreKeptApart pairs this address with another
// directory, and this directory with another address.
const system_key main_system{{2, 246, 100, 0}, "/srv/imail"};

// A count from the database, with the query's one parameter bound.
std::int64_t count(const std::string& path, const char* sql,
                   std::int64_t param = 0) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  // -1 stands for a query that could not be prepared or gave no row, so a failed query can't pass
  // for a count of 0.
  std::int64_t n = -1;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK) {
    if (sqlite3_bind_parameter_count(st) > 0) sqlite3_bind_int64(st, 1, param);
    if (sqlite3_step(st) == SQLITE_ROW) n = sqlite3_column_int64(st, 0);
  }
  // The statement has to go first: sqlite3_close refuses to close a connection that still has one.
  // Finalizing a null statement does nothing.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return n;
}

// Runs SQL past the history's own code. sqlite3_open creates a missing file, which the version 1
// and foreign database cases build on. A failed ASSERT_EQ leaves only this function, so the
// calling test goes on.
void exec(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK)
      << (err ? err : "");
  sqlite3_free(err);
  sqlite3_close(db);
}

// Uses EXPECT_TRUE because the ASSERT macros can't be used in a function that returns a value.
std::unique_ptr<database> open_ok(const std::string& path,
                                  open_purpose p = open_purpose::record) {
  db_status st;
  std::unique_ptr<database> db = open_database(path, p, st);
  EXPECT_TRUE(st.ok()) << st.message;
  return db;
}

// Puts the messages in slot 6 of the counters, at 1000 bytes each: a `this_year` of 2 gives 2
// messages and 2000 bytes.
area_spec area(const std::string& tag, std::uint32_t this_year = 0) {
  area_spec a;
  a.tag = tag;
  a.msgs[6] = this_year;
  a.bytes[6] = this_year * 1000;
  a.links = {{2, 246, 1, 0}};
  return a;
}

std::vector<imail_area> records(const std::vector<area_spec>& specs) {
  std::vector<imail_area> out;
  for (const area_spec& s : specs) out.push_back(build_area(s));
  return out;
}

// Five snapshots, of which the second and the fifth repeat the one before. Those two must add a
// row to snapshots and nothing else.
TEST(HistoryStore, StoresOnlyWhatChanged) {
  testkit::scratch_dir dir;
  const std::string path = dir.path("history.db");
  std::unique_ptr<database> db = open_ok(path);
  std::vector<area_spec> areas = {area("A", 1), area("B", 2), area("C", 3)};
  ASSERT_TRUE(record_snapshot(*db, main_system, jan5, records(areas)).ok());
  ASSERT_TRUE(
      record_snapshot(*db, main_system, jan5 + 3600, records(areas)).ok());
  // B changes only in its counters and C only in its links, so this snapshot must add one row to
  // area_states and one to area_links, not two to each.
  areas[1].msgs[6] = 5;                      // B had traffic
  areas[2].links.push_back({2, 246, 2, 0});  // C got a link
  ASSERT_TRUE(
      record_snapshot(*db, main_system, jan5 + 7200, records(areas)).ok());
  areas.erase(areas.begin());  // A is gone
  ASSERT_TRUE(
      record_snapshot(*db, main_system, jan5 + 9000, records(areas)).ok());
  // A is missing for the second time here. Its absence was stored with the snapshot before, so no
  // second row with present = 0 may appear.
  ASSERT_TRUE(
      record_snapshot(*db, main_system, jan5 + 9900, records(areas)).ok());
  db.reset();

  EXPECT_EQ(count(path, "SELECT count(*) FROM snapshots"), 5);
  // 3 first states, B's traffic, A gone (once).
  EXPECT_EQ(count(path, "SELECT count(*) FROM area_states"), 5);
  EXPECT_EQ(count(path, "SELECT count(*) FROM area_states WHERE present = 0"),
            1);
  // 3 first link lists, C's new one.
  EXPECT_EQ(count(path, "SELECT count(*) FROM area_links"), 4);
  EXPECT_EQ(count(path, "SELECT max(version) FROM schema_version"),
            schema_version_current);
  // WAL mode is kept in the database file, so this second connection sees what the recording one
  // set.
  EXPECT_EQ(count(path,
                  "SELECT count(*) FROM pragma_journal_mode "
                  "WHERE journal_mode = 'wal'"),
            1);
}

// Two records share the tag DUP. They must stay two areas, and the 5 new messages (10 to 15) must
// go to one of them and not to both.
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
  EXPECT_EQ(count(path, "SELECT count(*) FROM area_states"), 4);
  db = open_ok(path);
  range_result r;
  // The range opens one second after the first snapshot, so the messages counted by then stay out
  // and just the 5 that came later are left.
  ASSERT_TRUE(
      range_traffic(*db, main_system, jan5 + 1, jan5 + day, sys, r).ok());
  ASSERT_EQ(r.areas.size(), 3u);
  std::vector<std::uint64_t> dup;
  for (const area_range& a : r.areas)
    if (area_tag(a.record) == "DUP") dup.push_back(a.in_range.msgs);
  // The test leaves open which DUP comes first in the result, so the figures are sorted before
  // they are compared.
  std::sort(dup.begin(), dup.end());
  EXPECT_EQ(dup, (std::vector<std::uint64_t>{0, 5}));
}

// The fields and links get distinctive values here, down to node and point numbers, so that one
// lost or swapped on the way through the database shows when the whole records are compared.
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
  EXPECT_EQ(r.areas[0].record, build_area(a));
  EXPECT_EQ(r.first_snapshot, jan5);
  EXPECT_EQ(r.last_snapshot, jan5);
}

// Daily snapshots of a simulated system into the database: the traffic of
// every day and week read back equals what was put in.
class HistoryRange : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.path("history.db");
    db_ = open_ok(path_);
  }

  // IMAIL runs every 4 hours from `from` for `days` days; area i gets i
  // messages of 1000 bytes per run, and a snapshot follows each 02:30.
  void simulate(traffic_sim& sim, const system_key& key, std::time_t from,
                int days) {
    // Runs fall at 01:00, 05:00, 09:00, 13:00, 17:00 and 21:00, the snapshot at 02:30 (9000
    // seconds). A day is thus split over two snapshots: of area 3's 18 messages, 3 are in by that
    // day's snapshot and 15 show up only in the next one.
    for (std::time_t t = from; t < from + days * day; t += 4 * 3600) {
      for (std::size_t i = 0; i < sim.size(); ++i) {
        sim.toss(t + 3600, i, static_cast<std::uint32_t>(i),
                 static_cast<std::uint32_t>(i) * 1000);
        // The ledger is kept by directory alone, which is enough as long as the simulated systems
        // have different ones. It needs no message count, since a run brings as many messages as
        // the area's index.
        put_in_[key.imail_dir].push_back({t + 3600, i});
      }
      if ((t - from) % day == 0) {
        ASSERT_TRUE(record_snapshot(*db_, key, t + 9000, sim.records()).ok());
      }
    }
  }

  std::uint64_t put_in(const system_key& key, std::size_t area,
                       std::time_t from, std::time_t to) {
    // Adds up the runs from `from` up to but not including `to`. One day of area 2 is 6 runs of 2
    // messages, so 12.
    std::uint64_t n = 0;
    for (const auto& [t, i] : put_in_[key.imail_dir])
      if (i == area && t >= from && t < to) n += i;
    return n;
  }

  testkit::scratch_dir dir_;
  testkit::test_system sys_;  // UTC
  std::string path_;
  // Declared after dir_, so the database is closed before dir_ is destroyed.
  std::unique_ptr<database> db_;
  std::map<std::string, std::vector<std::pair<std::time_t, std::size_t>>>
      put_in_;
};

// The 40 days begin on 26 November 2025, so the ranges cross both a new month and a new year.
TEST_F(HistoryRange, EveryDayOfTheRangeIsWhatWasPutIn) {
  traffic_sim sim(4, jan5 - 40 * day);
  simulate(sim, main_system, jan5 - 40 * day, 40);
  // Leaves out the first day, on which recording began at 02:30, and the last, whose later runs no
  // snapshot has seen. The 38 days between are each closed by a snapshot at 02:30 the next
  // morning.
  for (std::time_t d = jan5 - 39 * day; d < jan5 - day; d += day) {
    SCOPED_TRACE(d);
    range_result r;
    ASSERT_TRUE(range_traffic(*db_, main_system, d, d + day, sys_, r).ok());
    // Area 0 gets runs of 0 messages and must be listed all the same.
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
  // Sorts after AREA.0 and AREA.2, so in the result for `other` area 1 stands at index 2 and area
  // 2 at index 1.
  second.area(1).tag = "ONLY.OTHER";
  simulate(first, main_system, jan5 - 10 * day, 10);
  simulate(second, other, jan5 - 10 * day, 10);
  // Eight whole days, the second to the ninth of the ten, so area 1 has 8 * 6 * 1 = 48 messages in
  // either system.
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

  range_result none;
  // A system the database does not know is no error: the call succeeds with no areas and 0 as the
  // first snapshot.
  ASSERT_TRUE(range_traffic(*db_, third, from, to, sys_, none).ok());
  EXPECT_TRUE(none.areas.empty());
  EXPECT_EQ(none.first_snapshot, 0);
}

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
    // 35 days are five weeks, so k = 5 is the week of jan5 itself and k = 7 that of `now`, which
    // has no snapshot yet.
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
        // Week 2 must be exact although its first run, on 15 December at 01:00, came before the
        // first snapshot: area 2 has 7 * 6 * 2 = 84. Week 6 is left out because the last snapshot,
        // on Sunday at 02:30, misses five of its runs.
        EXPECT_EQ(w.areas[i].weeks[k].msgs,
                  put_in(main_system, i, start, start + 7 * day));
      }
    }
    // Must hold for the partly recorded and the unrecorded weeks too.
    EXPECT_EQ(w.system[k].msgs, sum);
  }
  EXPECT_EQ(w.system[0].msgs, 0u);
}

TEST(HistoryStore, MigratesAVersion1Database) {
  testkit::scratch_dir dir;
  testkit::test_system sys;
  const std::string path = dir.path("history.db");
  exec(path, schema_v1_sql);
  // A snapshot as version 1 stored it: area A with 4 messages this year.
  exec(path,
       "INSERT INTO systems VALUES (1, '2:246/100.0', '/srv/imail');"
       "INSERT INTO snapshots VALUES (1, 1, 1767571200);"
       "INSERT INTO areas VALUES (1, 1, CAST('A' AS BLOB), 0);"
       "INSERT INTO area_states VALUES (1, 1, 1, 1, 129, 1, 0, 0,"
       " 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 4000, 0, 0, 1767571000);");
  // Makes sure the file is at version 1 before it is opened, or the test could pass without any
  // migration.
  ASSERT_EQ(count(path, "SELECT version FROM schema_version"), 1);

  std::unique_ptr<database> db = open_ok(path);
  EXPECT_EQ(count(path, "SELECT version FROM schema_version"), 2);
  // The old snapshot has no link lists, and the migration must not make any up.
  EXPECT_EQ(count(path, "SELECT count(*) FROM area_links"), 0);
  // The old snapshot still counts: A gains 3 messages by the next one.
  area_spec a = area("A", 7);
  // Repeats the stored type (129) and status.
  a.type = 0x81;
  a.status1 = 1;
  a.last_traffic = static_cast<std::uint32_t>(jan5 + 600);
  a.bytes[6] = 7000;
  ASSERT_TRUE(
      record_snapshot(*db, main_system, jan5 + 3600, records({a})).ok());
  range_result r;
  ASSERT_TRUE(range_traffic(*db, main_system, jan5, jan5 + day, sys, r).ok());
  ASSERT_EQ(r.areas.size(), 1u);
  // 7 - 4 messages and 7000 - 4000 bytes: the migrated snapshot is what the new counters are
  // measured against.
  EXPECT_EQ(r.areas[0].in_range.msgs, 3u);
  EXPECT_EQ(r.areas[0].in_range.bytes, 3000u);
}

std::string read_file(const testkit::scratch_dir& dir, const char* name) {
  return dir.read(name);
}

// Each case makes a file that must be refused for recording and for reading alike, with the right
// error, a message naming the file, and its bytes unchanged.
TEST(HistoryStore, RefusesADatabaseItCannotUse) {
  struct bad_case {
    const char* name;
    std::function<void(const std::string&)> make;
    db_error expected;
    const char* text;  // in the message
  } cases[] = {
      {"newer schema",
       [](const std::string& p) {
         db_status st;
         // The returned pointer is dropped at once, which closes the new database before exec
         // raises its version.
         open_database(p, open_purpose::record, st);
         exec(p, "UPDATE schema_version SET version = 99");
       },
       db_error::newer_schema, "newer vornel (schema version 99"},
      {"not a database",
       [](const std::string& p) { std::ofstream(p) << std::string(4096, 'x'); },
       db_error::corrupt, "damaged or not a database"},
      {"another program's database",
       [](const std::string& p) { exec(p, "CREATE TABLE t (x)"); },
       db_error::corrupt, "is not a vornel history database"},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::scratch_dir dir;
    const std::string path = dir.path("history.db");
    c.make(path);
    const std::string before = read_file(dir, "history.db");
    for (open_purpose p : {open_purpose::record, open_purpose::read}) {
      db_status st;
      EXPECT_EQ(open_database(path, p, st), nullptr);
      EXPECT_EQ(st.error, c.expected);
      EXPECT_NE(st.message.find(c.text), std::string::npos) << st.message;
      EXPECT_NE(st.message.find(path), std::string::npos) << st.message;
    }
    EXPECT_EQ(read_file(dir, "history.db"), before);
  }
}

TEST(HistoryStore, ReadingNeverCreates) {
  testkit::scratch_dir dir;
  db_status st;
  EXPECT_EQ(open_database(dir.path("none.db"), open_purpose::read, st),
            nullptr);
  EXPECT_EQ(st.error, db_error::cannot_open);
  EXPECT_FALSE(dir.has("none.db"));
}

TEST(HistoryStore, LockedDatabase) {
  testkit::scratch_dir dir;
  const std::string path = dir.path("history.db");
  open_ok(path);
  // Another program holds the write lock.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock at once, without anything having to be written.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr),
            SQLITE_OK);
  db_status st;
  std::unique_ptr<database> db =
      open_database(path, open_purpose::record, 50, st);
  // The lock may be met on opening or only on recording. Either way st ends up with the failure:
  // that of open_database if it gave no database, else that of record_snapshot.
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
  // Needs far more room than the 12 pages allowed below, so space runs out during the recording.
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
  // integrity_check gives the single row 'ok' when it finds nothing wrong, so this asks whether
  // the broken-off recording left a sound file.
  EXPECT_EQ(count(path,
                  "SELECT count(*) FROM pragma_integrity_check "
                  "WHERE integrity_check = 'ok'"),
            1);
}

}  // namespace
}  // namespace vornel::history
