// The times of a system's snapshots in a stretch of time, the one place
// that knows where the database keeps them.
#ifndef VORNEL_HISTORY_SNAPSHOT_TIMES_H_
#define VORNEL_HISTORY_SNAPSHOT_TIMES_H_

#include <ctime>
#include <vector>

#include "history/database.h"
#include "history/db_status.h"

namespace vornel::history {

// The times of the snapshots of the system taken in [from, to), oldest
// first, into `out` (empty for a system the database does not know).
db_status snapshot_times(database& db, const system_key& key, std::time_t from,
                         std::time_t to, std::vector<std::time_t>& out);

}  // namespace vornel::history

#endif  // VORNEL_HISTORY_SNAPSHOT_TIMES_H_
