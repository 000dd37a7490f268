// A model of how IMAIL keeps the counters of its areas, for the tests, the
// generator of a year of snapshots and the benchmarks: each time IMAIL
// runs, it first rolls every area over to the current day, week, month and
// year ("this" becomes "last", "this" starts at 0), then counts what it
// tosses into "this day", "this week", "this month" and "this year" and
// sets the time of last traffic. A reset clears every counter.
#ifndef VORNEL_TESTKIT_TRAFFIC_SIM_H_
#define VORNEL_TESTKIT_TRAFFIC_SIM_H_

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "imail/area_record.h"
#include "imail/builder.h"

namespace vornel::testkit {

class traffic_sim {
 public:
  // Local time through the C library (set TZ before).
  explicit traffic_sim(std::size_t areas, std::time_t start)
      : areas_(areas), current_(start) {
    for (std::size_t i = 0; i < areas; ++i) {
      area_spec& a = areas_[i];
      a.tag = "AREA." + std::to_string(i);
      a.group = static_cast<std::uint8_t>(1 + i % 20);
      a.recorded_since = static_cast<std::uint32_t>(start);
      a.links = {{2, 246, static_cast<std::uint16_t>(1 + i % 7), 0}};
    }
  }

  std::size_t size() const { return areas_.size(); }
  area_spec& area(std::size_t i) { return areas_[i]; }

  // IMAIL runs at `t` (not earlier than its last run) and tosses `msgs`
  // messages of `bytes` bytes into area `i` (none when msgs is 0).
  void run(std::time_t t) { roll_over(t); }
  void toss(std::time_t t, std::size_t i, std::uint32_t msgs,
            std::uint32_t bytes) {
    roll_over(t);
    if (msgs == 0) return;
    area_spec& a = areas_[i];
    for (int k : {0, 2, 4, 6}) {
      a.msgs[static_cast<std::size_t>(k)] += msgs;
      a.bytes[static_cast<std::size_t>(k)] += bytes;
    }
    a.last_traffic = static_cast<std::uint32_t>(t);
  }
  // -resetall; with `dates` (-resetalld) the recorded-since time too.
  void reset(std::time_t t, bool dates) {
    for (area_spec& a : areas_) {
      a.msgs = {};
      a.bytes = {};
      if (dates) a.recorded_since = static_cast<std::uint32_t>(t);
    }
  }

  std::vector<imail_area> records() const {
    std::vector<imail_area> out;
    out.reserve(areas_.size());
    for (const area_spec& a : areas_) out.push_back(build_area(a));
    return out;
  }

 private:
  struct when {
    int year, month, day, week;
  };
  static when when_of(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    // Weeks begin on Monday: the days since a Monday, counted from 1970.
    std::tm midnight = tm;
    midnight.tm_hour = 12;
    midnight.tm_min = 0;
    midnight.tm_sec = 0;
    midnight.tm_isdst = -1;
    const long days = static_cast<long>(timegm(&midnight) / 86400);
    return {tm.tm_year, tm.tm_mon, tm.tm_mday,
            static_cast<int>((days + 3) / 7)};  // 1970-01-01 was a Thursday
  }

  void roll_over(std::time_t t) {
    const when was = when_of(current_);
    const when now = when_of(t);
    current_ = t;
    const bool year = now.year != was.year;
    const bool month = year || now.month != was.month;
    const bool day = month || now.day != was.day;
    const bool week = now.week != was.week;
    for (area_spec& a : areas_) {
      auto roll = [&a](bool on, std::size_t k) {
        if (!on) return;
        a.msgs[k + 1] = a.msgs[k];
        a.bytes[k + 1] = a.bytes[k];
        a.msgs[k] = 0;
        a.bytes[k] = 0;
      };
      roll(day, 0);
      roll(week, 2);
      roll(month, 4);
      roll(year, 6);
    }
  }

  std::vector<area_spec> areas_;
  std::time_t current_;
};

}  // namespace vornel::testkit

#endif  // VORNEL_TESTKIT_TRAFFIC_SIM_H_
