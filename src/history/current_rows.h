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
  std::string_view progress;  // exactly its progress
  bool present = false;       // the flags of the progress
  bool has_state = false;
};

// The entry at the front of `in` (after the row's head), taken from it;
// its progress is checked as get_progress checks it. False when damaged.
bool read_current_entry(std::string_view& in, current_entry& e);

// The recent row of a system: its head, and its entries in the order
// written, found by area id.
class recent_row {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  // Reads `blob` (kept); false when it is damaged or names an area twice.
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
// the order of the recent row. The base is read in pieces.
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

  // Calls each(entry, taken) for every area, `taken` the time its entry's
  // progress is relative to; each returns false when what it reads of
  // the entry is damaged. SQLITE_OK, SQLITE_CORRUPT when a row is damaged
  // (or `each` said so), or the error of a read. Called once.
  template <typename F>
  int each(F&& f);

 private:
  blob_stream base_;
  int rc_ = SQLITE_OK;
  std::time_t base_taken_ = 0;
  std::uint64_t base_since_ = 0;
  std::uint64_t base_keyframe_size_ = 0;
  bool has_recent_ = false;
  recent_row recent_;
};

template <typename F>
int current_reader::each(F&& f) {
  if (rc_ != SQLITE_OK) return rc_;
  std::vector<bool> used(recent_.entries().size(), false);
  while (!base_.at_end()) {
    int rc = SQLITE_OK;
    std::string_view v = base_.view(current_area_max, rc);
    if (rc != SQLITE_OK) return rc;
    const std::size_t size = v.size();
    current_entry e;
    if (!read_current_entry(v, e)) return SQLITE_CORRUPT;
    base_.take(size - v.size());
    const std::size_t r =
        has_recent_ ? recent_.find(e.area_id) : recent_row::npos;
    if (r == recent_row::npos) {
      if (!f(static_cast<const current_entry&>(e), base_taken_))
        return SQLITE_CORRUPT;
      continue;
    }
    if (used[r]) return SQLITE_CORRUPT;  // an area twice in the base
    used[r] = true;
    if (!f(recent_.entries()[r], recent_.last_taken())) return SQLITE_CORRUPT;
  }
  for (std::size_t r = 0; r < used.size(); ++r)
    if (!used[r] && !f(recent_.entries()[r], recent_.last_taken()))
      return SQLITE_CORRUPT;
  return SQLITE_OK;
}

}  // namespace vornel::history

#endif  // VORNEL_HISTORY_CURRENT_ROWS_H_
