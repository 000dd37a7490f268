// A system's state kept in two rows (its row and a recent row of what
// changed since) reads as the one row folded at every snapshot would:
// every report is the same byte for byte, and damage to either row is
// refused as damage to the history is.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "driver/run.h"
#include "history/history.h"
#include "history/replay.h"
#include "imail/builder.h"
#include "testkit/expected_text.h"
#include "testkit/history_fixture.h"
#include "testkit/scratch_dir.h"
#include "testkit/test_system.h"
#include "testkit/traffic_sim.h"
#include "vocab/exit_status.h"

namespace vornel {
namespace {

using history::count;
using history::rows_of;
using testkit::utc;

constexpr std::time_t night_length = 86400;

class HistoryRecentRow : public ::testing::Test {
 protected:
  HistoryRecentRow() {
    dir_.make_dir("imail");
    config_spec config;
    config.akas[0] = {2, 246, 100, 0};
    const std::vector<std::uint8_t> cf = build_config(config);
    dir_.write("imail/imail.cf", std::string(cf.begin(), cf.end()));
    sys_.vars["IMAIL"] = dir_.path("imail");
  }

  history::system_key key() const {
    return {{2, 246, 100, 0}, dir_.path("imail")};
  }

  // The records of night `n` of a system of 12 areas: a third of them
  // with traffic each night, area 3 gone for nights 10 to 15, area 11 new
  // on night 20, area 2's links changed on night 8 without traffic, and a
  // second record with area 0's tag from night 5 on.
  std::vector<area_spec> night(testkit::traffic_sim& sim, int n) {
    const std::time_t t = first_ + n * night_length;
    for (std::size_t i = 0; i < sim.size(); ++i)
      if ((i + static_cast<std::size_t>(n)) % 3 == 0)
        sim.toss(t - 7200, i, 1 + static_cast<std::uint32_t>(i % 4),
                 1000 * static_cast<std::uint32_t>(i + 1));
    if (n == 8) sim.area(2).links.push_back({2, 246, 9, 0});
    std::vector<area_spec> out;
    for (std::size_t i = 0; i < sim.size(); ++i) {
      if (i == 3 && n >= 10 && n <= 15) continue;
      if (i == 11 && n < 20) continue;
      out.push_back(sim.area(i));
    }
    if (n >= 5) {
      area_spec copy = sim.area(0);
      copy.msgs[6] += static_cast<std::uint32_t>(n);
      out.push_back(copy);
    }
    return out;
  }

  // Records `nights` nights into each database, each opened with its own
  // folding rule; the area file is left as the last night had it.
  void record(const std::vector<std::string>& paths,
              const std::vector<std::pair<std::size_t, bool>>& rules,
              int nights) {
    testkit::traffic_sim sim(12, first_ - night_length);
    std::vector<std::unique_ptr<history::database>> dbs;
    for (std::size_t k = 0; k < paths.size(); ++k) {
      dbs.push_back(history::open_ok(paths[k]));
      ASSERT_TRUE(dbs.back());
      dbs.back()->recent_parts = rules[k].first;
      dbs.back()->fold_always = rules[k].second;
      dbs.back()->keyframe_changes_min = 0;  // keyframes every few nights
    }
    for (int n = 0; n < nights; ++n) {
      const std::vector<area_spec> specs = night(sim, n);
      std::vector<imail_area> recs;
      for (const area_spec& s : specs) recs.push_back(build_area(s));
      for (auto& db : dbs)
        ASSERT_TRUE(history::record_snapshot(*db, key(),
                                             first_ + n * night_length, recs)
                        .ok());
      if (n + 1 == nights) {
        const std::vector<std::uint8_t> ar = build_area_file(specs);
        dir_.write("imail/imail.ar", std::string(ar.begin(), ar.end()));
      }
    }
  }

  int run_at(std::time_t t, std::vector<std::string> args,
             const std::string& db) {
    sys_.clock.seconds = t;
    sys_.con.text.clear();
    sys_.stdout_text.clear();
    args.push_back("--db=" + db);
    return run(args, sys_);
  }

