/*
 * Reads the system_recent and system_current rows of a system. The entry readers consume a
 * string_view from the front and leave views into the same bytes, so the blob must outlive the
 * entries. recent_row keeps its whole blob and an index for lookups by area id, while
 * current_reader opens both rows and reads just their heads on construction. Malformed bytes make
 * the parsers return false, which the row readers turn into SQLITE_CORRUPT.
 */
#include "history/current_rows.h"

#include <algorithm>
#include <utility>

namespace vornel::history {

bool read_current_entry(std::string_view& in, current_entry& e) {
  if (!read_current_entry_head(in, e)) return false;
  const std::string_view at = in;
  if (!check_progress(in, e.present, e.has_state)) return false;
  // The progress is the span check_progress() consumed: with 20 bytes before and 13 left, the
  // first 7.
  e.progress = at.substr(0, at.size() - in.size());
  return true;
}

bool skip_progress(std::string_view& in) {
  if (in.empty()) return false;
  const auto flags = static_cast<std::uint8_t>(in.front());
  in.remove_prefix(1);
  // The flags of put_progress: has_state 2, has_point 4, has_before 8
  // (as read_current_tag reads them).
  if ((flags & 2) != 0 && !skip_state(in)) return false;
  if ((flags & 8) != 0 && !skip_state(in)) return false;
  std::uint64_t v = 0;
  // The states come before the numbers. Flags 6 mean one state and five varints, flags 8 one state
  // and two varints.
  for (int i = 0; i < ((flags & 4) != 0 ? 5 : 2); ++i)
    if (!get_varint(in, v)) return false;
  return true;
}

bool read_current_entry_head(std::string_view& in, current_entry& e) {
  std::uint64_t id = 0;
  std::uint64_t copy = 0;
  std::uint64_t len = 0;
  if (!get_current_head(in, id, copy, len)) return false;
  e.area_id = static_cast<std::int64_t>(id);
  e.copy = static_cast<std::int64_t>(copy);
  const auto tag_size = static_cast<std::size_t>(len);
  e.tag = in.substr(0, tag_size);
  e.links_hash = 0;
  // The hash follows the tag with its lowest byte first, so the loop runs from byte 7 down to 0:
  // bytes 01 02 and six zeros give 0x0201. The indexing relies on get_current_head() having made
  // sure that the tag and these 8 bytes are there.
  for (std::size_t i = 8; i-- > 0;)
    e.links_hash =
        e.links_hash << 8 | static_cast<std::uint8_t>(in[tag_size + i]);
  in.remove_prefix(tag_size + 8);
  return true;
}

bool recent_row::parse(std::string blob) {
  blob_ = std::move(blob);
  entries_.clear();
  by_id_.clear();
  // Taken only after the move into blob_, since the entries point into that string and moving a
  // short string can relocate its bytes.
  std::string_view in(blob_);
  if (!read_current_head(in, last_taken_, since_keyframe_, keyframe_size_))
    return false;
  while (!in.empty()) {
    current_entry& e = entries_.emplace_back();
    if (!read_current_entry(in, e)) return false;
  }
  // Sorts indexes and leaves entries_ in stored order: area ids 30, 10, 20 give by_id_ 1, 2, 0.
  by_id_.resize(entries_.size());
  for (std::size_t i = 0; i < by_id_.size(); ++i)
    by_id_[i] = static_cast<std::uint32_t>(i);
  std::sort(by_id_.begin(), by_id_.end(),
            [this](std::uint32_t x, std::uint32_t y) {
              return entries_[x].area_id < entries_[y].area_id;
            });
  // Equal ids are neighbours after the sort, so comparing each with the one before finds every
  // duplicate.
  for (std::size_t i = 1; i < by_id_.size(); ++i)
    if (entries_[by_id_[i]].area_id == entries_[by_id_[i - 1]].area_id)
      return false;
  return true;
}

// Returns an index into entries_, not by_id_. With ids 30, 10, 20, looking for 20 gives 2, while
// 25 stops at 30 and gives npos.
std::size_t recent_row::find(std::int64_t id) const {
  auto it = std::lower_bound(by_id_.begin(), by_id_.end(), id,
                             [this](std::uint32_t x, std::int64_t v) {
                               return entries_[x].area_id < v;
                             });
  return it != by_id_.end() && entries_[*it].area_id == id ? *it : npos;
}

// Returns SQLITE_DONE when the system has no row, with `out` empty on every failure. `table` goes
// into the SQL text as it is, because a table name cannot be bound, so it must be a fixed name.
int read_row_blob(sqlite3* h, const char* table, std::int64_t system_id,
                  std::string& out) {
  out.clear();
  sqlite3_blob* blob = nullptr;
  int rc = sqlite3_blob_open(h, "main", table, "areas", system_id, 0, &blob);
  if (rc == SQLITE_OK) {
    out.resize(static_cast<std::size_t>(sqlite3_blob_bytes(blob)));
    rc = sqlite3_blob_read(blob, out.data(), static_cast<int>(out.size()), 0);
    sqlite3_blob_close(blob);
    if (rc != SQLITE_OK) out.clear();
    return rc;
  }
  sqlite3_blob_close(blob);
  // No row, or another reason: the statement tells which.
  const std::string sql =
      std::string("SELECT 1 FROM ") + table + " WHERE system_id = ?";
  statement q(h, sql.c_str());
  if (q.prepared() != SQLITE_OK) return q.prepared();
  q.bind(1, system_id);
  const int found = q.step();
  // The row exists, so the open failed for another reason and its own code is the answer.
  if (found == SQLITE_ROW) return rc;
  return found;
}

int read_recent_row(sqlite3* h, std::int64_t system_id, recent_row& row) {
  std::string blob;
  const int rc = read_row_blob(h, "system_recent", system_id, blob);
  if (rc != SQLITE_OK) return rc;
  return row.parse(std::move(blob)) ? SQLITE_OK : SQLITE_CORRUPT;
}

current_reader::current_reader(sqlite3* h, std::int64_t system_id)
    : base_(h, "system_current", "areas", system_id),
      recent_(h, "system_recent", "areas", system_id) {
  int rc = SQLITE_OK;
  if (recent_.opened() == SQLITE_OK) {
    has_recent_ = true;
    std::string_view v = recent_.view(64, rc);
    if (rc != SQLITE_OK) {
      rc_ = rc;
      return;
    }
    const std::size_t size = v.size();
    if (!read_current_head(v, recent_taken_, recent_since_,
                           recent_keyframe_size_)) {
      rc_ = SQLITE_CORRUPT;
      return;
    }
    // read_current_head() shortened v, so the difference is the length of the head and reading
    // goes on at the first entry.
    recent_.take(size - v.size());
  } else {
    // No row, or another reason: the statement tells which.
    statement q(h, "SELECT 1 FROM system_recent WHERE system_id = ?");
    if (q.prepared() != SQLITE_OK) {
      rc_ = q.prepared();
      return;
    }
    q.bind(1, system_id);
    rc = q.step();
    // SQLITE_DONE means there is no recent row, which is normal: the base row alone is then used.
    if (rc != SQLITE_DONE) {
      rc_ = rc == SQLITE_ROW ? recent_.opened() : rc;
      return;
    }
  }
  rc_ = base_.opened();
  if (rc_ != SQLITE_OK) {
    // A recent row is not accepted without its base row, so SQLITE_ERROR from the base open counts
    // as corruption here. With no recent row the code is passed on unchanged.
    if (rc_ == SQLITE_ERROR && has_recent_) rc_ = SQLITE_CORRUPT;
    return;
  }
  std::string_view v = base_.view(64, rc_);
  if (rc_ != SQLITE_OK) return;
  const std::size_t size = v.size();
  if (!read_current_head(v, base_taken_, base_since_, base_keyframe_size_)) {
    rc_ = SQLITE_CORRUPT;
    return;
  }
  base_.take(size - v.size());
}

// The recent head takes precedence over the base head, here and in the two getters below.
std::time_t current_reader::last_taken() const {
  return has_recent_ ? recent_taken_ : base_taken_;
}

std::uint64_t current_reader::since_keyframe() const {
  return has_recent_ ? recent_since_ : base_since_;
}

std::uint64_t current_reader::keyframe_size() const {
  return has_recent_ ? recent_keyframe_size_ : base_keyframe_size_;
}

}  // namespace vornel::history
