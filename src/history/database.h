// An open history database and the IMAIL systems it keeps apart. One
// database may hold several IMAIL systems, told apart by their system_key.
#ifndef VORNEL_HISTORY_DATABASE_H_
#define VORNEL_HISTORY_DATABASE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "history/db_status.h"
#include "vocab/fido_addr.h"

struct sqlite3;

namespace vornel::history {

// One IMAIL system: its main address and the directory of its files (an
// absolute path).
struct system_key {
  fido_addr main_addr;
  std::string imail_dir;
};

// Keyframes of a small system are written no closer than this many bytes
// of changes: a query of it then reads no more changes past a keyframe
// than one of the largest legal system does (5000 areas of 200 links,
// whose keyframes of 190 to 230 KB come every twice their size).
inline constexpr std::uint64_t default_keyframe_changes_min = 368 * 1024;
// A system's recent row is folded into its base row past half the base's
// size.
inline constexpr std::size_t default_recent_parts = 2;

// The page size of a new database made for a system of `areas` records (0:
// not known): 1 KB up to 1000 areas, whose changes of a night (about 11
// bytes an area that changed) would leave most of a larger page empty;
// else SQLite's 4 KB.
int new_page_size(std::size_t areas);

// An open database; closed when destroyed.
class database {
 public:
  database(sqlite3* db, std::string path);
  database(const database&) = delete;
  database& operator=(const database&) = delete;
  ~database();
  sqlite3* handle() const { return db_; }
  const std::string& path() const { return path_; }
  // Pages in the write-ahead log after the last commit.
  int log_pages = 0;
  // A snapshot writes a keyframe when the changes since the last one have
  // reached this many bytes and keyframe_spacing times its size.
  std::uint64_t keyframe_changes_min = default_keyframe_changes_min;
  // A snapshot folds the system's recent row into its base row when the
  // recent row would take more than 1 / recent_parts of the base's size
  // (0: only when a keyframe is written), and with fold_always at every
  // snapshot.
  std::size_t recent_parts = default_recent_parts;
  bool fold_always = false;

 private:
  sqlite3* db_;
  std::string path_;
};

enum class open_purpose {
  record,  // created when missing (with its directory, mode 0700)
  read,    // must exist; never created (an older schema is brought up
           // to date)
};

// Opens the database at `path`. Null with `status` set on failure.
// The database and its -wal, -shm and -journal files are never reached
// through a symbolic link, but for a link named with --db (`link_named`)
// that is the user's own (see secure_db_file). A database made for
// recording gets the page size for a system of `areas` records
// (new_page_size).
std::unique_ptr<database> open_database(const std::string& path,
                                        open_purpose purpose, db_status& status,
                                        bool link_named = false,
                                        std::size_t areas = 0);

// The same, waiting at most `busy_timeout_ms` for another program that
// holds the database.
inline constexpr int default_busy_timeout_ms = 2000;
std::unique_ptr<database> open_database(const std::string& path,
                                        open_purpose purpose,
                                        int busy_timeout_ms, db_status& status,
                                        bool link_named = false,
                                        std::size_t areas = 0);

// Closes the database (the handle may be null).
void close_database(std::unique_ptr<database>& db);

}  // namespace vornel::history

#endif  // VORNEL_HISTORY_DATABASE_H_
