#include "history/derive.h"

#include <algorithm>
#include <limits>

namespace vornel::history {
namespace {

using counters = std::array<std::uint32_t, 8>;

constexpr int day_this = 0;
constexpr int month_this = 4;
constexpr int year_this = 6;
constexpr int year_last = 7;

// The traffic since `start` that the counter `this_k` holds: all of it
// when the area had traffic since then (IMAIL rolls the period over before
// it counts anything in it), else none, whatever the counter still shows
// of the period before.
std::uint64_t since_start(const area_sample& s, const counters& c, int this_k,
                          std::time_t start) {
  return start >= 0 && s.last_traffic >= static_cast<std::uint64_t>(start)
             ? c[static_cast<std::size_t>(this_k)]
             : 0;
}

// The traffic between two states: the growth of "this year", or after a
// year roll-over or reset what "last year" gained over the old "this
// year" plus the new "this year".
std::uint64_t traffic_between(const counters& now, const counters& before,
                              bool reset, bool new_year_traffic) {
  const bool rolled = reset || new_year_traffic ||
                      now[year_this] < before[year_this] ||
                      now[year_last] != before[year_last];
  if (!rolled) return now[year_this] - before[year_this];
  const std::uint64_t tail = now[year_last] > before[year_this]
                                 ? now[year_last] - before[year_this]
                                 : 0;
  return tail + now[year_this];
}

void add_point(traffic_curve& curve, std::time_t at, std::uint64_t msgs,
               std::uint64_t bytes) {
  if (!curve.empty()) {
    curve_point& last = curve.back();
    msgs = std::max(msgs, last.msgs);
    bytes = std::max(bytes, last.bytes);
    if (at < last.at) return;
    if (at == last.at) {
      last.msgs = msgs;
      last.bytes = bytes;
      return;
    }
  }
  curve.push_back({at, msgs, bytes});
}

std::uint64_t clamp_value(std::uint64_t top, std::uint64_t back,
                          std::uint64_t floor) {
  return top - std::min(back, top - floor);
}

}  // namespace

void extend_curve(curve_state& state, const area_sample& s,
                  const period_starts& starts, traffic_curve& curve,
                  bool only_last) {
  const area_sample* before = state.has_before ? &state.before : nullptr;
  std::uint64_t& msgs = state.msgs;
  std::uint64_t& bytes = state.bytes;
  if (!s.present) {
    // Gone: what it carried since the snapshot before is unknown.
    if (before != nullptr) add_point(curve, s.previous_taken, msgs, bytes);
    add_point(curve, s.taken, msgs, bytes);
    state.has_before = false;
    return;
  }

  // The stretch this sample speaks for: from the snapshot before it (or,
  // for a first sample, from whatever the curve knows already).
  std::time_t gap_start = std::numeric_limits<std::time_t>::min();
  if (before != nullptr) {
    gap_start = s.previous_taken;
    add_point(curve, gap_start, msgs, bytes);
  } else if (!curve.empty()) {
    gap_start = curve.back().at;
  }

  struct boundary {
    std::time_t at;
    int this_k;
  };
  const boundary boundaries[] = {
      {starts.year, year_this},
      {starts.month, month_this},
      {starts.day, day_this},
  };

  std::uint64_t gained_msgs = 0;
  std::uint64_t gained_bytes = 0;
  if (before != nullptr) {
    const bool reset = s.recorded_since != before->recorded_since;
    const bool new_year_traffic =
        starts.year > gap_start && starts.year >= 0 &&
        s.last_traffic >= static_cast<std::uint64_t>(starts.year);
    gained_msgs =
        traffic_between(s.msgs, before->msgs, reset, new_year_traffic);
    gained_bytes =
        traffic_between(s.bytes, before->bytes, reset, new_year_traffic);
  } else {
    // A first sample: the counters tell what came since the earliest
    // period start that lies in the stretch.
    for (const boundary& b : boundaries) {
      if (b.at <= gap_start) continue;
      gained_msgs = since_start(s, s.msgs, b.this_k, b.at);
      gained_bytes = since_start(s, s.bytes, b.this_k, b.at);
      break;
    }
  }
  const std::uint64_t floor_msgs = msgs;
  const std::uint64_t floor_bytes = bytes;
  const std::uint64_t top_msgs = msgs + gained_msgs;
  const std::uint64_t top_bytes = bytes + gained_bytes;

  for (const boundary& b : boundaries) {
    if (only_last) break;
    if (b.at <= gap_start || b.at > s.taken) continue;
    const std::uint64_t back_msgs = since_start(s, s.msgs, b.this_k, b.at);
    const std::uint64_t back_bytes = since_start(s, s.bytes, b.this_k, b.at);
    add_point(curve, b.at, clamp_value(top_msgs, back_msgs, floor_msgs),
              clamp_value(top_bytes, back_bytes, floor_bytes));
  }
  msgs = top_msgs;
  bytes = top_bytes;
  add_point(curve, s.taken, msgs, bytes);
  state.has_before = true;
  state.before = s;
}

traffic_curve derive_curve(const std::vector<area_sample>& samples,
                           const calendar_fn& calendar) {
  traffic_curve curve;
  curve_state state;
  for (const area_sample& s : samples)
    extend_curve(state, s, s.present ? calendar(s.taken) : period_starts{},
                 curve);
  return curve;
}

curve_point curve_at(const traffic_curve& curve, std::time_t t) {
  if (curve.empty()) return {t, 0, 0};
  if (t <= curve.front().at)
    return {t, curve.front().msgs, curve.front().bytes};
  if (t >= curve.back().at) return {t, curve.back().msgs, curve.back().bytes};
  auto hi = std::upper_bound(
      curve.begin(), curve.end(), t,
      [](std::time_t v, const curve_point& p) { return v < p.at; });
  auto lo = hi - 1;
  const double share =
      static_cast<double>(t - lo->at) / static_cast<double>(hi->at - lo->at);
  auto between = [share](std::uint64_t a, std::uint64_t b) {
    return a + static_cast<std::uint64_t>(static_cast<double>(b - a) * share);
  };
  return {t, between(lo->msgs, hi->msgs), between(lo->bytes, hi->bytes)};
}

traffic difference(const traffic_curve& c, std::time_t from, std::time_t to) {
  const curve_point a = curve_at(c, from);
  const curve_point b = curve_at(c, to);
  return {b.msgs - a.msgs, b.bytes - a.bytes};
}

}  // namespace vornel::history
