#include "history/record_snapshot.h"

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "history/statement.h"
#include "history/system_id.h"
#include "platform/coding.h"

namespace vornel::history {
namespace {

constexpr std::size_t fixed_state_size = snapshot::fields_size;
constexpr std::size_t state_size = snapshot::state_size;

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
  std::int64_t id = 0;
  bool present = false;
  std::uint64_t fields = 0;
  std::uint64_t links = 0;
  bool seen = false;
};

// The present areas of a system as the last snapshot left them, in one
// row: for each, its id, fields hash and links hash (8 bytes each), copy
// number (4), tag length (1) and tag; little-endian.
constexpr std::size_t hashes_entry = 24;

void put_u64(std::string& out, std::uint64_t v) {
  std::uint8_t b[8];
  put_le64(b, v);
  out.append(reinterpret_cast<const char*>(b), sizeof b);
}

std::uint64_t get_u64(const char* p) {
  return get_le64(reinterpret_cast<const std::uint8_t*>(p));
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
  if (db.log_pages <= log_pages_max) return;
  if (sqlite3_wal_checkpoint_v2(db.handle(), nullptr,
                                SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                nullptr) == SQLITE_OK)
    db.log_pages = 0;
}

db_status begin_immediate(database& db) {
  const int rc =
      sqlite3_exec(db.handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return failure(db.handle(), db.path(), rc);
  return {};
}

db_status rollback(database& db, db_status st) {
  sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  return st;
}

// The present areas as the last snapshot left them, by tag (the first
// record with a tag) or by tag and copy number (a later one, rare). The
// tags of `by_tag` point into `row` or into the snapshot's areas, so a
// value of this type stays where it was made.
struct known_areas {
  std::string row;  // the system's stored hashes
  std::unordered_map<std::string_view, known_area> by_tag;
  std::map<std::pair<std::string, std::int64_t>, known_area> copies;
};

// Reads the stored hashes of the system into `known.row`.
db_status read_known_row(database& db, std::int64_t system_id,
                         known_areas& known) {
  sqlite3* h = db.handle();
  statement sel(h, "SELECT hashes FROM system_states WHERE system_id = ?");
  if (sel.prepared() != SQLITE_OK) return failure(h, db.path(), sel.prepared());
  sel.bind(1, system_id);
  const int rc = sel.step();
  if (rc == SQLITE_ROW)
    known.row = sel.blob(0);
  else if (rc != SQLITE_DONE)
    return failure(h, db.path(), rc);
  return {};
}

// Fills `known.by_tag` and `known.copies` from `known.row`.
void parse_known_row(std::size_t areas, known_areas& known) {
  const std::string& previous = known.row;
  known.by_tag.reserve(areas + 64);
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
      known.by_tag.emplace(tag, k);
    else
      known.copies.emplace(std::make_pair(std::string(tag), copy), k);
  }
}

// The statements a snapshot writes with, prepared once.
struct snapshot_statements {
  explicit snapshot_statements(sqlite3* h)
      : add_snapshot(h,
                     "INSERT INTO snapshots (system_id, taken, areas) "
                     "VALUES (?, ?, ?)"),
        find_area(h,
                  "SELECT id FROM areas WHERE system_id = ? AND tag = ? AND "
                  "copy = ?"),
        add_area(h,
                 "INSERT INTO areas (system_id, tag, copy) VALUES (?, ?, ?)"),
        set_hashes(h,
                   "INSERT OR REPLACE INTO system_states (system_id, "
                   "hashes) VALUES (?, ?)"),
        add_state(h,
                  "INSERT INTO area_states (snapshot_id, area_id, present, "
                  "grp, type, status1, status2, status3, m0, m1, m2, m3, m4, "
                  "m5, m6, m7, b0, b1, b2, b3, b4, b5, b6, b7, "
                  "recorded_since, last_traffic) VALUES (?, ?, ?, ?, ?, ?, "
                  "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                  "?)"),
        add_links(h,
                  "INSERT INTO area_links (snapshot_id, area_id, list_id) "
                  "VALUES (?, ?, ?)"),
        find_list(h, "SELECT id FROM link_lists WHERE hash = ? AND links = ?"),
        add_list(h, "INSERT INTO link_lists (hash, links) VALUES (?, ?)") {}

