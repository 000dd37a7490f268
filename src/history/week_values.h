// Each area's traffic so far at the week starts (Monday 00:00 local time)
// the snapshots have crossed, so that the weekly query reads one row a
// week instead of replaying the snapshots.
//
// Table week_values (system_id, week_start, as_of, areas): the curve of
// every area that has a state at `week_start`, as the first snapshot at or
// after it leaves it; `as_of` is the last snapshot whose arrivals the
// values account for (an area that is not there at the week start and
// comes later may reach back before it). `areas` lists the areas by
// ascending id: the difference of the id from the one before, messages
// times two plus one when the area is not in "imail.ar" then, bytes (each
// a varint).
#ifndef VORNEL_HISTORY_WEEK_VALUES_H_
#define VORNEL_HISTORY_WEEK_VALUES_H_

#include <sqlite3.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "history/derive.h"
#include "history/packed_state.h"

namespace vornel::history {

// The Monday 00:00 local times in (previous, taken], ascending; for a
// first snapshot (previous 0) those after 1 January of its year.
std::vector<std::time_t> weeks_crossed(std::time_t previous, std::time_t taken);

// The rows of the week starts one snapshot crosses.
class week_rows {
 public:
  explicit week_rows(std::vector<std::time_t> starts)
      : starts_(std::move(starts)) {}
  bool empty() const { return starts_.empty(); }
  // An area with a state after the snapshot: `points` holds the curve from
  // its last point before the snapshot on (empty when it has none).
  void add(std::int64_t area_id, bool present, const traffic_curve& points);
  // Writes the rows; SQLITE_OK or the SQLite error.
  int write(sqlite3* h, std::int64_t system_id, std::int64_t snapshot_id);

 private:
  struct entry {
    std::int64_t area_id;
    bool present;
    std::vector<curve_point> values;  // one per week start
  };
  std::vector<std::time_t> starts_;
  std::vector<entry> entries_;
};

// An area that came (or came back) at a snapshot, with its curve from its
// last point before on.
struct week_arrival {
  std::int64_t area_id = 0;
  bool is_new = true;  // had no state before
  traffic_curve points;
};
// Fills in the rows of the week starts up to `previous` (the snapshot
// before) that do not have those areas as there: their curve reaches back
// before such a week start (a new one only when its first point, 1 January
// of `year_start`, lies before it). SQLITE_OK or the SQLite error.
int fill_in_arrivals(sqlite3* h, std::int64_t system_id, std::time_t previous,
                     std::time_t year_start,
                     const std::vector<week_arrival>& arrivals);

// One entry of a row.
struct week_value {
  std::int64_t area_id = 0;
  bool present = false;
  std::uint64_t msgs = 0;
  std::uint64_t bytes = 0;
};
// Reads the entries of a row into `each` in order; false when damaged.
template <typename F>
bool read_week_row(std::string_view blob, F&& each);
bool next_week_value(std::string_view& in, week_value& v);

template <typename F>
bool read_week_row(std::string_view blob, F&& each) {
  // On bytes in locals: `each` may write anywhere for all the compiler
  // knows. Every row holds thousands of entries.
  const auto* p = reinterpret_cast<const unsigned char*>(blob.data());
  const unsigned char* const end = p + blob.size();
  week_value v;
  while (p != end) {
    std::uint64_t delta = 0;
    std::uint64_t msgs = 0;
    std::uint64_t bytes = 0;
    if (!get_varint(p, end, delta) || !get_varint(p, end, msgs) ||
        !get_varint(p, end, bytes))
      return false;
    v.area_id += static_cast<std::int64_t>(delta);
    v.present = (msgs & 1U) == 0;
    v.msgs = msgs >> 1;
    v.bytes = bytes;
    each(v);
  }
  return true;
}

}  // namespace vornel::history

#endif  // VORNEL_HISTORY_WEEK_VALUES_H_
