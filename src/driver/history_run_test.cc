// Runs with the traffic history: --record, --record-only, --since and
// --until as a sysop's cron jobs use them, where the database lives, and
// what a run does when the database cannot be used.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "driver/run.h"
#include "history/traffic_sim.h"
#include "imail/builder.h"
#include "platform/expected_text.h"
#include "platform/temp_dir.h"
#include "platform/test_system.h"
#include "vocab/exit_status.h"
#include "vocab/texts.h"

namespace vornel {
namespace {

using testing_text::blanks;
using testing_text::crlf;
using testing_text::utc;

const std::string sep = std::string(76, '\xC4') + "\n";
const std::string short_heading = "Grp T Area " + blanks(25) +
                                  " Status    Msgs   %        Kb    %   Lnk\n" +
                                  sep;
const std::string footer = "report created by vornel v.1.70b\n\n";

std::int64_t count(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  std::int64_t n = -1;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    n = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  sqlite3_close(db);
  return n;
}

// One line of the short area list, as the report lays it out.
std::string area_line(int group, const std::string& tag, std::uint64_t msgs,
                      std::uint64_t bytes, std::uint64_t total_msgs,
                      std::uint64_t total_bytes, int links) {
  char buf[128];
  std::snprintf(
      buf, sizeof buf, "%3d F %-30s[      ]%7lu %5.2f %8.1f %5.2f %3d\n", group,
      tag.c_str(), static_cast<unsigned long>(msgs),
      100.0 * static_cast<double>(msgs) / static_cast<double>(total_msgs),
      static_cast<double>(bytes) / 1024.0,
      100.0 * static_cast<double>(bytes) / static_cast<double>(total_bytes),
      links);
  return buf;
}

std::string total_line(int areas, std::uint64_t msgs, std::uint64_t bytes) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%8d Area%s%*s%12lu Msg%s %9.1f Kb\n\n", areas,
                areas == 1 ? " " : "s", 25, " ",
                static_cast<unsigned long>(msgs), msgs == 1 ? " " : "s",
                static_cast<double>(bytes) / 1024.0);
  return buf;
}

class HistoryRun : public ::testing::Test {
 protected:
  HistoryRun() {
    config_.akas[0] = {2, 246, 100, 0};
    sys_.vars["IMAIL"] = dir_.path("imail");
    dir_.make_dir("imail");
    write_config();
  }

  void write_config() {
    const std::vector<std::uint8_t> cf = build_config(config_);
    dir_.write("imail/imail.cf", std::string(cf.begin(), cf.end()));
  }
  void write_areas(const std::vector<area_spec>& areas) {
    const std::vector<std::uint8_t> ar = build_area_file(areas);
    dir_.write("imail/imail.ar", std::string(ar.begin(), ar.end()));
  }

  int run_at(std::time_t t, std::vector<std::string> args) {
    sys_.clock.seconds = t;
    sys_.con.text.clear();
    sys_.errors.clear();
    return run(args, sys_);
  }

  std::string db() const { return dir_.path("history.db"); }
  std::string db_option() const { return "--db=" + db(); }
  std::string report_option() const { return "-f" + dir_.path("areastat.lst"); }
  std::string report() const { return dir_.read("areastat.lst"); }

  platform::temp_dir dir_;
  config_spec config_;
  platform::test_system sys_;  // UTC
};

