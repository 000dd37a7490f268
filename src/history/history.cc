/*
 * Stores successive states of a mail system's message areas in SQLite and answers traffic
 * questions from them. Writing goes through snapshot::add, which packs a record into a fixed byte
 * state plus a hash of its links, and then record_snapshot, which compares those hashes with the
 * ones the previous snapshot left and inserts rows just for what changed. Reading goes the other
 * way: load_system gathers the rows of one system, puts them in snapshot order and derives a
 * traffic curve per area, and range_traffic and weekly_traffic subtract readings of that curve.
 * Both sides use the handle from open_database, which has to succeed first because it prepares the
 * schema. The write-ahead log grows over several commits and is folded in after a commit, once it
 * is large enough.
 */
#include "history/history.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

#include "history/db_path.h"
#include "history/derive.h"
#include "history/schema.h"
#include "imail/builder.h"
#include "platform/coding.h"

namespace vornel::history {

// Takes over the handle: the destructor closes it, so the caller must not.
database::database(sqlite3* db, std::string path)
    : db_(db), path_(std::move(path)) {}

// The _v2 form accepts a null handle, and puts off the real close if a statement is still
// unfinalized instead of failing.
database::~database() { sqlite3_close_v2(db_); }

namespace {

// One prepared statement, finalized at the end of its scope.
class statement {
 public:
  // A failed prepare leaves stmt_ null and the code in rc_, so callers check prepared() before
  // they bind or step. Finalizing a null statement does nothing.
  statement(sqlite3* db, const char* sql) {
    rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
  }
  // A copy would finalize the same sqlite3_stmt twice.
  statement(const statement&) = delete;
  statement& operator=(const statement&) = delete;
  ~statement() { sqlite3_finalize(stmt_); }

  int prepared() const { return rc_; }
  void bind(int i, std::int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
  // SQLITE_TRANSIENT makes SQLite take its own copy at once. This is needed because callers pass
  // temporaries, such as the result of addr_text, which are gone before the statement runs.
  void bind_text(int i, std::string_view s) {
    sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()),
                      SQLITE_TRANSIENT);
  }
  // SQLite binds NULL for a null pointer, and NULL equals nothing in a WHERE clause. An empty
  // std::string still has a non-null data(), so an empty link list is bound as a blob of length
  // zero and can be found again.
  void bind_blob(int i, std::string_view s) {
    sqlite3_bind_blob(stmt_, i, s.data(), static_cast<int>(s.size()),
                      SQLITE_TRANSIENT);
  }
  // SQLITE_ROW, SQLITE_DONE or an error.
  int step() { return sqlite3_step(stmt_); }
  // Needed after a step() that is not run to its end, before the statement is bound again. Column
  // values must be read first, as the row is gone afterwards.
  void reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  // Runs a statement that gives no rows, ready to be bound again.
  int run() {
    // The code of the step is kept before the reset. A row counts as SQLITE_DONE, so callers have
    // one value to compare with.
    const int rc = sqlite3_step(stmt_);
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    return rc == SQLITE_ROW ? SQLITE_DONE : rc;
  }
  bool is_null(int col) const {
    return sqlite3_column_type(stmt_, col) == SQLITE_NULL;
  }
  std::int64_t integer(int col) const {
    return sqlite3_column_int64(stmt_, col);
  }
  // Copies the bytes, because SQLite's pointer is valid only until the next step or reset. NULL
  // and a zero-length value both give a null pointer and so an empty string.
  std::string blob(int col) const {
    const void* p = sqlite3_column_blob(stmt_, col);
    const int n = sqlite3_column_bytes(stmt_, col);
    return p != nullptr ? std::string(static_cast<const char*>(p),
                                      static_cast<std::size_t>(n))
                        : std::string();
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_OK;
};

// Reads the error text held by the connection, so it must be called before another SQLite call on
// that handle replaces it. Without a handle, as when an open fails early, the generic text for the
// code is used.
db_status failure(sqlite3* db, const std::string& path, int rc) {
  return status_of(rc, db != nullptr ? sqlite3_system_errno(db) : 0,
                   db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc),
                   path);
}

// Writes the point even when it is 0, for example 2:100/5.0. The text is part of the key by which
// find_system looks up a system, so a change of format would lose touch with rows already stored.
std::string addr_text(const fido_addr& a) {
  return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" +
         std::to_string(a.node) + "." + std::to_string(a.point);
}

// The link list of a record as stored: the entries before the first of
// zone 0, eight bytes each (zone, net, node, point, little-endian).
std::string links_blob(area_record r) {
  std::string out;
  for (std::size_t i = 0; i < area_link_max; ++i) {
    const std::uint8_t* p = r.data() + area_links_offset + i * area_link_size;
    // The same end condition as in links_hash. The two must agree, since the blob is filed under
    // that hash.
    if (get_le16(p) == 0) break;
    out.append(reinterpret_cast<const char*>(p), 8);
  }
  return out;
}

// Reverses links_blob. A tail shorter than eight bytes is dropped: a blob of 20 bytes gives two
// addresses.
std::vector<fido_addr> parse_links(std::string_view blob) {
  std::vector<fido_addr> out;
  for (std::size_t i = 0; i + 8 <= blob.size(); i += 8) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(blob.data() + i);
    out.push_back(
        {get_le16(p), get_le16(p + 2), get_le16(p + 4), get_le16(p + 6)});
  }
  return out;
}

