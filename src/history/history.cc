#include "history/history.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "history/derive.h"
#include "history/schema.h"
#include "imail/builder.h"
#include "platform/coding.h"

namespace vornel::history {

database::database(sqlite3* db, std::string path)
    : db_(db), path_(std::move(path)) {}

database::~database() { sqlite3_close_v2(db_); }

namespace {

// One prepared statement, finalized at the end of its scope.
class statement {
 public:
  statement(sqlite3* db, const char* sql) {
    rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
  }
  statement(const statement&) = delete;
  statement& operator=(const statement&) = delete;
  ~statement() { sqlite3_finalize(stmt_); }

  int prepared() const { return rc_; }
  void bind(int i, std::int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
  void bind_text(int i, std::string_view s) {
    sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()),
                      SQLITE_TRANSIENT);
  }
  void bind_blob(int i, std::string_view s) {
    sqlite3_bind_blob(stmt_, i, s.data(), static_cast<int>(s.size()),
                      SQLITE_TRANSIENT);
  }
  // SQLITE_ROW, SQLITE_DONE or an error.
  int step() { return sqlite3_step(stmt_); }
  // Runs a statement that gives no rows, ready to be bound again.
  int run() {
    const int rc = sqlite3_step(stmt_);
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    return rc == SQLITE_ROW ? SQLITE_DONE : rc;
  }
  std::int64_t integer(int col) const {
    return sqlite3_column_int64(stmt_, col);
  }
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

db_status failure(sqlite3* db, const std::string& path, int rc) {
  return status_of(rc, db != nullptr ? sqlite3_system_errno(db) : 0,
                   db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc),
                   path);
}

std::string addr_text(const fido_addr& a) {
  return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" +
         std::to_string(a.node) + "." + std::to_string(a.point);
}

// The link list of a record: the entries before the first of zone 0.
std::string links_text(const imail_area& r) {
  std::string out;
  for (std::size_t i = 0; i < area_link_max; ++i) {
    const fido_addr a = area_link(r, i);
    if (a.zone == 0) break;
    if (!out.empty()) out += ' ';
    out += addr_text(a);
  }
  return out;
}

std::vector<fido_addr> parse_links(std::string_view text) {
  std::vector<fido_addr> out;
  while (!text.empty()) {
    const std::size_t blank = text.find(' ');
    if (std::optional<fido_addr> a = parse_fido_addr(text.substr(0, blank)))
      out.push_back(*a);
    if (blank == std::string_view::npos) break;
    text.remove_prefix(blank + 1);
  }
  return out;
}

// What is compared to tell a changed area: the stored fields of the
// record, with the link list after them.
constexpr std::size_t fixed_state_size = 5 + 64 + 8;

std::string fixed_state(const imail_area& r) {
  std::string s;
  s.reserve(fixed_state_size);
  s += static_cast<char>(area_group(r));
  s += static_cast<char>(area_type(r));
  s += static_cast<char>(r[area_status1_offset]);
  s += static_cast<char>(r[area_status2_offset]);
  s += static_cast<char>(r[area_status3_offset]);
  s.append(reinterpret_cast<const char*>(r.data() + area_msgs_offset),
           area_counters_size);
  s.append(reinterpret_cast<const char*>(r.data() + area_recorded_since_offset),
           4);
  s.append(reinterpret_cast<const char*>(r.data() + area_last_traffic_offset),
           4);
  return s;
}

struct known_area {
  std::int64_t id = 0;
  std::string last_state;  // "" when gone or never stored
  bool seen = false;
};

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

// The id of the system, 0 when it has none (and `create` is false).
int find_system(database& db, const system_key& key, bool create,
                std::int64_t& id) {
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
  return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Calendar starts of a time in the local time of `sys`.
period_starts starts_of(platform::system& sys, std::time_t t) {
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
  std::vector<area_sample> samples;
  std::vector<std::size_t> sample_snapshot;  // snapshot index of each
  std::vector<std::pair<std::size_t, std::string>> links;  // index, links
  // The raw fields of each sample, to rebuild a record.
  struct fields {
    std::uint8_t group, type, status1, status2, status3;
  };
  std::vector<fields> sample_fields;
  traffic_curve curve;
};

struct stored_system {
  std::vector<std::time_t> taken;  // snapshots, oldest first
  std::map<std::int64_t, stored_area> areas;
};

db_status load_system(database& db, const system_key& key,
                      platform::system& sys, stored_system& out, bool& found) {
  sqlite3* h = db.handle();
  std::int64_t system_id = 0;
  if (int rc = find_system(db, key, false, system_id); rc != SQLITE_OK)
    return failure(h, db.path(), rc);
  found = system_id != 0;
  if (!found) return {};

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
    std::map<std::int64_t, std::vector<row>> rows;
    int rc;
    while ((rc = states.step()) == SQLITE_ROW) {
      auto snap = index_of.find(states.integer(1));
      if (snap == index_of.end()) continue;
      row r{};
      r.snap = snap->second;
      r.sample.taken = out.taken[r.snap];
      r.sample.previous_taken = r.snap > 0 ? out.taken[r.snap - 1] : 0;
      r.sample.present = states.integer(2) != 0;
      auto u8 = [&states](int col) {
        return static_cast<std::uint8_t>(states.integer(col));
      };
      r.fields = {u8(3), u8(4), u8(5), u8(6), u8(7)};
      for (int k = 0; k < 8; ++k) {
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
        "SELECT l.area_id, l.snapshot_id, l.links FROM area_links l "
        "JOIN areas a ON a.id = l.area_id WHERE a.system_id = ?");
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
    for (auto& [id, a] : out.areas) std::sort(a.links.begin(), a.links.end());
  }

  // One calendar reading per snapshot.
  std::unordered_map<std::time_t, period_starts> starts;
  for (std::time_t t : out.taken)
    if (!starts.contains(t)) starts.emplace(t, starts_of(sys, t));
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
  std::optional<std::size_t> last;
  for (std::size_t i = 0; i < a.samples.size(); ++i)
    if (a.sample_snapshot[i] < end) last = i;
  if (!last || !a.samples[*last].present) return std::nullopt;
  const area_sample& s = a.samples[*last];
  const stored_area::fields& f = a.sample_fields[*last];
  area_spec spec;
  spec.tag = a.tag;
  spec.group = f.group;
  spec.type = f.type;
  spec.status1 = f.status1;
  spec.status2 = f.status2;
  spec.status3 = f.status3;
  spec.msgs = s.msgs;
  spec.bytes = s.bytes;
  spec.recorded_since = s.recorded_since;
  spec.last_traffic = s.last_traffic;
  for (const auto& [snap, text] : a.links)
    if (snap <= a.sample_snapshot[*last]) spec.links = parse_links(text);
  return build_area(spec);
}

traffic difference(const traffic_curve& c, std::time_t from, std::time_t to) {
  const curve_point a = curve_at(c, from);
  const curve_point b = curve_at(c, to);
  return {b.msgs - a.msgs, b.bytes - a.bytes};
}

}  // namespace

std::unique_ptr<database> open_database(const std::string& path,
                                        open_purpose purpose,
                                        db_status& status) {
  return open_database(path, purpose, default_busy_timeout_ms, status);
}

std::unique_ptr<database> open_database(const std::string& path,
                                        open_purpose purpose,
                                        int busy_timeout_ms,
                                        db_status& status) {
  status = {};
  const int flags = purpose == open_purpose::record
                        ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                        : SQLITE_OPEN_READWRITE;
  sqlite3* h = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &h, flags, nullptr);
  if (rc != SQLITE_OK) {
    status = failure(h, path, rc);
    sqlite3_close_v2(h);
    return nullptr;
  }
  auto db = std::make_unique<database>(h, path);
  sqlite3_extended_result_codes(h, 1);
  sqlite3_busy_timeout(h, busy_timeout_ms);
  status = prepare_schema(h, path, purpose == open_purpose::record);
  if (!status.ok()) return nullptr;
  return db;
}