// The cron jobs of a year: `vornel --record-only` every night at 03:00 and
// a -resetall with --record on the first of July; IMAIL tosses at 06:00
// and 18:00. Then `vornel --since=2026-01-01 -sdm` counts what came in.
TEST_F(HistoryRun, AYearOfNightlySnapshotsGivesTheTrafficSinceNewYear) {
  const std::time_t start = utc(2025, 12, 1);
  history::traffic_sim sim(4, start);
  const char* tags[] = {"FIDO.SYSOP", "R24.TALK", "LOCAL.TEST", "OLD.ECHO"};
  for (std::size_t i = 0; i < 4; ++i) {
    sim.area(i).tag = tags[i];
    sim.area(i).group = static_cast<std::uint8_t>(1 + i);
  }
  const std::time_t added = utc(2026, 3, 3);    // LOCAL.TEST appears
  const std::time_t removed = utc(2026, 9, 1);  // OLD.ECHO goes
  const std::time_t since = utc(2026, 1, 1);
  const std::time_t end = utc(2026, 12, 22, 3);
  std::array<std::uint64_t, 4> msgs{};
  std::array<std::uint64_t, 4> bytes{};
  auto file_areas = [&](std::time_t t) {
    std::vector<area_spec> out;
    for (std::size_t i = 0; i < 4; ++i) {
      if (i == 2 && t < added) continue;
      if (i == 3 && t >= removed) continue;
      out.push_back(sim.area(i));
    }
    return out;
  };
  unsigned seed = 5;
  for (std::time_t day = start; day <= end; day += 86400) {
    const std::time_t night = day + 3 * 3600;
    write_areas(file_areas(night));
    if (night >= utc(2025, 12, 20)) {
      if (night == utc(2026, 7, 1, 3)) {
        ASSERT_EQ(run_at(night, {"--record", "-resetall", db_option()}),
                  exit_ok)
            << sys_.con.text;
        // IMAIL's counters are now those of the reset file.
        const std::string ar = dir_.read("imail/imail.ar");
        ASSERT_EQ(ar.size(), 4 * imail_area_size);
        EXPECT_EQ(ar[area_msgs_offset + 4 * 6], 0);
        sim.reset(night, false);
      } else {
        ASSERT_EQ(run_at(night, {"--record-only", db_option()}), exit_ok)
            << sys_.con.text;
      }
    }
    if (day + 86400 > end) break;
    for (int h : {6, 18}) {
      const std::time_t t = day + h * 3600;
      for (std::size_t i = 0; i < 4; ++i) {
        if ((i == 2 && t < added) || (i == 3 && t >= removed)) continue;
        seed = seed * 1103515245u + 12345u;
        const std::uint32_t n = (seed >> 16) % (i == 0 ? 12 : 4);
        const std::uint32_t b = n * (700 + 300 * static_cast<std::uint32_t>(i));
        sim.toss(t, i, n, b);
        if (t >= since) {
          msgs[i] += n;
          bytes[i] += b;
        }
      }
    }
  }
  EXPECT_EQ(count(db(), "SELECT count(*) FROM snapshots"),
            (end - utc(2025, 12, 20, 3)) / 86400 + 2);  // and the reset's

  ASSERT_EQ(run_at(end + 60, {"--since=2026-01-01", "-sdm", db_option(),
                              report_option()}),
            exit_ok)
      << sys_.con.text;
  const std::uint64_t total_msgs = msgs[0] + msgs[1] + msgs[2] + msgs[3];
  const std::uint64_t total_bytes = bytes[0] + bytes[1] + bytes[2] + bytes[3];
  // Busiest first: FIDO.SYSOP carries most; the others in message order.
  std::vector<std::size_t> order = {0, 1, 2, 3};
  std::stable_sort(order.begin() + 1, order.end(), [&](auto a, auto b) {
    return msgs[a] > msgs[b] ||
           (msgs[a] == msgs[b] && std::string(tags[a]) < tags[b]);
  });
  std::string body;
  for (std::size_t i : order)
    body += area_line(static_cast<int>(1 + i), tags[i], msgs[i], bytes[i],
                      total_msgs, total_bytes, 1);
  EXPECT_EQ(
      report(),
      crlf("\n" + blanks(24) +
           "Echomail Flow Report from 01.Jan.2026 to 22.Dec.2026\n" + "\n" +
           blanks(27) + "Report Date: 22.Dec.2026\n\n" + short_heading + body +
           sep + total_line(4, total_msgs, total_bytes) + footer));
  EXPECT_GT(msgs[2], 0u);
  EXPECT_GT(msgs[3], 0u);
}

}  // namespace
}  // namespace vornel
