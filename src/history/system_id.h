// The row of an IMAIL system in the history database.
#ifndef VORNEL_HISTORY_SYSTEM_ID_H_
#define VORNEL_HISTORY_SYSTEM_ID_H_

#include <cstdint>

#include "history/database.h"

namespace vornel::history {

// Sets `id` to the id of the system, 0 when it has none (and `create` is
// false; with `create` a missing system is added). Gives SQLITE_OK or the
// SQLite error.
int find_system(database& db, const system_key& key, bool create,
                std::int64_t& id);

}  // namespace vornel::history

#endif  // VORNEL_HISTORY_SYSTEM_ID_H_