void close_database(std::unique_ptr<database>& db) { db.reset(); }

db_status record_snapshot(database& db, const system_key& key,
                          std::time_t taken,
                          const std::vector<imail_area>& records) {
  sqlite3* h = db.handle();
  if (db_status st = begin_immediate(db); !st.ok()) return st;
  auto fail = [&db, h](int rc) {
    return rollback(db, failure(h, db.path(), rc));
  };

  std::int64_t system_id = 0;
  if (int rc = find_system(db, key, true, system_id); rc != SQLITE_OK)
    return fail(rc);

  std::map<std::pair<std::string, std::int64_t>, known_area> known;
  {
    statement sel(h,
                  "SELECT id, tag, copy, last_state FROM areas "
                  "WHERE system_id = ?");
    if (sel.prepared() != SQLITE_OK) return fail(sel.prepared());
    sel.bind(1, system_id);
    int rc;
    while ((rc = sel.step()) == SQLITE_ROW)
      known[{sel.blob(1), sel.integer(2)}] = {sel.integer(0), sel.blob(3)};
    if (rc != SQLITE_DONE) return fail(rc);
  }

  statement add_snapshot(
      h, "INSERT INTO snapshots (system_id, taken, areas) VALUES (?, ?, ?)");
  statement add_area(h,
                     "INSERT INTO areas (system_id, tag, copy, last_state) "
                     "VALUES (?, ?, ?, '')");
  statement set_state(h, "UPDATE areas SET last_state = ? WHERE id = ?");
  statement add_state(
      h,
      "INSERT INTO area_states (area_id, snapshot_id, present, grp, type, "
      "status1, status2, status3, m0, m1, m2, m3, m4, m5, m6, m7, b0, b1, b2, "
      "b3, b4, b5, b6, b7, recorded_since, last_traffic) VALUES (?, ?, ?, ?, "
      "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  statement add_links(
      h,
      "INSERT INTO area_links (area_id, snapshot_id, links) VALUES (?, ?, ?)");
  for (statement* s :
       {&add_snapshot, &add_area, &set_state, &add_state, &add_links})
    if (s->prepared() != SQLITE_OK) return fail(s->prepared());

  add_snapshot.bind(1, system_id);
  add_snapshot.bind(2, static_cast<std::int64_t>(taken));
  add_snapshot.bind(3, static_cast<std::int64_t>(records.size()));
  if (int rc = add_snapshot.run(); rc != SQLITE_DONE) return fail(rc);
  const std::int64_t snapshot_id = sqlite3_last_insert_rowid(h);

  std::map<std::string, std::int64_t> copies;
  for (const imail_area& r : records) {
    const std::string tag = area_tag(r);
    const std::int64_t copy = copies[tag]++;
    known_area& k = known[{tag, copy}];
    k.seen = true;
    if (k.id == 0) {
      add_area.bind(1, system_id);
      add_area.bind_blob(2, tag);
      add_area.bind(3, copy);
      if (int rc = add_area.run(); rc != SQLITE_DONE) return fail(rc);
      k.id = sqlite3_last_insert_rowid(h);
    }
    const std::string fixed = fixed_state(r);
    const std::string links = links_text(r);
    const std::string state = fixed + links;
    if (state == k.last_state) continue;

    if (k.last_state.size() < fixed_state_size ||
        k.last_state.compare(0, fixed_state_size, fixed) != 0) {
      add_state.bind(1, k.id);
      add_state.bind(2, snapshot_id);
      add_state.bind(3, 1);
      add_state.bind(4, area_group(r));
      add_state.bind(5, area_type(r));
      add_state.bind(6, r[area_status1_offset]);
      add_state.bind(7, r[area_status2_offset]);
      add_state.bind(8, r[area_status3_offset]);
      for (int c = 0; c < 8; ++c) {
        add_state.bind(9 + c, area_msgs(r, c));
        add_state.bind(17 + c, area_bytes(r, c));
      }
      add_state.bind(25, area_recorded_since(r));
      add_state.bind(26, area_last_traffic(r));
      if (int rc = add_state.run(); rc != SQLITE_DONE) return fail(rc);
    }
    if (k.last_state.size() < fixed_state_size ||
        k.last_state.compare(fixed_state_size, std::string::npos, links) != 0) {
      add_links.bind(1, k.id);
      add_links.bind(2, snapshot_id);
      add_links.bind_text(3, links);
      if (int rc = add_links.run(); rc != SQLITE_DONE) return fail(rc);
    }
    set_state.bind_blob(1, state);
    set_state.bind(2, k.id);
    if (int rc = set_state.run(); rc != SQLITE_DONE) return fail(rc);
  }

  // Areas no longer in the file: marked gone once.
  for (auto& [name, k] : known) {
    if (k.seen || k.last_state.empty()) continue;
    add_state.bind(1, k.id);
    add_state.bind(2, snapshot_id);
    add_state.bind(3, 0);
    for (int c = 4; c <= 26; ++c) add_state.bind(c, 0);
    if (int rc = add_state.run(); rc != SQLITE_DONE) return fail(rc);
    set_state.bind_blob(1, "");
    set_state.bind(2, k.id);
    if (int rc = set_state.run(); rc != SQLITE_DONE) return fail(rc);
  }

  if (int rc = sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
      rc != SQLITE_OK)
    return fail(rc);
  return {};
}

