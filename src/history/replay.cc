/*
 * Rebuilds the counters of one system's areas at given times, from an SQLite history that stores
 * changes per snapshot and now and then a keyframe of the full state. load must come first: it
 * turns snapshots and areas into sorted vectors, and the other methods then work with positions in
 * them. jump_to replaces the whole state from a keyframe and apply adds one snapshot's changes;
 * both leave pos_ at the snapshot reached. run drives them over rising times, resolve reads the
 * curves into values_, and settle_range turns two of those times into differences.
 */
#include "history/replay.h"

#include <sqlite3.h>

#include <algorithm>
#include <utility>

#include "history/current_rows.h"
#include "history/statement.h"

namespace vornel::history {

period_starts starts_of(platform::system& sys, std::time_t t) {
  month_starts known;
  return starts_of(sys, t, known);
}

// Works out local midnight, the first of the month and the first of January. `known` carries the
// last two over from the call before, so further times in the same month need one make_time
// instead of three.
period_starts starts_of(platform::system& sys, std::time_t t,
                        month_starts& known) {
  std::tm tm = sys.local_time(t);
  tm.tm_hour = 0;
  tm.tm_min = 0;
  tm.tm_sec = 0;
  // -1 leaves daylight saving to the conversion: on a changeover day midnight can differ from `t`,
  // and so can the first of the month or year, hence the same setting below.
  tm.tm_isdst = -1;
  period_starts p;
  p.day = sys.make_time(tm);
  // Counts months straight through, so that the same month of another year gets another key:
  // tm_year 124 with tm_mon 4 gives 1492, a year earlier 1480.
  const int month = tm.tm_year * 12 + tm.tm_mon;
  if (!known.known || known.month_key != month) {
    tm.tm_mday = 1;
    tm.tm_isdst = -1;
    known.month = sys.make_time(tm);
    tm.tm_mon = 0;
    tm.tm_isdst = -1;
    known.year = sys.make_time(tm);
    known.known = true;
    known.month_key = month;
  }
  p.month = known.month;
  p.year = known.year;
  return p;
}

// Loads the row with the latest state of a system's areas. A system that has no such row is not an
// error: `row` comes back empty with an ok status.
db_status read_current_row(database& db, std::int64_t system_id,
                           current_row& row) {
  row = {};
  sqlite3* h = db.handle();
  current_reader in(h, system_id);
  int rc = in.opened();
  if (rc == SQLITE_ERROR) {
    // No row, or another reason the blob cannot be opened: the statement
    // tells which.
    statement sel(h, "SELECT 1 FROM system_current WHERE system_id = ?");
    if (sel.prepared() != SQLITE_OK)
      return failure(h, db.path(), sel.prepared());
    sel.bind(1, system_id);
    rc = sel.step();
    if (rc == SQLITE_DONE) return {};
    // The row exists, so SQLITE_ROW would say nothing about the failure; the code from opening the
    // blob is reported instead.
    if (rc == SQLITE_ROW) rc = in.opened();
    return failure(h, db.path(), rc);
  }
  if (rc == SQLITE_OK) {
    row.last_taken = in.last_taken();
    row.since_keyframe = in.since_keyframe();
    row.keyframe_size = in.keyframe_size();
    rc = in.each(
        [&row](const current_entry& e, std::string_view& v, std::time_t taken) {
          current_area& a = row.areas.emplace_back();
          a.copy = e.copy;
          a.tag = e.tag;
          a.links_hash = e.links_hash;
          if (!get_progress(v, taken, a.p)) return false;
          a.p.area_id = e.area_id;
          return true;
        });
  }
  if (rc == SQLITE_CORRUPT) {
    // Drops the areas decoded before the damage, so that the caller is not left with part of a
    // row.
    row = {};
    return damaged_state(db);
  }
  if (rc != SQLITE_OK) return failure(h, db.path(), rc);
  return {};
}

// A keyframe is due once the changes since the last one reach keyframe_spacing times its size, but
// never below changes_min. With no size known yet it is estimated from the number of areas: 10
// areas count as 40 * 10 + 64 = 464.
bool keyframe_due(std::uint64_t since_keyframe, std::uint64_t keyframe_size,
                  std::size_t areas, std::uint64_t changes_min) {
  const std::uint64_t size =
      keyframe_size != 0 ? keyframe_size : 40 * areas + 64;
  return since_keyframe >= std::max(keyframe_spacing * size, changes_min);
}

// Adds a keyframe for the snapshot when one is due, else returns SQLITE_OK with nothing done.
// `row` must already hold the state as of that snapshot. Only its copy in memory is updated here,
// so storing the row is left to the caller.
int keyframe_if_due(sqlite3* h, std::int64_t snapshot_id, current_row& row,
                    std::uint64_t changes_min) {
  if (!keyframe_due(row.since_keyframe, row.keyframe_size, row.areas.size(),
                    changes_min))
    return SQLITE_OK;
  // Pointers into row.areas, which must not grow or move until the blob is made.
  std::vector<const area_progress*> areas;
  areas.reserve(row.areas.size());
  for (const current_area& a : row.areas) areas.push_back(&a.p);
  const std::string blob = keyframe_blob(areas, row.last_taken);
  statement add(h,
                "INSERT INTO snapshot_keyframes (snapshot_id, areas) VALUES "
                "(?, ?)");
  if (add.prepared() != SQLITE_OK) return add.prepared();
  add.bind(1, snapshot_id);
  add.bind_blob(2, blob);
  if (int rc = add.run(); rc != SQLITE_DONE) return rc;
  // Changed only after the insert went through; on a failure the row still counts from the
  // keyframe before and stays due.
  row.keyframe_size = blob.size();
  row.since_keyframe = 0;
  return SQLITE_OK;
}

// Lists the stored changes of every system, decoded to full states. If reading fails midway, `out`
// keeps the entries read up to there.
db_status read_stored_changes(database& db, std::vector<stored_change>& out) {
  out.clear();
  sqlite3* h = db.handle();
  // The order matters: a changed entry is stored relative to the area's state before, so each
  // area's entries have to be decoded oldest first.
  statement q(h,
              "SELECT snapshot_id, changes FROM snapshot_changes ORDER BY "
              "snapshot_id");
  if (q.prepared() != SQLITE_OK) return failure(h, db.path(), q.prepared());
  // The last state read of each area, the base for its next changed entry. A gone entry leaves it
  // as it is.
  std::unordered_map<std::int64_t, area_state> last;
  int rc;
  while ((rc = q.step()) == SQLITE_ROW) {
    const std::string blob = q.blob(1);
    change_reader in(blob);
    stored_change c;
    c.snapshot_id = q.integer(0);
    while (in.next(c.area_id, c.kind)) {
      // An area not met before starts with a zeroed state here.
      area_state& prev = last[c.area_id];
      if (c.kind == change_kind::gone) {
        c.state = {};
        c.fields_changed = true;
        c.list_changed = false;
      } else {
        // An arrived entry is decoded against zeros, not against the state the area had before it
        // went.
        if (!in.state(c.kind == change_kind::changed ? prev : area_state{},
                      c.state))
          break;
        c.fields_changed =
            c.kind == change_kind::arrived || counters_differ(prev, c.state);
        // An arriving area has no earlier list to compare with, so having one at all counts as a
        // change.
        c.list_changed = c.kind == change_kind::arrived
                             ? c.state[state_list] != 0
                             : c.state[state_list] != prev[state_list];
        prev = c.state;
      }
      out.push_back(c);
    }
    if (in.damaged())
      return {db_error::corrupt, "the history database " + db.path() +
                                     " is damaged or not a database"};
  }
  if (rc != SQLITE_DONE) return failure(h, db.path(), rc);
  return {};
}

// The two queries that a replay repeats for many snapshots, prepared once in load. Each is shared
// by several methods, so whoever steps one has to reset it before the next bind, which SQLite
// refuses on a statement still at a row.
struct system_replay::statements {
  explicit statements(sqlite3* h)
      : changes(h,
                "SELECT changes FROM snapshot_changes WHERE snapshot_id = ?"),
        keyframe(
            h, "SELECT areas FROM snapshot_keyframes WHERE snapshot_id = ?") {}
  statement changes;
  statement keyframe;
};

db_status damaged_state(const database& db) {
  return {db_error::corrupt,
          "the history database " + db.path() +
              " is damaged or not a database (a stored state cannot be read)"};
}

system_replay::system_replay(database& db, std::int64_t system_id,
                             platform::system& sys)
    : db_(db), system_id_(system_id), sys_(sys) {}

// Defined here because `statements` is complete only in this file, and destroying st_ needs the
// complete type.
system_replay::~system_replay() = default;

db_status system_replay::fail(int rc) const {
  return failure(db_.handle(), db_.path(), rc);
}

// Worked out on first use and kept, since many areas ask for the same snapshot. month_ is shared
// by all of them, so snapshots of one month in a row share its month and year starts.
const period_starts& system_replay::starts(std::size_t k) {
  if (!starts_[k]) starts_[k] = starts_of(sys_, taken_[k], month_);
  return *starts_[k];
}

// Fills the vectors the replay works on; to be called once, before the other methods.
db_status system_replay::load() {
  sqlite3* h = db_.handle();
  {
    // In the order of the index (by time), put in the order of their ids
    // here: SQLite would sort them in a table of its own.
    statement snaps(h, "SELECT id, taken FROM snapshots WHERE system_id = ?");
    if (snaps.prepared() != SQLITE_OK) return fail(snaps.prepared());
    snaps.bind(1, system_id_);
    std::vector<std::pair<std::int64_t, std::time_t>> rows;
    int rc;
    while ((rc = snaps.step()) == SQLITE_ROW)
      rows.emplace_back(snaps.integer(0),
                        static_cast<std::time_t>(snaps.integer(1)));
    if (rc != SQLITE_DONE) return fail(rc);
    // Rows mostly sorted already cost one pass here instead of a sort.
    if (!std::is_sorted(
            rows.begin(), rows.end(),
            [](const auto& x, const auto& y) { return x.first < y.first; }))
      std::sort(rows.begin(), rows.end(),
                [](const auto& x, const auto& y) { return x.first < y.first; });
    ids_.reserve(rows.size());
    taken_.reserve(rows.size());
    // ids_ and taken_ run in parallel, and position k in them stands for a snapshot from here on.
    // run does binary searches in taken_, which counts on times that do not fall as the ids rise.
    for (const auto& [id, taken] : rows) {
      ids_.push_back(id);
      taken_.push_back(taken);
    }
    starts_.resize(ids_.size());
  }
  {
    statement keys(h,
                   "SELECT k.snapshot_id FROM snapshot_keyframes k JOIN "
                   "snapshots s ON s.id = k.snapshot_id WHERE s.system_id = ? "
                   "ORDER BY k.snapshot_id");
    if (keys.prepared() != SQLITE_OK) return fail(keys.prepared());
    keys.bind(1, system_id_);
    int rc;
    while ((rc = keys.step()) == SQLITE_ROW) {
      // Turns the id into its position. The query's order keeps keyframes_ rising, as the binary
      // searches in it need; an id that is not among ids_ is passed over.
      auto it = std::lower_bound(ids_.begin(), ids_.end(), keys.integer(0));
      if (it != ids_.end() && *it == keys.integer(0))
        keyframes_.push_back(static_cast<std::size_t>(it - ids_.begin()));
    }
    if (rc != SQLITE_DONE) return fail(rc);
    // The current row can serve as a keyframe of the last snapshot if that has none stored.
    // current_keyframe_ marks that the last entry of keyframes_ stands for this row, so that
    // jump_to looks there and not in snapshot_keyframes.
    if (use_current_ && !ids_.empty() &&
        (keyframes_.empty() || keyframes_.back() != ids_.size() - 1)) {
      keyframes_.push_back(ids_.size() - 1);
      current_keyframe_ = true;
    }
  }
  {
    // The areas by id, their tags in one string: from the row the last
    // snapshot left when it holds every area of the system (one blob),
    // else from the areas table, in the order of its index (by tag).
    using row = area_row;
    std::vector<row> rows;
    bool from_current = false;
    if (use_current_) {
      if (db_status st = current_tags(rows, from_current); !st.ok()) return st;
    }
    if (!from_current) {
      rows.clear();
      tags_.clear();
      statement areas(h, "SELECT id, tag FROM areas WHERE system_id = ?");
      if (areas.prepared() != SQLITE_OK) return fail(areas.prepared());
      areas.bind(1, system_id_);
      int rc;
      while ((rc = areas.step()) == SQLITE_ROW) {
        const std::string_view tag = areas.blob_view(1);
        // Notes where the tag starts rather than a view of it, since tags_ may move while it
        // grows.
        rows.push_back({areas.integer(0), tags_.size(), tag.size()});
        tags_.append(tag);
      }
      if (rc != SQLITE_DONE) return fail(rc);
      std::sort(rows.begin(), rows.end(),
                [](const row& x, const row& y) { return x.id < y.id; });
    }
    // The last change to tags_: the views handed to the areas below point into it.
    tags_.shrink_to_fit();
    areas_.resize(rows.size());
    curves_.resize(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      area& a = areas_[i];
      a.id = rows[i].id;
      a.tag = std::string_view(tags_).substr(rows[i].at, rows[i].size);
    }
  }
  if (!areas_.empty()) {
    // The areas of one system mostly have ids in a row.
    first_id_ = areas_.front().id;
    const std::int64_t span = areas_.back().id - first_id_ + 1;
    // A table from id to position is made only when the ids lie close enough: 100 areas may span
    // up to 464 ids. Ids 10 and 12 give {0, 2, 1}, where 2, the number of areas, marks the gap at
    // 11.
    if (span <= 4 * static_cast<std::int64_t>(areas_.size()) + 64) {
      dense_.assign(static_cast<std::size_t>(span),
                    static_cast<std::uint32_t>(areas_.size()));
      for (std::size_t i = 0; i < areas_.size(); ++i)
        dense_[static_cast<std::size_t>(areas_[i].id - first_id_)] =
            static_cast<std::uint32_t>(i);
    }
  }
  st_ = std::make_unique<statements>(h);
  if (st_->changes.prepared() != SQLITE_OK)
    return fail(st_->changes.prepared());
  if (st_->keyframe.prepared() != SQLITE_OK)
    return fail(st_->keyframe.prepared());
  if (!keyframes_.empty() && keyframes_.front() == 0) {
    // A first snapshot with a keyframe and no changes of its own is what
    // folding earlier snapshots leaves.
    statement& q = st_->changes;
    q.bind(1, ids_[0]);
    const int rc = q.step();
    q.reset();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return fail(rc);
    // Tells run that snapshot 0 can only be had from its keyframe, as applying its changes would
    // yield nothing.
    folded_ = rc == SQLITE_DONE;
  }
  return {};
}

// Gives the position of an area, or areas_.size() for an unknown id, which callers have to check.
// `from` is only a hint for ids asked in rising order; a wrong one costs time but not the result.
std::size_t system_replay::index_of(std::int64_t id, std::size_t from) const {
  const std::size_t n = areas_.size();
  if (!dense_.empty()) {
    if (id < first_id_ ||
        id - first_id_ >= static_cast<std::int64_t>(dense_.size()))
      return n;
    return dense_[static_cast<std::size_t>(id - first_id_)];
  }
  // A few steps on from the last one, else a binary search.
  for (std::size_t i = from; i < n && i < from + 8; ++i) {
    if (areas_[i].id == id) return i;
    if (areas_[i].id > id) break;
  }
  auto it =
      std::lower_bound(areas_.begin(), areas_.end(), id,
                       [](const area& a, std::int64_t v) { return a.id < v; });
  return it != areas_.end() && it->id == id
             ? static_cast<std::size_t>(it - areas_.begin())
             : n;
}

// Marks the areas to follow. It needs the areas from load and belongs before the replay starts:
// apply leaves unwanted areas untouched, so one wanted later would have missed changes.
void system_replay::keep_only(
    const std::function<bool(const std::string&)>& wanted) {
  filtered_ = false;
  for (area& a : areas_) {
    a.wanted = wanted(std::string(a.tag));
    filtered_ = filtered_ || !a.wanted;
  }
  wanted_ids_.clear();
  if (filtered_ && !dense_.empty()) {
    // Has the same positions as dense_, so apply can pass over an entry with one look. Gaps
    // between ids hold 0 too, and apply therefore asks dense_ as well before it skips.
    wanted_ids_.assign(dense_.size(), 0);
    for (const area& a : areas_)
      if (a.wanted) wanted_ids_[static_cast<std::size_t>(a.id - first_id_)] = 1;
  }
}

// Gives the progress of each area as of snapshot k, leaving out areas without any state yet but
// not those that are gone. Without a keyframe at or before k it goes on from pos_, which then must
// not lie beyond k.
db_status system_replay::progress_at(std::size_t k,
                                     std::vector<area_progress>& out) {
  out.clear();
  auto kf = std::upper_bound(keyframes_.begin(), keyframes_.end(), k);
  if (kf != keyframes_.begin()) {
    if (db_status st = jump_to(*(kf - 1)); !st.ok()) return st;
  }
  // With the limit at the time of k itself, apply keeps a single point per curve, the only one
  // handed out below.
  keep_from_ = taken_[k];
  for (std::size_t i = pos_ + 1; i <= k; ++i)
    if (db_status st = apply(i); !st.ok()) return st;
  for (std::size_t i = 0; i < areas_.size(); ++i) {
    const area& a = areas_[i];
    if (!a.has_state) continue;
    area_progress p;
    p.area_id = a.id;
    p.present = a.present;
    p.has_state = a.has_state;
    p.state = a.state;
    p.curve = curve_of(i);
    p.has_point = !curves_[i].empty();
    if (p.has_point) p.last = curves_[i].back();
    out.push_back(p);
  }
  return {};
}

namespace {

// Resets a statement whose row is read in place at the end of the scope.
class row_in_place {
 public:
  explicit row_in_place(statement& q) : q_(q) {}
  row_in_place(const row_in_place&) = delete;
  row_in_place& operator=(const row_in_place&) = delete;
  ~row_in_place() { q_.reset(); }

