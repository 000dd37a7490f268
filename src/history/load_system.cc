/*
 * Loads one system with four queries and turns the rows into curves. The snapshots come first
 * because they give the indexes by which states and link lists refer to them; the states also take
 * their times from there. Rows are put in snapshot order in memory, since derive_curve gets the
 * samples in that order. The first SQLite error ends the load, and `out` may then be partly
 * filled.
 */
#include "history/load_system.h"

#include <sqlite3.h>

#include <algorithm>
#include <unordered_map>

#include "history/statement.h"
#include "history/system_id.h"

namespace vornel::history {

// Cuts the local time back step by step and converts each result: 15 July 14:20 gives 15 July, 1
// July and 1 January, each at 00:00.
period_starts starts_of(platform::system& sys, std::time_t t) {
  std::tm tm = sys.local_time(t);
  tm.tm_hour = 0;
  tm.tm_min = 0;
  tm.tm_sec = 0;
  // -1 leaves it to the conversion to find out whether summer time holds. It is set anew for each
  // date because the answer for 1 January can differ from that for `t`.
  tm.tm_isdst = -1;
  period_starts p;
  p.day = sys.make_time(tm);
  tm.tm_mday = 1;
  tm.tm_isdst = -1;
  p.month = sys.make_time(tm);
  tm.tm_mon = 0;
  tm.tm_isdst = -1;
  p.year = sys.make_time(tm);
  return p;
}

namespace {

// The index in `taken` of each snapshot id.
using snapshot_index = std::unordered_map<std::int64_t, std::size_t>;

// The snapshots of the system, oldest first.
db_status load_snapshots(database& db, std::int64_t system_id,
                         stored_system& out, snapshot_index& index_of) {
  sqlite3* h = db.handle();
  statement snaps(h,
                  "SELECT id, taken FROM snapshots WHERE system_id = ? "
                  "ORDER BY taken, id");
  if (snaps.prepared() != SQLITE_OK)
    return failure(h, db.path(), snaps.prepared());
  snaps.bind(1, system_id);
  int rc;
  while ((rc = snaps.step()) == SQLITE_ROW) {
    // The size before the push is the index the new entry gets.
    index_of[snaps.integer(0)] = out.taken.size();
    out.taken.push_back(static_cast<std::time_t>(snaps.integer(1)));
  }
  // The loop also ends on an error; only SQLITE_DONE means that every row was read.
  if (rc != SQLITE_DONE) return failure(h, db.path(), rc);
  return {};
}

// The areas of the system with their tags.
db_status load_areas(database& db, std::int64_t system_id, stored_system& out) {
  sqlite3* h = db.handle();
  statement areas(h, "SELECT id, tag FROM areas WHERE system_id = ?");
  if (areas.prepared() != SQLITE_OK)
    return failure(h, db.path(), areas.prepared());
  areas.bind(1, system_id);
  int rc;
  // Creates the entry, so an area without any stored state is still in `out`, with no samples.
  while ((rc = areas.step()) == SQLITE_ROW)
    out.areas[areas.integer(0)].tag = areas.blob(1);
  if (rc != SQLITE_DONE) return failure(h, db.path(), rc);
  return {};
}

// The stored states of every area, as samples in snapshot order.
db_status load_states(database& db, std::int64_t system_id,
                      const snapshot_index& index_of, stored_system& out) {
  sqlite3* h = db.handle();
  statement states(
      h,
      "SELECT s.area_id, s.snapshot_id, s.present, s.grp, s.type, "
      "s.status1, s.status2, s.status3, s.m0, s.m1, s.m2, s.m3, s.m4, s.m5, "
      "s.m6, s.m7, s.b0, s.b1, s.b2, s.b3, s.b4, s.b5, s.b6, s.b7, "
      "s.recorded_since, s.last_traffic "
      "FROM area_states s JOIN areas a ON a.id = s.area_id "
      "WHERE a.system_id = ?");
  if (states.prepared() != SQLITE_OK)
    return failure(h, db.path(), states.prepared());
  states.bind(1, system_id);
  // Keeps the parts of one database row together while the rows are sorted; afterwards they are
  // split into the parallel vectors of stored_area.
  struct row {
    std::size_t snap;
    area_sample sample;
    stored_area::fields fields;
  };
  std::map<std::int64_t, std::vector<row>> rows;
  int rc;
  while ((rc = states.step()) == SQLITE_ROW) {
    auto snap = index_of.find(states.integer(1));
    // A state whose snapshot is not among those of this system has no place in the order and is
    // skipped.
    if (snap == index_of.end()) continue;
    row r{};
    r.snap = snap->second;
    r.sample.taken = out.taken[r.snap];
    // The time of the snapshot just before, not of the area's last stored state. With states at
    // snapshots 0 and 5 the second gets the time of snapshot 4, the last at which the old state
    // still held. 0 means there is none before.
    r.sample.previous_taken = r.snap > 0 ? out.taken[r.snap - 1] : 0;
    r.sample.present = states.integer(2) != 0;
    auto u8 = [&states](int col) {
      return static_cast<std::uint8_t>(states.integer(col));
    };
    r.fields = {u8(3), u8(4), u8(5), u8(6), u8(7)};
    // Columns 8 to 15 are the message counters and 16 to 23 the byte counters.
    for (int k = 0; k < 8; ++k) {
      r.sample.msgs[static_cast<std::size_t>(k)] =
          static_cast<std::uint32_t>(states.integer(8 + k));
      r.sample.bytes[static_cast<std::size_t>(k)] =
          static_cast<std::uint32_t>(states.integer(16 + k));
    }
    r.sample.recorded_since = static_cast<std::uint32_t>(states.integer(24));
    r.sample.last_traffic = static_cast<std::uint32_t>(states.integer(25));
    rows[states.integer(0)].push_back(r);
  }
  if (rc != SQLITE_DONE) return failure(h, db.path(), rc);
  for (auto& [id, list] : rows) {
    std::stable_sort(list.begin(), list.end(), [](const row& a, const row& b) {
      return a.snap < b.snap;
    });
    // The three vectors grow in step, so one index stands for the same state in each of them.
    stored_area& a = out.areas[id];
    for (const row& r : list) {
      a.samples.push_back(r.sample);
      a.sample_snapshot.push_back(r.snap);
      a.sample_fields.push_back(r.fields);
    }
  }
  return {};
}

// The link lists of every area, in snapshot order.
db_status load_links(database& db, std::int64_t system_id,
                     const snapshot_index& index_of, stored_system& out) {
  sqlite3* h = db.handle();
  statement links(
      h,
      "SELECT l.area_id, l.snapshot_id, k.links FROM area_links l "
      "JOIN areas a ON a.id = l.area_id "
      "JOIN link_lists k ON k.id = l.list_id WHERE a.system_id = ?");
  if (links.prepared() != SQLITE_OK)
    return failure(h, db.path(), links.prepared());
  links.bind(1, system_id);
  int rc;
  while ((rc = links.step()) == SQLITE_ROW) {
    auto snap = index_of.find(links.integer(1));
    if (snap == index_of.end()) continue;
    out.areas[links.integer(0)].links.emplace_back(snap->second, links.blob(2));
  }
  if (rc != SQLITE_DONE) return failure(h, db.path(), rc);
  // The query gives no order. Pairs compare by their first member, so this sorts by snapshot
  // index.
  for (auto& [id, a] : out.areas) std::sort(a.links.begin(), a.links.end());
  return {};
}

// The curve of every area, with one calendar reading per snapshot.
void derive_curves(platform::system& sys, stored_system& out) {
  // Read once per distinct snapshot time and shared by all areas, instead of once for each sample
  // of each area. A time that is no snapshot's is worked out when asked for.
  std::unordered_map<std::time_t, period_starts> starts;
  for (std::time_t t : out.taken)
    if (!starts.contains(t)) starts.emplace(t, starts_of(sys, t));
  const calendar_fn calendar = [&starts, &sys](std::time_t t) {
    auto it = starts.find(t);
    return it != starts.end() ? it->second : starts_of(sys, t);
  };
  for (auto& [id, a] : out.areas) a.curve = derive_curve(a.samples, calendar);
}

}  // namespace

db_status load_system(database& db, const system_key& key,
                      platform::system& sys, stored_system& out, bool& found) {
  sqlite3* h = db.handle();
  std::int64_t system_id = 0;
  if (int rc = find_system(db, key, false, system_id); rc != SQLITE_OK)
    return failure(h, db.path(), rc);
  // An id of 0 means the system is unknown. That is a success with `found` false, and `out` is
  // left as it was.
  found = system_id != 0;
  if (!found) return {};

  snapshot_index index_of;
  if (db_status st = load_snapshots(db, system_id, out, index_of); !st.ok())
    return st;
  if (db_status st = load_areas(db, system_id, out); !st.ok()) return st;
  if (db_status st = load_states(db, system_id, index_of, out); !st.ok())
    return st;
  if (db_status st = load_links(db, system_id, index_of, out); !st.ok())
    return st;
  derive_curves(sys, out);
  return {};
}

}  // namespace vornel::history
