// The conversion of a database of schema version 2 (one row per changed
// area state, one per changed link list) to the packed states of version
// 3, inside the migration's transaction.
#ifndef VORNEL_HISTORY_PACK_HISTORY_H_
#define VORNEL_HISTORY_PACK_HISTORY_H_

#include <sqlite3.h>

namespace vornel::history {

// Writes the changes, arrivals, keyframes and current row of every system
// from the rows of version 2 (which stay; the migration drops them).
// Gives SQLITE_OK or the SQLite error.
int pack_history(sqlite3* db);

}  // namespace vornel::history

#endif  // VORNEL_HISTORY_PACK_HISTORY_H_
