// The traffic history: snapshots of every area of "imail.ar" kept in an
// SQLite database, and the traffic of any stretch of time derived from
// them across IMAIL's roll-overs and counter resets. One database may hold
// several IMAIL systems, told apart by their system_key.
//
// This header gathers the history's parts for the code that uses them:
// the database (database.h), recording a snapshot (record_snapshot.h),
// the range query (range_traffic.h) and the weekly query
// (weekly_traffic.h).
#ifndef VORNEL_HISTORY_HISTORY_H_
#define VORNEL_HISTORY_HISTORY_H_

#include "history/database.h"
#include "history/db_status.h"
#include "history/range_traffic.h"
#include "history/record_snapshot.h"
#include "history/retention.h"
#include "history/snapshot.h"
#include "history/weekly_traffic.h"

#endif  // VORNEL_HISTORY_HISTORY_H_
