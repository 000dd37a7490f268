// Reads the stored states of one IMAIL system from a keyframe on, so that
// the traffic curve of every area is known around the times a query asks:
// a query reads what lies between the keyframe before each time and the
// snapshot after it, not the whole history.
#ifndef VORNEL_HISTORY_REPLAY_H_
#define VORNEL_HISTORY_REPLAY_H_

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "history/database.h"
#include "history/db_status.h"
#include "history/derive.h"
#include "history/packed_state.h"
#include "platform/system.h"

namespace vornel::history {

// Calendar starts of a time in the local time of `sys`.
period_starts starts_of(platform::system& sys, std::time_t t);

// The row a snapshot of the system starts from (empty when it has none).
db_status read_current_row(database& db, std::int64_t system_id,
                           current_row& row);

// Writes a keyframe of `row` at the snapshot when the changes since the
// last one have grown past keyframe_spacing times its size and to at
// least `changes_min` bytes. Gives SQLITE_OK or the SQLite error.
int keyframe_if_due(sqlite3* h, std::int64_t snapshot_id, current_row& row,
                    std::uint64_t changes_min = 0);

// Every stored change of the database, in the order stored, with the
// whole state of each (for tools and tests that look at what is kept).
struct stored_change {
  std::int64_t snapshot_id = 0;
  std::int64_t area_id = 0;
  change_kind kind = change_kind::changed;
  area_state state{};
  bool fields_changed = false;  // more than the link list (or gone)
  bool list_changed = false;    // a new link list (or the first)
};
db_status read_stored_changes(database& db, std::vector<stored_change>& out);

class system_replay {
 public:
  struct area {
    std::int64_t id = 0;
    std::string tag;
    std::vector<curve_point> values;  // the curve at each time asked
    // After the last snapshot up to `record_at`: whether the area was
    // there and its last present state.
    struct last_state {
      bool present = false;
      bool has_state = false;
      area_state state{};
      last_state& operator=(const area_progress& p) {
        present = p.present;
        has_state = p.has_state;
        state = p.state;
        return *this;
      }
    } record;
    // Internal: where the reading stands, and the curve's points from the
    // last one before the next time asked.
    area_progress p;
    traffic_curve curve;
    bool wanted = true;  // read by run(); see keep_only
  };

  system_replay(database& db, std::int64_t system_id, platform::system& sys);
  system_replay(const system_replay&) = delete;
  system_replay& operator=(const system_replay&) = delete;
  ~system_replay();

  // Reads the list of snapshots and areas of the system.
  db_status load();
  // After load: run() reads the areas whose tag `wanted` takes and passes
  // over the others (their values and record stay empty).
  void keep_only(const std::function<bool(const std::string&)>& wanted);
  // The curve of every area at each of `times` (ascending) into
  // `area::values`; with `record_at`, the progress of every area after the
  // last snapshot taken at or before it into `area::record`. Sets
  // `reached_end` when it has read the last snapshot.
  db_status run(const std::vector<std::time_t>& times,
                std::optional<std::time_t> record_at);

  // The progress of every area that has a state after snapshot `k`, for a
  // keyframe there.
  db_status progress_at(std::size_t k, std::vector<area_progress>& out);

  const std::vector<std::int64_t>& ids() const { return ids_; }
  const std::vector<std::time_t>& taken() const { return taken_; }
  std::vector<area>& areas() { return areas_; }
  bool reached_end() const { return pos_ + 1 == taken_.size(); }

 private:
  struct statements;
  db_status apply(std::size_t k);
  db_status jump_to(std::size_t k);
  db_status resolve(std::size_t q, std::time_t t, std::size_t target);
  db_status arrival_state(std::size_t k, std::int64_t area_id, area_state& out,
                          bool& found);
  db_status fail(int rc) const;
  const period_starts& starts(std::size_t k);

  database& db_;
  std::int64_t system_id_;
  platform::system& sys_;
  std::unique_ptr<statements> st_;
  std::vector<std::int64_t> ids_;  // snapshots, in the order taken
  std::vector<std::time_t> taken_;
  std::vector<std::optional<period_starts>> starts_;
  std::vector<std::size_t> keyframes_;  // snapshot indices
  // The snapshots before the first were folded into its keyframe: times
  // before it are read from there.
  bool folded_ = false;
  bool filtered_ = false;    // some areas are not wanted
  std::vector<area> areas_;  // by id
  // The index in areas_ (ascending ids) of the area `id`, looked for from
  // `from` on (blobs list their areas by ascending id); areas_.size()
  // when there is none.
  std::size_t index_of(std::int64_t id, std::size_t from = 0) const;
  // The index of each id from first_id_ on, when the ids lie close
  // together (else empty).
  std::vector<std::uint32_t> dense_;
  // With dense_ and some areas not wanted: 1 for each id wanted, so that
  // the changes of the others are passed over without touching areas_.
  std::vector<std::uint8_t> wanted_ids_;
  std::int64_t first_id_ = 0;
  std::string blob_;               // the blob being read
  std::size_t target_values_ = 0;  // values a run asks of each area
  std::size_t pos_ = static_cast<std::size_t>(-1);  // last snapshot read
  // The points of a curve before the last one at or before this time are
  // no longer needed.
  std::time_t keep_from_ = 0;
  // Arrivals after the first snapshot a query reads: snapshot indices by
  // area index, ascending.
  bool arrivals_loaded_ = false;
  std::unordered_map<std::size_t, std::vector<std::size_t>> arrivals_;
  std::unordered_map<std::size_t, std::string> blobs_;  // arrival snapshots
};

}  // namespace vornel::history

#endif  // VORNEL_HISTORY_REPLAY_H_
