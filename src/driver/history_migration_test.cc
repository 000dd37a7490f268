// A database written by the schema before the packed states (version 2,
// made by the build of that time: see history/testdata/make_v2_fixture.py)
// is migrated when it is opened, and every range report of it stays what
// it was; so is one of version 3 (the same nights, made by the build of
// that time), which had no recent rows.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "driver/run.h"
#include "history/history.h"
#include "history/replay.h"
#include "imail/builder.h"
#include "testkit/expected_text.h"
#include "testkit/history_fixture.h"
#include "testkit/scratch_dir.h"
#include "testkit/test_system.h"
#include "vocab/exit_status.h"

namespace vornel {
namespace {

using testkit::utc;

// Binary mode leaves the bytes as they are stored, which both uses need: the copy of a fixture
// database and the byte-for-byte comparison of a report.
std::string testdata(const std::string& name) {
  std::ifstream in(std::string(VORNEL_HISTORY_TESTDATA) + "/" + name,
                   std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

using history::count;

using history::rows_of;

// The calendar of UTC, worked out here on its own.
history::period_starts utc_starts(std::time_t t) {
  // Kept apart from the calendar the history code uses, so that an error there cannot cancel
  // itself out in the comparison. For 24 December 2025 03:00 the starts are 24 December, 1
  // December and 1 January 2025, each at 00:00 UTC. The same tm serves month and year, so the
  // month must be taken before tm_mon is set to 0.
  std::tm tm{};
  gmtime_r(&t, &tm);
  history::period_starts p;
  p.day = t - t % 86400;
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  tm.tm_mday = 1;
  p.month = timegm(&tm);
  tm.tm_mon = 0;
  p.year = timegm(&tm);
  return p;
}

using figures = std::map<std::string, history::traffic>;

// The curves of the areas of a system straight from the rows of version
// 2: every state row a sample, the snapshots in the order taken; and the
// time of each area's first state.
struct old_area {
  history::traffic_curve curve;
  // Time of the first snapshot with a row for the area. The range test uses it to accept that an
  // area is missing from a range that ends before it.
  std::time_t first = 0;
};
// Reads the database with plain SQL and no migration, keyed by area tag. It has to run before
// anything opens the file through open_database, because the migration removes area_states. The
// snapshots are collected first, then one prepared query is run again for each of them, so each
// area's samples arrive in time order, as derive_curve is given them.
std::map<std::string, old_area> old_curves(const std::string& path,
                                           int system_id) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  // Pairs of snapshot id and time taken. Ordering by time and then id gives snapshots of the same
  // second a fixed order.
  std::vector<std::pair<std::int64_t, std::time_t>> snaps;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT id, taken FROM snapshots WHERE system_id = ? "
                     "ORDER BY taken, id",
                     -1, &st, nullptr);
  sqlite3_bind_int(st, 1, system_id);
  while (sqlite3_step(st) == SQLITE_ROW)
    snaps.emplace_back(sqlite3_column_int64(st, 0),
                       sqlite3_column_int64(st, 1));
  sqlite3_finalize(st);
  std::map<std::string, std::vector<history::area_sample>> samples;
  sqlite3_prepare_v2(db,
                     "SELECT t.tag, s.present, s.m0, s.m1, s.m2, s.m3, s.m4, "
                     "s.m5, s.m6, s.m7, s.b0, s.b1, s.b2, s.b3, s.b4, s.b5, "
                     "s.b6, s.b7, s.recorded_since, s.last_traffic FROM "
                     "area_states s JOIN areas t ON t.id = s.area_id WHERE "
                     "s.snapshot_id = ?",
                     -1, &st, nullptr);
  for (std::size_t k = 0; k < snaps.size(); ++k) {
    sqlite3_bind_int64(st, 1, snaps[k].first);
    while (sqlite3_step(st) == SQLITE_ROW) {
      history::area_sample s;
      s.taken = snaps[k].second;
      // The time of the system's snapshot before this one, whether or not the area had a row in
      // it; 0 marks the first snapshot, which has none before it.
      s.previous_taken = k > 0 ? snaps[k - 1].second : 0;
      s.present = sqlite3_column_int(st, 1) != 0;
      // Column 0 is the tag and 1 the present flag, so the eight message counters are columns 2 to
      // 9 and the eight byte counters 10 to 17; c = 7 reads m7 from column 9 and b7 from 17. The
      // two times follow at 18 and 19. A change to the SELECT list has to move these offsets too.
      for (int c = 0; c < 8; ++c) {
        s.msgs[static_cast<std::size_t>(c)] =
            static_cast<std::uint32_t>(sqlite3_column_int64(st, 2 + c));
        s.bytes[static_cast<std::size_t>(c)] =
            static_cast<std::uint32_t>(sqlite3_column_int64(st, 10 + c));
      }
      s.recorded_since =
          static_cast<std::uint32_t>(sqlite3_column_int64(st, 18));
      s.last_traffic = static_cast<std::uint32_t>(sqlite3_column_int64(st, 19));
      // SQLite's text pointer lasts only until the next step or reset; the map key is a
      // std::string, so the tag is copied in time.
      samples[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))]
          .push_back(s);
    }
    // SQLite refuses to bind a statement that has been stepped and not reset, so without this the
    // next snapshot's id would not take effect.
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  std::map<std::string, old_area> out;
  // A tag enters the map only together with its first sample, so list is never empty and front()
  // is its earliest one.
  for (const auto& [tag, list] : samples)
    out[tag] = {history::derive_curve(list, utc_starts), list.front().taken};
  return out;
}

// Works on a scratch copy of a fixture database, so the migration never touches the stored file.
// The constructor also makes the two IMAIL directories with a config each, whose main addresses
// are those of the recorded systems, and the derived classes choose which schema version to start
// from.
class MigrationFixture : public ::testing::Test {
 protected:
  explicit MigrationFixture(const char* fixture) {
    dir_.write("history.db", testdata(fixture));
    for (const auto& [name, aka] :
         {std::pair<std::string, fido_addr>{"a", {2, 246, 100, 0}},
          {"b", {2, 5020, 1, 0}}}) {
      dir_.make_dir(name);
      config_spec config;
      config.akas[0] = aka;
      const std::vector<std::uint8_t> cf = build_config(config);
      dir_.write(name + "/imail.cf", std::string(cf.begin(), cf.end()));
    }
    // The fixture names its systems' directories /srv/fixture/a and b.
    sqlite3* db = nullptr;
    // A system is identified by its main address and its IMAIL directory. The scratch directory
    // has another path on each run, so the stored directories are changed to it; otherwise the
    // reports would look for systems the database does not have. Plain SQL is used so that the
    // file keeps its old schema until a test opens it.
    sqlite3_open(db_path().c_str(), &db);
    for (const char* name : {"a", "b"}) {
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db,
                         "UPDATE systems SET imail_dir = ? WHERE imail_dir = ?",
                         -1, &st, nullptr);
      const std::string now = dir_.path(name);
      const std::string was = std::string("/srv/fixture/") + name;
      sqlite3_bind_text(st, 1, now.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, was.c_str(), -1, SQLITE_TRANSIENT);
      EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
  }

