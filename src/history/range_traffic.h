// The range query: every area of a system with its traffic in a stretch
// of time.
#ifndef VORNEL_HISTORY_RANGE_TRAFFIC_H_
#define VORNEL_HISTORY_RANGE_TRAFFIC_H_

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "history/database.h"
#include "history/db_status.h"
#include "history/derive.h"
#include "imail/area_record.h"
#include "platform/system.h"

namespace vornel::history {

// One area over a range: its last stored record before the range ends
// (counters as IMAIL had them), and its traffic in the range.
struct area_range {
  imail_area record{};
  traffic in_range;
};

struct range_result {
  std::vector<area_range> areas;   // in the order of the last "imail.ar"
  std::time_t first_snapshot = 0;  // of the system, 0 when there is none
  std::time_t last_snapshot = 0;
};

class statement;

// The stored link lists, each read once.
class link_list_cache {
 public:
  link_list_cache();
  ~link_list_cache();
  // The blob of list `id` (none for 0).
  db_status get(database& db, std::uint32_t id, const std::string*& out);

 private:
  std::unordered_map<std::uint32_t, std::string> lists_;
  std::unique_ptr<statement> find_;
};

// The traffic of every area of the system in [from, to), from the stored
// snapshots. Areas that existed at some time of the range are included.
// Days, weeks, months and years are those of the local time of `sys`.
db_status range_traffic(database& db, const system_key& key, std::time_t from,
                        std::time_t to, platform::system& sys,
                        range_result& out);

}  // namespace vornel::history

#endif  // VORNEL_HISTORY_RANGE_TRAFFIC_H_
