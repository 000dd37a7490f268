// The traffic history: snapshots of every area of "imail.ar" kept in an
// SQLite database, and the traffic of any stretch of time derived from
// them across IMAIL's roll-overs and counter resets. One database may hold
// several IMAIL systems, told apart by their system_key.
#ifndef VORNEL_HISTORY_HISTORY_H_
#define VORNEL_HISTORY_HISTORY_H_

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "imail/area_record.h"
#include "platform/system.h"
#include "vocab/fido_addr.h"

struct sqlite3;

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

// One IMAIL system: its main address and the directory of its files (an
// absolute path).
struct system_key {
  fido_addr main_addr;
  std::string imail_dir;
};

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
// that is the user's own (see secure_db_file).
std::unique_ptr<database> open_database(const std::string& path,
                                        open_purpose purpose, db_status& status,
                                        bool link_named = false);

// The same, waiting at most `busy_timeout_ms` for another program that
// holds the database.
inline constexpr int default_busy_timeout_ms = 2000;
std::unique_ptr<database> open_database(const std::string& path,
                                        open_purpose purpose,
                                        int busy_timeout_ms, db_status& status,
                                        bool link_named = false);

// Closes the database (the handle may be null).
void close_database(std::unique_ptr<database>& db);

// What a snapshot keeps of the records of one "imail.ar", in file order:
// the fields of each area that are stored, with the hash of its link
// list, and each different link list once.
class snapshot {
 public:
  // group, type, the three status bytes, the 16 counters, recorded since,
  // last traffic (as in the record), then the 64-bit link list hash.
  static constexpr std::size_t fields_size = 5 + 64 + 8;
  static constexpr std::size_t state_size = fields_size + 8;
  struct area {
    std::string tag;
    std::array<char, state_size> state;
  };

  void reserve(std::size_t records) { areas_.reserve(records); }
  void add(area_record record);
  const std::vector<area>& areas() const { return areas_; }
  // The link list of a hash: eight bytes a link (zone, net, node, point,
  // little-endian).
  const std::string& links(std::uint64_t hash) const;

 private:
  std::vector<area> areas_;
  std::unordered_map<std::uint64_t, std::string> links_;
};

// Stores a snapshot read at `taken`, in one transaction: only the areas
// that differ from their last stored state are written, and areas that
// are gone are marked so.
db_status record_snapshot(database& db, const system_key& key,
                          std::time_t taken, const snapshot& areas);

// The same for whole records.
db_status record_snapshot(database& db, const system_key& key,
                          std::time_t taken,
                          const std::vector<imail_area>& records);

// The traffic of one stretch of time.
struct traffic {
  std::uint64_t msgs = 0;
  std::uint64_t bytes = 0;
};

// One area over a range: its last stored record before the range ends
// (counters as IMAIL had them), and its traffic in the range.
struct area_range {
  imail_area record{};
  traffic in_range;
};

struct range_result {
  std::vector<area_range> areas;   // in the order of the last "imail.ar"
  std::time_t first_snapshot = 0;  // of the system, 0 when there is none
  std::time_t last_snapshot = 0;
};

// The traffic of every area of the system in [from, to), from the stored
// snapshots. Areas that existed at some time of the range are included.
// Days, weeks, months and years are those of the local time of `sys`.
db_status range_traffic(database& db, const system_key& key, std::time_t from,
                        std::time_t to, platform::system& sys,
                        range_result& out);

// Weekly series. A week starts on Monday at 00:00 local time.
struct week_traffic {
  std::time_t week_start = 0;
  std::uint64_t msgs = 0;
  std::uint64_t bytes = 0;
  bool recorded = false;  // snapshots cover at least part of the week
};

struct area_weeks {
  std::string tag;
  std::uint8_t group = 0;
  std::uint8_t type = 0;            // IMAIL's type byte (kind and message base)
  std::vector<week_traffic> weeks;  // oldest first, one per week asked
};

struct weekly_series {
  std::vector<week_traffic> system;  // all areas together, oldest first
  std::vector<area_weeks> areas;     // by tag
  std::time_t first_snapshot = 0;    // of the system, 0 when there is none
  std::time_t last_snapshot = 0;
};

// The last `weeks` weeks up to and including the week of `now`, for the
// whole system and for each area of it.
db_status weekly_traffic(database& db, const system_key& key, int weeks,
                         std::time_t now, platform::system& sys,
                         weekly_series& out);

}  // namespace vornel::history

#endif  // VORNEL_HISTORY_HISTORY_H_