// A 64-bit hash of the link entries of a record, read in place: two lanes
// of one link (eight bytes) each, so that the multiplications overlap.
std::uint64_t links_hash(area_record r) {
  // The result is kept in the database between runs, in system_states and link_lists. With other
  // constants or another order of mixing, the next snapshot would take the links of each known
  // area for changed and store the lists again.
  std::uint64_t a = 0xcbf29ce484222325ull;
  std::uint64_t b = 0x84222325cbf29ce4ull;
  const std::uint8_t* p = r.data() + area_links_offset;
  // The bound is tested before the zone is read, so a completely filled list does not read past
  // its last entry.
  auto more = [&p, &r] {
    return p < r.data() + area_links_offset + area_link_max * area_link_size &&
           get_le16(p) != 0;
  };
  auto link = [&p] {
    const std::uint64_t v =
        get_le32(p) | static_cast<std::uint64_t>(get_le32(p + 4)) << 32;
    // Advances by the size of an entry in the record, while the hash takes in the first eight
    // bytes, the same ones links_blob stores.
    p += area_link_size;
    return v;
  };
  std::uint64_t n = 0;
  // Links alternate between the lanes: of three, the first and third go into a and the second into
  // b. An odd count leaves through the break.
  while (more()) {
    a = (a ^ link()) * 0x100000001b3ull;
    ++n;
    if (!more()) break;
    b = (b ^ link()) * 0x100000001b3ull;
    ++n;
  }
  // Multiplying b first keeps the lanes from being interchangeable, and n brings in the number of
  // links.
  std::uint64_t h = a ^ (b * 0x9e3779b97f4a7c15ull) ^ n;
  h ^= h >> 29;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 32;
  return h;
}

// A state is the stored fields followed by the eight-byte link hash. The first part alone goes
// into fields_hash, so a change of links does not look like a change of fields.
constexpr std::size_t fixed_state_size = snapshot::fields_size;
constexpr std::size_t state_size = snapshot::state_size;

// Reads back the link hash that snapshot::add put after the fields, lowest byte first; hence the
// loop from the highest byte down.
std::uint64_t hash_of(const std::array<char, state_size>& state) {
  std::uint64_t h = 0;
  for (int i = 7; i >= 0; --i)
    h = h << 8 | static_cast<std::uint8_t>(
                     state[fixed_state_size + static_cast<std::size_t>(i)]);
  return h;
}

// A 64-bit hash of the stored fields of an area, to tell a change: two
// different states share one with a chance of one in 2^64.
std::uint64_t fields_hash(const std::array<char, state_size>& state) {
  // Kept in the database like the link hash, so the same caution applies: another constant would
  // make unchanged areas be written again.
  std::uint64_t h = 0x9e3779b97f4a7c15ull;
  for (std::size_t i = 0; i < fixed_state_size; ++i) {
    h ^= static_cast<std::uint8_t>(state[i]);
    h *= 0x100000001b3ull;
  }
  // A final mix (splitmix64), so that near states land far apart.
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebull;
  h ^= h >> 31;
  return h;
}

// What the database holds of an area of the system: the hashes of its
// last stored fields and link list; none when it is gone.
struct known_area {
  // 0 until the row in areas is known; record_snapshot then looks it up or inserts it.
  std::int64_t id = 0;
  // True just for entries read from the previous snapshot's row. While it is false the two hashes
  // mean nothing and must not be compared.
  bool present = false;
  std::uint64_t fields = 0;
  std::uint64_t links = 0;
  // Set once a record of the current snapshot claims the entry. It tells a repeated tag from a
  // first one, and at the end shows which areas have gone.
  bool seen = false;
};

// The present areas of a system as the last snapshot left them, in one
// row: for each, its id, fields hash and links hash (8 bytes each), copy
// number (4), tag length (1) and tag; little-endian.
constexpr std::size_t hashes_entry = 24;

// Shifting instead of copying memory fixes the byte order, so the stored row does not depend on
// the machine.
void put_u64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>(v >> (8 * i));
}

std::uint64_t get_u64(const char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(p[i]);
  return v;
}

std::uint8_t state_byte(const snapshot::area& a, std::size_t i) {
  return static_cast<std::uint8_t>(a.state[i]);
}
std::uint32_t state_le32(const snapshot::area& a, std::size_t i) {
  return get_le32(reinterpret_cast<const std::uint8_t*>(a.state.data() + i));
}

// Folds the write-ahead log into the database and empties it once it
// holds more than log_pages_max pages. A failure leaves the log as it is
// (nothing is lost; the next run tries again).
constexpr int log_pages_max = 2000;

void fold_log(database& db) {
  // log_pages is set by the hook that open_database installs, which SQLite calls after a commit.
  // This must run outside a transaction, as a checkpoint is refused while the connection holds the
  // write lock.
  if (db.log_pages <= log_pages_max) return;
  if (sqlite3_wal_checkpoint_v2(db.handle(), nullptr,
                                SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                nullptr) == SQLITE_OK)
    db.log_pages = 0;
}

