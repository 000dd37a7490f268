// What a history database operation gives back: success, or what went
// wrong in one line that names the database.
#ifndef VORNEL_HISTORY_DB_STATUS_H_
#define VORNEL_HISTORY_DB_STATUS_H_

#include <string>

namespace vornel::history {

// What went wrong with the database; `none` is success.
enum class db_error {
  none,
  cannot_open,   // missing (when only read), no access, not a directory...
  locked,        // another program holds it beyond the busy timeout
  corrupt,       // not an SQLite database, or a damaged one
  newer_schema,  // written by a later vornel
  disk_full,     // no room left for the snapshot
  failed,        // any other SQLite failure
};

struct db_status {
  db_error error = db_error::none;
  std::string message;  // one line, naming the database; "" on success
  bool ok() const { return error == db_error::none; }
};

}  // namespace vornel::history

#endif  // VORNEL_HISTORY_DB_STATUS_H_
