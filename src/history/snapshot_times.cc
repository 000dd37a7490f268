#include "history/snapshot_times.h"

#include <sqlite3.h>

#include "history/statement.h"
#include "history/system_id.h"

namespace vornel::history {

db_status snapshot_times(database& db, const system_key& key, std::time_t from,
                         std::time_t to, std::vector<std::time_t>& out) {
  out.clear();
  sqlite3* h = db.handle();
  std::int64_t system_id = 0;
  if (int rc = find_system(db, key, false, system_id); rc != SQLITE_OK)
    return failure(h, db.path(), rc);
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
    out.push_back(static_cast<std::time_t>(times.integer(0)));
  if (rc != SQLITE_DONE) return failure(h, db.path(), rc);
  return {};
}

}  // namespace vornel::history
