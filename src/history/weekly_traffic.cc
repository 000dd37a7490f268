#include "history/weekly_traffic.h"

#include <algorithm>
#include <utility>

#include "history/derive.h"
#include "history/load_system.h"
#include "history/snapshot_times.h"
#include "history/week_marks.h"

namespace vornel::history {
namespace {

// Week starts: Monday 00:00 of the week of `now`, back `weeks` - 1 weeks,
// and the Monday after it.
std::vector<std::time_t> week_starts(platform::system& sys, std::time_t now,
                                     int weeks) {
  std::vector<std::time_t> starts(static_cast<std::size_t>(weeks) + 1);
  std::tm tm = sys.local_time(now);
  const int back = (tm.tm_wday + 6) % 7;  // days since Monday
  for (int k = 0; k <= weeks; ++k) {
    std::tm day = tm;
    day.tm_hour = 0;
    day.tm_min = 0;
    day.tm_sec = 0;
    day.tm_isdst = -1;
    day.tm_mday = tm.tm_mday - back - 7 * (weeks - 1 - k);
    starts[static_cast<std::size_t>(k)] = sys.make_time(day);
  }
  return starts;
}

// The weeks of one stored area, from the empty weeks of the system.
area_weeks weeks_of(const stored_area& a,
                    const std::vector<week_traffic>& system,
                    const std::vector<std::time_t>& starts) {
  area_weeks aw;
  aw.tag = a.tag;
  for (std::size_t i = a.sample_fields.size(); i > 0; --i)
    if (a.samples[i - 1].present) {
      aw.group = a.sample_fields[i - 1].group;
      aw.type = a.sample_fields[i - 1].type;
      break;
    }
  aw.weeks = system;
  for (std::size_t k = 0; k < aw.weeks.size(); ++k) {
    const traffic t = difference(a.curve, starts[k], starts[k + 1]);
    aw.weeks[k].msgs = t.msgs;
    aw.weeks[k].bytes = t.bytes;
  }
  return aw;
}

}  // namespace

db_status weekly_traffic(database& db, const system_key& key, int weeks,
                         std::time_t now, platform::system& sys,
                         weekly_series& out) {
  out = {};
  if (weeks <= 0) return {};
  const std::vector<std::time_t> starts = week_starts(sys, now, weeks);
  out.system.resize(static_cast<std::size_t>(weeks));
  std::vector<std::time_t> taken;
  if (db_status st =
          snapshot_times(db, key, starts.front(), starts.back(), taken);
      !st.ok())
    return st;
  const std::vector<week_mark> marks = mark_weeks(
      starts, taken, now, [&sys](std::time_t t) { return starts_of(sys, t); });
  for (std::size_t k = 0; k < out.system.size(); ++k) {
    out.system[k].week_start = starts[k];
    out.system[k].estimated = marks[k].estimated;
    out.system[k].in_progress = marks[k].in_progress;
  }

  stored_system stored;
  bool found = false;
  if (db_status st = load_system(db, key, sys, stored, found); !st.ok())
    return st;
  if (!found || stored.taken.empty()) return {};
  const std::time_t first = stored.taken.front();
  const std::time_t last = stored.taken.back();
  out.first_snapshot = first;
  out.last_snapshot = last;
  for (std::size_t k = 0; k < out.system.size(); ++k) {
    week_traffic& w = out.system[k];
    w.recorded = starts[k + 1] > first && starts[k] <= last;
    if (!w.recorded) w.estimated = true;
  }

  std::vector<std::pair<std::string, area_weeks>> listed;
  for (const auto& [id, a] : stored.areas) {
    if (a.samples.empty()) continue;
    listed.emplace_back(a.tag, weeks_of(a, out.system, starts));
  }
  std::stable_sort(
      listed.begin(), listed.end(),
      [](const auto& x, const auto& y) { return x.first < y.first; });
  for (auto& [tag, aw] : listed) {
    for (std::size_t k = 0; k < aw.weeks.size(); ++k) {
      out.system[k].msgs += aw.weeks[k].msgs;
      out.system[k].bytes += aw.weeks[k].bytes;
    }
    out.areas.push_back(std::move(aw));
  }
  return {};
}

}  // namespace vornel::history
