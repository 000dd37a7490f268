// What the tests of the history database share: a system, dates, areas
// and reading the database behind the code's back.
#ifndef VORNEL_TESTKIT_HISTORY_FIXTURE_H_
#define VORNEL_TESTKIT_HISTORY_FIXTURE_H_

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "history/history.h"
#include "history/replay.h"
#include "imail/builder.h"
#include "testkit/scratch_dir.h"
#include "testkit/test_system.h"
#include "testkit/traffic_sim.h"

namespace vornel::history {

using testkit::scratch_dir;
using testkit::test_system;
using testkit::traffic_sim;

inline constexpr std::time_t day = 86400;
// Monday 5 January 2026, 00:00 UTC.
inline constexpr std::time_t jan5 = 1767571200;

inline const system_key main_system{{2, 246, 100, 0}, "/srv/imail"};

// A count from the database, with the query's one parameter bound.
inline std::int64_t count(const std::string& path, const char* sql,
                          std::int64_t param = 0) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  std::int64_t n = -1;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK) {
    if (sqlite3_bind_parameter_count(st) > 0) sqlite3_bind_int64(st, 1, param);
    if (sqlite3_step(st) == SQLITE_ROW) n = sqlite3_column_int64(st, 0);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return n;
}

// The stored changes of the database at `path`: how many of them stored
// an area's fields (a first state, a change or a gone mark), how many a
// gone mark, how many a link list.
struct change_counts {
  std::int64_t states = 0;
  std::int64_t gone = 0;
  std::int64_t link_lists = 0;
};
inline change_counts count_changes(const std::string& path) {
  change_counts n;
  db_status st;
  std::unique_ptr<database> db = open_database(path, open_purpose::read, st);
  EXPECT_TRUE(st.ok()) << st.message;
  if (!db) return {-1, -1, -1};
  std::vector<stored_change> changes;
  st = read_stored_changes(*db, changes);
  EXPECT_TRUE(st.ok()) << st.message;
  for (const stored_change& c : changes) {
    n.states += c.fields_changed ? 1 : 0;
    n.gone += c.kind == change_kind::gone ? 1 : 0;
    n.link_lists += c.list_changed ? 1 : 0;
  }
  return n;
}

// The rows a query gives, as text: one line a row, each column in hex.
inline std::string rows_of(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
    out = std::string("cannot prepare: ") + sqlite3_errmsg(db);
  static const char digits[] = "0123456789abcdef";
  while (st != nullptr && sqlite3_step(st) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      const auto* p =
          static_cast<const unsigned char*>(sqlite3_column_blob(st, c));
      const int n = sqlite3_column_bytes(st, c);
      for (int i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
      }
      out += ' ';
    }
    out += '\n';
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

inline void exec(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK)
      << (err ? err : "");
  sqlite3_free(err);
  sqlite3_close(db);
}

inline std::unique_ptr<database> open_ok(
    const std::string& path, open_purpose p = open_purpose::record) {
  db_status st;
  std::unique_ptr<database> db = open_database(path, p, st);
  EXPECT_TRUE(st.ok()) << st.message;
  return db;
}

inline area_spec area(const std::string& tag, std::uint32_t this_year = 0) {
  area_spec a;
  a.tag = tag;
  a.msgs[6] = this_year;
  a.bytes[6] = this_year * 1000;
  a.links = {{2, 246, 1, 0}};
  return a;
}

inline std::vector<imail_area> records(const std::vector<area_spec>& specs) {
  std::vector<imail_area> out;
  for (const area_spec& s : specs) out.push_back(build_area(s));
  return out;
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
    for (std::time_t t = from; t < from + days * day; t += 4 * 3600) {
      for (std::size_t i = 0; i < sim.size(); ++i) {
        sim.toss(t + 3600, i, static_cast<std::uint32_t>(i),
                 static_cast<std::uint32_t>(i) * 1000);
        put_in_[key.imail_dir].push_back({t + 3600, i});
      }
      if ((t - from) % day == 0) {
        ASSERT_TRUE(record_snapshot(*db_, key, t + 9000, sim.records()).ok());
      }
    }
  }

  std::uint64_t put_in(const system_key& key, std::size_t area,
                       std::time_t from, std::time_t to) {
    std::uint64_t n = 0;
    for (const auto& [t, i] : put_in_[key.imail_dir])
      if (i == area && t >= from && t < to) n += i;
    return n;
  }

  testkit::scratch_dir dir_;
  testkit::test_system sys_;  // UTC
  std::string path_;
  std::unique_ptr<database> db_;
  std::map<std::string, std::vector<std::pair<std::time_t, std::size_t>>>
      put_in_;
};

}  // namespace vornel::history

#endif  // VORNEL_TESTKIT_HISTORY_FIXTURE_H_
