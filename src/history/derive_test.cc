#include "history/derive.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testkit/expected_text.h"
#include "testkit/traffic_sim.h"

namespace vornel::history {
namespace {

using testkit::traffic_sim;

std::time_t local(int y, int mo, int d, int h = 0, int mi = 0) {
  std::tm tm = testkit::tm_of(y, mo, d, h, mi);
  tm.tm_isdst = -1;
  return mktime(&tm);
}

std::time_t day_start(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return local(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::time_t next_day(std::time_t day) {
  std::tm tm{};
  localtime_r(&day, &tm);
  return local(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday + 1);
}

period_starts starts_of(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return {local(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
          local(tm.tm_year + 1900, tm.tm_mon + 1, 1),
          local(tm.tm_year + 1900, 1, 1)};
}

struct toss_record {
  std::time_t at;
  std::size_t area;
  std::uint32_t msgs;
  std::uint32_t bytes;
};

// IMAIL's counters under a known traffic, snapshots of them taken as the
// database keeps them (a sample only when the area changed), and the
// traffic that was really put in.
class world {
 public:
  explicit world(std::time_t start) : sim_(3, start) {
    // An area with a history before ours: counters of earlier periods.
    area_spec& old = sim_.area(2);
    old.msgs = {0, 0, 0, 0, 0, 0, 40, 500};
    old.bytes = {0, 0, 0, 0, 0, 0, 40000, 500000};
    old.last_traffic = static_cast<std::uint32_t>(start - 86400 * 200);
  }

  // IMAIL runs at `t` and tosses the next pseudo-random traffic.
  void imail_run(std::time_t t) {
    sim_.run(t);
    const std::uint32_t busy = next() % 20;
    toss(t, 0, busy, busy * 1500 + next() % 1000);
    if (next() % 8 == 0) {
      const std::uint32_t n = 1 + next() % 3;
      toss(t, 1, n, n * 800);
    }
  }

  void snapshot(std::time_t t) {
    samples_.resize(sim_.size());
    std::vector<imail_area> records = sim_.records();
    for (std::size_t i = 0; i < sim_.size(); ++i) {
      const area_spec& a = sim_.area(i);
      area_sample s;
      s.taken = t;
      s.previous_taken = last_snapshot_;
      s.msgs = a.msgs;
      s.bytes = a.bytes;
      s.recorded_since = a.recorded_since;
      s.last_traffic = a.last_traffic;
      std::vector<area_sample>& list = samples_[i];
      if (!list.empty() && list.back().msgs == s.msgs &&
          list.back().bytes == s.bytes &&
          list.back().last_traffic == s.last_traffic &&
          list.back().recorded_since == s.recorded_since)
        continue;  // unchanged: the database stores nothing
      list.push_back(s);
    }
    last_snapshot_ = t;
  }

  void reset(std::time_t t) { sim_.reset(t, false); }

  traffic_curve curve(std::size_t area) const {
    return derive_curve(samples_[area], starts_of);
  }

  std::uint64_t put_in(std::size_t area, std::time_t from,
                       std::time_t to) const {
    std::uint64_t n = 0;
    for (const toss_record& r : tossed_)
      if (r.area == area && r.at >= from && r.at < to) n += r.msgs;
    return n;
  }
  std::uint64_t bytes_put_in(std::size_t area, std::time_t from,
                             std::time_t to) const {
    std::uint64_t n = 0;
    for (const toss_record& r : tossed_)
      if (r.area == area && r.at >= from && r.at < to) n += r.bytes;
    return n;
  }

 private:
  void toss(std::time_t t, std::size_t area, std::uint32_t msgs,
            std::uint32_t bytes) {
    if (msgs == 0) return;
    sim_.toss(t, area, msgs, bytes);
    tossed_.push_back({t, area, msgs, bytes});
  }
  std::uint32_t next() {
    seed_ = seed_ * 1103515245u + 12345u;
    return (seed_ >> 16) & 0x7fff;
  }

  traffic_sim sim_;
  std::vector<toss_record> tossed_;
  std::vector<std::vector<area_sample>> samples_;
  std::time_t last_snapshot_ = 0;
  std::uint32_t seed_ = 17;
};

std::uint64_t derived(const traffic_curve& c, std::time_t from,
                      std::time_t to) {
  return curve_at(c, to).msgs - curve_at(c, from).msgs;
}
std::uint64_t derived_bytes(const traffic_curve& c, std::time_t from,
                            std::time_t to) {
  return curve_at(c, to).bytes - curve_at(c, from).bytes;
}

// When the snapshots of a schedule are taken, from `day` (local midnight).
using schedule = std::function<std::vector<std::time_t>(std::time_t day)>;

struct schedule_case {
  const char* name;
  schedule at;
  bool days_exact;  // every whole day between snapshots is exact
};

std::vector<std::time_t> hours(std::time_t day, std::initializer_list<int> hm) {
  std::vector<std::time_t> out;
  for (int m : hm) out.push_back(day + 60 * m);
  return out;
}

bool is_monday(std::time_t day) {
  std::tm tm{};
  localtime_r(&day, &tm);
  return tm.tm_wday == 1;
}

const schedule_case schedules[] = {
    // Before IMAIL's first run of the day: its counters still show the
    // day before as "this day".
    {"daily at 00:45", [](std::time_t d) { return hours(d, {45}); }, true},
    {"daily at 23:50", [](std::time_t d) { return hours(d, {23 * 60 + 50}); },
     true},
    {"twice daily",
     [](std::time_t d) {
       return hours(d, {6 * 60 + 15, 18 * 60 + 15});
     },
     true},
    {"weekly on Monday",
     [](std::time_t d) {
       return is_monday(d) ? hours(d, {45}) : std::vector<std::time_t>{};
     },
     false},
};

// IMAIL runs every three hours from 1 December 2025 to 10 February 2026;
// the history begins on 20 December. It crosses day, week, month and year
// roll-overs, and a -resetall on 15 January at 10:00 with a snapshot just
// before and just after it, as --record with -resetall takes them.
struct run_result {
  world w;
  std::time_t first = 0;
  std::time_t last = 0;
};

run_result run_schedule(const schedule& at, bool record_reset) {
  run_result r{world(local(2025, 12, 1)), 0, 0};
  const std::time_t reset_at = local(2026, 1, 15, 10);
  bool reset_done = false;
  for (std::time_t day = local(2025, 12, 1); day < local(2026, 2, 10);
       day = next_day(day)) {
    std::vector<std::time_t> events;  // IMAIL runs
    for (int k = 0; k < 8; ++k) events.push_back(day + 5400 + k * 10800);
    std::vector<std::time_t> snaps;
    if (day >= local(2025, 12, 20)) snaps = at(day);
    std::size_t s = 0;
    for (std::time_t run : events) {
      for (; s < snaps.size() && snaps[s] < run; ++s) {
        r.w.snapshot(snaps[s]);
        if (r.first == 0) r.first = snaps[s];
        r.last = snaps[s];
      }
      if (!reset_done && run > reset_at) {
        if (record_reset) r.w.snapshot(reset_at);
        r.w.reset(reset_at);
        if (record_reset) r.w.snapshot(reset_at + 1);
        reset_done = true;
      }
      r.w.imail_run(run);
    }
    for (; s < snaps.size(); ++s) {
      r.w.snapshot(snaps[s]);
      if (r.first == 0) r.first = snaps[s];
      r.last = snaps[s];
    }
  }
  return r;
}

TEST(DeriveCurve, DerivedTrafficMatchesWhatWasPutIn) {
  // Central European time: the roll-overs follow local midnights.
  testkit::time_zone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  for (const schedule_case& c : schedules) {
    SCOPED_TRACE(c.name);
    const run_result r = run_schedule(c.at, true);
    for (std::size_t area = 0; area < 3; ++area) {
      SCOPED_TRACE("area " + std::to_string(area));
      const traffic_curve curve = r.w.curve(area);
      // Between the first and the last snapshot, and whole months (also
      // the one before the history began, from "this month").
      const std::pair<std::time_t, std::time_t> exact[] = {
          {r.first, r.last},
          {local(2025, 12, 1), local(2026, 1, 1)},
          {local(2026, 1, 1), local(2026, 2, 1)},
          {local(2025, 12, 29), local(2026, 1, 1)},
      };
      for (const auto& [from, to] : exact) {
        EXPECT_EQ(derived(curve, from, to), r.w.put_in(area, from, to))
            << "range " << from << " to " << to;
        EXPECT_EQ(derived_bytes(curve, from, to),
                  r.w.bytes_put_in(area, from, to));
      }
      // Every day: exact when snapshots are at least daily; never more
      // than the whole (so never a negative count that wrapped) otherwise.
      std::uint64_t sum = 0;
      const std::time_t last_day = day_start(r.last);
      for (std::time_t d = next_day(day_start(r.first)); d < last_day;
           d = next_day(d)) {
        const std::uint64_t got = derived(curve, d, next_day(d));
        if (c.days_exact)
          EXPECT_EQ(got, r.w.put_in(area, d, next_day(d))) << "day " << d;
        else
          EXPECT_LE(got, r.w.put_in(area, r.first, r.last));
        sum += got;
      }
      const std::time_t first_whole = next_day(day_start(r.first));
      EXPECT_EQ(sum, derived(curve, first_whole, last_day));
    }
  }
}

TEST(DeriveCurve, ResetWithoutSnapshotLosesOnlyWhatCameBeforeIt) {
  testkit::time_zone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  const run_result r =
      run_schedule([](std::time_t d) { return hours(d, {45}); }, false);
  const traffic_curve curve = r.w.curve(0);
  const std::time_t day = local(2026, 1, 15);
  const std::time_t snap = local(2026, 1, 15, 0, 45);
  const std::time_t reset = local(2026, 1, 15, 10);
  // The traffic between the morning snapshot and the reset is lost; the
  // rest of the day counts, and the days around it are exact.
  EXPECT_GT(r.w.put_in(0, snap, reset), 0u);
  EXPECT_EQ(derived(curve, day, next_day(day)),
            r.w.put_in(0, day, next_day(day)) - r.w.put_in(0, snap, reset));
  for (std::time_t d : {local(2026, 1, 14), local(2026, 1, 16)})
    EXPECT_EQ(derived(curve, d, next_day(d)), r.w.put_in(0, d, next_day(d)));
}

TEST(DeriveCurve, StraightLineBetweenKnownPoints) {
  const traffic_curve curve = {
      {100, 10, 1000}, {200, 30, 1000}, {300, 30, 4000}};
  struct probe {
    std::time_t at;
    std::uint64_t msgs, bytes;
  } probes[] = {
      {0, 10, 1000},   {100, 10, 1000}, {150, 20, 1000},
      {250, 30, 2500}, {300, 30, 4000}, {999, 30, 4000},
  };
  for (const probe& p : probes) {
    SCOPED_TRACE(p.at);
    const curve_point got = curve_at(curve, p.at);
    EXPECT_EQ(got.msgs, p.msgs);
    EXPECT_EQ(got.bytes, p.bytes);
  }
  EXPECT_EQ(curve_at({}, 5).msgs, 0u);
}

TEST(DeriveCurve, AreaThatGoesAndComesBackNeverCountsBackwards) {
  testkit::time_zone zone("UTC0");
  const std::time_t d = local(2026, 3, 2);
  area_sample a;
  a.taken = d + 3600;
  a.msgs = {5, 0, 5, 0, 5, 0, 5, 0};
  a.last_traffic = static_cast<std::uint32_t>(d + 1800);
  area_sample gone;
  gone.taken = d + 7200;
  gone.previous_taken = d + 3600;
  gone.present = false;
  area_sample back = a;  // re-created with fresh counters
  back.taken = d + 86400 + 3600;
  back.previous_taken = d + 86400;
  back.msgs = {2, 0, 2, 0, 2, 0, 2, 0};
  back.last_traffic = static_cast<std::uint32_t>(d + 86400 + 1800);
  const traffic_curve curve = derive_curve({a, gone, back}, starts_of);
  for (std::size_t i = 1; i < curve.size(); ++i) {
    EXPECT_GT(curve[i].at, curve[i - 1].at);
    EXPECT_GE(curve[i].msgs, curve[i - 1].msgs);
  }
  EXPECT_EQ(derived(curve, d, d + 86400), 5u);
  EXPECT_EQ(derived(curve, d + 86400, d + 2 * 86400), 2u);
}

}  // namespace
}  // namespace vornel::history
