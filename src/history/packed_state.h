// The packed form of area states: the stored fields of an area as 24
// numbers, written as the difference from the area's state before, and the
// blobs that hold the changes of one snapshot and the full states of a
// system at a keyframe.
#ifndef VORNEL_HISTORY_PACKED_STATE_H_
#define VORNEL_HISTORY_PACKED_STATE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "history/derive.h"

namespace vornel::history {

// group, type, status1..3 (0..4), the eight message counters (5..12), the
// eight byte counters (13..20), recorded since (21), last traffic (22) and
// the id of the link list (23).
inline constexpr std::size_t state_values = 24;
inline constexpr std::size_t state_msgs = 5;
inline constexpr std::size_t state_bytes = 13;
inline constexpr std::size_t state_recorded_since = 21;
inline constexpr std::size_t state_last_traffic = 22;
inline constexpr std::size_t state_list = 23;
using area_state = std::array<std::uint32_t, state_values>;

// The counters of a state as a sample of the derivation.
inline area_sample sample_of(const area_state& s, std::time_t taken,
                             std::time_t previous_taken) {
  area_sample a;
  a.taken = taken;
  a.previous_taken = previous_taken;
  a.present = true;
  for (std::size_t k = 0; k < 8; ++k) {
    a.msgs[k] = s[state_msgs + k];
    a.bytes[k] = s[state_bytes + k];
  }
  a.recorded_since = s[state_recorded_since];
  a.last_traffic = s[state_last_traffic];
  return a;
}
// Whether two states differ in more than the link list.
inline bool counters_differ(const area_state& a, const area_state& b) {
  for (std::size_t i = 0; i < state_list; ++i)
    if (a[i] != b[i]) return true;
  return false;
}

void put_varint(std::string& out, std::uint64_t v);
// A varint from [p, end), p past what it read; false at the end of the
// input or on a varint that runs past it or past 64 bits. Inline: the
// readers of the blobs call it for every number, most of them of one to
// three bytes.
inline bool get_varint(const unsigned char*& p, const unsigned char* end,
                       std::uint64_t& v) {
  if (p != end && *p < 0x80) {
    v = *p++;
    return true;
  }
  if (end - p >= 3) {
    const std::uint64_t r = (p[0] & 0x7fu) | (p[1] & 0x7fu) << 7;
    if (p[1] < 0x80) {
      v = r;
      p += 2;
      return true;
    }
    if (p[2] < 0x80) {
      v = r | static_cast<std::uint64_t>(p[2]) << 14;
      p += 3;
      return true;
    }
  }
  std::uint64_t r = 0;
  for (int shift = 0; shift < 64 && p != end; shift += 7) {
    const unsigned char b = *p++;
    r |= static_cast<std::uint64_t>(b & 0x7f) << shift;
    if (b < 0x80) {
      v = r;
      return true;
    }
  }
  v = r;
  return false;
}
// The same from the front of `in`, which loses what was read.
inline bool get_varint(std::string_view& in, std::uint64_t& v) {
  // In locals: `v` could be a part of `in` for all the compiler knows.
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const bool done = get_varint(p, p + in.size(), v);
  in.remove_prefix(static_cast<std::size_t>(
      p - reinterpret_cast<const unsigned char*>(in.data())));
  return done;
}

// `cur` as the difference from `prev` (all zero for a state written
// whole): a mask of the numbers that differ from what `prev` foretells
// and each of those differences.
void put_state(std::string& out, const area_state& prev, const area_state& cur);
bool get_state(std::string_view& in, const area_state& prev, area_state& cur);
// get_state from a state before of all zeros (a state written whole).
bool get_whole_state(std::string_view& in, area_state& cur);
// Passes over a state that get_state would read, without making it.
bool skip_state(std::string_view& in);

// One entry of the changes of a snapshot.
enum class change_kind : std::uint8_t {
  gone = 0,     // left "imail.ar"
  changed = 1,  // the state, from the area's state before
  arrived = 2,  // new, or back after it was gone: the state written whole
};

struct state_change {
  std::int64_t area_id = 0;
  change_kind kind = change_kind::changed;
  area_state state{};
};

// The changes of a snapshot, by area id: each entry is the difference of
// its id from the entry before and its kind, then its state.
class change_writer {
 public:
  void add(std::int64_t area_id, change_kind kind, const area_state& prev,
           const area_state& cur);
  const std::string& blob() const { return out_; }
  bool empty() const { return out_.empty(); }

 private:
  std::string out_;
  std::int64_t last_id_ = 0;
};

// Reads a blob of changes; the state of a changed area is made from its
// state before, which `previous` gives (null when the area has none: the
// blob is damaged).
class change_reader {
 public:
  explicit change_reader(std::string_view blob) : in_(blob) {}
  // Reads the next entry's id and kind; false at the end (or when
  // damaged, then `damaged()`).
  bool next(std::int64_t& area_id, change_kind& kind);
  // Reads the state of the entry just read (not for a gone one).
  bool state(const area_state& prev, area_state& cur);
  // Passes over the state of the entry just read.
  bool skip();
  bool damaged() const { return damaged_; }

