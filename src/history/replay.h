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
#include <string_view>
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
// The same, the starts of the month and year of the month asked last
// kept in `known` (the same for every day of that month).
struct month_starts {
  bool known = false;
  int month_key = 0;  // of the month: years since 1900 times 12 plus month
  std::time_t month = 0;
  std::time_t year = 0;
};
period_starts starts_of(platform::system& sys, std::time_t t,
                        month_starts& known);

// The history's error for a stored state, row or blob that cannot be read.
db_status damaged_state(const database& db);

// The row a snapshot of the system starts from (empty when it has none).
db_status read_current_row(database& db, std::int64_t system_id,
                           current_row& row);

// Whether a keyframe is due after `since_keyframe` bytes of changes, the
// last one `keyframe_size` bytes (0: none yet) of `areas` areas.
bool keyframe_due(std::uint64_t since_keyframe, std::uint64_t keyframe_size,
                  std::size_t areas, std::uint64_t changes_min = 0);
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
  // Where the reading of one area stands: its progress (area_progress)
  // without the counters the derivation goes on from, which are those of
  // `state` (kept aside in the rare case they are not). Its curve's points
  // from the last one before the next time asked are kept apart.
  struct area {
    std::int64_t id = 0;
    std::string_view tag;    // held by the replay
    area_state state{};      // its last present state, with has_state
    std::uint64_t msgs = 0;  // the traffic so far
    std::uint64_t bytes = 0;
    bool present = false;
    bool has_state = false;
    bool has_before = false;
    bool wanted = true;  // read by run(); see keep_only
  };
  // After the last snapshot up to `record_at`: whether an area was there
  // and its last present state.
  struct last_state {
    bool present = false;
    bool has_state = false;
    area_state state{};
  };

  system_replay(database& db, std::int64_t system_id, platform::system& sys);
  system_replay(const system_replay&) = delete;
  system_replay& operator=(const system_replay&) = delete;
  ~system_replay();

  // Before load: a time at or after the last snapshot is read from the
  // row the last snapshot left (system_current), as from a keyframe
  // there, instead of from the keyframe before it and the changes since;
  // and the areas' tags come from that row too when it holds them all.
  void read_last_from_current() { use_current_ = true; }
  // Reads the list of snapshots and areas of the system.
  db_status load();
  // After load: run() reads the areas whose tag `wanted` takes and passes
  // over the others (their values and record stay empty).
  void keep_only(const std::function<bool(const std::string&)>& wanted);
  // The curve of every area at each of `times` (ascending) into value();
  // with `record_at`, the progress of every area after the last snapshot
  // taken at or before it into record(). Sets `reached_end` when it has
  // read the last snapshot. Called once: it leaves no points of the
  // curves.
  db_status run(const std::vector<std::time_t>& times,
                std::optional<std::time_t> record_at);
  // After run: the curve's values of area `i` at the time asked `q`.
  const traffic& value(std::size_t i, std::size_t q) const {
    return values_[i * target_values_ + q];
  }
  // After run with `record_at`: area `i` then.
  last_state record(std::size_t i) const;
  // After run with `record_at` and two times: the record of each area into
  // its state, present and has_state, and its traffic from the value at
  // time `from` (0 or 1) to the other into msgs and bytes; all else the
  // run kept is released. The replay is spent: its areas may be reordered
  // and their storage released by the caller.
  void settle_range(std::size_t from);

  // The progress of every area that has a state after snapshot `k`, for a
  // keyframe there.
  db_status progress_at(std::size_t k, std::vector<area_progress>& out);

  const std::vector<std::int64_t>& ids() const { return ids_; }
  const std::vector<std::time_t>& taken() const { return taken_; }
  std::vector<area>& areas() { return areas_; }
  bool reached_end() const { return pos_ + 1 == taken_.size(); }

 private:
  struct statements;
  // With `dry`, the last snapshot a run reads, just after the record: the
  // curves go on, but the states stay those of the record (after_ tells
  // which areas are there after it).
  db_status apply(std::size_t k, bool dry = false);
  db_status jump_to(std::size_t k);
  // jump_to the last snapshot from the row it left; `read` false when the
  // row does not belong to it.
  db_status jump_to_current(bool& read);
  // The ids and tags of the areas (into tags_) from the row the last
  // snapshot left; `read` false when it does not hold every area.
  struct area_row {
    std::int64_t id;
    std::size_t at;  // of the tag in tags_
    std::size_t size;
  };
  db_status current_tags(std::vector<area_row>& rows, bool& read);
  void reset_areas();
  // The derivation's running values of area `i`, and setting them.
  curve_state curve_of(std::size_t i) const;
  void curve_into(std::size_t i, curve_state& c) const;  // no more than it
  void set_curve(std::size_t i, const curve_state& c);
  void set_progress(std::size_t i, const area_progress& p);
  db_status resolve(std::size_t q, std::time_t t, std::size_t target);
  db_status arrival_state(std::size_t k, std::int64_t area_id, area_state& out,
                          bool& found);
  db_status fail(int rc) const;
  const period_starts& starts(std::size_t k);
  // The record is where the reading stands now: from here on the state of
  // an area is kept aside before it changes.
  void take_record();
  void keep_record(std::size_t i);

  database& db_;
  std::int64_t system_id_;
  platform::system& sys_;
  std::unique_ptr<statements> st_;
  std::vector<std::int64_t> ids_;  // snapshots, in the order taken
  std::vector<std::time_t> taken_;
  std::vector<std::optional<period_starts>> starts_;
  month_starts month_;
  std::vector<std::size_t> keyframes_;  // snapshot indices
  // The snapshots before the first were folded into its keyframe: times
  // before it are read from there.
  bool folded_ = false;
  bool filtered_ = false;  // some areas are not wanted
  // The last snapshot is in keyframes_ for the row it left.
  bool use_current_ = false;
  bool current_keyframe_ = false;
  std::string tags_;                   // the areas' tags, one after the other
  std::vector<area> areas_;            // by id
  std::vector<traffic_curve> curves_;  // of each area
  traffic_curve scratch_;              // a curve being made
  // The counters the derivation goes on from, by area index, where they
  // are not those of its state.
  std::unordered_map<std::size_t, area_sample> befores_;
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
  std::size_t target_values_ = 0;  // values a run asks of each area
  std::vector<traffic> values_;    // by area, then by time asked
  // The record: taken, and the states kept aside since (index + 1 into
  // kept_ by area, 0 when the area is as it was then).
  bool record_taken_ = false;
  // After a dry apply: by area, 0 when it is not in that snapshot's
  // changes, else 1 when it is there after it and 2 when it is gone.
  std::vector<std::uint8_t> after_;
  std::vector<std::uint32_t> kept_at_;
  std::vector<last_state> kept_;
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
