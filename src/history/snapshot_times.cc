/*
 * Looks up the system, collects the times of its snapshots in the range, then reads its very first
 * snapshot to tell whether older history was folded into it. The second query ignores the range,
 * so known_from is the same whatever stretch is asked for.
 */
#include "history/snapshot_times.h"

#include <sqlite3.h>

#include "history/statement.h"
#include "history/system_id.h"

namespace vornel::history {

db_status snapshot_times(database& db, const system_key& key, std::time_t from,
                         std::time_t to, snapshot_times_result& out) {
  out = {};
  sqlite3* h = db.handle();
  std::int64_t system_id = 0;
  if (int rc = find_system(db, key, false, system_id); rc != SQLITE_OK)
    return failure(h, db.path(), rc);
  // An unknown system is no error: the caller gets an empty list and the default known_from.
  if (system_id == 0) return {};
  statement times(h,
                  "SELECT taken FROM snapshots WHERE system_id = ? AND "
                  "taken >= ? AND taken < ? ORDER BY taken");
  if (times.prepared() != SQLITE_OK)
    return failure(h, db.path(), times.prepared());
  times.bind(1, system_id);
  times.bind(2, static_cast<std::int64_t>(from));
  times.bind(3, static_cast<std::int64_t>(to));
  int rc;
  while ((rc = times.step()) == SQLITE_ROW)
    out.taken.push_back(static_cast<std::time_t>(times.integer(0)));
  // The loop ends on SQLITE_DONE or on an error; without this check a broken read would pass for a
  // shorter list.
  if (rc != SQLITE_DONE) return failure(h, db.path(), rc);
  // Folding leaves a first snapshot with a keyframe and no changes of its
  // own.
  statement first(h,
                  "SELECT s.taken, EXISTS (SELECT 1 FROM snapshot_keyframes k "
                  "WHERE k.snapshot_id = s.id) AND NOT EXISTS (SELECT 1 FROM "
                  "snapshot_changes c WHERE c.snapshot_id = s.id) FROM "
                  "snapshots s WHERE s.system_id = ? ORDER BY s.taken, s.id "
                  "LIMIT 1");
  if (first.prepared() != SQLITE_OK)
    return failure(h, db.path(), first.prepared());
  first.bind(1, system_id);
  rc = first.step();
  // A system without snapshots gives SQLITE_DONE and keeps the default, as does a first snapshot
  // that has changes of its own.
  if (rc == SQLITE_ROW && first.integer(1) != 0)
    out.known_from = static_cast<std::time_t>(first.integer(0));
  else if (rc != SQLITE_ROW && rc != SQLITE_DONE)
    return failure(h, db.path(), rc);
  return {};
}

}  // namespace vornel::history
