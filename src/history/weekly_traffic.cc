#include "history/weekly_traffic.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>

#include "history/derive.h"
#include "history/packed_state.h"
#include "history/replay.h"
#include "history/snapshot_times.h"
#include "history/statement.h"
#include "history/system_id.h"
#include "history/week_marks.h"

namespace vornel::history {
namespace {

// Week starts: Monday 00:00 of the week of `now`, back `weeks` - 1 weeks,
// and the Monday after it.
std::vector<std::time_t> week_starts(platform::system& sys, std::time_t now,
                                     int weeks) {
  std::vector<std::time_t> starts(static_cast<std::size_t>(weeks) + 1);
  std::tm tm = sys.local_time(now);
  const int back = (tm.tm_wday + 6) % 7;  // days since Monday
  for (int k = 0; k <= weeks; ++k) {
    std::tm day = tm;
    day.tm_hour = 0;
    day.tm_min = 0;
    day.tm_sec = 0;
    day.tm_isdst = -1;
    day.tm_mday = tm.tm_mday - back - 7 * (weeks - 1 - k);
    starts[static_cast<std::size_t>(k)] = sys.make_time(day);
  }
  return starts;
}

}  // namespace

db_status weekly_traffic(database& db, const system_key& key, int weeks,
                         std::time_t now, platform::system& sys,
                         weekly_series& out) {
  out = {};
  if (weeks <= 0) return {};
  const std::vector<std::time_t> starts = week_starts(sys, now, weeks);
  out.system.resize(static_cast<std::size_t>(weeks));
  snapshot_times_result snaps;
  if (db_status st =
          snapshot_times(db, key, starts.front(), starts.back(), snaps);
      !st.ok())
    return st;
  const std::vector<week_mark> marks = mark_weeks(
      starts, snaps.taken, now,
      [&sys](std::time_t t) { return starts_of(sys, t); }, snaps.known_from);
  for (std::size_t k = 0; k < out.system.size(); ++k) {
    out.system[k].week_start = starts[k];
    out.system[k].estimated = marks[k].estimated;
    out.system[k].in_progress = marks[k].in_progress;
  }

  std::int64_t system_id = 0;
  if (int rc = find_system(db, key, false, system_id); rc != SQLITE_OK)
    return failure(db.handle(), db.path(), rc);
  if (system_id == 0) return {};
  system_replay replay(db, system_id, sys);
  if (db_status st = replay.load(); !st.ok()) return st;
  if (replay.taken().empty()) return {};
  const std::time_t first = replay.taken().front();
  const std::time_t last = replay.taken().back();
  out.first_snapshot = first;
  out.last_snapshot = last;
  for (std::size_t k = 0; k < out.system.size(); ++k) {
    week_traffic& w = out.system[k];
    w.recorded = starts[k + 1] > first && starts[k] <= last;
    if (!w.recorded) w.estimated = true;
  }
  if (db_status st = replay.run(starts, std::nullopt); !st.ok()) return st;

  // The group and type of each area are those of its last present state:
  // read to the end, or else as the last snapshot left them.
  std::unordered_map<std::int64_t, const area_state*> final_state;
  current_row row;
  if (!replay.reached_end()) {
    if (db_status st = read_current_row(db, system_id, row); !st.ok())
      return st;
    for (const current_area& c : row.areas)
      if (c.p.has_state) final_state.emplace(c.p.area_id, &c.p.state);
  }
  std::vector<std::pair<std::string, area_weeks>> listed;
  for (const system_replay::area& a : replay.areas()) {
    area_weeks aw;
    aw.tag = a.tag;
    const area_state* fs = nullptr;
    if (replay.reached_end()) {
      if (a.p.has_state) fs = &a.p.state;
    } else if (auto it = final_state.find(a.id); it != final_state.end()) {
      fs = it->second;
    }
    if (fs != nullptr) {
      aw.group = static_cast<std::uint8_t>((*fs)[0]);
      aw.type = static_cast<std::uint8_t>((*fs)[1]);
    }
    aw.weeks = out.system;
    for (std::size_t k = 0; k < aw.weeks.size(); ++k) {
      aw.weeks[k].msgs = a.values[k + 1].msgs - a.values[k].msgs;
      aw.weeks[k].bytes = a.values[k + 1].bytes - a.values[k].bytes;
    }
    listed.emplace_back(a.tag, std::move(aw));
  }
  std::stable_sort(
      listed.begin(), listed.end(),
      [](const auto& x, const auto& y) { return x.first < y.first; });
  for (auto& [tag, aw] : listed) {
    for (std::size_t k = 0; k < aw.weeks.size(); ++k) {
      out.system[k].msgs += aw.weeks[k].msgs;
      out.system[k].bytes += aw.weeks[k].bytes;
    }
    out.areas.push_back(std::move(aw));
  }
  return {};
}

}  // namespace vornel::history
