#include "history/week_values.h"

#include <algorithm>
#include <utility>

#include "history/packed_state.h"
#include "history/statement.h"

namespace vornel::history {

std::vector<std::time_t> weeks_crossed(std::time_t previous,
                                       std::time_t taken) {
  std::tm tm{};
  localtime_r(&taken, &tm);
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
  const int back = (tm.tm_wday + 6) % 7;  // days since Monday
  std::vector<std::time_t> out;
  for (int k = 0;; ++k) {
    std::tm day = tm;
    day.tm_hour = 0;
    day.tm_min = 0;
    day.tm_sec = 0;
    day.tm_isdst = -1;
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
  for (std::time_t t : starts_) e.values.push_back(curve_at(points, t));
  entries_.push_back(std::move(e));
}

int week_rows::write(sqlite3* h, std::int64_t system_id,
                     std::int64_t snapshot_id) {
  if (starts_.empty()) return SQLITE_OK;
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