db_status begin_immediate(database& db) {
  // Takes the write lock at the start, so no other writer can come between reading the previous
  // hashes and storing the new ones. A plain BEGIN would ask for the lock at the first write and
  // could fail there.
  const int rc =
      sqlite3_exec(db.handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return failure(db.handle(), db.path(), rc);
  return {};
}

db_status rollback(database& db, db_status st) {
  // The status was built before this call, so it still describes the first error. The result of
  // ROLLBACK is ignored: after some errors SQLite has already ended the transaction itself, and
  // the command then fails harmlessly.
  sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  return st;
}

// The id of the system, 0 when it has none (and `create` is false).
int find_system(database& db, const system_key& key, bool create,
                std::int64_t& id) {
  // The insert is skipped for a system already there, and a skipped insert sets no last rowid. The
  // id therefore comes from the SELECT below in both cases.
  if (create) {
    statement ins(db.handle(),
                  "INSERT OR IGNORE INTO systems (main_addr, imail_dir) "
                  "VALUES (?, ?)");
    if (ins.prepared() != SQLITE_OK) return ins.prepared();
    ins.bind_text(1, addr_text(key.main_addr));
    ins.bind_text(2, key.imail_dir);
    if (int rc = ins.run(); rc != SQLITE_DONE) return rc;
  }
  statement sel(db.handle(),
                "SELECT id FROM systems WHERE main_addr = ? AND imail_dir = ?");
  if (sel.prepared() != SQLITE_OK) return sel.prepared();
  sel.bind_text(1, addr_text(key.main_addr));
  sel.bind_text(2, key.imail_dir);
  const int rc = sel.step();
  id = rc == SQLITE_ROW ? sel.integer(0) : 0;
  // Finding no row is not an error: the caller gets SQLITE_OK and id 0.
  return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Calendar starts of a time in the local time of `sys`.
period_starts starts_of(platform::system& sys, std::time_t t) {
  // The fields are narrowed step by step, so day, month and year must stay in this order: 17 May
  // 14:30 gives 17 May 00:00, then 1 May, then 1 January. tm_isdst goes back to -1 before each
  // conversion because daylight saving may differ between these dates.
  std::tm tm = sys.local_time(t);
  tm.tm_hour = 0;
  tm.tm_min = 0;
  tm.tm_sec = 0;
  tm.tm_isdst = -1;
  period_starts p;
  p.day = sys.make_time(tm);
  tm.tm_mday = 1;
  tm.tm_isdst = -1;
  p.month = sys.make_time(tm);
  tm.tm_mon = 0;
  tm.tm_isdst = -1;
  p.year = sys.make_time(tm);
  return p;
}

// Everything stored of one system, as curves.
struct stored_area {
  std::string tag;
  // samples, sample_snapshot and sample_fields run in parallel: the same index means the same
  // stored row, and they are filled together in snapshot order. A sample exists just where the
  // fields changed or the area went away, not for each snapshot.
  std::vector<area_sample> samples;
  std::vector<std::size_t> sample_snapshot;  // snapshot index of each
  // Has its own length and snapshot indexes, because links are stored when they change, apart from
  // the fields.
  std::vector<std::pair<std::size_t, std::string>> links;  // index, blob
  // The raw fields of each sample, to rebuild a record.
  struct fields {
    std::uint8_t group, type, status1, status2, status3;
  };
  std::vector<fields> sample_fields;
  // Derived from samples as the last step of load_system; empty until then.
  traffic_curve curve;
};

struct stored_system {
  std::vector<std::time_t> taken;  // snapshots, oldest first
  // Keyed by area id, so a walk goes in id order. The callers' stable sort by tag then keeps areas
  // with equal tags in that order.
  std::map<std::int64_t, stored_area> areas;
};

db_status load_system(database& db, const system_key& key,
                      platform::system& sys, stored_system& out, bool& found) {
  sqlite3* h = db.handle();
  std::int64_t system_id = 0;
  if (int rc = find_system(db, key, false, system_id); rc != SQLITE_OK)
    return failure(h, db.path(), rc);
  // An unknown system is a success with found false, so callers can return an empty result instead
  // of an error.
  found = system_id != 0;
  if (!found) return {};

  // Maps a snapshot id to its position in taken. The rest of the code compares these positions,
  // since ids need not follow time and two snapshots may share a time; the id then settles their
  // order.
  std::unordered_map<std::int64_t, std::size_t> index_of;
  {
    statement snaps(h,
                    "SELECT id, taken FROM snapshots WHERE system_id = ? "
                    "ORDER BY taken, id");
    if (snaps.prepared() != SQLITE_OK)
      return failure(h, db.path(), snaps.prepared());
    snaps.bind(1, system_id);
    int rc;
    while ((rc = snaps.step()) == SQLITE_ROW) {
      index_of[snaps.integer(0)] = out.taken.size();
      out.taken.push_back(static_cast<std::time_t>(snaps.integer(1)));
    }
    if (rc != SQLITE_DONE) return failure(h, db.path(), rc);
  }
  {
    statement areas(h, "SELECT id, tag FROM areas WHERE system_id = ?");
    if (areas.prepared() != SQLITE_OK)
      return failure(h, db.path(), areas.prepared());
    areas.bind(1, system_id);
    int rc;
    while ((rc = areas.step()) == SQLITE_ROW)
      out.areas[areas.integer(0)].tag = areas.blob(1);
    if (rc != SQLITE_DONE) return failure(h, db.path(), rc);
  }
  {
    statement states(
        h,
        "SELECT s.area_id, s.snapshot_id, s.present, s.grp, s.type, "
        "s.status1, s.status2, s.status3, s.m0, s.m1, s.m2, s.m3, s.m4, s.m5, "
        "s.m6, s.m7, s.b0, s.b1, s.b2, s.b3, s.b4, s.b5, s.b6, s.b7, "
        "s.recorded_since, s.last_traffic "
        "FROM area_states s JOIN areas a ON a.id = s.area_id "
        "WHERE a.system_id = ?");
    if (states.prepared() != SQLITE_OK)
      return failure(h, db.path(), states.prepared());
    states.bind(1, system_id);
    struct row {
      std::size_t snap;
      area_sample sample;
      stored_area::fields fields;
    };
    // The query promises no order, so rows are collected by area first and sorted by snapshot
    // below.
    std::map<std::int64_t, std::vector<row>> rows;
    int rc;
    while ((rc = states.step()) == SQLITE_ROW) {
      auto snap = index_of.find(states.integer(1));
      // The queries run one after another without a common transaction, so another run may commit
      // a snapshot in between. Its rows have no position in taken and are passed over.
      if (snap == index_of.end()) continue;
      row r{};
      r.snap = snap->second;
      r.sample.taken = out.taken[r.snap];
      // The time of the system's snapshot just before this one, not of the area's previous sample.
      // As unchanged areas get no row, a change seen here happened between these two times. 0
      // stands for no earlier snapshot.
      r.sample.previous_taken = r.snap > 0 ? out.taken[r.snap - 1] : 0;
      r.sample.present = states.integer(2) != 0;
      auto u8 = [&states](int col) {
        return static_cast<std::uint8_t>(states.integer(col));
      };
      r.fields = {u8(3), u8(4), u8(5), u8(6), u8(7)};
      for (int k = 0; k < 8; ++k) {
        // Columns follow the SELECT list counted from 0: 8 to 15 are m0 to m7, 16 to 23 are b0 to
        // b7, then 24 and 25 the two times.
        r.sample.msgs[static_cast<std::size_t>(k)] =
            static_cast<std::uint32_t>(states.integer(8 + k));
        r.sample.bytes[static_cast<std::size_t>(k)] =
            static_cast<std::uint32_t>(states.integer(16 + k));
      }
      r.sample.recorded_since = static_cast<std::uint32_t>(states.integer(24));
      r.sample.last_traffic = static_cast<std::uint32_t>(states.integer(25));
      rows[states.integer(0)].push_back(r);
    }
    if (rc != SQLITE_DONE) return failure(h, db.path(), rc);
    for (auto& [id, list] : rows) {
      // record_before takes the last match in the list, so the samples must be in snapshot order.
      std::stable_sort(
          list.begin(), list.end(),
          [](const row& a, const row& b) { return a.snap < b.snap; });
      stored_area& a = out.areas[id];
      for (const row& r : list) {
        a.samples.push_back(r.sample);
        a.sample_snapshot.push_back(r.snap);
        a.sample_fields.push_back(r.fields);
      }
    }
  }
  {
    statement links(
        h,
        "SELECT l.area_id, l.snapshot_id, k.links FROM area_links l "
        "JOIN areas a ON a.id = l.area_id "
        "JOIN link_lists k ON k.id = l.list_id WHERE a.system_id = ?");
    if (links.prepared() != SQLITE_OK)
      return failure(h, db.path(), links.prepared());
    links.bind(1, system_id);
    int rc;
    while ((rc = links.step()) == SQLITE_ROW) {
      auto snap = index_of.find(links.integer(1));
      if (snap == index_of.end()) continue;
      out.areas[links.integer(0)].links.emplace_back(snap->second,
                                                     links.blob(2));
    }
    if (rc != SQLITE_DONE) return failure(h, db.path(), rc);
    // Pairs compare by snapshot index first, which puts the link lists in order of time.
    for (auto& [id, a] : out.areas) std::sort(a.links.begin(), a.links.end());
  }

  // One calendar reading per snapshot.
  std::unordered_map<std::time_t, period_starts> starts;
  for (std::time_t t : out.taken)
    if (!starts.contains(t)) starts.emplace(t, starts_of(sys, t));
  // Answers from the cache for snapshot times and works out other times on demand. It holds
  // references to locals, so it must not be kept beyond this function.
  const calendar_fn calendar = [&starts, &sys](std::time_t t) {
    auto it = starts.find(t);
    return it != starts.end() ? it->second : starts_of(sys, t);
  };
  for (auto& [id, a] : out.areas) a.curve = derive_curve(a.samples, calendar);
  return {};
}

// The record of an area as it was stored last at a snapshot before index
// `end`; nothing when it had none or was gone.
std::optional<imail_area> record_before(const stored_area& a, std::size_t end) {
  // A sample holds until the next one, so the latest before `end` tells the state there. With
  // samples at snapshots 0, 3 and 7 and `end` 5, the one at 3 is used. If that sample marks the
  // area as gone, there is no record.
  std::optional<std::size_t> last;
  for (std::size_t i = 0; i < a.samples.size(); ++i)
    if (a.sample_snapshot[i] < end) last = i;
  if (!last || !a.samples[*last].present) return std::nullopt;
  const area_sample& s = a.samples[*last];
  const stored_area::fields& f = a.sample_fields[*last];
  area_spec shape;
  shape.tag = a.tag;
  shape.group = f.group;
  shape.type = f.type;
  shape.status1 = f.status1;
  shape.status2 = f.status2;
  shape.status3 = f.status3;
  shape.msgs = s.msgs;
  shape.bytes = s.bytes;
  shape.recorded_since = s.recorded_since;
  shape.last_traffic = s.last_traffic;
  for (const auto& [snap, blob] : a.links)
    if (snap <= a.sample_snapshot[*last]) shape.links = parse_links(blob);
  return build_area(shape);
}

// The curve is read as a running total, so 120 messages at `from` and 150 at `to` give 30. Ranges
// that share a boundary add up without counting anything twice.
traffic difference(const traffic_curve& c, std::time_t from, std::time_t to) {
  const curve_point a = curve_at(c, from);
  const curve_point b = curve_at(c, to);
  return {b.msgs - a.msgs, b.bytes - a.bytes};
}

}  // namespace

std::unique_ptr<database> open_database(const std::string& path,
                                        open_purpose purpose, db_status& status,
                                        bool link_named) {
  return open_database(path, purpose, default_busy_timeout_ms, status,
                       link_named);
}

std::unique_ptr<database> open_database(const std::string& path,
                                        open_purpose purpose,
                                        int busy_timeout_ms, db_status& status,
                                        bool link_named) {
  std::string real;
  // The file is opened by the resolved path in `real`, while messages and the database object keep
  // the path the caller gave.
  status =
      secure_db_file(path, link_named, purpose == open_purpose::record, real);
  if (!status.ok()) return nullptr;
  // Made by secure_db_file when it was missing; SQLite's own files beside
  // it are opened without following a link (O_NOFOLLOW in its unix VFS).
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW;
  sqlite3* h = nullptr;
  const int rc = sqlite3_open_v2(real.c_str(), &h, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a handle even when the open fails. It holds the error text, so the
    // status is made first, and it still has to be closed.
    status = failure(h, path, rc);
    sqlite3_close_v2(h);
    return nullptr;
  }
  // From here on the object owns the handle, and an early return closes it through the destructor.
  auto db = std::make_unique<database>(h, path);
  sqlite3_extended_result_codes(h, 1);
  sqlite3_busy_timeout(h, busy_timeout_ms);
  // The write-ahead log is folded into the database when it has grown
  // (fold_log), not at the end of every run: a run then writes each page
  // it changes once, and waits for the disk only now and then.
  sqlite3_db_config(h, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  // Must come before sqlite3_wal_hook: SQLite implements automatic checkpoints with that same
  // hook, so calling this later would remove the one set below.
  sqlite3_wal_autocheckpoint(h, 0);
  // The hook keeps the raw address of the database object. That object lives on the heap, so
  // moving the unique_ptr does not change it.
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
  // The schema is tried at least once, even with a timeout of 0. Errors other than `locked` end
  // the loop at once, as waiting would not help.
  for (;;) {
    status = prepare_schema(h, path, purpose == open_purpose::record);
    if (status.error != db_error::locked ||
        std::chrono::steady_clock::now() >= give_up)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!status.ok()) return nullptr;
  return db;
}

// Destroying the object closes the handle and leaves the pointer null, so a second call does
// nothing.
void close_database(std::unique_ptr<database>& db) { db.reset(); }

// Packs the fields in the fixed order that state_byte, state_le32 and hash_of read by offset: five
// single bytes, the counters, the two times, then the link hash. A change here must be matched
// there and in the binding of add_state.
void snapshot::add(area_record r) {
  area a;
  a.tag = area_tag(r);
  char* p = a.state.data();
  *p++ = static_cast<char>(area_group(r));
  *p++ = static_cast<char>(area_type(r));
  *p++ = static_cast<char>(r[area_status1_offset]);
  *p++ = static_cast<char>(r[area_status2_offset]);
  *p++ = static_cast<char>(r[area_status3_offset]);
  std::memcpy(p, r.data() + area_msgs_offset, area_counters_size);
  p += area_counters_size;
  std::memcpy(p, r.data() + area_recorded_since_offset, 4);
  p += 4;
  std::memcpy(p, r.data() + area_last_traffic_offset, 4);
  p += 4;
  const std::uint64_t h = links_hash(r);
  for (int i = 0; i < 8; ++i) *p++ = static_cast<char>(h >> (8 * i));
  // The blob is built just for a hash not met before, so areas with the same links share one copy.
  if (!links_.contains(h)) links_.emplace(h, links_blob(r));
  areas_.push_back(std::move(a));
}

// Returns a reference, so an unknown hash needs a lasting empty string to refer to.
const std::string& snapshot::links(std::uint64_t hash) const {
  static const std::string none;
  auto it = links_.find(hash);
  return it != links_.end() ? it->second : none;
}

db_status record_snapshot(database& db, const system_key& key,
                          std::time_t taken,
                          const std::vector<imail_area>& records) {
  // Packs the records before the other overload begins its transaction, so the write lock is not
  // held for that work.
  snapshot s;
  s.reserve(records.size());
  for (const imail_area& r : records) s.add(r);
  return record_snapshot(db, key, taken, s);
}

db_status record_snapshot(database& db, const system_key& key,
                          std::time_t taken, const snapshot& areas) {
  sqlite3* h = db.handle();
  if (db_status st = begin_immediate(db); !st.ok()) return st;
  // Once the transaction has begun, errors must leave through here. The status is built as an
  // argument, thus before the rollback can replace the error text.
  auto fail = [&db, h](int rc) {
    return rollback(db, failure(h, db.path(), rc));
  };

  std::int64_t system_id = 0;
  if (int rc = find_system(db, key, true, system_id); rc != SQLITE_OK)
    return fail(rc);

  // The present areas as the last snapshot left them, by tag (the first
  // record with a tag) or by tag and copy number (a later one, rare).
  std::string previous;
  {
    // No row means that this is the first snapshot of the system: `previous` stays empty and the
    // areas count as new.
    statement sel(h, "SELECT hashes FROM system_states WHERE system_id = ?");
    if (sel.prepared() != SQLITE_OK) return fail(sel.prepared());
    sel.bind(1, system_id);
    const int rc = sel.step();
    if (rc == SQLITE_ROW)
      previous = sel.blob(0);
    else if (rc != SQLITE_DONE)
      return fail(rc);
  }
  // The keys are views into `previous` and into the tags of `areas`, so neither may change while
  // the map is in use. known_copies owns its strings.
  std::unordered_map<std::string_view, known_area> known;
  known.reserve(areas.areas().size() + 64);
  std::map<std::pair<std::string, std::int64_t>, known_area> known_copies;
  // An entry takes 29 bytes plus its tag: three numbers of eight bytes, the copy number and the
  // length. A tag of 4 characters makes 33. Reading stops at an entry that is cut short; areas
  // left out this way are looked up by tag below and stored in full again.
  for (std::size_t at = 0; at + hashes_entry + 5 <= previous.size();) {
    known_area k;
    k.id = static_cast<std::int64_t>(get_u64(&previous[at]));
    k.present = true;
    k.fields = get_u64(&previous[at + 8]);
    k.links = get_u64(&previous[at + 16]);
    const std::int64_t copy = get_le32(
        reinterpret_cast<const std::uint8_t*>(previous.data() + at + 24));
    const std::size_t len = static_cast<std::uint8_t>(previous[at + 28]);
    at += hashes_entry + 5;
    if (at + len > previous.size()) break;
    const std::string_view tag(previous.data() + at, len);
    at += len;
    if (copy == 0)
      known.emplace(tag, k);
    else
      known_copies.emplace(std::make_pair(std::string(tag), copy), k);
  }

  statement add_snapshot(
      h, "INSERT INTO snapshots (system_id, taken, areas) VALUES (?, ?, ?)");
  statement find_area(
      h, "SELECT id FROM areas WHERE system_id = ? AND tag = ? AND copy = ?");
  statement add_area(
      h, "INSERT INTO areas (system_id, tag, copy) VALUES (?, ?, ?)");
  statement set_hashes(h,
                       "INSERT OR REPLACE INTO system_states (system_id, "
                       "hashes) VALUES (?, ?)");
  statement add_state(
      h,
      "INSERT INTO area_states (snapshot_id, area_id, present, grp, type, "
      "status1, status2, status3, m0, m1, m2, m3, m4, m5, m6, m7, b0, b1, b2, "
      "b3, b4, b5, b6, b7, recorded_since, last_traffic) VALUES (?, ?, ?, ?, "
      "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  statement add_links(h,
                      "INSERT INTO area_links (snapshot_id, area_id, list_id) "
                      "VALUES (?, ?, ?)");
  statement find_list(h,
                      "SELECT id FROM link_lists WHERE hash = ? AND links = ?");
  statement add_list(h, "INSERT INTO link_lists (hash, links) VALUES (?, ?)");
  // Checked together before the first insert, so the loops below can bind without asking again.
  for (statement* s : {&add_snapshot, &find_area, &add_area, &set_hashes,
                       &add_state, &add_links, &find_list, &add_list})
    if (s->prepared() != SQLITE_OK) return fail(s->prepared());

  add_snapshot.bind(1, system_id);
  add_snapshot.bind(2, static_cast<std::int64_t>(taken));
  add_snapshot.bind(3, static_cast<std::int64_t>(areas.areas().size()));
  if (int rc = add_snapshot.run(); rc != SQLITE_DONE) return fail(rc);
  // Must be read right here, because the inserts into areas and link_lists below change the last
  // rowid.
  const std::int64_t snapshot_id = sqlite3_last_insert_rowid(h);

  std::string hashes;
  hashes.reserve(areas.areas().size() * (hashes_entry + 5 + 24));
  std::unordered_map<std::string_view, std::int64_t> copies;
  for (const snapshot::area& a : areas.areas()) {
    std::int64_t copy = 0;
    auto it = known.find(a.tag);
    // Points into one of the two maps; both keep their elements in place when others are added.
    known_area* kp = nullptr;
    if (it == known.end()) {
      kp = &known.emplace(a.tag, known_area{}).first->second;
    } else if (!it->second.seen) {
      kp = &it->second;
    } else {
      // Another record with a tag met before in this file.
      copy = ++copies[a.tag];
      kp = &known_copies[{a.tag, copy}];
    }
    known_area& k = *kp;
    k.seen = true;
    if (k.id == 0) {
      // New, or back after it was gone.
      find_area.bind(1, system_id);
      find_area.bind_blob(2, a.tag);
      find_area.bind(3, copy);
      int rc = find_area.step();
      if (rc == SQLITE_ROW) k.id = find_area.integer(0);
      find_area.reset();
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) return fail(rc);
      if (k.id == 0) {
        add_area.bind(1, system_id);
        add_area.bind_blob(2, a.tag);
        add_area.bind(3, copy);
        if (rc = add_area.run(); rc != SQLITE_DONE) return fail(rc);
        k.id = sqlite3_last_insert_rowid(h);
      }
    }
    const std::uint64_t fh = fields_hash(a.state);
    const std::uint64_t lh = hash_of(a.state);
    // The entry is written for unchanged areas too, before the `continue` below. The row is
    // replaced as a whole, and an area missing from it would be taken for new next time.
    put_u64(hashes, static_cast<std::uint64_t>(k.id));
    put_u64(hashes, fh);
    put_u64(hashes, lh);
    const std::string_view tag = std::string_view(a.tag).substr(0, 255);
    for (int i = 0; i < 4; ++i)
      hashes += static_cast<char>(static_cast<std::uint64_t>(copy) >> (8 * i));
    hashes += static_cast<char>(tag.size());
    hashes += tag;
    // Fields and links are compared separately, so a change in one writes just that table. For a
    // new or returning area `present` is false, which forces both to be stored.
    const bool fields_same = k.present && k.fields == fh;
    const bool links_same = k.present && k.links == lh;
    if (fields_same && links_same) continue;
    if (!fields_same) {
      add_state.bind(1, snapshot_id);
      add_state.bind(2, k.id);
      add_state.bind(3, 1);
      // Parameters 4 to 8 are the single bytes. Parameters 9 to 26 are 18 numbers of four bytes
      // from offset 5 on: c = 0 reads m0 at 5, c = 16 reads recorded_since at 69 and c = 17
      // last_traffic at 73.
      for (std::size_t i = 0; i < 5; ++i)
        add_state.bind(4 + static_cast<int>(i), state_byte(a, i));
      for (std::size_t c = 0; c < 18; ++c)
        add_state.bind(9 + static_cast<int>(c), state_le32(a, 5 + 4 * c));
      if (int rc = add_state.run(); rc != SQLITE_DONE) return fail(rc);
    }
    if (!links_same) {
      // A link list already stored is used again.
      const std::string& blob = areas.links(lh);
      std::int64_t list_id = 0;
      // The cast keeps the bits, as SQLite integers are signed. The query compares the blob as
      // well as the hash, so a stored list is reused on a full match alone.
      find_list.bind(1, static_cast<std::int64_t>(lh));
      find_list.bind_blob(2, blob);
      int rc = find_list.step();
      if (rc == SQLITE_ROW) list_id = find_list.integer(0);
      find_list.reset();
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) return fail(rc);
      if (list_id == 0) {
        add_list.bind(1, static_cast<std::int64_t>(lh));
        add_list.bind_blob(2, blob);
        if (rc = add_list.run(); rc != SQLITE_DONE) return fail(rc);
        list_id = sqlite3_last_insert_rowid(h);
      }
      add_links.bind(1, snapshot_id);
      add_links.bind(2, k.id);
      add_links.bind(3, list_id);
      if (rc = add_links.run(); rc != SQLITE_DONE) return fail(rc);
    }
  }

  // Areas no longer in the file: marked gone once.
  auto mark_gone = [&](const known_area& k) {
    // Covers just areas that were present last time and that no record has claimed now. They are
    // missing from the new hashes row, so the next snapshot does not mark them again.
    if (k.seen || !k.present) return SQLITE_DONE;
    add_state.bind(1, snapshot_id);
    add_state.bind(2, k.id);
    add_state.bind(3, 0);
    // Zeros are bound explicitly, since run() clears the bindings and an unbound parameter would
    // be stored as NULL.
    for (int c = 4; c <= 26; ++c) add_state.bind(c, 0);
    return add_state.run();
  };
  for (const auto& [name, k] : known)
    if (int rc = mark_gone(k); rc != SQLITE_DONE) return fail(rc);
  for (const auto& [name, k] : known_copies)
    if (int rc = mark_gone(k); rc != SQLITE_DONE) return fail(rc);
  // Stored in the same transaction as the rows above, so the hashes cannot disagree with the
  // states they stand for.
  set_hashes.bind(1, system_id);
  set_hashes.bind_blob(2, hashes);
  if (int rc = set_hashes.run(); rc != SQLITE_DONE) return fail(rc);

  if (int rc = sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
      rc != SQLITE_OK)
    return fail(rc);
  // The snapshot is committed by now, so a failed fold does not change the result. It has to
  // follow the COMMIT, which also updates log_pages.
  fold_log(db);
  return {};
}