  std::string db_path() const { return dir_.path("history.db"); }

  // Runs the program as a user would, with the report going to the file `out` in the scratch
  // directory. The clock stands at 13 January 2026 12:00 UTC because a range without --until ends
  // at the present time, and the stored reports can match only if that stays fixed.
  int run_in(const std::string& system, std::vector<std::string> args,
             const std::string& out) {
    sys_.vars["IMAIL"] = dir_.path(system);
    sys_.clock.seconds = utc(2026, 1, 13, 12);
    args.push_back("--db=" + db_path());
    args.push_back("-f" + dir_.path(out));
    return run(args, sys_);
  }

  // Runs every range report of the fixture and compares it with the
  // older build's.
  void expect_the_old_reports() {
    struct report_case {
      const char* system;
      const char* file;
      std::vector<std::string> args;
    };
    const std::vector<report_case> cases = {
        {"a", "range_all.txt", {"--since=2025-12-22", "-sdm"}},
        {"a",
         "range_new_year.txt",
         {"--since=2026-01-01", "--until=2026-01-07", "-sdm"}},
        {"a",
         "range_december.txt",
         {"--since=2025-12-24", "--until=2025-12-31", "-gs"}},
        {"a",
         "range_gap.csv",
         {"--since=2026-01-06", "--until=2026-01-10", "-sdm", "--format=csv"}},
        {"a",
         "range_reset.json",
         {"--since=2025-12-29", "--until=2026-01-05", "-sdm", "--format=json"}},
        {"a", "weeks_all.txt", {"--history=*"}},
        {"b", "range_b.txt", {"--since=2026-01-01", "-sdm"}},
    };
    // `file` names both the report written in the scratch directory and the expected text in the
    // test data. On a database still in its old schema the first case also carries out the
    // migration, and the later ones read the result.
    for (const report_case& c : cases) {
      SCOPED_TRACE(c.file);
      ASSERT_EQ(run_in(c.system, c.args, c.file), exit_ok);
      EXPECT_EQ(dir_.read(c.file), testdata(c.file));
    }
  }

