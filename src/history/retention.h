// Keeping the history small: folding old snapshots into one, and giving
// the freed room back to the file system.
#ifndef VORNEL_HISTORY_RETENTION_H_
#define VORNEL_HISTORY_RETENTION_H_

#include <cstddef>
#include <ctime>

#include "history/database.h"
#include "history/db_status.h"
#include "platform/system.h"

namespace vornel::history {

// Folds the snapshots of the system taken before `before` into the last of
// them: it keeps every area's state and traffic so far as a keyframe, and
// the rest of them is deleted, in one transaction. A range that starts at
// or after that last snapshot stays exact; one that starts earlier counts
// from it. `removed` is the number of snapshots deleted.
db_status prune_before(database& db, const system_key& key, std::time_t before,
                       platform::system& sys, std::size_t& removed);

// Rewrites the database without its free pages (SQLite's VACUUM).
db_status vacuum(database& db);

}  // namespace vornel::history

#endif  // VORNEL_HISTORY_RETENTION_H_
