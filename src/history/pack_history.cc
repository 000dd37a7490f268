/*
 * Replays the rows of area_states and area_links, system by system and snapshot by snapshot, and
 * writes them in packed form: the changes of each snapshot, arrivals, week rows, keyframes and the
 * current state. A map of areas carries each area's latest state from one snapshot to the next, so
 * a change is written against what held before. The first SQLite error ends the work and its code
 * is returned.
 */
#include "history/pack_history.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "history/packed_state.h"
#include "history/replay.h"
#include "history/statement.h"
#include "history/week_values.h"

namespace vornel::history {
namespace {

// One old row of an area at a snapshot: its state, its link list, or
// both.
struct old_row {
  // The defaults describe a row with a link list only: no state, and the area not marked as gone.
  bool has_state = false;
  bool present = true;
  area_state state{};  // numbers 0..22
  bool has_list = false;
  std::uint32_t list = 0;
  std::uint64_t hash = 0;
};

int pack_system(sqlite3* h, std::int64_t system_id) {
  std::vector<std::int64_t> ids;
  std::vector<std::time_t> taken;
  {
    // Ordered by id, not by time, because the rows below are keyed by snapshot id and both are
    // walked side by side.
    statement q(h,
                "SELECT id, taken FROM snapshots WHERE system_id = ? ORDER BY "
                "id");
    if (q.prepared() != SQLITE_OK) return q.prepared();
    q.bind(1, system_id);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
      ids.push_back(q.integer(0));
      taken.push_back(static_cast<std::time_t>(q.integer(1)));
    }
    if (rc != SQLITE_DONE) return rc;
  }
  std::map<std::int64_t, current_area> areas;
  {
    statement q(h, "SELECT id, tag, copy FROM areas WHERE system_id = ?");
    if (q.prepared() != SQLITE_OK) return q.prepared();
    q.bind(1, system_id);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
      current_area& a = areas[q.integer(0)];
      a.p.area_id = q.integer(0);
      a.tag = q.blob(1);
      a.copy = q.integer(2);
    }
    if (rc != SQLITE_DONE) return rc;
  }
  // Every old row of the system, by snapshot and area.
  std::map<std::pair<std::int64_t, std::int64_t>, old_row> rows;
  {
    statement q(h,
                "SELECT s.snapshot_id, s.area_id, s.present, s.grp, s.type, "
                "s.status1, s.status2, s.status3, s.m0, s.m1, s.m2, s.m3, "
                "s.m4, s.m5, s.m6, s.m7, s.b0, s.b1, s.b2, s.b3, s.b4, s.b5, "
                "s.b6, s.b7, s.recorded_since, s.last_traffic "
                "FROM area_states s JOIN areas a ON a.id = s.area_id "
                "WHERE a.system_id = ?");
    if (q.prepared() != SQLITE_OK) return q.prepared();
    q.bind(1, system_id);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
      // Creates the entry or finds it: a state and a link list of the same area and snapshot meet
      // in one old_row, whichever query brings them.
      old_row& r = rows[{q.integer(0), q.integer(1)}];
      r.has_state = true;
      r.present = q.integer(2) != 0;
      // Columns 3 to 25: group, type, three status bytes, 8 message and 8 byte counters and two
      // times, 23 numbers in all.
      for (int c = 0; c < 23; ++c)
        r.state[static_cast<std::size_t>(c)] =
            static_cast<std::uint32_t>(q.integer(3 + c));
    }
    if (rc != SQLITE_DONE) return rc;
  }
  {
    statement q(h,
                "SELECT l.snapshot_id, l.area_id, l.list_id, k.hash FROM "
                "area_links l JOIN areas a ON a.id = l.area_id JOIN "
                "link_lists k ON k.id = l.list_id WHERE a.system_id = ?");
    if (q.prepared() != SQLITE_OK) return q.prepared();
    q.bind(1, system_id);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
      old_row& r = rows[{q.integer(0), q.integer(1)}];
      r.has_list = true;
      r.list = static_cast<std::uint32_t>(q.integer(2));
      // SQLite integers are signed, so the cast brings back the upper half of the hash's range.
      r.hash = static_cast<std::uint64_t>(q.integer(3));
    }
    if (rc != SQLITE_DONE) return rc;
  }

  statement add_changes(h,
                        "INSERT INTO snapshot_changes (snapshot_id, changes) "
                        "VALUES (?, ?)");
  statement add_arrival(h,
                        "INSERT INTO area_arrivals (system_id, snapshot_id, "
                        "area_id) VALUES (?, ?, ?)");
  if (add_changes.prepared() != SQLITE_OK) return add_changes.prepared();
  if (add_arrival.prepared() != SQLITE_OK) return add_arrival.prepared();

  current_row row;
  auto at = rows.begin();
  for (std::size_t k = 0; k < ids.size(); ++k) {
    // Rows of snapshots of no system of this one's are left behind.
    while (at != rows.end() && at->first.first < ids[k]) ++at;
    const std::time_t previous = k > 0 ? taken[k - 1] : 0;
    const period_starts starts = local_starts(taken[k]);
    week_rows weeks(weeks_crossed(previous, taken[k]));
    std::unordered_map<std::int64_t, traffic_curve> points;
    traffic_curve scratch;
    std::vector<week_arrival> arrivals;
    // Curve points are needed only for week rows. When the snapshot crosses no week, they go to
    // `scratch`, which is never read.
    auto points_of = [&](std::int64_t id) -> traffic_curve& {
      return weeks.empty() ? scratch : points[id];
    };
    change_writer w;
    for (; at != rows.end() && at->first.first == ids[k]; ++at) {
      auto found = areas.find(at->first.second);
      if (found == areas.end()) continue;
      current_area& a = found->second;
      const old_row& r = at->second;
      if (r.has_list) a.links_hash = r.hash;
      // The area keeps its last state while it is gone, so a return is written against that state.
      if (r.has_state && !r.present) {
        w.add(a.p.area_id, change_kind::gone, {}, {});
        area_sample gone;
        gone.taken = taken[k];
        gone.previous_taken = previous;
        gone.present = false;
        advance(a.p, gone, starts, points_of(a.p.area_id));
        a.p.present = false;
        continue;
      }
      // Starts from the state that holds now, so a row with only a link list keeps the counters
      // and a row with only a state keeps the list.
      area_state next = a.p.state;
      if (r.has_state)
        std::copy(r.state.begin(), r.state.begin() + state_list, next.begin());
      if (r.has_list) next[state_list] = r.list;
      if (!a.p.present && !r.has_state) {
        // A link list of an area that is not there: kept for its return.
        a.p.state[state_list] = next[state_list];
        continue;
      }
      // A row that repeats the current state adds nothing to the packed form.
      if (a.p.present && next == a.p.state) continue;
      const change_kind kind =
          a.p.present ? change_kind::changed : change_kind::arrived;
      // Has to come before a.p.state is overwritten below, as it needs both the old state and the
      // new one.
      w.add(a.p.area_id, kind, a.p.state, next);
      // Taken before has_state is set: true for an area's first state, false for one that comes
      // back.
      const bool is_new = !a.p.has_state;
      const bool counts =
          kind == change_kind::arrived || counters_differ(a.p.state, next);
      a.p.state = next;
      a.p.has_state = true;
      a.p.present = true;
      // An arrival puts its points in the map even when no week is crossed, because they are
      // copied into `arrivals` just below. A change that leaves the counters alone adds no point.
      if (counts)
        advance(a.p, sample_of(next, taken[k], previous), starts,
                kind == change_kind::arrived ? points[a.p.area_id]
                                             : points_of(a.p.area_id));
      // Arrivals of the very first snapshot are left out here, as no snapshot comes before them,
      // but they do get their row in area_arrivals.
      if (kind == change_kind::arrived && k > 0)
        arrivals.push_back({a.p.area_id, is_new, points[a.p.area_id]});
      if (kind == change_kind::arrived) {
        add_arrival.bind(1, system_id);
        add_arrival.bind(2, ids[k]);
        add_arrival.bind(3, a.p.area_id);
        if (int rc = add_arrival.run(); rc != SQLITE_DONE) return rc;
      }
    }
    if (!weeks.empty()) {
      // Goes over every area that has had a state, not only those changed here. One without new
      // points is given its last known point, if it has one, so that its week is not without a
      // curve.
      for (const auto& [id, a] : areas) {
        if (!a.p.has_state) continue;
        traffic_curve& c = points[a.p.area_id];
        if (c.empty() && a.p.has_point) c.push_back(a.p.last);
        weeks.add(a.p.area_id, a.p.present, c);
      }
      if (int rc = weeks.write(h, system_id, ids[k]); rc != SQLITE_OK)
        return rc;
    }
    if (int rc =
            fill_in_arrivals(h, system_id, previous, starts.year, arrivals);
        rc != SQLITE_OK)
      return rc;
    // A snapshot at which nothing changed gets no row in snapshot_changes.
    if (!w.empty()) {
      add_changes.bind(1, ids[k]);
      add_changes.bind_blob(2, w.blob());
      if (int rc = add_changes.run(); rc != SQLITE_DONE) return rc;
    }
    row.last_taken = taken[k];
    row.since_keyframe += w.blob().size();
    // Until there is a keyframe to measure, its size is estimated: 100 areas give 40 * 100 + 64 =
    // 4064 bytes.
    const std::uint64_t size =
        row.keyframe_size != 0 ? row.keyframe_size : 40 * areas.size() + 64;
    // Copying the areas is put off until the changes since the last keyframe have grown large
    // enough. The last snapshot always gets here, so row.areas holds the final states when
    // current_blob is called after the loop.
    if (row.since_keyframe >= keyframe_spacing * size || k + 1 == ids.size()) {
      row.areas.clear();
      for (const auto& [id, a] : areas)
        if (a.p.has_state) row.areas.push_back(a);
      if (int rc = keyframe_if_due(h, ids[k], row); rc != SQLITE_OK) return rc;
    }
  }
  // A system without snapshots has no current state to store and counts as done.
  if (ids.empty()) return SQLITE_OK;
  statement set_current(h,
                        "INSERT OR REPLACE INTO system_current (system_id, "
                        "areas) VALUES (?, ?)");
  if (set_current.prepared() != SQLITE_OK) return set_current.prepared();
  set_current.bind(1, system_id);
  set_current.bind_blob(2, current_blob(row));
  const int rc = set_current.run();
  // A successful run gives SQLITE_DONE, but the caller takes anything other than SQLITE_OK for a
  // failure.
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

}  // namespace

// Collects the ids first, so that the query's scope has ended before pack_system starts to write.
// Without any system it returns SQLITE_OK.
int pack_history(sqlite3* db) {
  std::vector<std::int64_t> systems;
  {
    statement q(db, "SELECT id FROM systems ORDER BY id");
    if (q.prepared() != SQLITE_OK) return q.prepared();
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) systems.push_back(q.integer(0));
    if (rc != SQLITE_DONE) return rc;
  }
  for (std::int64_t id : systems)
    if (int rc = pack_system(db, id); rc != SQLITE_OK) return rc;
  return SQLITE_OK;
}

}  // namespace vornel::history