  testkit::scratch_dir dir_;
  testkit::test_system sys_;  // UTC
};

class HistoryMigration : public MigrationFixture {
 protected:
  HistoryMigration() : MigrationFixture("history_v2.db") {}
};

class HistoryMigrationFromVersion3 : public MigrationFixture {
 protected:
  HistoryMigrationFromVersion3() : MigrationFixture("history_v3.db") {}
};

// No step here opens the database for migration on its own: the first report run does it. The
// counts are therefore taken before expect_the_old_reports and compared after it.
TEST_F(HistoryMigration, KeepsEverySnapshotAndTheOldReports) {
  ASSERT_EQ(count(db_path(), "SELECT version FROM schema_version"), 2);
  const std::int64_t snapshots =
      count(db_path(), "SELECT count(*) FROM snapshots");
  const std::int64_t areas = count(db_path(), "SELECT count(*) FROM areas");
  // Guards against a fixture with next to no snapshots, for which equal counts and reports would
  // prove little.
  ASSERT_GT(snapshots, 30);
  expect_the_old_reports();
  EXPECT_EQ(count(db_path(), "SELECT version FROM schema_version"), 4);
  EXPECT_EQ(count(db_path(), "SELECT count(*) FROM snapshots"), snapshots);
  EXPECT_EQ(count(db_path(), "SELECT count(*) FROM areas"), areas);
  EXPECT_EQ(count(db_path(),
                  "SELECT count(*) FROM sqlite_schema WHERE name = "
                  "'area_states'"),
            0);
}

// Every range of whole days, and every week, of the migrated database is
// the derivation of the old rows, area by area.
TEST_F(HistoryMigration, RangesAreTheDerivationOfTheOldRows) {
  // Must come before open_database below, which migrates the file and drops the rows this reads.
  // System 1 is the one in directory a, the same as `key`.
  const std::map<std::string, old_area> curves = old_curves(db_path(), 1);
  ASSERT_EQ(curves.size(), 6u);
  const history::system_key key{{2, 246, 100, 0}, dir_.path("a")};
  history::db_status st;
  std::unique_ptr<history::database> db =
      history::open_database(db_path(), history::open_purpose::read, st);
  ASSERT_TRUE(db) << st.message;
  const std::time_t first = utc(2025, 12, 20);
  const std::time_t last = utc(2026, 1, 15);
  // The start moves on by one day and the end by three, so the lengths are 1, 4, 7 and so on. From
  // 20 December the ends are 21, 24, 27 and 30 December, then 2, 5, 8, 11 and 14 January; the
  // next, 17 January, lies past `last`.
  for (std::time_t from = first; from < last; from += 86400) {
    for (std::time_t to = from + 86400; to <= last; to += 3 * 86400) {
      SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
      history::range_result r;
      ASSERT_TRUE(history::range_traffic(*db, key, from, to, sys_, r).ok());
      figures got;
      for (const history::area_range& a : r.areas)
        got[std::string(area_tag(a.record))] = a.in_range;
      for (const auto& [tag, old] : curves) {
        const history::traffic want = history::difference(old.curve, from, to);
        auto it = got.find(tag);
        if (it == got.end()) {
          // Not listed: no traffic, or first stored after the range.
          EXPECT_TRUE(want.msgs + want.bytes == 0 || old.first > to) << tag;
          continue;
        }
        EXPECT_EQ(it->second.msgs, want.msgs) << tag;
        EXPECT_EQ(it->second.bytes, want.bytes) << tag;
      }
    }
  }
  // Five weeks up to the same moment as the fixture's clock. Equal sizes, together with
  // curves.at(), which throws on an unknown tag, tie each listed area to one of the old rows'
  // areas.
  history::weekly_series w;
  ASSERT_TRUE(
      history::weekly_traffic(*db, key, 5, utc(2026, 1, 13, 12), sys_, w).ok());
  ASSERT_EQ(w.areas.size(), curves.size());
  for (const history::area_weeks& a : w.areas) {
    SCOPED_TRACE(a.tag);
    for (const history::week_traffic& wk : a.weeks) {
      // A week can be taken as 7 * 86400 seconds because the test system runs in UTC, where no day
      // is shorter or longer.
      const history::traffic want = history::difference(
          curves.at(a.tag).curve, wk.week_start, wk.week_start + 7 * 86400);
      EXPECT_EQ(wk.msgs, want.msgs);
      EXPECT_EQ(wk.bytes, want.bytes);
    }
  }
  // The migration stored the curve at every Monday from the first
  // snapshot's year on, and the weeks read from there are what the replay
  // of the snapshots gives.
  history::weekly_series replayed;
  // The final true asks for the weeks by replay in place of the stored Monday values. The results
  // are compared by index, so the two ways must also list areas and weeks in the same order.
  ASSERT_TRUE(history::weekly_traffic(*db, key, 5, utc(2026, 1, 13, 12), sys_,
                                      replayed, {}, true)
                  .ok());
  ASSERT_EQ(replayed.areas.size(), w.areas.size());
  for (std::size_t i = 0; i < w.areas.size(); ++i) {
    SCOPED_TRACE(w.areas[i].tag);
    ASSERT_EQ(replayed.areas[i].weeks.size(), w.areas[i].weeks.size());
    for (std::size_t k = 0; k < w.areas[i].weeks.size(); ++k) {
      EXPECT_EQ(replayed.areas[i].weeks[k].msgs, w.areas[i].weeks[k].msgs);
      EXPECT_EQ(replayed.areas[i].weeks[k].bytes, w.areas[i].weeks[k].bytes);
    }
  }
  // Closes the history's own connection before the file is looked at through a plain read-only
  // one.
  db.reset();
  sqlite3* raw = nullptr;
  ASSERT_EQ(
      sqlite3_open_v2(db_path().c_str(), &raw, SQLITE_OPEN_READONLY, nullptr),
      SQLITE_OK);
  sqlite3_stmt* q = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(raw,
                               "SELECT count(*), min(week_start), "
                               "max(week_start) FROM week_values GROUP BY "
                               "system_id ORDER BY system_id",
                               -1, &q, nullptr),
            SQLITE_OK);
  // Both systems of the fixture: Mondays 6 January to 15 December 2025,
  // then 22 and 29 December and 5 and 12 January.
  for (int system = 0; system < 2; ++system) {
    SCOPED_TRACE(system);
    ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
    // From 6 January to 15 December 2025 are 343 days, or 49 weeks, which makes 50 Mondays with
    // both ends counted; the four later ones bring it to 54.
    EXPECT_EQ(sqlite3_column_int64(q, 0), 50 + 4);
    EXPECT_EQ(sqlite3_column_int64(q, 1), utc(2025, 1, 6));
    EXPECT_EQ(sqlite3_column_int64(q, 2), utc(2026, 1, 12));
  }
  // No third group: only the two systems have week values.
  EXPECT_EQ(sqlite3_step(q), SQLITE_DONE);
  sqlite3_finalize(q);
  sqlite3_close(raw);
}

