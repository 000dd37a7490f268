// The times of a system's snapshots in a stretch of time, the one place
// that knows where the database keeps them.
#ifndef VORNEL_HISTORY_SNAPSHOT_TIMES_H_
#define VORNEL_HISTORY_SNAPSHOT_TIMES_H_

#include <ctime>
#include <limits>
#include <vector>

#include "history/database.h"
#include "history/db_status.h"

namespace vornel::history {

struct snapshot_times_result {
  std::vector<std::time_t> taken;  // in the stretch asked, oldest first
  // The earliest time the curves know: the system's first snapshot when
  // the snapshots before it were folded into it (they know nothing before
  // it), else the earliest time there is.
  std::time_t known_from = std::numeric_limits<std::time_t>::min();
};

// The snapshots of the system taken in [from, to) into `out` (none for a
// system the database does not know).
db_status snapshot_times(database& db, const system_key& key, std::time_t from,
                         std::time_t to, snapshot_times_result& out);

}  // namespace vornel::history

#endif  // VORNEL_HISTORY_SNAPSHOT_TIMES_H_
