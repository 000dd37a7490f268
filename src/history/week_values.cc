/*
 * Keeps, for the Mondays that lie between snapshots, the traffic totals of each area as one packed
 * row per week. week_rows evaluates the areas' curves at its week starts and writes the rows;
 * fill_in_arrivals later corrects older rows for areas that appear or come back. A row lists its
 * areas by ascending id, each as three varints: the id's difference from the one before, the
 * messages with an absence flag in the lowest bit, and the bytes. The two writers and
 * next_week_value must agree on this layout.
 */
#include "history/week_values.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "history/packed_state.h"
#include "history/statement.h"

namespace vornel::history {

// Gives the Monday midnights after `previous` and up to `taken`, oldest first. With `previous` on
// 3 March 2026 and `taken` on Wednesday 18 March these are the 9th and the 16th; the 2nd is no
// longer after `previous`.
std::vector<std::time_t> weeks_crossed(std::time_t previous,
                                       std::time_t taken) {
  std::tm tm{};
  localtime_r(&taken, &tm);
  // Without an earlier snapshot the year's start is the limit; a Monday 1 January is itself left
  // out.
  if (previous == 0) {
    std::tm jan = tm;
    jan.tm_mday = 1;
    jan.tm_mon = 0;
    jan.tm_hour = 0;
    jan.tm_min = 0;
    jan.tm_sec = 0;
    jan.tm_isdst = -1;
    previous = mktime(&jan);
  }
  // Sunday, 0 in tm_wday, gives 6, and Wednesday gives 2.
  const int back = (tm.tm_wday + 6) % 7;  // days since Monday
  std::vector<std::time_t> out;
  for (int k = 0;; ++k) {
    std::tm day = tm;
    day.tm_hour = 0;
    day.tm_min = 0;
    day.tm_sec = 0;
    day.tm_isdst = -1;
    // May be zero or negative, which mktime carries into the month before: day -5 of March 2026 is
    // 23 February.
    day.tm_mday = tm.tm_mday - back - 7 * k;
    const std::time_t t = mktime(&day);
    if (t <= previous || t == static_cast<std::time_t>(-1)) break;
    out.push_back(t);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

void week_rows::add(std::int64_t area_id, bool present,
                    const traffic_curve& points) {
  entry e{area_id, present, {}};
  e.values.reserve(starts_.size());
  // values[k] belongs to starts_[k]; write() relies on the same index.
  for (std::time_t t : starts_) e.values.push_back(curve_at(points, t));
  entries_.push_back(std::move(e));
}

int week_rows::write(sqlite3* h, std::int64_t system_id,
                     std::int64_t snapshot_id) {
  if (starts_.empty()) return SQLITE_OK;
  // The ids are stored as differences, which need ascending order.
  std::sort(
      entries_.begin(), entries_.end(),
      [](const entry& x, const entry& y) { return x.area_id < y.area_id; });
  statement add(h,
                "INSERT OR REPLACE INTO week_values (system_id, week_start, "
                "as_of, areas) VALUES (?, ?, ?, ?)");
  if (add.prepared() != SQLITE_OK) return add.prepared();
  std::string blob;
  for (std::size_t k = 0; k < starts_.size(); ++k) {
    blob.clear();
    std::int64_t last = 0;
    for (const entry& e : entries_) {
      put_varint(blob, static_cast<std::uint64_t>(e.area_id - last));
      last = e.area_id;
      // 12 messages are stored as 24 for a present area and 25 for an absent one.
      put_varint(blob, e.values[k].msgs << 1 | (e.present ? 0U : 1U));
      put_varint(blob, e.values[k].bytes);
    }
    add.bind(1, system_id);
    add.bind(2, static_cast<std::int64_t>(starts_[k]));
    add.bind(3, snapshot_id);
    add.bind_blob(4, blob);
    if (int rc = add.run(); rc != SQLITE_DONE) return rc;
  }
  return SQLITE_OK;
}

namespace {

void put_entries(std::string& blob, const std::vector<week_value>& entries) {
  blob.clear();
  std::int64_t last = 0;
  for (const week_value& v : entries) {
    put_varint(blob, static_cast<std::uint64_t>(v.area_id - last));
    last = v.area_id;
    put_varint(blob, v.msgs << 1 | (v.present ? 0U : 1U));
    put_varint(blob, v.bytes);
  }
}

}  // namespace

// Works in two passes: the changed rows are collected while the select runs, and updated only
// after it is reset, so that no row changes under the open cursor.
int fill_in_arrivals(sqlite3* h, std::int64_t system_id, std::time_t previous,
                     std::time_t year_start,
                     const std::vector<week_arrival>& arrivals) {
  if (arrivals.empty() || previous == 0) return SQLITE_OK;
  bool any_back = false;
  for (const week_arrival& a : arrivals) any_back = any_back || !a.is_new;
  statement sel(h,
                "SELECT week_start, areas FROM week_values WHERE system_id = ? "
                "AND week_start > ? AND week_start <= ?");
  if (sel.prepared() != SQLITE_OK) return sel.prepared();
  statement set(h,
                "UPDATE week_values SET areas = ? WHERE system_id = ? AND "
                "week_start = ?");
  if (set.prepared() != SQLITE_OK) return set.prepared();
  sel.bind(1, system_id);
  // A returning area may be listed as absent in rows of any age; new areas alone need only the
  // weeks after the year's start.
  sel.bind(2, any_back ? std::numeric_limits<std::int64_t>::min()
                       : static_cast<std::int64_t>(year_start));
  sel.bind(3, static_cast<std::int64_t>(previous));
  struct changed_row {
    std::time_t week_start;
    std::string blob;
  };
  std::vector<changed_row> changed;
  std::vector<week_value> entries;
  std::string blob;
  int rc;
  while ((rc = sel.step()) == SQLITE_ROW) {
    const auto start = static_cast<std::time_t>(sel.integer(0));
    sel.blob_into(1, blob);
    entries.clear();
    if (!read_week_row(
            blob, [&entries](const week_value& v) { entries.push_back(v); }))
      return SQLITE_CORRUPT;
    bool touched = false;
    for (const week_arrival& a : arrivals) {
      auto it = std::lower_bound(
          entries.begin(), entries.end(), a.area_id,
          [](const week_value& v, std::int64_t id) { return v.area_id < id; });
      const bool listed = it != entries.end() && it->area_id == a.area_id;
      // Values of an area that was present stay as they were.
      if (listed && it->present) continue;
      // An area the row does not list is not added to weeks up to the year's start.
      if (!listed && start <= year_start) continue;
      const curve_point p = curve_at(a.points, start);
      week_value v;
      v.area_id = a.area_id;
      v.present = true;
      v.msgs = p.msgs;
      v.bytes = p.bytes;
      if (listed)
        *it = v;
      else
        entries.insert(it, v);
      touched = true;
    }
    if (!touched) continue;
    changed_row c{start, {}};
    put_entries(c.blob, entries);
    changed.push_back(std::move(c));
  }
  if (rc != SQLITE_DONE) return rc;
  sel.reset();
  for (const changed_row& c : changed) {
    set.bind_blob(1, c.blob);
    set.bind(2, system_id);
    set.bind(3, static_cast<std::int64_t>(c.week_start));
    if (rc = set.run(); rc != SQLITE_DONE) return rc;
  }
  return SQLITE_OK;
}

// `v.area_id` is both input and output: start with 0 and pass the same `v` for each entry, or the
// differences do not add up.
bool next_week_value(std::string_view& in, week_value& v) {
  std::uint64_t delta = 0;
  std::uint64_t msgs = 0;
  if (!get_varint(in, delta) || !get_varint(in, msgs) ||
      !get_varint(in, v.bytes))
    return false;
  v.area_id += static_cast<std::int64_t>(delta);
  v.present = (msgs & 1U) == 0;
  v.msgs = msgs >> 1;
  return true;
}

}  // namespace vornel::history