 private:
  statement& q_;
};

}  // namespace

// Brings the areas from snapshot k - 1 to k. With `dry` the curves move on but the states stay,
// and after_ notes what became of each area met. On a failure the areas are left partly changed,
// and the replay cannot go on.
db_status system_replay::apply(std::size_t k, bool dry) {
  statement& q = st_->changes;
  q.bind(1, ids_[k]);
  // Resets the query on each way out, and must outlive `in`, which reads the row's memory.
  const row_in_place row(q);
  const int rc = q.step();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return fail(rc);
  pos_ = k;
  // Read where SQLite holds it, until the statement is reset.
  const std::string_view blob =
      rc == SQLITE_ROW ? q.blob_view(0) : std::string_view();
  // No row or an empty one means that nothing changed in this snapshot.
  if (blob.empty()) return {};
  const std::time_t previous = k > 0 ? taken_[k - 1] : 0;
  change_reader in(blob);
  std::int64_t id = 0;
  change_kind kind{};
  std::size_t at = 0;
  curve_state c;  // of the area at hand, made again for each
  while (in.next(id, kind)) {
    // Skips unwanted areas without touching their records. An id in a gap of dense_ is not skipped
    // here but goes on to index_of, which reports it as damage.
    if (!wanted_ids_.empty() && id >= first_id_ &&
        id - first_id_ < static_cast<std::int64_t>(wanted_ids_.size()) &&
        wanted_ids_[static_cast<std::size_t>(id - first_id_)] == 0 &&
        dense_[static_cast<std::size_t>(id - first_id_)] != areas_.size()) {
      // A gone entry has no state after it, so there is nothing to skip.
      if (kind != change_kind::gone && !in.skip()) return damaged_state(db_);
      continue;
    }
    at = index_of(id, at);
    if (at == areas_.size()) return damaged_state(db_);
    area& a = areas_[at];
    if (!a.wanted) {
      if (kind != change_kind::gone && !in.skip()) return damaged_state(db_);
      continue;
    }
    // Must come before anything in `a` changes, as the record would otherwise take in this
    // snapshot.
    if (record_taken_ && !dry) keep_record(at);
    // 1 is there after this snapshot, 2 is gone; 0, set by run beforehand, means not mentioned.
    if (dry) after_[at] = kind == change_kind::gone ? 2 : 1;
    if (kind == change_kind::gone) {
      area_sample s;
      s.taken = taken_[k];
      s.previous_taken = previous;
      s.present = false;
      curve_into(at, c);
      extend_curve(c, s, period_starts{}, curves_[at]);
      set_curve(at, c);
      // The state stays behind: has_state remains true and the old numbers remain the base for a
      // later changed entry.
      if (!dry) a.present = false;
      continue;
    }
    // Without a state before there is nothing to apply the differences to.
    if (kind == change_kind::changed && !a.has_state) return damaged_state(db_);
    area_state next;  // all of it read
    if (!in.state(kind == change_kind::changed ? a.state : area_state{}, next))
      return damaged_state(db_);
    // A new curve point is needed only if counters moved or the area came (back).
    const bool counts = kind == change_kind::arrived || !a.present ||
                        counters_differ(a.state, next);
    if (dry) {
      // The curve from the counters before; nothing after this snapshot
      // asks for the derivation's values.
      if (counts) {
        curve_into(at, c);
        extend_curve(c, sample_of(next, taken_[k], previous), starts(k),
                     curves_[at]);
      }
      continue;
    }
    // The curve is left alone here. curve_into may take the counters before from a.state, so this
    // counts on counters_differ noticing a change in any of those.
    if (!counts) {
      a.state = next;
      a.has_state = true;
      a.present = true;
    } else {
      // From the counters before, then those of the new state.
      curve_into(at, c);
      // Not earlier: curve_into has just read the counters before from the old state.
      a.state = next;
      a.has_state = true;
      a.present = true;
      traffic_curve& curve = curves_[at];
      const area_sample sample = sample_of(next, taken_[k], previous);
      if (taken_[k] <= keep_from_) {
        // Before the time asked only the sample's own point stays: the
        // curve goes on from its last point, in a curve of the replay's
        // own, so that the area's keeps room for one.
        scratch_.clear();
        if (!curve.empty()) scratch_.push_back(curve.back());
        extend_curve(c, sample, starts(k), scratch_, true);
        curve.assign(1, scratch_.back());
      } else {
        extend_curve(c, sample, starts(k), curve);
        // Finds the last point at or before keep_from_, which the value at that time still needs.
        // With points at 10, 20, 30 and 40 and a limit of 25, drop ends at 1 and 20, 30 and 40
        // stay.
        std::size_t drop = 0;
        while (drop + 1 < curve.size() && curve[drop + 1].at <= keep_from_)
          ++drop;
        if (drop > 0)
          curve.erase(curve.begin(), curve.begin() + static_cast<long>(drop));
      }
      // It goes on from the counters of the new state (set_curve, known
      // to keep nothing aside).
      a.has_before = c.has_before;
      a.msgs = c.msgs;
      a.bytes = c.bytes;
      if (!befores_.empty()) befores_.erase(at);
    }
  }
  // next() also ends the loop on damage, so a plain end has to be told from it here.
  if (in.damaged()) return damaged_state(db_);
  return {};
}

// Clears what a replay has built up but leaves id, tag and wanted, so a filter set by keep_only
// survives a jump.
void system_replay::reset_areas() {
  for (area& a : areas_) {
    a.state = area_state{};
    a.msgs = 0;
    a.bytes = 0;
    a.present = false;
    a.has_state = false;
    a.has_before = false;
  }
  for (traffic_curve& c : curves_) c.clear();
  befores_.clear();
}

namespace {

// Whether the derivation's counters before are those of `s`.
bool same_counters(const area_sample& before, const area_state& s) {
  for (std::size_t k = 0; k < 8; ++k)
    if (before.msgs[k] != s[state_msgs + k] ||
        before.bytes[k] != s[state_bytes + k])
      return false;
  return before.recorded_since == s[state_recorded_since] &&
         before.last_traffic == s[state_last_traffic];
}

}  // namespace

curve_state system_replay::curve_of(std::size_t i) const {
  curve_state c;
  curve_into(i, c);
  return c;
}

// Puts together the state extend_curve goes on from. The counters before usually equal those in
// a.state and are not stored a second time; befores_ holds the exceptions. Without has_before,
// c.before keeps whatever it held, and must not be read.
void system_replay::curve_into(std::size_t i, curve_state& c) const {
  const area& a = areas_[i];
  c.has_before = a.has_before;
  c.msgs = a.msgs;
  c.bytes = a.bytes;
  if (!a.has_before) return;
  if (!befores_.empty()) {
    if (auto it = befores_.find(i); it != befores_.end()) {
      c.before = it->second;
      return;
    }
  }
  // sample_of(a.state, 0, 0), made in place.
  area_sample& b = c.before;
  b.taken = 0;
  b.previous_taken = 0;
  b.present = true;
  for (std::size_t k = 0; k < 8; ++k) {
    b.msgs[k] = a.state[state_msgs + k];
    b.bytes[k] = a.state[state_bytes + k];
  }
  b.recorded_since = a.state[state_recorded_since];
  b.last_traffic = a.state[state_last_traffic];
}

// Stores the derivation's state back. a.state has to be up to date first, since the counters
// before are set aside only where they differ from it.
void system_replay::set_curve(std::size_t i, const curve_state& c) {
  area& a = areas_[i];
  a.has_before = c.has_before;
  a.msgs = c.msgs;
  a.bytes = c.bytes;
  if (!befores_.empty()) befores_.erase(i);
  if (c.has_before && !same_counters(c.before, a.state)) befores_[i] = c.before;
}

// Takes over an area from a keyframe. The point is appended, so the curve must have been emptied
// by reset_areas; the state is set before set_curve, which compares with it.
void system_replay::set_progress(std::size_t i, const area_progress& p) {
  area& a = areas_[i];
  a.present = p.present;
  a.has_state = p.has_state;
  a.state = p.state;
  set_curve(i, p.curve);
  if (p.has_point) curves_[i].push_back(p.last);
}

// Replaces all areas with the state of keyframe k, whatever pos_ was. Where the current row proves
// unusable for the last snapshot, it replays up to k from an earlier keyframe or from the start.
db_status system_replay::jump_to(std::size_t k) {
  if (record_taken_) {
    // What the record is must outlive the jump.
    for (std::size_t i = 0; i < areas_.size(); ++i) keep_record(i);
  }
  if (current_keyframe_ && k + 1 == ids_.size()) {
    bool read = false;
    if (db_status st = jump_to_current(read); !st.ok() || read) return st;
    // Not the row of the last snapshot: from the keyframe before it.
    keyframes_.pop_back();
    current_keyframe_ = false;
    auto kf = std::upper_bound(keyframes_.begin(), keyframes_.end(), k);
    if (kf != keyframes_.begin()) {
      if (db_status st = jump_to(*(kf - 1)); !st.ok()) return st;
    } else {
      reset_areas();
      // One before the first snapshot: adding 1 wraps to 0, so the loop starts with snapshot 0.
      pos_ = static_cast<std::size_t>(-1);
    }
    for (std::size_t i = pos_ + 1; i <= k; ++i)
      if (db_status st = apply(i); !st.ok()) return st;
    return {};
  }
  {
    // Read in pieces: a keyframe holds every area of the system.
    blob_stream in(db_.handle(), "snapshot_keyframes", "areas", ids_[k]);
    if (in.opened() == SQLITE_OK) {
      reset_areas();
      std::size_t at = 0;
      std::int64_t last_id = 0;
      while (!in.at_end()) {
        int rc = SQLITE_OK;
        // The view may reach past the area at hand. Decoding shortens it from the front, and only
        // the difference is taken: of 300 bytes with 220 left over, 80.
        std::string_view v = in.view(current_area_max, rc);
        if (rc != SQLITE_OK) return fail(rc);
        const std::size_t size = v.size();
        area_progress p;
        if (!read_keyframe_area(v, taken_[k], last_id, p))
          return damaged_state(db_);
        in.take(size - v.size());
        at = index_of(p.area_id, at);
        if (at == areas_.size()) return damaged_state(db_);
        set_progress(at, p);
      }
      // Set only when the whole keyframe has been read.
      pos_ = k;
      return {};
    }
  }
  // Not to be opened so (no such row, say): the statement tells why.
  statement& q = st_->keyframe;
  q.bind(1, ids_[k]);
  const row_in_place row(q);
  const int rc = q.step();
  // No row means that a keyframe load had listed is not there now, which counts as damage.
  if (rc != SQLITE_ROW)
    return rc == SQLITE_DONE ? damaged_state(db_) : fail(rc);
  reset_areas();
  // Straight into the areas (a failed read fails the query).
  std::size_t at = 0;
  const bool read = read_keyframe(q.blob_view(0), taken_[k],
                                  [this, &at](const area_progress& p) {
                                    at = index_of(p.area_id, at);
                                    if (at == areas_.size()) return false;
                                    set_progress(at, p);
                                    return true;
                                  });
  if (!read) return damaged_state(db_);
  pos_ = k;
  return {};
}

// Tries to get ids and tags from the current row. With `read` false, load falls back to the areas
// table and clears what was gathered, so only a failed count is an error here.
db_status system_replay::current_tags(std::vector<area_row>& rows, bool& read) {
  read = false;
  sqlite3* h = db_.handle();
  std::int64_t count = 0;
  {
    statement q(h, "SELECT count(*) FROM areas WHERE system_id = ?");
    if (q.prepared() != SQLITE_OK) return fail(q.prepared());
    q.bind(1, system_id_);
    if (int rc = q.step(); rc != SQLITE_ROW) return fail(rc);
    count = q.integer(0);
  }
  current_reader in(h, system_id_);
  if (in.opened() != SQLITE_OK) return {};
  const int rc = in.each(
      [this, &rows](const current_entry& e, std::string_view& v, std::time_t) {
        rows.push_back({e.area_id, tags_.size(), e.tag.size()});
        tags_.append(e.tag);
        return skip_progress(v);
      });
  if (rc != SQLITE_OK) {
    rows.clear();
    tags_.clear();
    return {};
  }
  // Every area of the system, each once (the row holds only areas of
  // the table).
  if (static_cast<std::int64_t>(rows.size()) != count) return {};
  std::sort(rows.begin(), rows.end(),
            [](const area_row& x, const area_row& y) { return x.id < y.id; });
  // The count alone would let a double hide a missing area: with three in the table, ids 5, 5 and
  // 9 match in number. Sorting has put doubles side by side.
  for (std::size_t i = 1; i < rows.size(); ++i)
    if (rows[i].id == rows[i - 1].id) return {};
  read = true;
  return {};
}

// Reads the current row as keyframe of the last snapshot. An ok status with `read` false means
// that it cannot serve and nothing was changed.
db_status system_replay::jump_to_current(bool& read) {
  read = false;
  // The base row is read in pieces: it holds every area of the system.
  current_reader in(db_.handle(), system_id_);
  if (in.opened() == SQLITE_CORRUPT) return damaged_state(db_);
  if (in.opened() != SQLITE_OK) return {};
  const std::size_t k = ids_.size() - 1;
  // A row left by another snapshot than the last one loaded does not describe position k.
  if (in.last_taken() != taken_[k]) return {};
  reset_areas();
  std::size_t at = 0;
  const int rc = in.each([this, &at](const current_entry& e,
                                     std::string_view& v, std::time_t taken) {
    area_progress p;
    if (!get_progress(v, taken, p)) return false;
    p.area_id = e.area_id;
    at = index_of(p.area_id, at);
    if (at == areas_.size()) return false;
    set_progress(at, p);
    return true;
  });
  if (rc == SQLITE_CORRUPT) return damaged_state(db_);
  if (rc != SQLITE_OK) return fail(rc);
  pos_ = k;
  read = true;
  return {};
}

// Declares the present states to be the record without copying them. From here on keep_record
// saves an area just before its first change, so areas that do not change again cost no copy.
void system_replay::take_record() {
  record_taken_ = true;
  kept_at_.assign(areas_.size(), 0);
  kept_.clear();
}

void system_replay::keep_record(std::size_t i) {
  if (kept_at_[i] != 0) return;
  const area& a = areas_[i];
  kept_.push_back({a.present, a.has_state, a.state});
  // Holds the position plus one, leaving 0 for "not kept": the first area saved gets 1, and record
  // reads kept_[0].
  kept_at_[i] = static_cast<std::uint32_t>(kept_.size());
}

// Ends a run over two times: each area gets its recorded state and the traffic between them, so
// 120 at the start and 150 at the end leave 30. `from` is the position of the start time, 0 or 1.
// The buffers are released afterwards, so no replay can follow.
void system_replay::settle_range(std::size_t from) {
  for (std::size_t i = 0; i < areas_.size(); ++i) {
    // Copied out first, because for an area never saved the record is the very state overwritten
    // below.
    const last_state r = record(i);
    area& a = areas_[i];
    const traffic& start = value(i, from);
    const traffic& end = value(i, 1 - from);
    a.present = r.present;
    a.has_state = r.has_state;
    a.state = r.state;
    a.msgs = end.msgs - start.msgs;
    a.bytes = end.bytes - start.bytes;
  }
  // Swapping with an empty vector gives the memory back, which clear() would not.
  std::vector<traffic>().swap(values_);
  std::vector<traffic_curve>().swap(curves_);
  std::vector<last_state>().swap(kept_);
  std::vector<std::uint32_t>().swap(kept_at_);
  std::vector<std::uint8_t>().swap(after_);
  befores_.clear();
  record_taken_ = false;
}

system_replay::last_state system_replay::record(std::size_t i) const {
  if (!record_taken_) return {};
  if (kept_at_[i] != 0) return kept_[kept_at_[i] - 1];
  const area& a = areas_[i];
  return {a.present, a.has_state, a.state};
}

// Looks up the state with which an area arrives in snapshot k, without moving the replay. The
// changes are kept in blobs_, as several areas may arrive in the same snapshot.
db_status system_replay::arrival_state(std::size_t k, std::int64_t area_id,
                                       area_state& out, bool& found) {
  found = false;
  auto it = blobs_.find(k);
  if (it == blobs_.end()) {
    statement& q = st_->changes;
    q.bind(1, ids_[k]);
    const int rc = q.step();
    std::string blob;
    if (rc == SQLITE_ROW) blob = q.blob(0);
    // The query is shared with apply, so it is released at once; the blob was copied out before.
    q.reset();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return fail(rc);
    it = blobs_.emplace(k, std::move(blob)).first;
  }
  change_reader in(it->second);
  std::int64_t id = 0;
  change_kind kind{};
  area_state scratch{};
  while (in.next(id, kind)) {
    if (kind == change_kind::gone) continue;
    if (id == area_id && kind == change_kind::arrived) {
      if (!in.state(area_state{}, out)) return damaged_state(db_);
      found = true;
      return {};
    }
    // Only the shape of another entry matters here: its numbers are
    // skipped.
    if (!in.state(area_state{}, scratch)) return damaged_state(db_);
  }
  if (in.damaged()) return damaged_state(db_);
  return {};
}

// Fills the values of time number q for the wanted areas; the others keep the zeros from run. The
// replay must stand at `target`.
db_status system_replay::resolve(std::size_t q, std::time_t t,
                                 std::size_t target) {
  for (std::size_t i = 0; i < areas_.size(); ++i) {
    area& a = areas_[i];
    if (!a.wanted) continue;
    // The values of one area lie together: with two times, area 3 has its second value at 3 * 2 +
    // 1 = 7.
    traffic& value = values_[i * target_values_ + q];
    auto set = [&value](const curve_point& c) { value = {c.msgs, c.bytes}; };
    // After a dry snapshot a.present is still that of the record, so after_ decides where it has
    // an entry.
    const bool present =
        after_.empty() || after_[i] == 0 ? a.present : after_[i] == 1;
    if (!present && arrivals_loaded_) {
      // An area that is not there yet (or gone) may come (back) later with
      // counters that reach back before `t`.
      auto it = arrivals_.find(i);
      if (it != arrivals_.end()) {
        // The first arrival after `target`; one at `target` has already been applied.
        auto next =
            std::upper_bound(it->second.begin(), it->second.end(), target);
        if (next != it->second.end()) {
          area_state s{};
          bool found = false;
          if (db_status st = arrival_state(*next, a.id, s, found); !st.ok())
            return st;
          if (found) {
            // Works on copies, because the arrival lies ahead of pos_ and apply will reach it by
            // itself.
            curve_state cs = curve_of(i);
            traffic_curve c = curves_[i];
            extend_curve(
                cs,
                sample_of(s, taken_[*next], *next > 0 ? taken_[*next - 1] : 0),
                starts(*next), c);
            set(curve_at(c, t));
            continue;
          }
        }
      }
    }
    set(curve_at(curves_[i], t));
  }
  return {};
}

// Works out the values at each of `times`, which must rise, as the replay goes forward and drops
// points no longer needed. With `record_at` it also keeps the states as of that time. The curves
// are released after the last time.
db_status system_replay::run(const std::vector<std::time_t>& times,
                             std::optional<std::time_t> record_at) {
  const std::size_t n = taken_.size();
  target_values_ = times.size();
  values_.assign(areas_.size() * times.size(), traffic{});
  record_taken_ = false;
  if (n == 0) return {};
  // The index of the last snapshot taken at or before `record_at`.
  std::optional<std::size_t> record_index;
  if (record_at) {
    const auto end = static_cast<std::size_t>(
        std::upper_bound(taken_.begin(), taken_.end(), *record_at) -
        taken_.begin());
    if (end > 0) record_index = end - 1;
  }
  for (std::size_t q = 0; q < times.size(); ++q) {
    const std::time_t t = times[q];
    // The first snapshot at or after `t`, so that the curve has a point on both sides. With
    // snapshots at 100, 200 and 300, 250 leads to the one at 300, and so does 400, for want of a
    // later one.
    const auto j = static_cast<std::size_t>(
        std::lower_bound(taken_.begin(), taken_.end(), t) - taken_.begin());
    std::size_t target = j < n ? j : n - 1;
    const bool last = q + 1 == times.size();
    if (last && record_index && *record_index > target) target = *record_index;
    // The last keyframe taken at or before `t`.
    auto kf = std::upper_bound(
        keyframes_.begin(), keyframes_.end(), t,
        [this](std::time_t v, std::size_t k) { return v < taken_[k]; });
    // For a time before a folded first snapshot its keyframe is used all the same, as the state in
    // it is stored nowhere else.
    if (kf == keyframes_.begin() && folded_) ++kf;
    if (kf != keyframes_.begin()) {
      const std::size_t k = *(kf - 1);
      // Passing over the changes of the areas not wanted costs less than
      // reading a keyframe of every area: with some left out, a keyframe
      // is read only when a whole keyframe's spacing lies before it.
      const bool started = pos_ != static_cast<std::size_t>(-1);
      bool worth = true;
      // With keyframes at 0, 10 and 20 and pos_ at 4, the one at 10 still lies ahead and the jump
      // to 20 is made; from 12 the changes are applied one by one.
      if (filtered_ && started)
        worth = kf - 1 != keyframes_.begin() && *(kf - 2) > pos_;
      if (!started || (k > pos_ && worth)) {
        if (db_status st = jump_to(k); !st.ok()) return st;
      }
    }
    // A jump may land on the record's own snapshot, which the loop below then does not apply.
    if (record_index && !record_taken_ && pos_ == *record_index) take_record();
    // Loaded once, for the first time asked: later times have no earlier target, so arrivals after
    // this one cover them too.
    if (!arrivals_loaded_) {
      statement arr(db_.handle(),
                    "SELECT snapshot_id, area_id FROM area_arrivals WHERE "
                    "system_id = ? AND snapshot_id > ?");
      if (arr.prepared() != SQLITE_OK) return fail(arr.prepared());
      arr.bind(1, system_id_);
      arr.bind(2, ids_[target]);
      int rc;
      while ((rc = arr.step()) == SQLITE_ROW) {
        auto s = std::lower_bound(ids_.begin(), ids_.end(), arr.integer(0));
        const std::size_t a = index_of(arr.integer(1));
        if (s == ids_.end() || *s != arr.integer(0) || a == areas_.size())
          continue;
        arrivals_[a].push_back(static_cast<std::size_t>(s - ids_.begin()));
      }
      if (rc != SQLITE_DONE) return fail(rc);
      // The query has no order of its own, and resolve does a binary search in each list.
      for (auto& [i, list] : arrivals_) std::sort(list.begin(), list.end());
      arrivals_loaded_ = true;
    }
    keep_from_ = t;
    for (std::size_t k = pos_ + 1; k <= target; ++k) {
      // The snapshot after the record, when nothing is read after it: the
      // states stay those of the record.
      const bool dry = last && record_index && record_taken_ &&
                       k == *record_index + 1 && k == target;
      if (dry) after_.assign(areas_.size(), 0);
      if (db_status st = apply(k, dry); !st.ok()) return st;
      if (record_index && k == *record_index) take_record();
    }
    if (db_status st = resolve(q, t, target); !st.ok()) return st;
    // Keep the points from the last one at or before the next time.
    if (last) {
      std::vector<traffic_curve>().swap(curves_);
      break;
    }
    for (traffic_curve& c : curves_) {
      std::size_t drop = 0;
      while (drop + 1 < c.size() && c[drop + 1].at <= times[q + 1]) ++drop;
      c.erase(c.begin(), c.begin() + static_cast<long>(drop));
    }
  }
  return {};
}

}  // namespace vornel::history
