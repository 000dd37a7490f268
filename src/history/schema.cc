#include "history/schema.h"

#include <cerrno>
#include <iterator>
#include <string>

#include "history/pack_history.h"
#include "platform/format.h"

namespace vornel::history {

const char* const schema_v1_sql =
    "CREATE TABLE schema_version (version INTEGER NOT NULL);"
    "INSERT INTO schema_version (version) VALUES (1);"
    // One IMAIL system: its main address and the directory of its files.
    "CREATE TABLE systems ("
    " id INTEGER PRIMARY KEY,"
    " main_addr TEXT NOT NULL,"
    " imail_dir TEXT NOT NULL,"
    " UNIQUE (main_addr, imail_dir));"
    "CREATE TABLE snapshots ("
    " id INTEGER PRIMARY KEY,"
    " system_id INTEGER NOT NULL REFERENCES systems (id),"
    " taken INTEGER NOT NULL);"
    // An area of a system: its tag, and which of the records with that tag
    // it is (0 for the first).
    "CREATE TABLE areas ("
    " id INTEGER PRIMARY KEY,"
    " system_id INTEGER NOT NULL REFERENCES systems (id),"
    " tag BLOB NOT NULL,"
    " copy INTEGER NOT NULL,"
    " UNIQUE (system_id, tag, copy));"
    // The state of an area at a snapshot, stored only when it changed.
    "CREATE TABLE area_states ("
    " area_id INTEGER NOT NULL REFERENCES areas (id),"
    " snapshot_id INTEGER NOT NULL REFERENCES snapshots (id),"
    " present INTEGER NOT NULL,"
    " grp INTEGER NOT NULL, type INTEGER NOT NULL,"
    " status1 INTEGER NOT NULL, status2 INTEGER NOT NULL,"
    " status3 INTEGER NOT NULL,"
    " m0 INTEGER NOT NULL, m1 INTEGER NOT NULL, m2 INTEGER NOT NULL,"
    " m3 INTEGER NOT NULL, m4 INTEGER NOT NULL, m5 INTEGER NOT NULL,"
    " m6 INTEGER NOT NULL, m7 INTEGER NOT NULL,"
    " b0 INTEGER NOT NULL, b1 INTEGER NOT NULL, b2 INTEGER NOT NULL,"
    " b3 INTEGER NOT NULL, b4 INTEGER NOT NULL, b5 INTEGER NOT NULL,"
    " b6 INTEGER NOT NULL, b7 INTEGER NOT NULL,"
    " recorded_since INTEGER NOT NULL, last_traffic INTEGER NOT NULL,"
    " PRIMARY KEY (snapshot_id, area_id)) WITHOUT ROWID;";

namespace {

// Step n brings version n to version n + 1: its SQL, then its conversion
// of the stored rows (if any).
struct migration {
  const char* sql;
  int (*convert)(sqlite3* db);
  const char* after;  // SQL run after the conversion
};
const migration migrations[] = {
    // 1 -> 2: the number of records of each snapshot; the link lists of
    // the areas, stored when they change, each different list once (eight
    // bytes a link: zone, net, node, point, little-endian); snapshots
    // found by system and time.
    {"ALTER TABLE snapshots ADD COLUMN areas INTEGER NOT NULL DEFAULT 0;"
     "CREATE TABLE link_lists ("
     " id INTEGER PRIMARY KEY,"
     " hash INTEGER NOT NULL,"
     " links BLOB NOT NULL);"
     "CREATE INDEX link_lists_by_hash ON link_lists (hash);"
     "CREATE TABLE area_links ("
     " snapshot_id INTEGER NOT NULL REFERENCES snapshots (id),"
     " area_id INTEGER NOT NULL REFERENCES areas (id),"
     " list_id INTEGER NOT NULL REFERENCES link_lists (id),"
     " PRIMARY KEY (snapshot_id, area_id)) WITHOUT ROWID;"
     "CREATE INDEX snapshots_by_system ON snapshots (system_id, taken);"
     // Every present area of a system as the last snapshot left it, in one
     // row, to tell a changed area without reading its states: its id,
     // fields hash and links hash (8 bytes each), copy number (4), tag
     // length (1) and tag, little-endian.
     "CREATE TABLE system_states ("
     " system_id INTEGER PRIMARY KEY REFERENCES systems (id),"
     " hashes BLOB NOT NULL);"
     "UPDATE schema_version SET version = 2;",
     nullptr, nullptr},
    // 2 -> 3: the states packed, one row of changes per snapshot, with
    // keyframes of every area's state and traffic so far, so that a range
    // reads what lies around its ends (see pack_history.h).
    {"CREATE TABLE snapshot_changes ("
     " snapshot_id INTEGER PRIMARY KEY REFERENCES snapshots (id),"
     " changes BLOB NOT NULL);"
     "CREATE TABLE snapshot_keyframes ("
     " snapshot_id INTEGER PRIMARY KEY REFERENCES snapshots (id),"
     " areas BLOB NOT NULL);"
     "CREATE TABLE area_arrivals ("
     " system_id INTEGER NOT NULL REFERENCES systems (id),"
     " snapshot_id INTEGER NOT NULL REFERENCES snapshots (id),"
     " area_id INTEGER NOT NULL REFERENCES areas (id),"
     " PRIMARY KEY (system_id, snapshot_id, area_id)) WITHOUT ROWID;"
     "CREATE TABLE system_current ("
     " system_id INTEGER PRIMARY KEY REFERENCES systems (id),"
     " areas BLOB NOT NULL);"
     "CREATE TABLE week_values ("
     " system_id INTEGER NOT NULL REFERENCES systems (id),"
     " week_start INTEGER NOT NULL,"
     " as_of INTEGER NOT NULL REFERENCES snapshots (id),"
     " areas BLOB NOT NULL,"
     " PRIMARY KEY (system_id, week_start));",
     pack_history,
     "DROP TABLE area_states;"
     "DROP TABLE area_links;"
     "DROP TABLE system_states;"
     "UPDATE schema_version SET version = 3;"},
    // 3 -> 4: the entries of the areas that changed since the system's row
    // was written, so that a snapshot writes those and not the whole row
    // (see current_rows.h); no row: the system's row holds everything.
    {"CREATE TABLE system_recent ("
     " system_id INTEGER PRIMARY KEY REFERENCES systems (id),"
     " areas BLOB NOT NULL);"
     "UPDATE schema_version SET version = 4;",
     nullptr, nullptr},
};
static_assert(std::size(migrations) == schema_version_current - 1);

db_status sqlite_failure(sqlite3* db, const std::string& path, int rc) {
  return status_of(rc, sqlite3_system_errno(db), sqlite3_errmsg(db), path);
}

constexpr int version_damaged = -2;

// The stored version: 0 for a database without tables, -1 for one that
// has tables but no version (not ours), version_damaged for a version
// table without a version.
int read_version(sqlite3* db, int& version) {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(
      db,
      "SELECT count(*), sum(name = 'schema_version') FROM sqlite_schema "
      "WHERE type = 'table'",
      -1, &st, nullptr);
  if (rc != SQLITE_OK) return rc;
  rc = sqlite3_step(st);
  const int tables = rc == SQLITE_ROW ? sqlite3_column_int(st, 0) : 0;
  const bool has_version = rc == SQLITE_ROW && sqlite3_column_int(st, 1) > 0;
  sqlite3_finalize(st);
  if (rc != SQLITE_ROW) return rc;
  if (tables == 0) {
    version = 0;
    return SQLITE_OK;
  }
  if (!has_version) {
    version = -1;
    return SQLITE_OK;
  }
  rc = sqlite3_prepare_v2(db, "SELECT max(version) FROM schema_version", -1,
                          &st, nullptr);
  if (rc != SQLITE_OK) return rc;
  rc = sqlite3_step(st);
  // No row, or a version no vornel wrote: the table is damaged.
  version = rc == SQLITE_ROW && sqlite3_column_type(st, 0) == SQLITE_INTEGER
                ? sqlite3_column_int(st, 0)
                : version_damaged;
  if (version < 1) version = version_damaged;
  sqlite3_finalize(st);
  return rc == SQLITE_ROW ? SQLITE_OK : rc;
}

// The tables of the current version.
constexpr const char* current_tables[] = {
    "schema_version", "systems",          "snapshots",          "areas",
    "link_lists",     "snapshot_changes", "snapshot_keyframes", "area_arrivals",
    "system_current", "week_values",      "system_recent"};

// Whether every table of the current version is there.
int has_current_tables(sqlite3* db, bool& all) {
  std::string sql =
      "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN (";
  for (const char* t : current_tables) {
    sql += sql.back() == '(' ? "'" : ", '";
    sql += t;
    sql += "'";
  }
  sql += ")";
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
  if (rc != SQLITE_OK) return rc;
  rc = sqlite3_step(st);
  all = rc == SQLITE_ROW && sqlite3_column_int(st, 0) ==
                                static_cast<int>(std::size(current_tables));
  sqlite3_finalize(st);
  return rc == SQLITE_ROW ? SQLITE_OK : rc;
}

db_status damaged(const std::string& path, const char* what) {
  return {db_error::corrupt,
          string_format("the history database %s is damaged: %s", path.c_str(),
                        what)};
}

db_status not_ours(const std::string& path) {
  return {db_error::corrupt,
          string_format("%s is not a vornel history database", path.c_str())};
}

}  // namespace

db_status status_of(int rc, int sys_errno, const char* sqlite_text,
                    const std::string& path) {
  const char* p = path.c_str();
  switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
      return {};
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return {db_error::locked,
              string_format("the history database %s is in use by another "
                            "program",
                            p)};
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return {db_error::corrupt,
              string_format("the history database %s is damaged or not a "
                            "database",
                            p)};
    case SQLITE_FULL:
      return {db_error::disk_full,
              string_format("no room left for the history database %s", p)};
    case SQLITE_IOERR:
      if (sys_errno == ENOSPC || sys_errno == EFBIG || sys_errno == EDQUOT)
        return {db_error::disk_full,
                string_format("no room left for the history database %s", p)};
      break;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH:
      return {db_error::cannot_open,
              string_format("cannot open the history database %s: %s", p,
                            sqlite_text)};
    default:
      break;
  }
  return {db_error::failed,
          string_format("the history database %s: %s", p, sqlite_text)};
}

