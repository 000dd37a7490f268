#include "history/replay.h"

#include <sqlite3.h>

#include <algorithm>
#include <utility>

#include "history/statement.h"

namespace vornel::history {

period_starts starts_of(platform::system& sys, std::time_t t) {
  std::tm tm = sys.local_time(t);
  tm.tm_hour = 0;
  tm.tm_min = 0;
  tm.tm_sec = 0;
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

db_status read_current_row(database& db, std::int64_t system_id,
                           current_row& row) {
  row = {};
  sqlite3* h = db.handle();
  statement sel(h, "SELECT areas FROM system_current WHERE system_id = ?");
  if (sel.prepared() != SQLITE_OK) return failure(h, db.path(), sel.prepared());
  sel.bind(1, system_id);
  const int rc = sel.step();
  if (rc == SQLITE_DONE) return {};
  if (rc != SQLITE_ROW) return failure(h, db.path(), rc);
  if (!read_current(sel.blob_view(0), row))
    return {db_error::corrupt,
            "the history database " + db.path() +
                " is damaged or not a database (a stored state cannot be "
                "read)"};
  return {};
}

int keyframe_if_due(sqlite3* h, std::int64_t snapshot_id, current_row& row,
                    std::uint64_t changes_min) {
  const std::uint64_t size =
      row.keyframe_size != 0 ? row.keyframe_size : 40 * row.areas.size() + 64;
  if (row.since_keyframe < std::max(keyframe_spacing * size, changes_min))
    return SQLITE_OK;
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
  row.keyframe_size = blob.size();
  row.since_keyframe = 0;
  return SQLITE_OK;
}

db_status read_stored_changes(database& db, std::vector<stored_change>& out) {
  out.clear();
  sqlite3* h = db.handle();
  statement q(h,
              "SELECT snapshot_id, changes FROM snapshot_changes ORDER BY "
              "snapshot_id");
  if (q.prepared() != SQLITE_OK) return failure(h, db.path(), q.prepared());
  std::unordered_map<std::int64_t, area_state> last;
  int rc;
  while ((rc = q.step()) == SQLITE_ROW) {
    const std::string blob = q.blob(1);
    change_reader in(blob);
    stored_change c;
    c.snapshot_id = q.integer(0);
    while (in.next(c.area_id, c.kind)) {
      area_state& prev = last[c.area_id];
      if (c.kind == change_kind::gone) {
        c.state = {};
        c.fields_changed = true;
        c.list_changed = false;
      } else {
        if (!in.state(c.kind == change_kind::changed ? prev : area_state{},
                      c.state))
          break;
        c.fields_changed =
            c.kind == change_kind::arrived || counters_differ(prev, c.state);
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

struct system_replay::statements {
  explicit statements(sqlite3* h)
      : changes(h,
                "SELECT changes FROM snapshot_changes WHERE snapshot_id = ?"),
        keyframe(
            h, "SELECT areas FROM snapshot_keyframes WHERE snapshot_id = ?") {}
  statement changes;
  statement keyframe;
};

system_replay::system_replay(database& db, std::int64_t system_id,
                             platform::system& sys)
    : db_(db), system_id_(system_id), sys_(sys) {}

system_replay::~system_replay() = default;

db_status system_replay::fail(int rc) const {
  return failure(db_.handle(), db_.path(), rc);
}

const period_starts& system_replay::starts(std::size_t k) {
  if (!starts_[k]) starts_[k] = starts_of(sys_, taken_[k]);
  return *starts_[k];
}

db_status system_replay::load() {
  sqlite3* h = db_.handle();
  {
    statement snaps(h,
                    "SELECT id, taken FROM snapshots WHERE system_id = ? "
                    "ORDER BY id");
    if (snaps.prepared() != SQLITE_OK) return fail(snaps.prepared());
    snaps.bind(1, system_id_);
    int rc;
    while ((rc = snaps.step()) == SQLITE_ROW) {
      ids_.push_back(snaps.integer(0));
      taken_.push_back(static_cast<std::time_t>(snaps.integer(1)));
    }
    if (rc != SQLITE_DONE) return fail(rc);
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
      auto it = std::lower_bound(ids_.begin(), ids_.end(), keys.integer(0));
      if (it != ids_.end() && *it == keys.integer(0))
        keyframes_.push_back(static_cast<std::size_t>(it - ids_.begin()));
    }
    if (rc != SQLITE_DONE) return fail(rc);
  }
  {
    statement count(h, "SELECT count(*) FROM areas WHERE system_id = ?");
    if (count.prepared() != SQLITE_OK) return fail(count.prepared());
    count.bind(1, system_id_);
    if (int rc = count.step(); rc != SQLITE_ROW) return fail(rc);
    areas_.reserve(static_cast<std::size_t>(count.integer(0)));
  }
  {
    statement areas(
        h, "SELECT id, tag FROM areas WHERE system_id = ? ORDER BY id");
    if (areas.prepared() != SQLITE_OK) return fail(areas.prepared());
    areas.bind(1, system_id_);
    int rc;
    while ((rc = areas.step()) == SQLITE_ROW) {
      area a;
      a.id = areas.integer(0);
      a.tag = areas.blob(1);
      a.p.area_id = a.id;
      areas_.push_back(std::move(a));
    }
    if (rc != SQLITE_DONE) return fail(rc);
  }
  if (!areas_.empty()) {
    // The areas of one system mostly have ids in a row.
    first_id_ = areas_.front().id;
    const std::int64_t span = areas_.back().id - first_id_ + 1;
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
    folded_ = rc == SQLITE_DONE;
  }
  return {};
}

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

void system_replay::keep_only(
    const std::function<bool(const std::string&)>& wanted) {
  filtered_ = false;
  for (area& a : areas_) {
    a.wanted = wanted(a.tag);
    filtered_ = filtered_ || !a.wanted;
  }
  wanted_ids_.clear();
  if (filtered_ && !dense_.empty()) {
    wanted_ids_.assign(dense_.size(), 0);
    for (const area& a : areas_)
      if (a.wanted) wanted_ids_[static_cast<std::size_t>(a.id - first_id_)] = 1;
  }
}

db_status system_replay::progress_at(std::size_t k,
                                     std::vector<area_progress>& out) {
  out.clear();
  auto kf = std::upper_bound(keyframes_.begin(), keyframes_.end(), k);
  if (kf != keyframes_.begin()) {
    if (db_status st = jump_to(*(kf - 1)); !st.ok()) return st;
  }
  keep_from_ = taken_[k];
  for (std::size_t i = pos_ + 1; i <= k; ++i)
    if (db_status st = apply(i); !st.ok()) return st;
  for (area& a : areas_) {
    if (!a.p.has_state) continue;
    a.p.has_point = !a.curve.empty();
    if (a.p.has_point) a.p.last = a.curve.back();
    out.push_back(a.p);
  }
  return {};
}

namespace {

db_status damaged(const database& db) {
  return {db_error::corrupt,
          "the history database " + db.path() +
              " is damaged or not a database (a stored state cannot be read)"};
}

}  // namespace

db_status system_replay::apply(std::size_t k) {
  statement& q = st_->changes;
  q.bind(1, ids_[k]);
  const int rc = q.step();
  std::string& blob = blob_;
  blob.clear();
  if (rc == SQLITE_ROW) q.blob_into(0, blob);
  q.reset();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return fail(rc);
  pos_ = k;
  if (blob.empty()) return {};
  const std::time_t previous = k > 0 ? taken_[k - 1] : 0;
  change_reader in(blob);
  std::int64_t id = 0;
  change_kind kind{};
  std::size_t at = 0;
  while (in.next(id, kind)) {
    if (!wanted_ids_.empty() && id >= first_id_ &&
        id - first_id_ < static_cast<std::int64_t>(wanted_ids_.size()) &&
        wanted_ids_[static_cast<std::size_t>(id - first_id_)] == 0 &&
        dense_[static_cast<std::size_t>(id - first_id_)] != areas_.size()) {
      if (kind != change_kind::gone && !in.skip()) return damaged(db_);
      continue;
    }
    at = index_of(id, at);
    if (at == areas_.size()) return damaged(db_);
    area& a = areas_[at];
    if (!a.wanted) {
      if (kind != change_kind::gone && !in.skip()) return damaged(db_);
      continue;
    }
    area_progress& p = a.p;
    if (kind == change_kind::gone) {
      area_sample s;
      s.taken = taken_[k];
      s.previous_taken = previous;
      s.present = false;
      extend_curve(p.curve, s, period_starts{}, a.curve);
      p.present = false;
      continue;
    }
    if (kind == change_kind::changed && !p.has_state) return damaged(db_);
    area_state next{};
    if (!in.state(kind == change_kind::changed ? p.state : area_state{}, next))
      return damaged(db_);
    const bool counts = kind == change_kind::arrived || !p.present ||
                        counters_differ(p.state, next);
    p.state = next;
    p.has_state = true;
    p.present = true;
    if (counts) {
      extend_curve(p.curve, sample_of(next, taken_[k], previous), starts(k),
                   a.curve);
      std::size_t drop = 0;
      while (drop + 1 < a.curve.size() && a.curve[drop + 1].at <= keep_from_)
        ++drop;
      if (drop > 0)
        a.curve.erase(a.curve.begin(),
                      a.curve.begin() + static_cast<long>(drop));
    }
  }
  if (in.damaged()) return damaged(db_);
  return {};
}

db_status system_replay::jump_to(std::size_t k) {
  statement& q = st_->keyframe;
  q.bind(1, ids_[k]);
  const int rc = q.step();
  std::string& blob = blob_;
  blob.clear();
  if (rc == SQLITE_ROW) q.blob_into(0, blob);
  q.reset();
  if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? damaged(db_) : fail(rc);
  for (area& a : areas_) {
    a.p = area_progress{};
    a.p.area_id = a.id;
    a.curve.clear();
  }
  // Straight into the areas (a failed read fails the query).
  std::size_t at = 0;
  const bool read =
      read_keyframe(blob, taken_[k], [this, &at](const area_progress& p) {
        at = index_of(p.area_id, at);
        if (at == areas_.size()) return false;
        area& a = areas_[at];
        a.p = p;
        if (p.has_point) a.curve.push_back(p.last);
        return true;
      });
  if (!read) return damaged(db_);
  pos_ = k;
  return {};
}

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
      if (!in.state(area_state{}, out)) return damaged(db_);
      found = true;
      return {};
    }
    // Only the shape of another entry matters here: its numbers are
    // skipped.
    if (!in.state(area_state{}, scratch)) return damaged(db_);
  }
  if (in.damaged()) return damaged(db_);
  return {};
}

db_status system_replay::resolve(std::size_t q, std::time_t t,
                                 std::size_t target) {
  for (std::size_t i = 0; i < areas_.size(); ++i) {
    area& a = areas_[i];
    if (!a.wanted) continue;
    if (a.values.capacity() < q + 1) a.values.reserve(target_values_);
    a.values.resize(q + 1);
    if (!a.p.present && arrivals_loaded_) {
      // An area that is not there yet (or gone) may come (back) later with
      // counters that reach back before `t`.
      auto it = arrivals_.find(i);
      if (it != arrivals_.end()) {
        auto next =
            std::upper_bound(it->second.begin(), it->second.end(), target);
        if (next != it->second.end()) {
          area_state s{};
          bool found = false;
          if (db_status st = arrival_state(*next, a.id, s, found); !st.ok())
            return st;
          if (found) {
            curve_state cs = a.p.curve;
            traffic_curve c = a.curve;
            extend_curve(
                cs,
                sample_of(s, taken_[*next], *next > 0 ? taken_[*next - 1] : 0),
                starts(*next), c);
            a.values[q] = curve_at(c, t);
            continue;
          }
        }
      }
    }
    a.values[q] = curve_at(a.curve, t);
  }
  return {};
}

db_status system_replay::run(const std::vector<std::time_t>& times,
                             std::optional<std::time_t> record_at) {
  const std::size_t n = taken_.size();
  target_values_ = times.size();
  if (n == 0) {
    for (area& a : areas_) a.values.assign(times.size(), curve_point{});
    return {};
  }
  // The index of the last snapshot taken at or before `record_at`.
  std::optional<std::size_t> record_index;
  bool record_taken = false;
  if (record_at) {
    const auto end = static_cast<std::size_t>(
        std::upper_bound(taken_.begin(), taken_.end(), *record_at) -
        taken_.begin());
    if (end > 0) record_index = end - 1;
  }
  for (std::size_t q = 0; q < times.size(); ++q) {
    const std::time_t t = times[q];
    const auto j = static_cast<std::size_t>(
        std::lower_bound(taken_.begin(), taken_.end(), t) - taken_.begin());
    std::size_t target = j < n ? j : n - 1;
    const bool last = q + 1 == times.size();
    if (last && record_index && *record_index > target) target = *record_index;
    // The last keyframe taken at or before `t`.
    auto kf = std::upper_bound(
        keyframes_.begin(), keyframes_.end(), t,
        [this](std::time_t v, std::size_t k) { return v < taken_[k]; });
    if (kf == keyframes_.begin() && folded_) ++kf;
    if (kf != keyframes_.begin()) {
      const std::size_t k = *(kf - 1);
      // Passing over the changes of the areas not wanted costs less than
      // reading a keyframe of every area: with some left out, a keyframe
      // is read only when a whole keyframe's spacing lies before it.
      const bool started = pos_ != static_cast<std::size_t>(-1);
      bool worth = true;
      if (filtered_ && started)
        worth = kf - 1 != keyframes_.begin() && *(kf - 2) > pos_;
      if (!started || (k > pos_ && worth)) {
        if (db_status st = jump_to(k); !st.ok()) return st;
      }
    }
    if (record_index && !record_taken && pos_ == *record_index) {
      for (area& a : areas_) a.record = a.p;
      record_taken = true;
    }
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
      for (auto& [i, list] : arrivals_) std::sort(list.begin(), list.end());
      arrivals_loaded_ = true;
    }
    keep_from_ = t;
    for (std::size_t k = pos_ + 1; k <= target; ++k) {
      if (db_status st = apply(k); !st.ok()) return st;
      if (record_index && k == *record_index) {
        for (area& a : areas_) a.record = a.p;
        record_taken = true;
      }
    }
    if (db_status st = resolve(q, t, target); !st.ok()) return st;
    // Keep the points from the last one at or before the next time.
    for (area& a : areas_) {
      std::size_t drop = 0;
      if (last) {
        drop = a.curve.empty() ? 0 : a.curve.size() - 1;
      } else {
        while (drop + 1 < a.curve.size() &&
               a.curve[drop + 1].at <= times[q + 1])
          ++drop;
      }
      a.curve.erase(a.curve.begin(), a.curve.begin() + static_cast<long>(drop));
    }
  }
  return {};
}

}  // namespace vornel::history
