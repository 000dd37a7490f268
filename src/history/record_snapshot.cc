#include "history/record_snapshot.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "history/current_rows.h"
#include "history/packed_state.h"
#include "history/replay.h"
#include "history/statement.h"
#include "history/system_id.h"
#include "history/week_values.h"
#include "platform/coding.h"

namespace vornel::history {
namespace {

constexpr std::size_t fixed_state_size = snapshot::fields_size;
constexpr std::size_t state_size = snapshot::state_size;

std::uint64_t hash_of(const std::array<char, state_size>& state) {
  std::uint64_t h = 0;
  for (int i = 7; i >= 0; --i)
    h = h << 8 | static_cast<std::uint8_t>(
                     state[fixed_state_size + static_cast<std::size_t>(i)]);
  return h;
}

std::uint8_t state_byte(const snapshot::area& a, std::size_t i) {
  return static_cast<std::uint8_t>(a.state[i]);
}
std::uint32_t state_le32(const snapshot::area& a, std::size_t i) {
  return get_le32(reinterpret_cast<const std::uint8_t*>(a.state.data() + i));
}

// Folds the write-ahead log into the database and empties it once it
// holds more than log_pages_max pages. A failure leaves the log as it is
// (nothing is lost; the next run tries again). Every run that opens the
// database first reads the whole log (SQLite rebuilds its index of it),
// and a fold waits for the disk twice: 1000 pages are about eight
// snapshots of the largest system.
constexpr int log_pages_max = 1000;

void fold_log(database& db) {
  if (db.log_pages <= log_pages_max) return;
  if (sqlite3_wal_checkpoint_v2(db.handle(), nullptr,
                                SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                nullptr) == SQLITE_OK)
    db.log_pages = 0;
}

db_status begin_immediate(database& db) {
  const int rc =
      sqlite3_exec(db.handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return failure(db.handle(), db.path(), rc);
  return {};
}

db_status rollback(database& db, db_status st) {
  sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  return st;
}

// The hash of an area's link list that follows its tag in a row.
std::uint64_t hash_after(std::string_view tag) {
  return get_le64(reinterpret_cast<const std::uint8_t*>(tag.data()) +
                  tag.size());
}

// An area of the system as its rows left it. Until a record of the
// snapshot changes it, its entry in the base or the recent row is read
// only as far as the comparison needs; then its progress is decoded. A new
// area has only that.
struct known_area {
  std::string_view tag;       // in a row (its hash after it), or the record's
  std::string_view progress;  // of its entry
  std::int64_t id = 0;
  std::int64_t copy = 0;
  std::uint32_t decoded = 0;  // index + 1 into known_areas::decoded
  bool present = false;       // its entry's flags
  bool has_state = false;
  bool recent = false;  // its entry is in the recent row
};

// The stored areas of the system, found by tag (the first record with a
// tag) or by tag and copy number (a later one, rare): indices into
// `areas`. The records of a file mostly come in the order of the rows, so
// the area after the one found last is tried first; the index by tag is
// made only when that misses.
struct known_areas {
  std::string base;  // the bytes of the base row
  bool has_base = false;
  std::time_t base_taken = 0;
  recent_row recent;
  bool has_recent = false;
  // The head of the last snapshot.
  std::time_t last_taken = 0;
  std::uint64_t since_keyframe = 0;
  std::uint64_t keyframe_size = 0;

  std::vector<known_area> areas;  // in the order of the rows
  // The progress and links' hash of a decoded area.
  struct decoded_area {
    area_progress p;
    std::uint64_t links_hash = 0;
  };
  // Reserved for every area there can be (references to it are kept
  // while areas are added).
  std::vector<decoded_area> decoded;
  std::vector<bool> seen;
  std::size_t next = 0;  // the area to try first
  bool indexed = false;
  std::unordered_map<std::string_view, std::size_t> by_tag;
  std::map<std::pair<std::string_view, std::int64_t>, std::size_t> copies;

  std::time_t taken_of(const known_area& a) const {
    return a.recent ? recent.last_taken() : base_taken;
  }
  bool present(std::size_t i) const {
    const known_area& a = areas[i];
    return a.decoded != 0 ? decoded[a.decoded - 1].p.present : a.present;
  }
  // Area `i` decoded (its entry was checked when it was read).
  decoded_area& decode(std::size_t i) {
    known_area& k = areas[i];
    if (k.decoded == 0) {
      decoded_area& d = decoded.emplace_back();
      d.links_hash = hash_after(k.tag);
      std::string_view v = k.progress;
      get_progress(v, taken_of(k), d.p);
      d.p.area_id = k.id;
      k.decoded = static_cast<std::uint32_t>(decoded.size());
    }
    return decoded[k.decoded - 1];
  }
  // The progress of area `i` without its states (`scratch` when it is not
  // decoded).
  const area_progress& point(std::size_t i, area_progress& scratch) const {
    const known_area& k = areas[i];
    if (k.decoded != 0) return decoded[k.decoded - 1].p;
    scratch = {};
    std::string_view v = k.progress;
    get_progress_point(v, taken_of(k), scratch);
    scratch.area_id = k.id;
    return scratch;
  }
  // A new area, from a record whose tag outlives the snapshot's writes.
  std::size_t add_new(std::string_view tag, std::int64_t id,
                      std::int64_t copy) {
    decoded.emplace_back().p.area_id = id;
    known_area& k = areas.emplace_back();
    k.tag = tag;
    k.id = id;
    k.copy = copy;
    k.decoded = static_cast<std::uint32_t>(decoded.size());
    seen.push_back(false);
    add(areas.size() - 1);
    return areas.size() - 1;
  }

  // Adds area `i` to the index (once it is made).
  void add(std::size_t i) {
    if (!indexed) return;
    const known_area& a = areas[i];
    if (a.copy == 0)
      by_tag.emplace(a.tag, i);
    else
      copies.emplace(std::make_pair(a.tag, a.copy), i);
  }
  void make_index() {
    indexed = true;
    by_tag.reserve(areas.size());
    for (std::size_t i = 0; i < areas.size(); ++i) add(i);
  }
};

// Reads the system's rows into `known`: the base into one buffer of its
// size, every entry checked, each area's entry the recent row's where it
// has one.
db_status read_known(database& db, std::int64_t system_id, known_areas& known) {
  sqlite3* h = db.handle();
  auto fail = [&db, h](int rc) { return failure(h, db.path(), rc); };
  int rc = read_row_blob(h, "system_current", system_id, known.base);
  if (rc != SQLITE_OK && rc != SQLITE_DONE) return fail(rc);
  known.has_base = rc == SQLITE_OK;
  rc = read_recent_row(h, system_id, known.recent);
  if (rc == SQLITE_CORRUPT) return damaged_state(db);
  if (rc != SQLITE_OK && rc != SQLITE_DONE) return fail(rc);
  known.has_recent = rc == SQLITE_OK;
  if (!known.has_base) {
    if (known.has_recent) return damaged_state(db);
    return {};
  }
  std::string_view in(known.base);
  if (!read_current_head(in, known.base_taken, known.since_keyframe,
                         known.keyframe_size))
    return damaged_state(db);
  known.last_taken = known.base_taken;
  // About 90 bytes an area.
  known.areas.reserve(in.size() / 64 + known.recent.entries().size() + 1);
  std::vector<bool> used(known.recent.entries().size(), false);
  std::size_t matched = 0;
  auto add = [&known](const current_entry& e, bool recent) {
    known_area& k = known.areas.emplace_back();
    k.tag = e.tag;
    k.progress = e.progress;
    k.id = e.area_id;
    k.copy = e.copy;
    k.present = e.present;
    k.has_state = e.has_state;
    k.recent = recent;
  };
  while (!in.empty()) {
    current_entry e;
    if (!read_current_entry(in, e)) return damaged_state(db);
    const std::size_t r =
        known.has_recent ? known.recent.find(e.area_id) : recent_row::npos;
    if (r == recent_row::npos) {
      add(e, false);
      continue;
    }
    // The recent row holds the areas of the base in the base's order,
    // before those new since (as readers read the two side by side).
    if (r != matched) return damaged_state(db);
    ++matched;
    used[r] = true;
    add(known.recent.entries()[r], true);
  }
  for (std::size_t r = 0; r < used.size(); ++r)
    if (!used[r]) add(known.recent.entries()[r], true);
  if (known.has_recent) {
    known.last_taken = known.recent.last_taken();
    known.since_keyframe = known.recent.since_keyframe();
    known.keyframe_size = known.recent.keyframe_size();
  }
  known.seen.assign(known.areas.size(), false);
  return {};
}

// The statements a snapshot writes with, prepared once.
struct snapshot_statements {
  explicit snapshot_statements(sqlite3* h)
      : add_snapshot(h,
                     "INSERT INTO snapshots (system_id, taken, areas) "
                     "VALUES (?, ?, ?)"),
        find_area(h,
                  "SELECT id FROM areas WHERE system_id = ? AND tag = ? AND "
                  "copy = ?"),
        add_area(h,
                 "INSERT INTO areas (system_id, tag, copy) VALUES (?, ?, ?)"),
        drop_current(h, "DELETE FROM system_current WHERE system_id = ?"),
        set_current(h,
                    "INSERT INTO system_current (system_id, areas) VALUES "
                    "(?, ?)"),
        drop_recent(h, "DELETE FROM system_recent WHERE system_id = ?"),
        set_recent(h,
                   "INSERT INTO system_recent (system_id, areas) VALUES "
                   "(?, ?)"),
        add_changes(h,
                    "INSERT INTO snapshot_changes (snapshot_id, changes) "
                    "VALUES (?, ?)"),
        add_arrival(h,
                    "INSERT INTO area_arrivals (system_id, snapshot_id, "
                    "area_id) VALUES (?, ?, ?)"),
        add_keyframe(h,
                     "INSERT INTO snapshot_keyframes (snapshot_id, areas) "
                     "VALUES (?, ?)"),
        find_list(h, "SELECT id FROM link_lists WHERE hash = ? AND links = ?"),
        add_list(h, "INSERT INTO link_lists (hash, links) VALUES (?, ?)") {}

  // SQLITE_OK, or the error of the first that could not be prepared.
  int prepared() const {
    for (const statement* s :
         {&add_snapshot, &find_area, &add_area, &drop_current, &set_current,
          &drop_recent, &set_recent, &add_changes, &add_arrival, &add_keyframe,
          &find_list, &add_list})
      if (s->prepared() != SQLITE_OK) return s->prepared();
    return SQLITE_OK;
  }

  statement add_snapshot;
  statement find_area;
  statement add_area;
  statement drop_current;
  statement set_current;
  statement drop_recent;
  statement set_recent;
  statement add_changes;
  statement add_arrival;
  statement add_keyframe;
  statement find_list;
  statement add_list;
};

// The index in the row of the area a record of the snapshot is, in file
// order (none: `npos`); sets `copy` to the number of records with its tag
// before it in the file.
constexpr std::size_t npos = static_cast<std::size_t>(-1);

std::size_t match_known(std::string_view tag, known_areas& known,
                        std::unordered_map<std::string, std::int64_t>& copies,
                        std::int64_t& copy) {
  copy = 0;
  const std::vector<known_area>& areas = known.areas;
  // Areas gone from the file keep their place in the rows.
  while (known.next < areas.size() && !known.seen[known.next] &&
         !known.present(known.next) && areas[known.next].tag != tag)
    ++known.next;
  // The first record with its tag in the file: the one area of the rows
  // with its tag and copy number 0 (the index would give the same).
  if (known.next < areas.size() && !known.seen[known.next] &&
      areas[known.next].copy == 0 && areas[known.next].tag == tag)
    return known.next++;
  if (!known.indexed) known.make_index();
  auto it = known.by_tag.find(tag);
  if (it == known.by_tag.end()) return npos;
  std::size_t i = it->second;
  if (known.seen[i]) {
    // Another record with a tag met before in this file.
    copy = ++copies[std::string(tag)];
    auto c = known.copies.find({tag, copy});
    if (c == known.copies.end()) return npos;
    i = c->second;
  }
  known.next = i + 1;
  return i;
}

// Gives an area new to the system its id: the one it had, or a new one.
int find_or_add_area(snapshot_statements& st, sqlite3* h,
                     std::int64_t system_id, std::string_view tag,
                     std::int64_t copy, std::int64_t& id) {
  id = 0;
  st.find_area.bind(1, system_id);
  st.find_area.bind_blob(2, tag);
  st.find_area.bind(3, copy);
  int rc = st.find_area.step();
  if (rc == SQLITE_ROW) id = st.find_area.integer(0);
  st.find_area.reset();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return rc;
  if (id == 0) {
    st.add_area.bind(1, system_id);
    st.add_area.bind_blob(2, tag);
    st.add_area.bind(3, copy);
    if (rc = st.add_area.run(); rc != SQLITE_DONE) return rc;
    id = sqlite3_last_insert_rowid(h);
  }
  return SQLITE_DONE;
}

// The id of a link list; a list already stored is used again.
int find_or_add_list(snapshot_statements& st, sqlite3* h, std::uint64_t hash,
                     const std::string& blob, std::uint32_t& id) {
  std::int64_t list_id = 0;
  st.find_list.bind(1, static_cast<std::int64_t>(hash));
  st.find_list.bind_blob(2, blob);
  int rc = st.find_list.step();
  if (rc == SQLITE_ROW) list_id = st.find_list.integer(0);
  st.find_list.reset();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return rc;
  if (list_id == 0) {
    st.add_list.bind(1, static_cast<std::int64_t>(hash));
    st.add_list.bind_blob(2, blob);
    if (rc = st.add_list.run(); rc != SQLITE_DONE) return rc;
    list_id = sqlite3_last_insert_rowid(h);
  }
  id = static_cast<std::uint32_t>(list_id);
  return SQLITE_DONE;
}

// The stored numbers of a record of the snapshot (the link list id left
// 0).
area_state state_of(const snapshot::area& a) {
  area_state s{};
  for (std::size_t i = 0; i < 5; ++i) s[i] = state_byte(a, i);
  for (std::size_t c = 0; c < 18; ++c) s[5 + c] = state_le32(a, 5 + 4 * c);
  return s;
}

// The writes of one snapshot inside its transaction, up to its commit.
db_status write_snapshot(database& db, const system_key& key, std::time_t taken,
                         const snapshot& areas) {
  sqlite3* h = db.handle();
  auto fail = [&db, h](int rc) { return failure(h, db.path(), rc); };
  std::int64_t system_id = 0;
  if (int rc = find_system(db, key, true, system_id); rc != SQLITE_OK)
    return fail(rc);

  known_areas known;
  if (db_status read = read_known(db, system_id, known); !read.ok())
    return read;
  known.decoded.reserve(known.areas.size() + areas.areas().size());
  const bool first = known.areas.empty() && known.last_taken == 0;
  const std::time_t previous = first ? 0 : known.last_taken;

  snapshot_statements st(h);
  if (int rc = st.prepared(); rc != SQLITE_OK) return fail(rc);

  st.add_snapshot.bind(1, system_id);
  st.add_snapshot.bind(2, static_cast<std::int64_t>(taken));
  st.add_snapshot.bind(3, static_cast<std::int64_t>(areas.areas().size()));
  if (int rc = st.add_snapshot.run(); rc != SQLITE_DONE) return fail(rc);
  const std::int64_t snapshot_id = sqlite3_last_insert_rowid(h);
  const period_starts starts = local_starts(taken);

  // The week starts this snapshot crosses, and the curve of each area from
  // its last point before on, for their rows.
  week_rows weeks(weeks_crossed(previous, taken));
  std::vector<traffic_curve> points;
  traffic_curve scratch;
  std::vector<week_arrival> arrivals;
  auto points_of = [&](std::size_t i) -> traffic_curve& {
    if (points.size() <= i) points.resize(i + 1);
    return points[i];
  };

  std::vector<state_change> changes;
  std::vector<area_state> before;  // of each change
  changes.reserve(areas.areas().size() + known.areas.size());
  before.reserve(changes.capacity());
  std::unordered_map<std::string, std::int64_t> copies;
  for (const snapshot::area& a : areas.areas()) {
    std::int64_t copy = 0;
    std::size_t i = match_known(a.tag, known, copies, copy);
    if (i == npos) {
      std::int64_t id = 0;
      if (int rc = find_or_add_area(st, h, system_id, a.tag, copy, id);
          rc != SQLITE_DONE)
        return fail(rc);
      i = known.add_new(a.tag, id, copy);
    }
    known.seen[i] = true;
    // What is stored of it: from its entry unless it is decoded.
    const known_area& k = known.areas[i];
    area_state stored{};
    const area_state* was = &stored;
    bool present = k.present;
    bool has_state = k.has_state;
    std::uint64_t links_hash = 0;
    if (k.decoded != 0) {
      const known_areas::decoded_area& d = known.decoded[k.decoded - 1];
      was = &d.p.state;
      present = d.p.present;
      has_state = d.p.has_state;
      links_hash = d.links_hash;
    } else {
      links_hash = hash_after(k.tag);
      std::string_view v = k.progress.substr(1);  // after its flags
      if (has_state) get_whole_state(v, stored);
    }
    area_state next = state_of(a);
    const std::uint64_t lh = hash_of(a.state);
    if (has_state && links_hash == lh) {
      next[state_list] = (*was)[state_list];
    } else {
      std::uint32_t list = 0;
      if (int rc = find_or_add_list(st, h, lh, areas.links(lh), list);
          rc != SQLITE_DONE)
        return fail(rc);
      next[state_list] = list;
    }
    if (present && next == *was) {
      if (links_hash != lh) known.decode(i).links_hash = lh;
      continue;
    }
    known_areas::decoded_area& d = known.decode(i);
    d.links_hash = lh;
    const change_kind kind =
        d.p.present ? change_kind::changed : change_kind::arrived;
    changes.push_back({d.p.area_id, kind, next});
    const bool is_new = !d.p.has_state;
    before.push_back(d.p.state);
    const bool counts =
        kind == change_kind::arrived || counters_differ(d.p.state, next);
    d.p.state = next;
    d.p.has_state = true;
    d.p.present = true;
    if (counts)
      advance(d.p, sample_of(next, taken, previous), starts,
              weeks.empty() && kind != change_kind::arrived ? scratch
                                                            : points_of(i));
    if (kind == change_kind::arrived && !first)
      arrivals.push_back({d.p.area_id, is_new, points_of(i)});
  }
  for (std::size_t i = 0; i < known.areas.size(); ++i) {
    if (known.seen[i] || !known.present(i)) continue;
    known_areas::decoded_area& d = known.decode(i);
    changes.push_back({d.p.area_id, change_kind::gone, {}});
    before.push_back({});
    area_sample gone;
    gone.taken = taken;
    gone.previous_taken = previous;
    gone.present = false;
    advance(d.p, gone, starts, weeks.empty() ? scratch : points_of(i));
    d.p.present = false;
  }
  if (!weeks.empty()) {
    area_progress undecoded;
    for (std::size_t i = 0; i < known.areas.size(); ++i) {
      const area_progress& p = known.point(i, undecoded);
      if (!p.has_state) continue;
      traffic_curve& c = points_of(i);
      if (c.empty() && p.has_point) c.push_back(p.last);
      weeks.add(p.area_id, p.present, c);
    }
    if (int rc = weeks.write(h, system_id, snapshot_id); rc != SQLITE_OK)
      return fail(rc);
  }
  if (int rc = fill_in_arrivals(h, system_id, previous, starts.year, arrivals);
      rc != SQLITE_OK)
    return fail(rc);

  // The changes by area id, in one row.
  std::vector<std::size_t> order(changes.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Mostly in that order already (ids are given in file order).
  auto by_id = [&changes](std::size_t x, std::size_t y) {
    return changes[x].area_id < changes[y].area_id;
  };
  if (!std::is_sorted(order.begin(), order.end(), by_id))
    std::sort(order.begin(), order.end(), by_id);
  change_writer w;
  for (std::size_t i : order) {
    const state_change& c = changes[i];
    w.add(c.area_id, c.kind, before[i], c.state);
    if (c.kind != change_kind::arrived) continue;
    st.add_arrival.bind(1, system_id);
    st.add_arrival.bind(2, snapshot_id);
    st.add_arrival.bind(3, c.area_id);
    if (int rc = st.add_arrival.run(); rc != SQLITE_DONE) return fail(rc);
  }
  if (!w.empty()) {
    st.add_changes.bind(1, snapshot_id);
    st.add_changes.bind_blob(2, w.blob());
    if (int rc = st.add_changes.run(); rc != SQLITE_DONE) return fail(rc);
  }

  // The recent row, or the base with the recent row folded into it: when
  // the system has no base yet, a keyframe is due or the recent row would
  // grow past its share of the base.
  const std::uint64_t since_keyframe = known.since_keyframe + w.blob().size();
  bool fold = !known.has_base || db.fold_always ||
              keyframe_due(since_keyframe, known.keyframe_size,
                           known.areas.size(), db.keyframe_changes_min);
  std::string recent;
  if (!fold) {
    // The entries of the areas changed since the base was written, from
    // this snapshot's time.
    std::size_t room = current_area_size_max();
    for (const known_area& k : known.areas)
      if (k.decoded != 0 || k.recent)
        room += k.tag.size() + current_area_size_max();
    recent.reserve(room);
    put_current_head(recent, taken, since_keyframe, known.keyframe_size);
    area_progress p;
    for (const known_area& k : known.areas) {
      if (k.decoded != 0) {
        const known_areas::decoded_area& d = known.decoded[k.decoded - 1];
        put_current_area(recent, k.id, k.copy, k.tag, d.links_hash, d.p, taken);
      } else if (k.recent) {
        p = {};
        std::string_view v = k.progress;
        get_progress(v, known.taken_of(k), p);
        put_current_area(recent, k.id, k.copy, k.tag, hash_after(k.tag), p,
                         taken);
      }
    }
    fold = db.recent_parts != 0 &&
           recent.size() * db.recent_parts > known.base.size();
  }
  if (!fold) {
    st.drop_recent.bind(1, system_id);
    if (int rc = st.drop_recent.run(); rc != SQLITE_DONE) return fail(rc);
    st.set_recent.bind(1, system_id);
    st.set_recent.bind_blob_in_place(2, recent);
    if (int rc = st.set_recent.run(); rc != SQLITE_DONE) return fail(rc);
  } else {
    std::string().swap(recent);
    current_row row;
    row.last_taken = taken;
    row.since_keyframe = since_keyframe;
    row.keyframe_size = known.keyframe_size;
    row.areas.reserve(known.areas.size());
    for (std::size_t i = 0; i < known.areas.size(); ++i) {
      const known_areas::decoded_area& d = known.decode(i);
      current_area& a = row.areas.emplace_back();
      a.p = d.p;
      a.copy = known.areas[i].copy;
      a.tag = known.areas[i].tag;
      a.links_hash = d.links_hash;
    }
    if (int rc = keyframe_if_due(h, snapshot_id, row, db.keyframe_changes_min);
        rc != SQLITE_OK)
      return fail(rc);
    // The row before goes first, so that the new one takes the pages it
    // freed and the file does not keep a row's worth of free pages.
    st.drop_current.bind(1, system_id);
    if (int rc = st.drop_current.run(); rc != SQLITE_DONE) return fail(rc);
    st.set_current.bind(1, system_id);
    const std::string current = current_blob(row);
    st.set_current.bind_blob_in_place(2, current);
    if (int rc = st.set_current.run(); rc != SQLITE_DONE) return fail(rc);
    if (known.has_recent) {
      st.drop_recent.bind(1, system_id);
      if (int rc = st.drop_recent.run(); rc != SQLITE_DONE) return fail(rc);
    }
  }
  if (int rc = sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
      rc != SQLITE_OK)
    return fail(rc);
  return {};
}

}  // namespace

db_status record_snapshot(database& db, const system_key& key,
                          std::time_t taken,
                          const std::vector<imail_area>& records) {
  snapshot s;
  s.reserve(records.size());
  for (const imail_area& r : records) s.add(r);
  return record_snapshot(db, key, taken, s);
}

db_status record_snapshot(database& db, const system_key& key,
                          std::time_t taken, const snapshot& areas) {
  if (db_status st = begin_immediate(db); !st.ok()) return st;
  if (db_status st = write_snapshot(db, key, taken, areas); !st.ok())
    return rollback(db, st);
  fold_log(db);
  return {};
}

}  // namespace vornel::history
