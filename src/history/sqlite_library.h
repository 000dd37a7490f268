#ifndef VORNEL_HISTORY_SQLITE_LIBRARY_H_
#define VORNEL_HISTORY_SQLITE_LIBRARY_H_

#include <string>

// The SQLite library is not linked to the program: it is opened
// (libsqlite3.so.0) when the first sqlite3_* function of sqlite_library.cc
// is called, so that a run that keeps no history neither loads nor
// relocates it. Those functions stand for the library's own of the same
// names and forward to them; the ones this program calls are there, and a
// call of another one fails to link.
//
// When the library cannot be loaded, sqlite3_open and sqlite3_open_v2
// give SQLITE_CANTOPEN and no connection, and sqlite3_errstr and
// sqlite3_errmsg(nullptr) give sqlite_load_error(); the history then
// reports that it cannot open its database. One thread only.

namespace vornel::history {

// Loads the library if that has not been tried yet; whether it is loaded.
bool sqlite_loaded();

// Why the library could not be loaded ("" while it loads, or was not yet
// tried): one line naming the library.
const std::string& sqlite_load_error();

// Whether the library has been loaded into this process by the functions
// above (not whether another part of the process mapped it).
bool sqlite_was_loaded();

// For tests: the next load opens `file_name` instead; a library loaded
// before is forgotten (not unloaded).
void load_sqlite_from_for_test(const std::string& file_name);

}  // namespace vornel::history

#endif
