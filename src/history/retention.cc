/*
 * Folds a system's oldest snapshots into one keyframe, and shrinks the database file. Pruning has
 * a replay work out the areas' progress after the last snapshot before the cut, deletes what led
 * up to it and stores that progress as a keyframe there, all in one transaction. Vacuuming is a
 * separate step to run afterwards, since SQLite refuses it inside a transaction.
 */
#include "history/retention.h"

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "history/packed_state.h"
#include "history/replay.h"
#include "history/statement.h"
#include "history/system_id.h"

namespace vornel::history {

// With snapshots taken at 10, 20, 30 and 40 and `before` 35, `end` is 3 and `last` is 2: the
// snapshot at 30 stays and gets the keyframe, those at 10 and 20 go. An unknown system leaves
// `taken` empty and ends as nothing to fold.
db_status prune_before(database& db, const system_key& key, std::time_t before,
                       platform::system& sys, std::size_t& removed) {
  removed = 0;
  sqlite3* h = db.handle();
  auto fail = [&db, h](int rc) { return failure(h, db.path(), rc); };
  // Takes the write lock before the first read, so no other writer can add or fold snapshots
  // between the replay and the deletes.
  if (int rc = sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
      rc != SQLITE_OK)
    return fail(rc);
  // Callers build the status with `fail` first, while the connection still holds the error;
  // ROLLBACK would replace it.
  auto rollback = [h](db_status st) {
    sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
    return st;
  };
  std::int64_t system_id = 0;
  if (int rc = find_system(db, key, false, system_id); rc != SQLITE_OK)
    return rollback(fail(rc));
  std::vector<area_progress> progress;
  std::size_t last = 0;
  std::int64_t last_id = 0;
  {
    system_replay replay(db, system_id, sys);
    if (system_id != 0) {
      if (db_status st = replay.load(); !st.ok()) return rollback(st);
    }
    const std::vector<std::time_t>& taken = replay.taken();
    const auto end = static_cast<std::size_t>(
        std::lower_bound(taken.begin(), taken.end(), before) - taken.begin());
    if (end < 2) return rollback({});  // nothing to fold
    last = end - 1;
    last_id = replay.ids()[last];
    if (db_status st = replay.progress_at(last, progress); !st.ok())
      return rollback(st);
  }
  // Points into `progress`, which must not grow or go away until the blob is built.
  std::vector<const area_progress*> areas;
  for (const area_progress& p : progress) areas.push_back(&p);
  statement taken_of(h, "SELECT taken FROM snapshots WHERE id = ?");
  if (taken_of.prepared() != SQLITE_OK)
    return rollback(fail(taken_of.prepared()));
  taken_of.bind(1, last_id);
  if (int rc = taken_of.step(); rc != SQLITE_ROW) return rollback(fail(rc));
  const std::string blob = keyframe_blob(areas, taken_of.integer(0));
  taken_of.reset();

  // The system's snapshots up to the last one folded.
  const char* const deletes[] = {
      "DELETE FROM week_values WHERE system_id = ?1 AND week_start <= "
      "(SELECT taken FROM snapshots WHERE id = ?2)",
      "DELETE FROM snapshot_keyframes WHERE snapshot_id <= ?2 AND "
      "snapshot_id IN (SELECT id FROM snapshots WHERE system_id = ?1)",
      "DELETE FROM snapshot_changes WHERE snapshot_id <= ?2 AND "
      "snapshot_id IN (SELECT id FROM snapshots WHERE system_id = ?1)",
      "DELETE FROM area_arrivals WHERE system_id = ?1 AND snapshot_id <= ?2",
      "DELETE FROM snapshots WHERE system_id = ?1 AND id < ?2",
  };
  // The order matters: the earlier statements look up rows of `snapshots`, so that table comes
  // last. Its `<` spares the row the new keyframe belongs to, while `<=` clears any keyframe
  // already there before the insert.
  for (const char* sql : deletes) {
    statement del(h, sql);
    if (del.prepared() != SQLITE_OK) return rollback(fail(del.prepared()));
    del.bind(1, system_id);
    del.bind(2, last_id);
    if (int rc = del.run(); rc != SQLITE_DONE) return rollback(fail(rc));
    // Compares pointers, not text; sqlite3_changes counts just the latest statement, here the
    // snapshots.
    if (sql == deletes[4])
      removed = static_cast<std::size_t>(sqlite3_changes(h));
  }
  statement add(h,
                "INSERT INTO snapshot_keyframes (snapshot_id, areas) VALUES "
                "(?, ?)");
  if (add.prepared() != SQLITE_OK) return rollback(fail(add.prepared()));
  add.bind(1, last_id);
  add.bind_blob(2, blob);
  if (int rc = add.run(); rc != SQLITE_DONE) return rollback(fail(rc));
  if (int rc = sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
      rc != SQLITE_OK)
    return rollback(fail(rc));
  return {};
}

db_status vacuum(database& db) {
  sqlite3* h = db.handle();
  if (int rc = sqlite3_exec(h, "VACUUM", nullptr, nullptr, nullptr);
      rc != SQLITE_OK)
    return failure(h, db.path(), rc);
  // The rewritten pages are in the log: fold them in, so that the file
  // itself shrinks now.
  if (int rc = sqlite3_wal_checkpoint_v2(h, nullptr, SQLITE_CHECKPOINT_TRUNCATE,
                                         nullptr, nullptr);
      rc != SQLITE_OK)
    return failure(h, db.path(), rc);
  db.log_pages = 0;
  return {};
}

}  // namespace vornel::history
