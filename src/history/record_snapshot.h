// Recording a snapshot of "imail.ar" in the history database.
#ifndef VORNEL_HISTORY_RECORD_SNAPSHOT_H_
#define VORNEL_HISTORY_RECORD_SNAPSHOT_H_

#include <ctime>
#include <vector>

#include "history/database.h"
#include "history/db_status.h"
#include "history/snapshot.h"
#include "imail/area_record.h"

namespace vornel::history {

// Stores a snapshot read at `taken`, in one transaction: only the areas
// that differ from their last stored state are written, and areas that
// are gone are marked so.
db_status record_snapshot(database& db, const system_key& key,
                          std::time_t taken, const snapshot& areas);

// The same for whole records.
db_status record_snapshot(database& db, const system_key& key,
                          std::time_t taken,
                          const std::vector<imail_area>& records);

}  // namespace vornel::history

#endif  // VORNEL_HISTORY_RECORD_SNAPSHOT_H_