db_status range_traffic(database& db, const system_key& key, std::time_t from,
                        std::time_t to, platform::system& sys,
                        range_result& out) {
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
    std::optional<imail_area> record = record_before(a, end);
    const traffic t = difference(a.curve, from, to);
    if (!record) {
      if (t.msgs == 0 && t.bytes == 0) continue;
      // Gone before the range ended, but it carried traffic in it.
      std::optional<imail_area> earlier;
      for (std::size_t e = end; e > 0 && !earlier; --e)
        earlier = record_before(a, e - 1);
      if (!earlier) continue;
      record = earlier;
    }
    listed.emplace_back(a.tag, area_range{*record, t});
  }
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
  if (weeks <= 0) return {};
  // Week starts: Monday 00:00 of the week of `now`, back `weeks` - 1
  // weeks, and the Monday after it.
  std::vector<std::time_t> starts(static_cast<std::size_t>(weeks) + 1);
  {
    std::tm tm = sys.local_time(now);
    const int back = (tm.tm_wday + 6) % 7;  // days since Monday
    for (int k = 0; k <= weeks; ++k) {
      std::tm day = tm;
      day.tm_hour = 0;
      day.tm_min = 0;
      day.tm_sec = 0;
      day.tm_isdst = -1;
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
  const std::time_t first = stored.taken.front();
  const std::time_t last = stored.taken.back();
  for (std::size_t k = 0; k < out.system.size(); ++k)
    out.system[k].recorded = starts[k + 1] > first && starts[k] <= last;

  std::vector<std::pair<std::string, area_weeks>> listed;
  for (const auto& [id, a] : stored.areas) {
    if (a.samples.empty()) continue;
    area_weeks aw;
    aw.tag = a.tag;
    for (std::size_t i = a.sample_fields.size(); i > 0; --i)
      if (a.samples[i - 1].present) {
        aw.group = a.sample_fields[i - 1].group;
        break;
      }
    aw.weeks = out.system;
    for (std::size_t k = 0; k < aw.weeks.size(); ++k) {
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
      out.system[k].msgs += aw.weeks[k].msgs;
      out.system[k].bytes += aw.weeks[k].bytes;
    }
    out.areas.push_back(std::move(aw));
  }
  return {};
}

}  // namespace vornel::history