db_status range_traffic(database& db, const system_key& key, std::time_t from,
                        std::time_t to, platform::system& sys,
                        range_result& out) {
  // Cleared first, so an unknown system or one without snapshots gives an empty result with a good
  // status.
  out = {};
  stored_system stored;
  bool found = false;
  if (db_status st = load_system(db, key, sys, stored, found); !st.ok())
    return st;
  if (!found || stored.taken.empty()) return {};
  out.first_snapshot = stored.taken.front();
  out.last_snapshot = stored.taken.back();
  // Snapshots taken up to the end of the range (one taken at its very end
  // tells how the areas stood then).
  const std::size_t end = static_cast<std::size_t>(
      std::upper_bound(stored.taken.begin(), stored.taken.end(), to) -
      stored.taken.begin());
  std::vector<std::pair<std::string, area_range>> listed;
  for (const auto& [id, a] : stored.areas) {
    // `end` is the number of snapshots taken at or before `to`: with times 10, 20, 30 and `to` 20
    // it is 2, and record_before looks at indexes 0 and 1.
    std::optional<imail_area> record = record_before(a, end);
    const traffic t = difference(a.curve, from, to);
    if (!record) {
      if (t.msgs == 0 && t.bytes == 0) continue;
      // Gone before the range ended, but it carried traffic in it.
      std::optional<imail_area> earlier;
      // Steps back until a record is found, to have something to list the traffic under. With a
      // sample at 0, the area gone at 2 and `end` 4, the bound 3 still meets the mark at 2, and
      // the bound 2 finds the sample at 0.
      for (std::size_t e = end; e > 0 && !earlier; --e)
        earlier = record_before(a, e - 1);
      if (!earlier) continue;
      record = earlier;
    }
    listed.emplace_back(a.tag, area_range{*record, t});
  }
  // Sorts by tag; areas with equal tags stay in the id order of the map.
  std::stable_sort(
      listed.begin(), listed.end(),
      [](const auto& x, const auto& y) { return x.first < y.first; });
  for (auto& [tag, r] : listed) out.areas.push_back(r);
  return {};
}