// Version 3 to 4 adds the table of recent rows, empty: every stored row
// stays as it was, byte for byte, and so do the reports.
TEST_F(HistoryMigrationFromVersion3, KeepsEveryRowAndTheReports) {
  ASSERT_EQ(count(db_path(), "SELECT version FROM schema_version"), 3);
  // Each query has an ORDER BY, so rows_of gives the same text for the same rows however the
  // migration may have placed them in the file.
  const char* tables[] = {
      "SELECT * FROM systems ORDER BY id",
      "SELECT * FROM snapshots ORDER BY id",
      "SELECT * FROM areas ORDER BY id",
      "SELECT * FROM link_lists ORDER BY id",
      "SELECT * FROM snapshot_changes ORDER BY snapshot_id",
      "SELECT * FROM snapshot_keyframes ORDER BY snapshot_id",
      "SELECT * FROM area_arrivals ORDER BY system_id, snapshot_id, area_id",
      "SELECT * FROM system_current ORDER BY system_id",
      "SELECT * FROM week_values ORDER BY system_id, week_start",
  };
  std::vector<std::string> before;
  for (const char* sql : tables) before.push_back(rows_of(db_path(), sql));
  ASSERT_GT(count(db_path(), "SELECT count(*) FROM snapshots"), 30);
  ASSERT_EQ(count(db_path(), "SELECT count(*) FROM system_current"), 2);

  history::db_status st;
  // Opening is enough to migrate, even for reading. The returned handle is a temporary that is
  // gone after this statement, so the checks below read a database that has been closed again.
  ASSERT_TRUE(
      history::open_database(db_path(), history::open_purpose::read, st))
      << st.message;
  EXPECT_EQ(count(db_path(), "SELECT version FROM schema_version"), 4);
  EXPECT_EQ(count(db_path(), "SELECT count(*) FROM system_recent"), 0);
  for (std::size_t i = 0; i < std::size(tables); ++i) {
    SCOPED_TRACE(tables[i]);
    EXPECT_EQ(rows_of(db_path(), tables[i]), before[i]);
  }
  expect_the_old_reports();
}

}  // namespace
}  // namespace vornel