  const std::time_t first_ = utc(2026, 1, 5, 3);
  testkit::scratch_dir dir_;
  testkit::test_system sys_;  // UTC
};

TEST_F(HistoryRecentRow, ReportsAreThoseOfTheRowFoldedAtEverySnapshot) {
  const std::vector<std::string> paths = {
      dir_.path("folded.db"), dir_.path("recent.db"), dir_.path("sized.db")};
  // Folded at every snapshot; only when a keyframe is written; and past
  // half the system's row as a run does.
  record(paths, {{0, true}, {0, false}, {history::default_recent_parts, false}},
         45);

  EXPECT_EQ(count(paths[0], "SELECT count(*) FROM system_recent"), 0);
  EXPECT_EQ(count(paths[1], "SELECT count(*) FROM system_recent"), 1);
  EXPECT_GT(count(paths[0], "SELECT count(*) FROM snapshot_keyframes"), 2);
  // The recent database's own row is that of its last keyframe, older.
  EXPECT_NE(rows_of(paths[1], "SELECT areas FROM system_current"),
            rows_of(paths[0], "SELECT areas FROM system_current"));
  // What the snapshots stored does not depend on the rule.
  const char* tables[] = {
      "SELECT * FROM snapshots ORDER BY id",
      "SELECT * FROM areas ORDER BY id",
      "SELECT * FROM link_lists ORDER BY id",
      "SELECT * FROM snapshot_changes ORDER BY snapshot_id",
      "SELECT * FROM snapshot_keyframes ORDER BY snapshot_id",
      "SELECT * FROM area_arrivals ORDER BY system_id, snapshot_id, area_id",
      "SELECT * FROM week_values ORDER BY system_id, week_start",
  };
  for (const char* sql : tables) {
    SCOPED_TRACE(sql);
    const std::string folded = rows_of(paths[0], sql);
    EXPECT_FALSE(folded.empty());
    for (std::size_t k = 1; k < paths.size(); ++k)
      EXPECT_EQ(rows_of(paths[k], sql), folded) << paths[k];
  }
  // The two rows read as one are the folded row, byte for byte.
  const std::string folded_row =
      rows_of(paths[0], "SELECT areas FROM system_current");
  for (std::size_t k = 1; k < paths.size(); ++k) {
    SCOPED_TRACE(paths[k]);
    history::db_status st;
    std::unique_ptr<history::database> db =
        history::open_database(paths[k], history::open_purpose::read, st);
    ASSERT_TRUE(db) << st.message;
    history::current_row row;
    ASSERT_TRUE(history::read_current_row(*db, 1, row).ok());
    const std::string blob = history::current_blob(row);
    std::string hex;
    for (unsigned char c : blob) {
      static const char digits[] = "0123456789abcdef";
      hex += digits[c >> 4];
      hex += digits[c & 15];
    }
    EXPECT_EQ(hex + " \n", folded_row);
  }

  const std::vector<std::vector<std::string>> reports = {
      {"--since=2026-01-10", "-sdm", "-f-"},
      {"--since=2026-01-12", "--until=2026-01-30", "-sdm", "--format=csv",
       "-f-"},
      {"--since=2026-02-01", "-sdm", "--format=json", "-f-"},
      {"--since=2026-01-06", "--until=2026-01-15", "--format=html", "-f-"},
      {"--history=*", "-f-"},
      {"--history=AREA.3", "--format=json", "-f-"},
      {"--history=AREA.1*", "--format=csv", "-f-"},
      {"--history=*", "--format=html", "-f-"},
  };
  const std::time_t now = first_ + 44 * night_length + 5 * 3600;
  for (const std::vector<std::string>& args : reports) {
    SCOPED_TRACE(args[0] + " " + args[args.size() - 2]);
    ASSERT_EQ(run_at(now, args, paths[0]), exit_ok) << sys_.con.text;
    const std::string folded = sys_.stdout_text;
    EXPECT_GT(folded.size(), 200u);
    for (std::size_t k = 1; k < paths.size(); ++k) {
      ASSERT_EQ(run_at(now, args, paths[k]), exit_ok) << sys_.con.text;
      EXPECT_EQ(sys_.stdout_text, folded) << paths[k];
    }
  }
}

// Damage to the recent row or the system's row: a snapshot and a range
// are refused with the history's damaged message and exit code, and the
// snapshot writes nothing.
TEST_F(HistoryRecentRow, DamagedRowsAreRefusedAndNothingIsWritten) {
  struct damage {
    const char* what;
    const char* sql;
  };
  const damage cases[] = {
      {"the recent row cut short",
       "UPDATE system_recent SET areas = substr(areas, 1, length(areas) - 2)"},
      {"the recent row's head", "UPDATE system_recent SET areas = x'ff'"},
      {"a recent row without the system's row", "DELETE FROM system_current"},
      {"the system's row cut short",
       "UPDATE system_current SET areas = substr(areas, 1, length(areas) - "
       "2)"},
      {"the system's row's head", "UPDATE system_current SET areas = x'80'"},
  };
  for (const damage& d : cases) {
    SCOPED_TRACE(d.what);
    const std::string path =
        dir_.path(std::string("h-") + std::to_string(&d - cases) + ".db");
    record({path}, {{0, false}}, 4);
    ASSERT_EQ(count(path, "SELECT count(*) FROM system_recent"), 1);
    history::exec(path, d.sql);
    const std::int64_t snapshots =
        count(path, "SELECT count(*) FROM snapshots");
    const std::string recent = rows_of(path, "SELECT * FROM system_recent");
    const std::string base = rows_of(path, "SELECT * FROM system_current");
    const std::time_t t = first_ + 4 * night_length;
    EXPECT_EQ(run_at(t, {"--record", "-sdm", "-f-"}, path),
              exit_history_damaged);
    EXPECT_NE(sys_.con.text.find("history not recorded: "), std::string::npos)
        << sys_.con.text;
    EXPECT_NE(sys_.con.text.find(
                  "is damaged or not a database (a stored state cannot be "
                  "read)"),
              std::string::npos)
        << sys_.con.text;
    EXPECT_EQ(count(path, "SELECT count(*) FROM snapshots"), snapshots);
    EXPECT_EQ(rows_of(path, "SELECT * FROM system_recent"), recent);
    EXPECT_EQ(rows_of(path, "SELECT * FROM system_current"), base);
    EXPECT_EQ(run_at(t, {"--since=2026-01-06", "-sdm", "-f-"}, path),
              exit_history_damaged);
    EXPECT_NE(sys_.con.text.find("is damaged or not a database"),
              std::string::npos)
        << sys_.con.text;
  }
}

}  // namespace
}  // namespace vornel
