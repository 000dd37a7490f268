// The weekly query: the traffic of a system and of each of its areas, week
// by week. A week starts on Monday at 00:00 local time.
#ifndef VORNEL_HISTORY_WEEKLY_TRAFFIC_H_
#define VORNEL_HISTORY_WEEKLY_TRAFFIC_H_

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "history/database.h"
#include "history/db_status.h"
#include "platform/system.h"

namespace vornel::history {

struct week_traffic {
  std::time_t week_start = 0;
  std::uint64_t msgs = 0;
  std::uint64_t bytes = 0;
  bool recorded = false;  // snapshots cover at least part of the week
  // Not exact (week_marks.h); so is every week that is not recorded.
  bool estimated = false;
  bool in_progress = false;  // the time of the report lies inside the week
};

struct area_weeks {
  std::string tag;
  std::uint8_t group = 0;
  std::uint8_t type = 0;            // IMAIL's type byte (kind and message base)
  std::vector<week_traffic> weeks;  // oldest first, one per week asked
};

// What the weekly query keeps of each area.
enum class area_detail : std::uint8_t {
  weeks,     // every week of it, in weekly_series::areas
  messages,  // only its messages week by week, in tags and area_msgs
};

struct weekly_series {
  std::vector<week_traffic> system;  // all areas together, oldest first
  std::vector<area_weeks> areas;     // by tag (area_detail::weeks)
  // area_detail::messages: the tags in the order `areas` would have them,
  // and the messages of each of those areas week by week: in area_msgs,
  // system.size() numbers per tag, oldest first; or (from the week rows,
  // when every one of them is below 2^32) in week_msgs, tags.size()
  // numbers per week in the order of the tags, oldest week first, with
  // area_msgs empty. area_week_msgs reads either. The tags are views: of
  // tag_text when the query made them (shared by copies), else of text
  // that must outlive the series.
  std::vector<std::string_view> tags;
  std::shared_ptr<const std::string> tag_text;
  std::vector<std::uint64_t> area_msgs;
  std::vector<std::uint32_t> week_msgs;
  std::time_t first_snapshot = 0;  // of the system, 0 when there is none
  std::time_t last_snapshot = 0;
};

// The messages of area `area` (a place in tags) in week `week` (a place in
// system) of area_detail::messages.
inline std::uint64_t area_week_msgs(const weekly_series& s, std::size_t area,
                                    std::size_t week) {
  return s.area_msgs.empty() ? s.week_msgs[week * s.tags.size() + area]
                             : s.area_msgs[area * s.system.size() + week];
}

// Takes the areas (by tag) a query is about; empty: every area.
using area_filter = std::function<bool(const std::string& tag)>;

// The last `weeks` weeks up to and including the week of `now`, for the
// whole system and for each area of it that `only` takes (the system's
// weeks are the sums of those), each week marked estimated or in progress
// as the system's snapshots and `now` make it. The figures come from the
// stored week rows where they hold every week asked, else (and with
// `replay_weeks`) from the snapshots themselves; both give the same.
// `detail` says what is kept of each area.
db_status weekly_traffic(database& db, const system_key& key, int weeks,
                         std::time_t now, platform::system& sys,
                         weekly_series& out, const area_filter& only = {},
                         bool replay_weeks = false,
                         area_detail detail = area_detail::weeks);

// The times of the system's first and last snapshot (both 0 when it has
// none), into out.first_snapshot and out.last_snapshot; nothing else.
db_status snapshot_span(database& db, const system_key& key,
                        weekly_series& out);

}  // namespace vornel::history

#endif  // VORNEL_HISTORY_WEEKLY_TRAFFIC_H_
