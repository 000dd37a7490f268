// The tables of the history database, their versions and the steps that
// bring an older database up to date; what an SQLite result means to a
// sysop.
#ifndef VORNEL_HISTORY_SCHEMA_H_
#define VORNEL_HISTORY_SCHEMA_H_

#include <sqlite3.h>

#include <string>

#include "history/db_status.h"

namespace vornel::history {

inline constexpr int schema_version_current = 4;

// The tables as version 1 created them (a database of version 1 is made
// from these, then brought up to date like any other).
extern const char* const schema_v1_sql;

// Reads the schema version and, when `may_change`, creates the tables of a
// new database (with pages of `page_size` bytes, 0: SQLite's default) or
// migrates an older one in one transaction. Sets the journal to WAL for a
// database that is written.
db_status prepare_schema(sqlite3* db, const std::string& path, bool may_change,
                         int page_size = 0);

// The status of an SQLite result code `rc`, with the errno behind it and
// SQLite's own text.
db_status status_of(int rc, int sys_errno, const char* sqlite_text,
                    const std::string& path);

}  // namespace vornel::history

#endif  // VORNEL_HISTORY_SCHEMA_H_