  // SQLITE_OK, or the error of the first that could not be prepared.
  int prepared() const {
    for (const statement* s :
         {&add_snapshot, &find_area, &add_area, &set_hashes, &add_state,
          &add_links, &find_list, &add_list})
      if (s->prepared() != SQLITE_OK) return s->prepared();
    return SQLITE_OK;
  }

  statement add_snapshot;
  statement find_area;
  statement add_area;
  statement set_hashes;
  statement add_state;
  statement add_links;
  statement find_list;
  statement add_list;
};

// The known area a record of the snapshot is, in file order; sets `copy`
// to the number of records with its tag before it in the file.
known_area& match_known(
    const std::string& tag, known_areas& known,
    std::unordered_map<std::string_view, std::int64_t>& copies,
    std::int64_t& copy) {
  copy = 0;
  auto it = known.by_tag.find(tag);
  if (it == known.by_tag.end())
    return known.by_tag.emplace(tag, known_area{}).first->second;
  if (!it->second.seen) return it->second;
  // Another record with a tag met before in this file.
  copy = ++copies[tag];
  return known.copies[{tag, copy}];
}

// Gives an area new to the system, or back after it was gone, its id: the
// one it had, or a new one.
int find_or_add_area(snapshot_statements& st, sqlite3* h,
                     std::int64_t system_id, const std::string& tag,
                     std::int64_t copy, known_area& k) {
  st.find_area.bind(1, system_id);
  st.find_area.bind_blob(2, tag);
  st.find_area.bind(3, copy);
  int rc = st.find_area.step();
  if (rc == SQLITE_ROW) k.id = st.find_area.integer(0);
  st.find_area.reset();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return rc;
  if (k.id == 0) {
    st.add_area.bind(1, system_id);
    st.add_area.bind_blob(2, tag);
    st.add_area.bind(3, copy);
    if (rc = st.add_area.run(); rc != SQLITE_DONE) return rc;
    k.id = sqlite3_last_insert_rowid(h);
  }
  return SQLITE_DONE;
}

// Appends the entry of an area to the system's stored hashes.
void append_hashes_entry(std::string& hashes, std::int64_t id,
                         std::uint64_t fields, std::uint64_t links,
                         std::int64_t copy, std::string_view full_tag) {
  put_u64(hashes, static_cast<std::uint64_t>(id));
  put_u64(hashes, fields);
  put_u64(hashes, links);
  const std::string_view tag = full_tag.substr(0, 255);
  for (int i = 0; i < 4; ++i)
    hashes += static_cast<char>(static_cast<std::uint64_t>(copy) >> (8 * i));
  hashes += static_cast<char>(tag.size());
  hashes += tag;
}

// Stores the fields of a present area at the snapshot.
int add_present_state(snapshot_statements& st, std::int64_t snapshot_id,
                      std::int64_t area_id, const snapshot::area& a) {
  st.add_state.bind(1, snapshot_id);
  st.add_state.bind(2, area_id);
  st.add_state.bind(3, 1);
  for (std::size_t i = 0; i < 5; ++i)
    st.add_state.bind(4 + static_cast<int>(i), state_byte(a, i));
  for (std::size_t c = 0; c < 18; ++c)
    st.add_state.bind(9 + static_cast<int>(c), state_le32(a, 5 + 4 * c));
  return st.add_state.run();
}

// Stores the link list of an area at the snapshot; a link list already
// stored is used again.
int add_link_list(snapshot_statements& st, sqlite3* h, std::int64_t snapshot_id,
                  std::int64_t area_id, std::uint64_t hash,
                  const std::string& blob) {
  std::int64_t list_id = 0;
  st.find_list.bind(1, static_cast<std::int64_t>(hash));
  st.find_list.bind_blob(2, blob);
  int rc = st.find_list.step();
  if (rc == SQLITE_ROW) list_id = st.find_list.integer(0);
  st.find_list.reset();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return rc;
  if (list_id == 0) {
    st.add_list.bind(1, static_cast<std::int64_t>(hash));
    st.add_list.bind_blob(2, blob);
    if (rc = st.add_list.run(); rc != SQLITE_DONE) return rc;
    list_id = sqlite3_last_insert_rowid(h);
  }
  st.add_links.bind(1, snapshot_id);
  st.add_links.bind(2, area_id);
  st.add_links.bind(3, list_id);
  return st.add_links.run();
}

// Marks an area no longer in the file gone, once.
int mark_gone(snapshot_statements& st, std::int64_t snapshot_id,
              const known_area& k) {
  if (k.seen || !k.present) return SQLITE_DONE;
  st.add_state.bind(1, snapshot_id);
  st.add_state.bind(2, k.id);
  st.add_state.bind(3, 0);
  for (int c = 4; c <= 26; ++c) st.add_state.bind(c, 0);
  return st.add_state.run();
}

// The writes of one snapshot inside its transaction, up to its commit.
db_status write_snapshot(database& db, const system_key& key, std::time_t taken,
                         const snapshot& areas) {
  sqlite3* h = db.handle();
  auto fail = [&db, h](int rc) { return failure(h, db.path(), rc); };
  std::int64_t system_id = 0;
  if (int rc = find_system(db, key, true, system_id); rc != SQLITE_OK)
    return fail(rc);

  known_areas known;
  if (db_status read = read_known_row(db, system_id, known); !read.ok())
    return read;
  parse_known_row(areas.areas().size(), known);

  snapshot_statements st(h);
  if (int rc = st.prepared(); rc != SQLITE_OK) return fail(rc);

  st.add_snapshot.bind(1, system_id);
  st.add_snapshot.bind(2, static_cast<std::int64_t>(taken));
  st.add_snapshot.bind(3, static_cast<std::int64_t>(areas.areas().size()));
  if (int rc = st.add_snapshot.run(); rc != SQLITE_DONE) return fail(rc);
  const std::int64_t snapshot_id = sqlite3_last_insert_rowid(h);

  std::string hashes;
  hashes.reserve(areas.areas().size() * (hashes_entry + 5 + 24));
  std::unordered_map<std::string_view, std::int64_t> copies;
  for (const snapshot::area& a : areas.areas()) {
    std::int64_t copy = 0;
    known_area& k = match_known(a.tag, known, copies, copy);
    k.seen = true;
    if (k.id == 0) {
      if (int rc = find_or_add_area(st, h, system_id, a.tag, copy, k);
          rc != SQLITE_DONE)
        return fail(rc);
    }
    const std::uint64_t fh = fields_hash(a.state);
    const std::uint64_t lh = hash_of(a.state);
    append_hashes_entry(hashes, k.id, fh, lh, copy, a.tag);
    const bool fields_same = k.present && k.fields == fh;
    const bool links_same = k.present && k.links == lh;
    if (!fields_same) {
      if (int rc = add_present_state(st, snapshot_id, k.id, a);
          rc != SQLITE_DONE)
        return fail(rc);
    }
    if (!links_same) {
      if (int rc = add_link_list(st, h, snapshot_id, k.id, lh, areas.links(lh));
          rc != SQLITE_DONE)
        return fail(rc);
    }
  }

  for (const auto& [name, k] : known.by_tag)
    if (int rc = mark_gone(st, snapshot_id, k); rc != SQLITE_DONE)
      return fail(rc);
  for (const auto& [name, k] : known.copies)
    if (int rc = mark_gone(st, snapshot_id, k); rc != SQLITE_DONE)
      return fail(rc);
  st.set_hashes.bind(1, system_id);
  st.set_hashes.bind_blob(2, hashes);
  if (int rc = st.set_hashes.run(); rc != SQLITE_DONE) return fail(rc);
  if (int rc = sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
      rc != SQLITE_OK)
    return fail(rc);
  return {};
}

}  // namespace

db_status record_snapshot(database& db, const system_key& key,
                          std::time_t taken,
                          const std::vector<imail_area>& records) {
  snapshot s;
  s.reserve(records.size());
  for (const imail_area& r : records) s.add(r);
  return record_snapshot(db, key, taken, s);
}

db_status record_snapshot(database& db, const system_key& key,
                          std::time_t taken, const snapshot& areas) {
  if (db_status st = begin_immediate(db); !st.ok()) return st;
  if (db_status st = write_snapshot(db, key, taken, areas); !st.ok())
    return rollback(db, st);
  fold_log(db);
  return {};
}

}  // namespace vornel::history
