// The state the last snapshot left of a system, in two rows: the base row
// (system_current: every area, present or gone, in the order of its
// "imail.ar", as the snapshot that wrote the row left it) and the recent
// row (system_recent: the head of the last snapshot and the entries of
// the areas whose entry changed since the base was written, or that are
// new since then, relative to the recent row's own time). Both rows are
// in the format of current_blob. A system without a recent row has its
// whole state in the base.
#ifndef VORNEL_HISTORY_CURRENT_ROWS_H_
#define VORNEL_HISTORY_CURRENT_ROWS_H_

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "history/packed_state.h"
#include "history/statement.h"

namespace vornel::history {

// One area's entry of a current row, its parts in the row's bytes.
struct current_entry {
  std::int64_t area_id = 0;
  std::int64_t copy = 0;
  std::string_view tag;
  std::uint64_t links_hash = 0;
  std::string_view progress;  // exactly its progress (read_current_entry)
  bool present = false;       // the flags of the progress
  bool has_state = false;
};

// The entry at the front of `in` (after the row's head), taken from it;
// its progress is checked as get_progress checks it. False when damaged.
bool read_current_entry(std::string_view& in, current_entry& e);
// The same up to its progress (id, copy, tag and hash), which `in` is
// left at.
bool read_current_entry_head(std::string_view& in, current_entry& e);
// Passes over a progress at the front of `in` as read_current_tag does
// (its numbers are not checked).
bool skip_progress(std::string_view& in);

// The recent row of a system: its head, and its entries in the order
// written, found by area id.
class recent_row {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  // Reads `blob` (kept), every entry's progress checked as get_progress
  // would read it; false when it is damaged or names an area twice.
  bool parse(std::string blob);
  std::time_t last_taken() const { return last_taken_; }
  std::uint64_t since_keyframe() const { return since_keyframe_; }
  std::uint64_t keyframe_size() const { return keyframe_size_; }
  const std::vector<current_entry>& entries() const { return entries_; }
  // The index of the entry of area `id`, or npos.
  std::size_t find(std::int64_t id) const;
  std::size_t size() const { return blob_.size(); }

 private:
  std::string blob_;
  std::time_t last_taken_ = 0;
  std::uint64_t since_keyframe_ = 0;
  std::uint64_t keyframe_size_ = 0;
  std::vector<current_entry> entries_;
  std::vector<std::uint32_t> by_id_;  // indices into entries_, by id
};

// Reads the blob of the system's row of `table` (system_current or
// system_recent) into `out`, of its size: SQLITE_OK, SQLITE_DONE when
// there is no such row, or the error.
int read_row_blob(sqlite3* h, const char* table, std::int64_t system_id,
                  std::string& out);
// Reads the recent row of the system into `row`: SQLITE_OK, SQLITE_DONE
// when there is none, SQLITE_CORRUPT when it is damaged, or the error.
int read_recent_row(sqlite3* h, std::int64_t system_id, recent_row& row);

// The areas of the system's state, the base overlaid with the recent row:
// each area in the order of the base, the entry of the recent row in place
// of the base's where there is one, then the areas new since the base in
// the order of the recent row. The recent row holds its entries of areas
// of the base in the base's order, before those of new areas, so both rows
// are read side by side, in pieces; an entry out of that order (an area
// of the base after the base's end) makes the rows damaged.
class current_reader {
 public:
  current_reader(sqlite3* h, std::int64_t system_id);
  current_reader(const current_reader&) = delete;
  current_reader& operator=(const current_reader&) = delete;

  // SQLITE_OK; SQLITE_ERROR when the system has no base row (as
  // sqlite3_blob_open gives it); SQLITE_CORRUPT when the head of the base
  // or the recent row is damaged, or there is a recent row without a
  // base; else the error of a read.
  int opened() const { return rc_; }
  // The head of the last snapshot.
  std::time_t last_taken() const;
  std::uint64_t since_keyframe() const;
  std::uint64_t keyframe_size() const;

  // Calls each(entry, in, taken) for every area: `in` begins with the
  // entry's progress, which `each` takes from its front (get_progress,
  // get_progress_point or skip_progress), relative to `taken`; each
  // returns false when what it reads is damaged. SQLITE_OK,
  // SQLITE_CORRUPT when a row is damaged (or `each` said so), or the
  // error of a read. The progress of an area of the base that the recent
  // row replaces is passed over (skip_progress). Called once.
  template <typename F>
  int each(F&& f);

 private:
  blob_stream base_;
  blob_stream recent_;
  int rc_ = SQLITE_OK;
  std::time_t base_taken_ = 0;
  std::uint64_t base_since_ = 0;
  std::uint64_t base_keyframe_size_ = 0;
  bool has_recent_ = false;
  std::time_t recent_taken_ = 0;
  std::uint64_t recent_since_ = 0;
  std::uint64_t recent_keyframe_size_ = 0;
};

template <typename F>
int current_reader::each(F&& f) {
  if (rc_ != SQLITE_OK) return rc_;
  // The next entry of the recent row: its head read, its progress at the
  // front of `rv`.
  bool pending = false;
  current_entry re;
  std::string_view rv;
  std::size_t rsize = 0;
  auto next_recent = [&]() -> int {
    pending = false;
    if (!has_recent_ || recent_.at_end()) return SQLITE_OK;
    int rc = SQLITE_OK;
    rv = recent_.view(current_area_max, rc);
    if (rc != SQLITE_OK) return rc;
    rsize = rv.size();
    if (!read_current_entry_head(rv, re)) return SQLITE_CORRUPT;
    pending = true;
    return SQLITE_OK;
  };
  auto take_recent = [&]() -> int {
    if (!f(static_cast<const current_entry&>(re), rv, recent_taken_))
      return SQLITE_CORRUPT;
    recent_.take(rsize - rv.size());
    return next_recent();
  };
  std::vector<std::int64_t> base_ids;  // with a recent row
  if (int rc = next_recent(); rc != SQLITE_OK) return rc;
  while (!base_.at_end()) {
    int rc = SQLITE_OK;
    std::string_view v = base_.view(current_area_max, rc);
    if (rc != SQLITE_OK) return rc;
    const std::size_t size = v.size();
    current_entry e;
    if (!read_current_entry_head(v, e)) return SQLITE_CORRUPT;
    if (has_recent_) base_ids.push_back(e.area_id);
    if (!pending || re.area_id != e.area_id) {
      if (!f(static_cast<const current_entry&>(e), v, base_taken_))
        return SQLITE_CORRUPT;
      base_.take(size - v.size());
      continue;
    }
    if (!skip_progress(v)) return SQLITE_CORRUPT;
    base_.take(size - v.size());
    if (rc = take_recent(); rc != SQLITE_OK) return rc;
  }
  // The areas new since the base.
  std::sort(base_ids.begin(), base_ids.end());
  while (pending) {
    if (std::binary_search(base_ids.begin(), base_ids.end(), re.area_id))
      return SQLITE_CORRUPT;
    if (int rc = take_recent(); rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

}  // namespace vornel::history

#endif  // VORNEL_HISTORY_CURRENT_ROWS_H_
