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
#include "history/week_values.h"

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

// Puts the areas of `listed` into `out` in the order of their tags (areas
// of one tag in the order given) and adds their weeks into the system's.
void add_by_tag(std::vector<std::pair<std::string, area_weeks>>& listed,
                weekly_series& out) {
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
}

db_status damaged_rows(const database& db) {
  return {db_error::corrupt,
          "the history database " + db.path() +
              " is damaged or not a database (a stored state cannot be read)"};
}

// The weekly figures from the stored week rows, when they hold every week
// start asked (`answered` false when they do not: the snapshots are
// replayed then). `out.system` holds the weeks and their marks.
db_status weeks_from_rows(database& db, std::int64_t system_id,
                          const std::vector<std::time_t>& starts,
                          platform::system& sys, weekly_series& out,
                          const area_filter& only, bool& answered) {
  answered = false;
  sqlite3* h = db.handle();
  auto fail = [&db, h](int rc) { return failure(h, db.path(), rc); };
  std::time_t first = 0;
  std::time_t last = 0;
  bool folded = false;
  {
    statement q(h,
                "SELECT taken, NOT EXISTS (SELECT 1 FROM snapshot_changes "
                "c WHERE c.snapshot_id = s.id) FROM snapshots s WHERE "
                "system_id = ? ORDER BY id LIMIT 1");
    if (q.prepared() != SQLITE_OK) return fail(q.prepared());
    q.bind(1, system_id);
    const int rc = q.step();
    if (rc == SQLITE_DONE) return {};
    if (rc != SQLITE_ROW) return fail(rc);
    first = static_cast<std::time_t>(q.integer(0));
    folded = q.integer(1) != 0;
  }
  {
    statement q(h,
                "SELECT taken FROM snapshots WHERE system_id = ? ORDER BY id "
                "DESC LIMIT 1");
    if (q.prepared() != SQLITE_OK) return fail(q.prepared());
    q.bind(1, system_id);
    const int rc = q.step();
    if (rc != SQLITE_ROW) return fail(rc);
    last = static_cast<std::time_t>(q.integer(0));
  }
  // Each week start: before the first snapshot's year (every curve is 0
  // there), after the last snapshot (the curves' last points), or a row.
  enum class source : std::uint8_t { zero, current, row };
  std::vector<source> from(starts.size());
  const std::time_t first_year = starts_of(sys, first).year;
  for (std::size_t q = 0; q < starts.size(); ++q) {
    const std::time_t t = starts[q];
    if (t > last)
      from[q] = source::current;
    else if (!folded && t <= first_year)
      from[q] = source::zero;
    else if (folded && t <= first)
      return {};
    else
      from[q] = source::row;
  }

  std::vector<std::pair<std::int64_t, std::string>> areas;  // id, tag
  {
    statement q(h, "SELECT id, tag FROM areas WHERE system_id = ? ORDER BY id");
    if (q.prepared() != SQLITE_OK) return fail(q.prepared());
    q.bind(1, system_id);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
      std::string tag = q.blob(1);
      if (only && !only(tag)) continue;
      areas.emplace_back(q.integer(0), std::move(tag));
    }
    if (rc != SQLITE_DONE) return fail(rc);
  }
  std::unordered_map<std::int64_t, std::size_t> index;
  index.reserve(areas.size());
  for (std::size_t i = 0; i < areas.size(); ++i)
    index.emplace(areas[i].first, i);
  const std::size_t n = starts.size();
  std::vector<curve_point> values(areas.size() * n);

  // The rows, with what each says of the areas not there at its start.
  struct used_row {
    std::size_t q;
    std::int64_t as_of;
    std::string blob;
  };
  std::vector<used_row> rows;
  {
    statement q(h,
                "SELECT as_of, areas FROM week_values WHERE system_id = ? AND "
                "week_start = ?");
    if (q.prepared() != SQLITE_OK) return fail(q.prepared());
    for (std::size_t k = 0; k < n; ++k) {
      if (from[k] != source::row) continue;
      q.bind(1, system_id);
      q.bind(2, static_cast<std::int64_t>(starts[k]));
      const int rc = q.step();
      if (rc == SQLITE_DONE) return {};
      if (rc != SQLITE_ROW) return fail(rc);
      used_row r{k, q.integer(0), {}};
      q.blob_into(1, r.blob);
      q.reset();
      rows.push_back(std::move(r));
    }
  }
  // An area that arrives after a row was made, and that the row does not
  // have as there, may reach back before its start: such rows are not
  // used (unless it is new and its first point, 1 January of its year,
  // lies at or after the start: its curve is 0 up to there).
  std::vector<std::pair<std::int64_t, std::pair<std::int64_t, std::time_t>>>
      arrivals;  // snapshot, (area, year start of the snapshot)
  if (!rows.empty()) {
    std::int64_t oldest = rows.front().as_of;
    for (const used_row& r : rows) oldest = std::min(oldest, r.as_of);
    statement q(h,
                "SELECT a.snapshot_id, a.area_id, s.taken FROM area_arrivals "
                "a JOIN snapshots s ON s.id = a.snapshot_id WHERE "
                "a.system_id = ? AND a.snapshot_id > ?");
    if (q.prepared() != SQLITE_OK) return fail(q.prepared());
    q.bind(1, system_id);
    q.bind(2, oldest);
    int rc;
    std::unordered_map<std::time_t, std::time_t> years;
    while ((rc = q.step()) == SQLITE_ROW) {
      const auto t = static_cast<std::time_t>(q.integer(2));
      auto y = years.find(t);
      if (y == years.end()) y = years.emplace(t, starts_of(sys, t).year).first;
      arrivals.push_back({q.integer(0), {q.integer(1), y->second}});
    }
    if (rc != SQLITE_DONE) return fail(rc);
  }
  for (const used_row& r : rows) {
    std::unordered_map<std::int64_t, bool> listed;  // arriving areas: present
    std::vector<std::pair<std::int64_t, std::time_t>> later;
    for (const auto& a : arrivals)
      if (a.first > r.as_of) {
        later.push_back(a.second);
        listed.emplace(a.second.first, false);
      }
    bool ok = true;
    std::unordered_map<std::int64_t, bool> seen;
    std::size_t at = 0;  // the row and `areas` are both by ascending id
    const bool read = read_week_row(r.blob, [&](const week_value& v) {
      if (!listed.empty()) {
        if (auto it = listed.find(v.area_id); it != listed.end()) {
          seen[v.area_id] = true;
          if (!v.present) ok = false;
        }
      }
      while (at < areas.size() && areas[at].first < v.area_id) ++at;
      if (at < areas.size() && areas[at].first == v.area_id)
        values[at * n + r.q] = {starts[r.q], v.msgs, v.bytes};
    });
    if (!read) return damaged_rows(db);
    for (const auto& [area, year] : later)
      if (!seen.count(area) && starts[r.q] > year) ok = false;
    if (!ok) return {};
  }

  // The group and type of each area (its last present state), and the
  // curves after the last snapshot.
  current_row row;
  if (db_status st = read_current_row(db, system_id, row); !st.ok()) return st;
  std::vector<const current_area*> current(areas.size(), nullptr);
  for (const current_area& c : row.areas)
    if (auto it = index.find(c.p.area_id); it != index.end())
      current[it->second] = &c;
  for (std::size_t q = 0; q < n; ++q) {
    if (from[q] != source::current) continue;
    for (std::size_t i = 0; i < areas.size(); ++i) {
      const current_area* c = current[i];
      values[i * n + q] =
          c != nullptr && c->p.has_point
              ? curve_point{starts[q], c->p.last.msgs, c->p.last.bytes}
              : curve_point{starts[q], 0, 0};
    }
  }

  out.first_snapshot = first;
  out.last_snapshot = last;
  for (std::size_t k = 0; k < out.system.size(); ++k) {
    week_traffic& w = out.system[k];
    w.recorded = starts[k + 1] > first && starts[k] <= last;
    if (!w.recorded) w.estimated = true;
  }
  std::vector<std::pair<std::string, area_weeks>> listed;
  listed.reserve(areas.size());
  for (std::size_t i = 0; i < areas.size(); ++i) {
    area_weeks aw;
    aw.tag = areas[i].second;
    if (const current_area* c = current[i]; c != nullptr && c->p.has_state) {
      aw.group = static_cast<std::uint8_t>(c->p.state[0]);
      aw.type = static_cast<std::uint8_t>(c->p.state[1]);
    }
    aw.weeks = out.system;
    const curve_point* v = &values[i * n];
    for (std::size_t k = 0; k < aw.weeks.size(); ++k) {
      aw.weeks[k].msgs = v[k + 1].msgs - v[k].msgs;
      aw.weeks[k].bytes = v[k + 1].bytes - v[k].bytes;
    }
    listed.emplace_back(aw.tag, std::move(aw));
  }
  add_by_tag(listed, out);
  answered = true;
  return {};
}

}  // namespace