db_status weekly_traffic(database& db, const system_key& key, int weeks,
                         std::time_t now, platform::system& sys,
                         weekly_series& out) {
  out = {};
  // Must come before `starts` is sized, as a negative count has no meaning as a length.
  if (weeks <= 0) return {};
  // Week starts: Monday 00:00 of the week of `now`, back `weeks` - 1
  // weeks, and the Monday after it.
  std::vector<std::time_t> starts(static_cast<std::size_t>(weeks) + 1);
  {
    std::tm tm = sys.local_time(now);
    // tm_wday counts from Sunday as 0, so Monday gives 0, Wednesday 2 and Sunday 6.
    const int back = (tm.tm_wday + 6) % 7;  // days since Monday
    for (int k = 0; k <= weeks; ++k) {
      std::tm day = tm;
      day.tm_hour = 0;
      day.tm_min = 0;
      day.tm_sec = 0;
      day.tm_isdst = -1;
      // For Wednesday the 17th and 3 weeks the days are 1, 8, 15 and 22. Results below 1 or past
      // the end of the month are left to make_time to carry over. Counting days instead of seconds
      // keeps the starts at midnight when the clock changes.
      day.tm_mday = tm.tm_mday - back - 7 * (weeks - 1 - k);
      starts[static_cast<std::size_t>(k)] = sys.make_time(day);
    }
  }
  out.system.resize(static_cast<std::size_t>(weeks));
  for (int k = 0; k < weeks; ++k)
    out.system[static_cast<std::size_t>(k)].week_start =
        starts[static_cast<std::size_t>(k)];

  stored_system stored;
  bool found = false;
  if (db_status st = load_system(db, key, sys, stored, found); !st.ok())
    return st;
  if (!found || stored.taken.empty()) return {};
  // A week counts as recorded when it overlaps the time from the first to the last snapshot. One
  // that ends exactly at the first snapshot does not.
  const std::time_t first = stored.taken.front();
  const std::time_t last = stored.taken.back();
  out.first_snapshot = first;
  out.last_snapshot = last;
  for (std::size_t k = 0; k < out.system.size(); ++k)
    out.system[k].recorded = starts[k + 1] > first && starts[k] <= last;

  std::vector<std::pair<std::string, area_weeks>> listed;
  for (const auto& [id, a] : stored.areas) {
    if (a.samples.empty()) continue;
    area_weeks aw;
    aw.tag = a.tag;
    // Group and type come from the latest sample in which the area was present, because the row
    // that marks it as gone holds zeros.
    for (std::size_t i = a.sample_fields.size(); i > 0; --i)
      if (a.samples[i - 1].present) {
        aw.group = a.sample_fields[i - 1].group;
        aw.type = a.sample_fields[i - 1].type;
        break;
      }
    // Copies the week starts and the recorded flags; the counts are filled in below.
    aw.weeks = out.system;
    for (std::size_t k = 0; k < aw.weeks.size(); ++k) {
      // The end of one week is the start of the next, so traffic on the boundary falls into one of
      // them.
      const traffic t = difference(a.curve, starts[k], starts[k + 1]);
      aw.weeks[k].msgs = t.msgs;
      aw.weeks[k].bytes = t.bytes;
    }
    listed.emplace_back(a.tag, std::move(aw));
  }
  std::stable_sort(
      listed.begin(), listed.end(),
      [](const auto& x, const auto& y) { return x.first < y.first; });
  for (auto& [tag, aw] : listed) {
    for (std::size_t k = 0; k < aw.weeks.size(); ++k) {
      // The totals are added up before the area is moved into the result, as its weeks cannot be
      // read afterwards.
      out.system[k].msgs += aw.weeks[k].msgs;
      out.system[k].bytes += aw.weeks[k].bytes;
    }
    out.areas.push_back(std::move(aw));
  }
  return {};
}

}  // namespace vornel::history
