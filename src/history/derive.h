// The traffic of an area between any two times, derived from the states
// of its counters at successive snapshots.
//
// Each area gets a cumulative curve: the messages and bytes it carried
// from its first snapshot on, known at points in time. The "this year"
// counters give the traffic between two snapshots (IMAIL's day, week and
// month roll-overs leave them alone); a fall of them, or a change of
// "last year", is a year roll-over or a reset, and never counts negative.
// The "this day", "this month" and "this year" counters of a snapshot then
// place the local midnight, first of the month and first of the year that
// lie before it on the curve, so with at least one snapshot a day every
// local midnight is a known point. Between known points the curve is
// taken as a straight line.
#ifndef VORNEL_HISTORY_DERIVE_H_
#define VORNEL_HISTORY_DERIVE_H_

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <vector>

namespace vornel::history {

// The counters of one area at one snapshot.
struct area_sample {
  std::time_t taken = 0;
  // The snapshot of the system just before this one (0 when none); the
  // area had the previous sample's state then.
  std::time_t previous_taken = 0;
  bool present = true;  // false: the area was gone from "imail.ar"
  std::array<std::uint32_t, 8> msgs{};
  std::array<std::uint32_t, 8> bytes{};
  std::uint32_t recorded_since = 0;
  std::uint32_t last_traffic = 0;
};

// The local calendar: the start of the day, month and year that hold a
// time (local midnight, the first of the month, 1 January).
struct period_starts {
  std::time_t day = 0;
  std::time_t month = 0;
  std::time_t year = 0;
};
using calendar_fn = std::function<period_starts(std::time_t)>;

struct curve_point {
  std::time_t at = 0;
  std::uint64_t msgs = 0;
  std::uint64_t bytes = 0;
};

// Non-decreasing in time and in both values.
using traffic_curve = std::vector<curve_point>;

// The curve of one area from its samples, oldest first (samples that
// repeat the state before them may be left out, as the database does).
traffic_curve derive_curve(const std::vector<area_sample>& samples,
                           const calendar_fn& calendar);

// What the derivation carries from one sample to the next: the counters
// of the last present sample (none after a gone one) and the traffic so
// far.
struct curve_state {
  bool has_before = false;
  area_sample before;
  std::uint64_t msgs = 0;
  std::uint64_t bytes = 0;
};

// Adds the points of the next sample to `curve`, which must hold at
// least the last point made so far (or none when there is none);
// `starts` is the calendar of the sample's time (unused for a gone one).
// derive_curve is this, sample by sample, from an empty state. With
// `only_last`, for a curve asked about nothing before the sample's time,
// the points that lie between the sample before and this one are left
// out (they are never above the last one, so it is the same).
void extend_curve(curve_state& state, const area_sample& s,
                  const period_starts& starts, traffic_curve& curve,
                  bool only_last = false);

// The curve's values at `t`: the straight line between the points around
// it; before the first point its first values, after the last its last.
curve_point curve_at(const traffic_curve& curve, std::time_t t);

// The traffic of one stretch of time.
struct traffic {
  std::uint64_t msgs = 0;
  std::uint64_t bytes = 0;
};

// The traffic the curve gives in [from, to).
traffic difference(const traffic_curve& c, std::time_t from, std::time_t to);

}  // namespace vornel::history

#endif  // VORNEL_HISTORY_DERIVE_H_