 private:
  std::string_view in_;
  std::int64_t last_id_ = 0;
  bool damaged_ = false;
};

// Where the derivation of one area stands after a snapshot: enough to go
// on from there as if every snapshot before had been read.
struct area_progress {
  std::int64_t area_id = 0;
  bool present = false;    // in "imail.ar" at the last snapshot
  bool has_state = false;  // `state` is its last present state
  area_state state{};
  curve_state curve;       // the derivation's running values
  bool has_point = false;  // the curve has a point: `last`
  curve_point last;
};

// The progress of one area as numbers after the snapshot taken at
// `taken`.
void put_progress(std::string& out, const area_progress& a, std::time_t taken);
bool get_progress(std::string_view& in, std::time_t taken, area_progress& a);
// The same without the states: `state` and `curve.before` are left as
// they are (has_state and curve.has_before say whether the bytes held
// them).
bool get_progress_point(std::string_view& in, std::time_t taken,
                        area_progress& a);
// Passes over a progress with the checks get_progress makes, keeping
// nothing: false exactly where get_progress fails, and it takes as many
// bytes. `present` and `has_state` are its flags.
bool check_progress(std::string_view& in, bool& present, bool& has_state);

// Goes on with the next sample of the area (`starts`: its calendar).
void advance(area_progress& a, const area_sample& s,
             const period_starts& starts);
// The same, with the curve from the last point before on into `curve`.
void advance(area_progress& a, const area_sample& s,
             const period_starts& starts, traffic_curve& curve);

// The calendar of the process's local time zone (that of the recording
// run), as the derivation places it.
period_starts local_starts(std::time_t t);

// A keyframe: the progress of every area of a system after one snapshot,
// by area id.
std::string keyframe_blob(std::vector<const area_progress*> areas,
                          std::time_t taken);
bool read_keyframe(std::string_view blob, std::time_t taken,
                   std::vector<area_progress>& out);
// The same, one area after the other into `each` (false stops the
// reading, and the keyframe counts as damaged).
bool read_keyframe(std::string_view blob, std::time_t taken,
                   const std::function<bool(const area_progress&)>& each);
// One area of a keyframe from the front of `in` into `a` (fresh), the id
// of the one before in `last_id` (0 at the start).
bool read_keyframe_area(std::string_view& in, std::time_t taken,
                        std::int64_t& last_id, area_progress& a);

// Every area of a system (present or gone) as the last snapshot left
// it, in the order of its "imail.ar": the row a snapshot starts from.
struct current_area {
  area_progress p;
  std::int64_t copy = 0;  // which of the records with its tag
  std::string tag;
  std::uint64_t links_hash = 0;
};
struct current_row {
  std::time_t last_taken = 0;        // of the last snapshot
  std::uint64_t since_keyframe = 0;  // bytes of changes since the last one
  std::uint64_t keyframe_size = 0;   // of the last keyframe
  std::vector<current_area> areas;
};
std::string current_blob(const current_row& row);
// The head of a current row, and one area of it (after the head), as
// current_blob writes them.
void put_current_head(std::string& out, std::time_t last_taken,
                      std::uint64_t since_keyframe,
                      std::uint64_t keyframe_size);
void put_current_area(std::string& out, const current_area& a,
                      std::time_t last_taken);
// The same from the parts of an area's entry.
void put_current_area(std::string& out, std::int64_t area_id, std::int64_t copy,
                      std::string_view tag, std::uint64_t links_hash,
                      const area_progress& p, std::time_t last_taken);
// The most bytes put_current_area writes besides the tag.
std::size_t current_area_size_max();
bool read_current(std::string_view blob, current_row& row);
// The same a piece at a time, no row kept: its head (the time of the
// last snapshot), then one area's progress after the other; each takes
// what it reads from the front of `in`.
bool read_current_head(std::string_view& in, std::time_t& last_taken);
bool read_current_head(std::string_view& in, std::time_t& last_taken,
                       std::uint64_t& since_keyframe,
                       std::uint64_t& keyframe_size);
bool read_current_area(std::string_view& in, std::time_t last_taken,
                       area_progress& p);
// The same for the id and tag of the area only (`tag` in `in`).
bool read_current_tag(std::string_view& in, std::int64_t& area_id,
                      std::string_view& tag);
// More than one area of a current row or a keyframe takes (a tag at
// most a record's).
inline constexpr std::size_t current_area_max = 1024;
// The head of an area in a current row: its id, copy and the size of its
// tag, which the tag itself and the 8 bytes of its links' hash follow
// (there must be room for them).
bool get_current_head(std::string_view& in, std::uint64_t& id,
                      std::uint64_t& copy, std::uint64_t& tag_size);

// Keyframes are written when the changes since the last one have grown to
// this many times the size of a keyframe: a query reads at most that much
// past the keyframe before the time it asks, and keyframes take at most
// 1 / (1 + keyframe_spacing) of the file.
inline constexpr std::size_t keyframe_spacing = 2;

}  // namespace vornel::history

#endif  // VORNEL_HISTORY_PACKED_STATE_H_
