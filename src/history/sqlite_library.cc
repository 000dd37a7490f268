#include "history/sqlite_library.h"

#include <dlfcn.h>
#include <sqlite3.h>

#include <cstdarg>
#include <cstring>

#include "platform/format.h"

namespace vornel::history {
namespace {

// The functions of the library that this program calls.
// clang-format off
#define VORNEL_SQLITE_FUNCTIONS(X)                                          \
  X(bind_blob) X(bind_int) X(bind_int64) X(bind_parameter_count)           \
  X(bind_text) X(blob_bytes) X(blob_close) X(blob_open) X(blob_read)       \
  X(busy_timeout) X(changes) X(clear_bindings) X(close)                     \
  X(close_v2) X(column_blob) X(column_bytes) X(column_count) X(column_int) \
  X(column_int64) X(column_text) X(column_type) X(db_config)               \
  X(errmsg) X(errstr) X(exec) X(extended_result_codes) X(finalize) X(free)  \
  X(last_insert_rowid) X(open) X(open_v2) X(prepare_v2) X(reset) X(step)    \
  X(system_errno) X(wal_autocheckpoint) X(wal_checkpoint_v2) X(wal_hook)
// clang-format on

struct function_table {
// NOLINTNEXTLINE(bugprone-macro-parentheses): a name, not an expression
#define VORNEL_SQLITE_MEMBER(name) decltype(&::sqlite3_##name) name = nullptr;
  VORNEL_SQLITE_FUNCTIONS(VORNEL_SQLITE_MEMBER)
#undef VORNEL_SQLITE_MEMBER
};

// `tried` without `loaded` means a failed attempt, with the reason in `error`; the pointers in `f`
// are null until `loaded` is set.
struct library {
  std::string file_name = "libsqlite3.so.0";
  bool tried = false;
  bool loaded = false;
  std::string error;
  function_table f;
};

// Made on first use: nothing of it runs before main.
library& lib() {
  static library l;
  return l;
}

// The address of `name` in `handle`, into `out`; false when it is missing.
template <typename F>
bool resolve(void* handle, const char* name, F& out) {
  void* p = ::dlsym(handle, name);
  if (p == nullptr) return false;
  static_assert(sizeof out == sizeof p);
  // C++ does not guarantee a cast from an object pointer to a function pointer, so the bytes are
  // copied; the assertion above makes sure that both have the same size.
  std::memcpy(&out, &p, sizeof p);
  return true;
}

// Returns whether the library is usable, and does the work at most once: a failure is remembered
// too, so later calls neither search again nor change the error text.
bool load() {
  library& l = lib();
  if (l.tried) return l.loaded;
  l.tried = true;
  // Bound lazily: a run relocates only the functions it calls.
  void* handle = ::dlopen(l.file_name.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror() may return null, which must not reach a %s; the file name stands in for it then.
    const char* why = ::dlerror();
    l.error = string_format("the SQLite library cannot be loaded (%s)",
                            why != nullptr ? why : l.file_name.c_str());
    return false;
  }
  // Filled in a local table first, so that a library lacking one function leaves the shared table
  // untouched.
  function_table f;
  const char* missing = nullptr;
// Lookups stop at the first function not found. If both errstr and system_errno are absent, the
// message names sqlite3_errstr, which comes first in the list.
#define VORNEL_SQLITE_RESOLVE(name)                                     \
  if (missing == nullptr && !resolve(handle, "sqlite3_" #name, f.name)) \
    missing = "sqlite3_" #name;
  VORNEL_SQLITE_FUNCTIONS(VORNEL_SQLITE_RESOLVE)
#undef VORNEL_SQLITE_RESOLVE
  if (missing != nullptr) {
    l.error = string_format("the SQLite library %s has no %s (too old)",
                            l.file_name.c_str(), missing);
    return false;
  }
  l.f = f;
  l.loaded = true;
  return true;
}

const function_table& fn() { return lib().f; }

}  // namespace

// Asking this question loads the library if no attempt has been made yet.
bool sqlite_loaded() { return load(); }

// Empty before the first attempt and after a successful one.
const std::string& sqlite_load_error() { return lib().error; }

// Reads the flag without triggering a load, so it can show that a run has not needed SQLite so
// far.
bool sqlite_was_loaded() { return lib().loaded; }

// Forgets the earlier outcome, so the next call that needs the library tries `file_name`.
// Connections and statements made before should be closed by then, as their handles would go to
// the newly loaded functions.
void load_sqlite_from_for_test(const std::string& file_name) {
  library& l = lib();
  l.file_name = file_name;
  l.tried = false;
  l.loaded = false;
  l.error.clear();
  l.f = {};
}

}  // namespace vornel::history

// The stand-ins. Only a connection opens the library; every other function
// needs a connection or statement first, so without the library it gives
// the library's answer to a null one (or SQLITE_MISUSE).
using vornel::history::fn;
using vornel::history::load;

extern "C" {

// The null connection can still be given to sqlite3_errmsg and sqlite3_close. status_of turns
// SQLITE_CANTOPEN into cannot_open and appends that text, so the user reads why the library did
// not load.
int sqlite3_open(const char* filename, sqlite3** db) {
  if (!load()) {
    *db = nullptr;
    return SQLITE_CANTOPEN;
  }
  return fn().open(filename, db);
}

int sqlite3_open_v2(const char* filename, sqlite3** db, int flags,
                    const char* vfs) {
  if (!load()) {
    *db = nullptr;
    return SQLITE_CANTOPEN;
  }
  return fn().open_v2(filename, db, flags, vfs);
}

const char* sqlite3_errstr(int rc) {
  if (!load()) return vornel::history::sqlite_load_error().c_str();
  return fn().errstr(rc);
}

// Works with the null connection of a failed open. The returned pointer refers to the shared error
// string, so the caller must not free it.
const char* sqlite3_errmsg(sqlite3* db) {
  if (!load()) return vornel::history::sqlite_load_error().c_str();
  return fn().errmsg(db);
}

// Closing a null connection is a harmless no-op in SQLite, so cleanup after a failed open gets
// SQLITE_OK here as well.
int sqlite3_close(sqlite3* db) {
  if (!load()) return db == nullptr ? SQLITE_OK : SQLITE_MISUSE;
  return fn().close(db);
}

int sqlite3_close_v2(sqlite3* db) {
  if (!load()) return db == nullptr ? SQLITE_OK : SQLITE_MISUSE;
  return fn().close_v2(db);
}

int sqlite3_finalize(sqlite3_stmt* st) {
  if (!load()) return st == nullptr ? SQLITE_OK : SQLITE_MISUSE;
  return fn().finalize(st);
}

// Without the library there is no memory of its allocator to give back, so nothing is done.
void sqlite3_free(void* p) {
  if (load()) fn().free(p);
}

// The options this program sets take an int and an int*: those are passed
// on; the two that take other arguments are refused.
int sqlite3_db_config(sqlite3* db, int op, ...) {
  // Must come before the arguments are read: these two options take other types, and va_arg with
  // the wrong type is undefined behaviour.
  if (!load() || op == SQLITE_DBCONFIG_MAINDBNAME ||
      op == SQLITE_DBCONFIG_LOOKASIDE)
    return SQLITE_MISUSE;
  va_list ap;
  va_start(ap, op);
  const int value = va_arg(ap, int);
  int* out = va_arg(ap, int*);
  va_end(ap);
  // The function behind the pointer is variadic too, so value and out are passed on with the types
  // they were read as.
  return fn().db_config(db, op, value, out);
}

void* sqlite3_wal_hook(sqlite3* db,
                       int (*hook)(void*, sqlite3*, const char*, int),
                       void* arg) {
  // SQLite returns the argument of the previous hook; null says there was none.
  if (!load()) return nullptr;
  return fn().wal_hook(db, hook, arg);
}

// Together with the 0 from sqlite3_column_bytes, null reads as an empty value.
const void* sqlite3_column_blob(sqlite3_stmt* st, int col) {
  if (!load()) return nullptr;
  return fn().column_blob(st, col);
}

sqlite3_int64 sqlite3_column_int64(sqlite3_stmt* st, int col) {
  if (!load()) return 0;
  return fn().column_int64(st, col);
}

sqlite3_int64 sqlite3_last_insert_rowid(sqlite3* db) {
  // 0 is also SQLite's answer for a connection that has not inserted a row.
  if (!load()) return 0;
  return fn().last_insert_rowid(db);
}

int sqlite3_bind_blob(sqlite3_stmt* st, int i, const void* p, int n,
                      void (*del)(void*)) {
  if (!load()) return SQLITE_MISUSE;
  return fn().bind_blob(st, i, p, n, del);
}

int sqlite3_blob_open(sqlite3* db, const char* schema, const char* table,
                      const char* column, sqlite3_int64 row, int flags,
                      sqlite3_blob** out) {
  // The null handle lets a caller close it unconditionally: sqlite3_blob_close then returns
  // SQLITE_OK.
  if (!load()) {
    *out = nullptr;
    return SQLITE_MISUSE;
  }
  return fn().blob_open(db, schema, table, column, row, flags, out);
}

int sqlite3_blob_bytes(sqlite3_blob* b) {
  if (!load()) return 0;
  return fn().blob_bytes(b);
}

int sqlite3_blob_read(sqlite3_blob* b, void* out, int n, int offset) {
  if (!load()) return SQLITE_MISUSE;
  return fn().blob_read(b, out, n, offset);
}

int sqlite3_blob_close(sqlite3_blob* b) {
  if (!load()) return b == nullptr ? SQLITE_OK : SQLITE_MISUSE;
  return fn().blob_close(b);
}

int sqlite3_bind_int(sqlite3_stmt* st, int i, int v) {
  if (!load()) return SQLITE_MISUSE;
  return fn().bind_int(st, i, v);
}

int sqlite3_bind_int64(sqlite3_stmt* st, int i, sqlite3_int64 v) {
  if (!load()) return SQLITE_MISUSE;
  return fn().bind_int64(st, i, v);
}

int sqlite3_bind_parameter_count(sqlite3_stmt* st) {
  if (!load()) return 0;
  return fn().bind_parameter_count(st);
}

int sqlite3_bind_text(sqlite3_stmt* st, int i, const char* p, int n,
                      void (*del)(void*)) {
  if (!load()) return SQLITE_MISUSE;
  return fn().bind_text(st, i, p, n, del);
}

int sqlite3_busy_timeout(sqlite3* db, int ms) {
  if (!load()) return SQLITE_MISUSE;
  return fn().busy_timeout(db, ms);
}

int sqlite3_changes(sqlite3* db) {
  if (!load()) return 0;
  return fn().changes(db);
}

int sqlite3_clear_bindings(sqlite3_stmt* st) {
  if (!load()) return SQLITE_MISUSE;
  return fn().clear_bindings(st);
}

int sqlite3_column_bytes(sqlite3_stmt* st, int col) {
  if (!load()) return 0;
  return fn().column_bytes(st, col);
}

int sqlite3_column_count(sqlite3_stmt* st) {
  if (!load()) return 0;
  return fn().column_count(st);
}

int sqlite3_column_int(sqlite3_stmt* st, int col) {
  if (!load()) return 0;
  return fn().column_int(st, col);
}

const unsigned char* sqlite3_column_text(sqlite3_stmt* st, int col) {
  if (!load()) return nullptr;
  return fn().column_text(st, col);
}

int sqlite3_column_type(sqlite3_stmt* st, int col) {
  // Matches the null pointer and zeros that the other column functions return without the library.
  if (!load()) return SQLITE_NULL;
  return fn().column_type(st, col);
}

int sqlite3_exec(sqlite3* db, const char* sql,
                 int (*row)(void*, int, char**, char**), void* arg,
                 char** error) {
  if (!load()) return SQLITE_MISUSE;
  return fn().exec(db, sql, row, arg, error);
}

int sqlite3_extended_result_codes(sqlite3* db, int on) {
  if (!load()) return SQLITE_MISUSE;
  return fn().extended_result_codes(db, on);
}

int sqlite3_prepare_v2(sqlite3* db, const char* sql, int n, sqlite3_stmt** st,
                       const char** tail) {
  // With the statement set to null, a later sqlite3_finalize returns SQLITE_OK.
  if (!load()) {
    *st = nullptr;
    return SQLITE_MISUSE;
  }
  return fn().prepare_v2(db, sql, n, st, tail);
}

int sqlite3_reset(sqlite3_stmt* st) {
  if (!load()) return SQLITE_MISUSE;
  return fn().reset(st);
}

int sqlite3_step(sqlite3_stmt* st) {
  // Neither SQLITE_ROW nor SQLITE_DONE, so a loop over rows ends and its caller sees an error, not
  // an empty result.
  if (!load()) return SQLITE_MISUSE;
  return fn().step(st);
}

int sqlite3_system_errno(sqlite3* db) {
  // 0 means no system error, so status_of does not take the failure for a full disk.
  if (!load()) return 0;
  return fn().system_errno(db);
}

int sqlite3_wal_autocheckpoint(sqlite3* db, int pages) {
  if (!load()) return SQLITE_MISUSE;
  return fn().wal_autocheckpoint(db, pages);
}

int sqlite3_wal_checkpoint_v2(sqlite3* db, const char* name, int mode, int* log,
                              int* done) {
  if (!load()) return SQLITE_MISUSE;
  return fn().wal_checkpoint_v2(db, name, mode, log, done);
}

}  // extern "C"
