// mkhistory: writes a year of daily snapshots of the largest legal IMAIL
// system into a history database, and prints what it cost: the size of the
// database and the median time of one snapshot.
//
//   mkhistory <database> [days] [areas] [links]
//
// The system: 5000 echomail areas of 200 links each (or as many as
// given). Traffic follows a
// long tail, as on a real hub: 40 % of the areas never see a message, the
// busiest gets about 60 a day and the area of rank r about 60 / r^0.8;
// messages are 1 to 4 Kb. IMAIL tosses every two hours, one link changes
// somewhere each day, and the snapshot is taken every night at 03:00.
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "history/history.h"
#include "history/replay.h"
#include "imail/area_table.h"
#include "testkit/traffic_sim.h"

int main(int argc, char** argv) {
  using namespace vornel;
  if (argc < 2 || argc > 5) {
    std::fprintf(stderr,
                 "usage: mkhistory <database> [days] [areas] [links]\n");
    return 2;
  }
  const std::string path = argv[1];
  const int days = argc >= 3 ? std::atoi(argv[2]) : 365;
  const std::size_t n =
      argc >= 4 ? static_cast<std::size_t>(std::atoi(argv[3])) : area_table_max;
  const int links = argc >= 5 ? std::atoi(argv[4]) : area_link_max;
  if (days < 1 || n < 1 || n > area_table_max || links < 0 ||
      links > static_cast<int>(area_link_max)) {
    std::fprintf(stderr, "mkhistory: days, areas or links out of range\n");
    return 2;
  }
  setenv("TZ", "UTC", 1);
  tzset();

  const std::time_t start = 1767225600;  // 1 January 2026
  testkit::traffic_sim sim(n, start);
  std::mt19937 rng(2026);
  std::vector<double> rate(n, 0.0);  // messages a day
  for (std::size_t i = 0; i < n; ++i) {
    char tag[32];
    std::snprintf(tag, sizeof tag, "FIDONET.AREA.%05zu", i);
    area_spec& a = sim.area(i);
    a.tag = tag;
    a.type = 0x80 | base_jam;
    a.links.clear();
    for (std::uint16_t l = 0; l < links; ++l)
      a.links.push_back({2, static_cast<std::uint16_t>(250 + l % 7),
                         static_cast<std::uint16_t>(1 + l), 0});
  }
  std::vector<std::size_t> ranks(n);
  for (std::size_t i = 0; i < n; ++i) ranks[i] = i;
  std::shuffle(ranks.begin(), ranks.end(), rng);
  for (std::size_t r = 0; r < n * 6 / 10; ++r)
    rate[ranks[r]] = 60.0 / std::pow(static_cast<double>(r + 1), 0.8);

  history::db_status st;
  std::unique_ptr<history::database> db =
      history::open_database(path, history::open_purpose::record, st, false, n);
  if (!db) {
    std::fprintf(stderr, "%s\n", st.message.c_str());
    return 1;
  }
  const history::system_key key{{2, 250, 1, 0}, "/srv/fido/imail"};
  std::vector<double> ms;
  std::uniform_int_distribution<int> msg_size(1024, 4096);
  for (int d = 0; d < days; ++d) {
    const std::time_t day = start + static_cast<std::time_t>(d) * 86400;
    const std::vector<imail_area> records = sim.records();
    const auto t0 = std::chrono::steady_clock::now();
    st = history::record_snapshot(*db, key, day + 3 * 3600, records);
    const auto t1 = std::chrono::steady_clock::now();
    if (!st.ok()) {
      std::fprintf(stderr, "%s\n", st.message.c_str());
      return 1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    for (int run = 0; run < 12; ++run) {
      const std::time_t t = day + 3600 + run * 7200;
      sim.run(t);
      for (std::size_t i = 0; i < n; ++i) {
        if (rate[i] == 0.0) continue;
        std::poisson_distribution<unsigned> count(rate[i] / 12.0);
        const unsigned m = count(rng);
        if (m == 0) continue;
        std::uint32_t bytes = 0;
        for (unsigned k = 0; k < m; ++k)
          bytes += static_cast<std::uint32_t>(msg_size(rng));
        sim.toss(t, i, m, bytes);
      }
    }
    // One link changes somewhere.
    area_spec& a = sim.area(rng() % n);
    if (!a.links.empty())
      a.links.back().point =
          static_cast<std::uint16_t>(a.links.back().point + 1);
  }
  sqlite3_exec(db->handle(), "PRAGMA wal_checkpoint(TRUNCATE)", nullptr,
               nullptr, nullptr);
  std::vector<history::stored_change> changes;
  long long rows = 0;
  if (history::read_stored_changes(*db, changes).ok())
    for (const history::stored_change& c : changes)
      rows += c.fields_changed ? 1 : 0;
  db.reset();
  struct stat sb {};
  stat(path.c_str(), &sb);
  std::vector<double> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  std::printf(
      "%d daily snapshots of %zu areas: %lld area states, database %.1f MB "
      "(%lld bytes); one snapshot: median %.2f ms, first %.2f ms, last "
      "%.2f ms\n",
      days, n, rows, static_cast<double>(sb.st_size) / 1e6,
      static_cast<long long>(sb.st_size), sorted[sorted.size() / 2], ms.front(),
      ms.back());
  return 0;
}
