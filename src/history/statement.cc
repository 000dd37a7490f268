/*
 * Builds the status of a failed SQLite call, with the generic text of the code when no connection
 * exists.
 */
#include "history/statement.h"

#include "history/schema.h"

namespace vornel::history {

db_status failure(sqlite3* db, const std::string& path, int rc) {
  return status_of(rc, db != nullptr ? sqlite3_system_errno(db) : 0,
                   db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc),
                   path);
}

}  // namespace vornel::history