db_status prepare_schema(sqlite3* db, const std::string& path, bool may_change,
                         int page_size) {
  int version = 0;
  if (int rc = read_version(db, version); rc != SQLITE_OK)
    return sqlite_failure(db, path, rc);
  if (version == version_damaged)
    return damaged(path, "its schema_version table holds no version");
  if (version < 0) return not_ours(path);
  if (version > schema_version_current)
    return {db_error::newer_schema,
            string_format("the history database %s was written by a newer "
                          "vornel (schema version %d, this one knows %d)",
                          path.c_str(), version, schema_version_current)};
  if (may_change) {
    // Only a file without pages takes it (before the log is set up).
    if (version == 0 && page_size != 0)
      sqlite3_exec(db,
                   string_format("PRAGMA page_size = %d", page_size).c_str(),
                   nullptr, nullptr, nullptr);
    if (int rc = sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr,
                              nullptr);
        rc != SQLITE_OK)
      return sqlite_failure(db, path, rc);
    sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    // Freed pages are not written over with zeros (the system's row, written
    // anew at every snapshot, frees as many pages as it takes); deleted
    // content in pages that are written anyway still is.
    sqlite3_exec(db, "PRAGMA secure_delete = FAST", nullptr, nullptr, nullptr);
  }
  if (version == schema_version_current) {
    bool all = false;
    if (int rc = has_current_tables(db, all); rc != SQLITE_OK)
      return sqlite_failure(db, path, rc);
    if (!all) return damaged(path, "tables of its version are missing");
    return {};
  }
  if (version == 0 && !may_change)
    return {db_error::cannot_open,
            string_format("the history database %s holds no history yet",
                          path.c_str())};

  // Older or new: one transaction, the version read again inside it in
  // case another run got there first.
  if (int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
      rc != SQLITE_OK)
    return sqlite_failure(db, path, rc);
  auto fail = [db, &path](int rc) {
    db_status st = sqlite_failure(db, path, rc);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return st;
  };
  // A table that a step makes is there already, or one that it changes
  // is missing: the tables are not what their version says.
  auto step_failed = [db, &path, &fail](int rc) {
    if ((rc & 0xff) != SQLITE_ERROR) return fail(rc);
    db_status st = damaged(path, sqlite3_errmsg(db));
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return st;
  };
  if (int rc = read_version(db, version); rc != SQLITE_OK) return fail(rc);
  if (version < 0) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return version == version_damaged
               ? damaged(path, "its schema_version table holds no version")
               : not_ours(path);
  }
  if (version == 0) {
    if (int rc = sqlite3_exec(db, schema_v1_sql, nullptr, nullptr, nullptr);
        rc != SQLITE_OK)
      return step_failed(rc);
    version = 1;
  }
  for (; version < schema_version_current; ++version) {
    const migration& m = migrations[version - 1];
    if (int rc = sqlite3_exec(db, m.sql, nullptr, nullptr, nullptr);
        rc != SQLITE_OK)
      return step_failed(rc);
    if (m.convert != nullptr) {
      if (int rc = m.convert(db); rc != SQLITE_OK) return step_failed(rc);
    }
    if (m.after != nullptr) {
      if (int rc = sqlite3_exec(db, m.after, nullptr, nullptr, nullptr);
          rc != SQLITE_OK)
        return step_failed(rc);
    }
  }
  if (int rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      rc != SQLITE_OK)
    return fail(rc);
  return {};
}

}  // namespace vornel::history
