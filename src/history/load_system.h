// Everything the history database holds of one IMAIL system, read at once
// and turned into a traffic curve for each area.
#ifndef VORNEL_HISTORY_LOAD_SYSTEM_H_
#define VORNEL_HISTORY_LOAD_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "history/database.h"
#include "history/db_status.h"
#include "history/derive.h"
#include "platform/system.h"

namespace vornel::history {

// One area of the system as stored: its samples, oldest first, and its
// link lists, as curves.
struct stored_area {
  std::string tag;
  std::vector<area_sample> samples;
  std::vector<std::size_t> sample_snapshot;  // snapshot index of each
  std::vector<std::pair<std::size_t, std::string>> links;  // index, blob
  // The raw fields of each sample, to rebuild a record.
  struct fields {
    std::uint8_t group, type, status1, status2, status3;
  };
  std::vector<fields> sample_fields;
  traffic_curve curve;
};

struct stored_system {
  std::vector<std::time_t> taken;  // snapshots, oldest first
  std::map<std::int64_t, stored_area> areas;
};

// The local midnight, first of the month and 1 January that begin the day,
// month and year of `t` in the local time of `sys`.
period_starts starts_of(platform::system& sys, std::time_t t);

// Reads the system into `out`; `found` tells whether the database knows
// it. Days, months and years of the curves are those of the local time of
// `sys`.
db_status load_system(database& db, const system_key& key,
                      platform::system& sys, stored_system& out, bool& found);

}  // namespace vornel::history

#endif  // VORNEL_HISTORY_LOAD_SYSTEM_H_
