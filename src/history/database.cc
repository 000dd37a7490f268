#include "history/database.h"

#include <sqlite3.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "history/db_path.h"
#include "history/schema.h"
#include "history/sqlite_library.h"
#include "history/statement.h"

namespace vornel::history {

database::database(sqlite3* db, std::string path)
    : db_(db), path_(std::move(path)) {}

database::~database() { sqlite3_close_v2(db_); }

int new_page_size(std::size_t areas) {
  return areas != 0 && areas <= 1000 ? 1024 : 4096;
}

std::unique_ptr<database> open_database(const std::string& path,
                                        open_purpose purpose, db_status& status,
                                        bool link_named, std::size_t areas) {
  return open_database(path, purpose, default_busy_timeout_ms, status,
                       link_named, areas);
}

std::unique_ptr<database> open_database(const std::string& path,
                                        open_purpose purpose,
                                        int busy_timeout_ms, db_status& status,
                                        bool link_named, std::size_t areas) {
  std::string real;
  // Without the library nothing is made: its open says why it failed.
  if (!sqlite_loaded()) {
    sqlite3* h = nullptr;
    const int rc =
        sqlite3_open_v2(path.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr);
    status = failure(h, path, rc);
    sqlite3_close_v2(h);
    return nullptr;
  }
  status =
      secure_db_file(path, link_named, purpose == open_purpose::record, real);
  if (!status.ok()) return nullptr;
  // Made by secure_db_file when it was missing; SQLite's own files beside
  // it are opened without following a link (O_NOFOLLOW in its unix VFS).
  // One thread uses a connection: no mutex around each call.
  const int flags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX;
  sqlite3* h = nullptr;
  const int rc = sqlite3_open_v2(real.c_str(), &h, flags, nullptr);
  if (rc != SQLITE_OK) {
    status = failure(h, path, rc);
    sqlite3_close_v2(h);
    return nullptr;
  }
  auto db = std::make_unique<database>(h, path);
  sqlite3_extended_result_codes(h, 1);
  sqlite3_busy_timeout(h, busy_timeout_ms);
  // The write-ahead log is folded into the database when it has grown
  // (fold_log), not at the end of every run: a run then writes each page
  // it changes once, and waits for the disk only now and then.
  sqlite3_db_config(h, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_wal_autocheckpoint(h, 0);
  sqlite3_wal_hook(
      h,
      [](void* self, sqlite3*, const char*, int pages) {
        static_cast<database*>(self)->log_pages = pages;
        return SQLITE_OK;
      },
      db.get());
  // SQLite gives up without its busy wait in places where a database is
  // still being made (the first switch to the write-ahead log, a reader
  // meeting a log that another run is setting up), so a run that meets
  // another there tries again until the same timeout has passed.
  const auto give_up = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(busy_timeout_ms);
  for (;;) {
    status = prepare_schema(h, path, purpose == open_purpose::record,
                            new_page_size(areas));
    if (status.error != db_error::locked ||
        std::chrono::steady_clock::now() >= give_up)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!status.ok()) return nullptr;
  // A query reads each stored blob once, in order: a small page cache
  // serves it as well as a large one. A snapshot reads the system's rows
  // once too, and writes far less than a large cache would hold: what does
  // not fit goes to the log before the commit.
  if (purpose == open_purpose::read)
    sqlite3_exec(h, "PRAGMA cache_size = -64", nullptr, nullptr, nullptr);
  else
    sqlite3_exec(h, "PRAGMA cache_size = -256", nullptr, nullptr, nullptr);
  return db;
}

void close_database(std::unique_ptr<database>& db) { db.reset(); }

}  // namespace vornel::history