db_status snapshot_span(database& db, const system_key& key,
                        weekly_series& out) {
  out = {};
  std::int64_t system_id = 0;
  if (int rc = find_system(db, key, false, system_id); rc != SQLITE_OK)
    return failure(db.handle(), db.path(), rc);
  if (system_id == 0) return {};
  // The first and the last in the order taken, as the replay reads them.
  const char* const sql[] = {
      "SELECT taken FROM snapshots WHERE system_id = ? ORDER BY id LIMIT 1",
      "SELECT taken FROM snapshots WHERE system_id = ? ORDER BY id DESC "
      "LIMIT 1"};
  std::time_t* const into[] = {&out.first_snapshot, &out.last_snapshot};
  for (std::size_t i = 0; i < 2; ++i) {
    statement q(db.handle(), sql[i]);
    if (q.prepared() != SQLITE_OK)
      return failure(db.handle(), db.path(), q.prepared());
    q.bind(1, system_id);
    const int rc = q.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
      return failure(db.handle(), db.path(), rc);
    if (rc == SQLITE_DONE) return {};
    *into[i] = static_cast<std::time_t>(q.integer(0));
  }
  return {};
}

db_status weekly_traffic(database& db, const system_key& key, int weeks,
                         std::time_t now, platform::system& sys,
                         weekly_series& out, const area_filter& only,
                         bool replay_weeks) {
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
  if (!replay_weeks) {
    bool answered = false;
    if (db_status st =
            weeks_from_rows(db, system_id, starts, sys, out, only, answered);
        !st.ok() || answered)
      return st;
  }
  system_replay replay(db, system_id, sys);
  if (db_status st = replay.load(); !st.ok()) return st;
  if (replay.taken().empty()) return {};
  if (only) replay.keep_only(only);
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
  for (std::size_t i = 0; i < replay.areas().size(); ++i) {
    const system_replay::area& a = replay.areas()[i];
    if (!a.wanted) continue;
    area_weeks aw;
    aw.tag = a.tag;
    const area_state* fs = nullptr;
    if (replay.reached_end()) {
      if (a.has_state) fs = &a.state;
    } else if (auto it = final_state.find(a.id); it != final_state.end()) {
      fs = it->second;
    }
    if (fs != nullptr) {
      aw.group = static_cast<std::uint8_t>((*fs)[0]);
      aw.type = static_cast<std::uint8_t>((*fs)[1]);
    }
    aw.weeks = out.system;
    for (std::size_t k = 0; k < aw.weeks.size(); ++k) {
      aw.weeks[k].msgs = replay.value(i, k + 1).msgs - replay.value(i, k).msgs;
      aw.weeks[k].bytes =
          replay.value(i, k + 1).bytes - replay.value(i, k).bytes;
    }
    listed.emplace_back(std::string(a.tag), std::move(aw));
  }
  add_by_tag(listed, out);
  return {};
}

}  // namespace vornel::history
