#include "history/weekly_traffic.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "history/current_rows.h"
#include "history/derive.h"
#include "history/packed_state.h"
#include "history/replay.h"
#include "history/snapshot_times.h"
#include "history/statement.h"
#include "history/system_id.h"
#include "history/week_marks.h"
#include "history/week_values.h"

namespace vornel::history {
namespace {

// Week starts: Monday 00:00 of the week of `now`, back `weeks` - 1 weeks,
// and the Monday after it.
std::vector<std::time_t> week_starts(platform::system& sys, std::time_t now,
                                     int weeks) {
  std::vector<std::time_t> starts(static_cast<std::size_t>(weeks) + 1);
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
  return starts;
}

// Puts the areas of `listed` into `out` in the order of their tags (areas
// of one tag in the order given), as `detail` keeps them, and adds their
// weeks into the system's.
void add_by_tag(std::vector<std::pair<std::string, area_weeks>>& listed,
                area_detail detail, weekly_series& out) {
  std::stable_sort(
      listed.begin(), listed.end(),
      [](const auto& x, const auto& y) { return x.first < y.first; });
  auto text = std::make_shared<std::string>();
  for (auto& [tag, aw] : listed) {
    for (std::size_t k = 0; k < aw.weeks.size(); ++k) {
      out.system[k].msgs += aw.weeks[k].msgs;
      out.system[k].bytes += aw.weeks[k].bytes;
    }
    if (detail == area_detail::messages) {
      *text += aw.tag;
      for (const week_traffic& w : aw.weeks) out.area_msgs.push_back(w.msgs);
    } else {
      out.areas.push_back(std::move(aw));
    }
  }
  if (detail == area_detail::messages) {
    std::size_t at = 0;
    for (const auto& [tag, aw] : listed) {
      out.tags.push_back(std::string_view(*text).substr(at, aw.tag.size()));
      at += aw.tag.size();
    }
    out.tag_text = std::move(text);
  }
}

// An area's curve at one week start.
struct curve_value {
  std::uint64_t msgs = 0;
  std::uint64_t bytes = 0;
};

// Each area of the system's current state (its base row read in pieces,
// overlaid with its recent row: see current_rows.h), into `each` (its entry
// and progress, without its states unless `states`), keeping nothing else.
// SQLITE_OK, SQLITE_NOTFOUND when the system has no such row,
// SQLITE_CORRUPT when the row is damaged, or the error of a read.
template <typename F>
int each_current_area(sqlite3* h, std::int64_t system_id, bool states,
                      F&& each) {
  current_reader in(h, system_id);
  if (in.opened() == SQLITE_ERROR) return SQLITE_NOTFOUND;  // no row
  if (in.opened() != SQLITE_OK) return in.opened();
  area_progress p;
  return in.each([&](const current_entry& e, std::string_view& v,
                     std::time_t taken) {
    if (states) p = {};  // without them, only what get_progress_point sets
    if (!(states ? get_progress(v, taken, p) : get_progress_point(v, taken, p)))
      return false;
    each(e, static_cast<const area_progress&>(p));
    return true;
  });
}

// An area's curve after the last snapshot (its last point), and its group
// and type (its last present state).
curve_value after_last(const area_progress& p) {
  return p.has_point ? curve_value{p.last.msgs, p.last.bytes} : curve_value{};
}
std::pair<std::uint8_t, std::uint8_t> kind_of(const area_progress& p) {
  return p.has_state ? std::pair{static_cast<std::uint8_t>(p.state[0]),
                                 static_cast<std::uint8_t>(p.state[1])}
                     : std::pair<std::uint8_t, std::uint8_t>{};
}

// v in the order `order` gives (each place the index it takes from).
template <typename T>
void put_in_order(std::vector<T>& v, const std::vector<std::size_t>& order) {
  if (v.empty()) return;
  std::vector<T> sorted(order.size());
  for (std::size_t r = 0; r < order.size(); ++r) sorted[r] = v[order[r]];
  v = std::move(sorted);
}

// The weekly figures from the stored week rows, when they hold every week
// start asked (`answered` false when they do not: the snapshots are
// replayed then). `out.system` holds the weeks and their marks. The rows
// are read one after the other, oldest first: each area's week is the
// difference of its curve at the two starts.
db_status weeks_from_rows(database& db, std::int64_t system_id,
                          const std::vector<std::time_t>& starts,
                          platform::system& sys, weekly_series& out,
                          const area_filter& only, area_detail detail,
                          bool& answered) {
  answered = false;
  sqlite3* h = db.handle();
  auto fail = [&db, h](int rc) { return failure(h, db.path(), rc); };
  std::time_t first = 0;
  std::time_t last = 0;
  bool folded = false;
  {
    statement q(h,
                "SELECT taken, NOT EXISTS (SELECT 1 FROM snapshot_changes "
                "c WHERE c.snapshot_id = s.id) FROM snapshots s WHERE "
                "system_id = ? ORDER BY id LIMIT 1");
    if (q.prepared() != SQLITE_OK) return fail(q.prepared());
    q.bind(1, system_id);
    const int rc = q.step();
    if (rc == SQLITE_DONE) return {};
    if (rc != SQLITE_ROW) return fail(rc);
    first = static_cast<std::time_t>(q.integer(0));
    folded = q.integer(1) != 0;
  }
  {
    statement q(h,
                "SELECT taken FROM snapshots WHERE system_id = ? ORDER BY id "
                "DESC LIMIT 1");
    if (q.prepared() != SQLITE_OK) return fail(q.prepared());
    q.bind(1, system_id);
    const int rc = q.step();
    if (rc != SQLITE_ROW) return fail(rc);
    last = static_cast<std::time_t>(q.integer(0));
  }
  // Each week start: before the first snapshot's year (every curve is 0
  // there), after the last snapshot (the curves' last points), or a row.
  enum class source : std::uint8_t { zero, current, row };
  std::vector<source> from(starts.size());
  const std::time_t first_year = starts_of(sys, first).year;
  for (std::size_t q = 0; q < starts.size(); ++q) {
    const std::time_t t = starts[q];
    if (t > last)
      from[q] = source::current;
    else if (!folded && t <= first_year)
      from[q] = source::zero;
    else if (folded && t <= first)
      return {};
    else
      from[q] = source::row;
  }

  // The areas in the order of their tags (those of one tag by id), and
  // their places in that order by ascending id; the tags one after the
  // other in `text`, each a view of it. When the curves after the last
  // snapshot are needed, the system's current rows give the areas with
  // them in one pass (they hold every area of the system, present or
  // gone); else, and for a system without them, the table of areas does.
  std::vector<std::int64_t> ids;
  auto text = std::make_shared<std::string>();
  std::vector<std::string_view> tags;
  // Each area's curve after the last snapshot (its last point), and its
  // group and type (its last present state), from the current rows.
  std::vector<curve_value> after;
  std::vector<std::pair<std::uint8_t, std::uint8_t>> kinds;
  bool current_read = false;
  std::vector<std::size_t> sizes;
  if (detail == area_detail::weeks ||
      std::find(from.begin(), from.end(), source::current) != from.end()) {
    const bool states = detail == area_detail::weeks;
    const int rc =
        each_current_area(h, system_id, states,
                          [&](const current_entry& e, const area_progress& p) {
                            if (only && !only(std::string(e.tag))) return;
                            ids.push_back(e.area_id);
                            sizes.push_back(e.tag.size());
                            text->append(e.tag);
                            after.push_back(after_last(p));
                            if (states) kinds.push_back(kind_of(p));
                          });
    if (rc == SQLITE_CORRUPT) return damaged_state(db);
    if (rc != SQLITE_OK && rc != SQLITE_NOTFOUND) return fail(rc);
    current_read = rc == SQLITE_OK;
  }
  if (!current_read) {
    statement q(h,
                "SELECT id, tag FROM areas WHERE system_id = ? ORDER BY tag, "
                "copy");
    if (q.prepared() != SQLITE_OK) return fail(q.prepared());
    q.bind(1, system_id);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
      const std::string_view tag = q.blob_view(1);
      if (only && !only(std::string(tag))) continue;
      ids.push_back(q.integer(0));
      sizes.push_back(tag.size());
      text->append(tag);
    }
    if (rc != SQLITE_DONE) return fail(rc);
  }
  tags.reserve(sizes.size());
  {
    std::size_t at = 0;
    for (const std::size_t size : sizes) {
      tags.push_back(std::string_view(*text).substr(at, size));
      at += size;
    }
  }
  const std::size_t areas = ids.size();
  {
    // The table gives them by the bytes of the tag and by copy, which is
    // the order here when the copies of a tag came in the order of their
    // ids; the current rows give them in the order of "imail.ar". Sorted
    // here when they are not in order.
    // Each tag's first bytes as numbers that compare as the bytes do, so
    // that most comparisons of the sort are of numbers: tags often share
    // their first bytes ("FIDONET.").
    struct sort_key {
      std::array<std::uint64_t, 3> head;  // bytes 0-23, 0 past the end
      std::size_t at;                     // the area's place before
    };
    std::vector<sort_key> keys(areas);
    for (std::size_t i = 0; i < areas; ++i) {
      keys[i].at = i;
      std::array<unsigned char, 24> bytes{};
      const std::string_view t = tags[i];
      std::copy_n(t.begin(), std::min(t.size(), bytes.size()), bytes.begin());
      for (std::size_t w = 0; w < 3; ++w) {
        std::uint64_t v = 0;
        for (std::size_t b = 0; b < 8; ++b) v = v << 8 | bytes[8 * w + b];
        keys[i].head[w] = v;
      }
    }
    // By the bytes of the tag (a tag before the longer ones it begins),
    // then by id. Equal heads of tags that end within them: the shorter
    // is the start of the longer.
    auto by_tag = [&](const sort_key& x, const sort_key& y) {
      for (std::size_t w = 0; w < 3; ++w)
        if (x.head[w] != y.head[w]) return x.head[w] < y.head[w];
      const std::string_view a = tags[x.at];
      const std::string_view b = tags[y.at];
      if (a != b) return a < b;
      return ids[x.at] < ids[y.at];
    };
    if (!std::is_sorted(keys.begin(), keys.end(), by_tag)) {
      std::sort(keys.begin(), keys.end(), by_tag);
      std::vector<std::size_t> order(areas);
      for (std::size_t r = 0; r < areas; ++r) order[r] = keys[r].at;
      put_in_order(ids, order);
      put_in_order(tags, order);
      put_in_order(after, order);
      put_in_order(kinds, order);
    }
  }
  std::vector<std::pair<std::int64_t, std::size_t>> by_id(areas);
  for (std::size_t i = 0; i < areas; ++i) by_id[i] = {ids[i], i};
  std::sort(by_id.begin(), by_id.end());
  auto index_of = [&by_id, areas](std::int64_t id) {
    auto it = std::lower_bound(by_id.begin(), by_id.end(), id,
                               [](const std::pair<std::int64_t, std::size_t>& a,
                                  std::int64_t v) { return a.first < v; });
    return it != by_id.end() && it->first == id ? it->second : areas;
  };
  const std::size_t n = starts.size();

  // The snapshot each row was made as of.
  std::vector<std::int64_t> as_of(n, 0);
  std::optional<std::int64_t> oldest;
  {
    statement q(h,
                "SELECT as_of FROM week_values WHERE system_id = ? AND "
                "week_start = ?");
    if (q.prepared() != SQLITE_OK) return fail(q.prepared());
    for (std::size_t k = 0; k < n; ++k) {
      if (from[k] != source::row) continue;
      q.bind(1, system_id);
      q.bind(2, static_cast<std::int64_t>(starts[k]));
      const int rc = q.step();
      if (rc == SQLITE_DONE) return {};
      if (rc != SQLITE_ROW) return fail(rc);
      as_of[k] = q.integer(0);
      q.reset();
      oldest = std::min(oldest.value_or(as_of[k]), as_of[k]);
    }
  }
  // An area that arrives after a row was made, and that the row does not
  // have as there, may reach back before its start: such rows are not
  // used (unless it is new and its first point, 1 January of its year,
  // lies at or after the start: its curve is 0 up to there).
  std::vector<std::pair<std::int64_t, std::pair<std::int64_t, std::time_t>>>
      arrivals;  // snapshot, (area, year start of the snapshot)
  if (oldest) {
    statement q(h,
                "SELECT a.snapshot_id, a.area_id, s.taken FROM area_arrivals "
                "a JOIN snapshots s ON s.id = a.snapshot_id WHERE "
                "a.system_id = ? AND a.snapshot_id > ?");
    if (q.prepared() != SQLITE_OK) return fail(q.prepared());
    q.bind(1, system_id);
    q.bind(2, *oldest);
    int rc;
    std::unordered_map<std::time_t, std::time_t> years;
    while ((rc = q.step()) == SQLITE_ROW) {
      const auto t = static_cast<std::time_t>(q.integer(2));
      auto y = years.find(t);
      if (y == years.end()) y = years.emplace(t, starts_of(sys, t).year).first;
      arrivals.push_back({q.integer(0), {q.integer(1), y->second}});
    }
    if (rc != SQLITE_DONE) return fail(rc);
  }

  // The same for a system listed from its table of areas.
  auto read_current_areas = [&]() -> db_status {
    current_read = true;
    after.assign(areas, {});
    if (detail == area_detail::weeks) kinds.assign(areas, {});
    const int rc =
        each_current_area(h, system_id, !kinds.empty(),
                          [&](const current_entry& e, const area_progress& p) {
                            const std::size_t i = index_of(e.area_id);
                            if (i == areas) return;
                            after[i] = after_last(p);
                            if (!kinds.empty()) kinds[i] = kind_of(p);
                          });
    if (rc == SQLITE_CORRUPT) return damaged_state(db);
    if (rc != SQLITE_OK && rc != SQLITE_NOTFOUND) return fail(rc);
    return {};
  };

  // The curves of every area at the week start before and at this one
  // (in the order of `ids`), and their sums at each week start (a week's
  // total is the difference of two sums, as the sum of the areas'
  // differences is, modulo 2^64); the bytes of each area only for every
  // week.
  const bool with_bytes = detail == area_detail::weeks;
  std::vector<std::uint64_t> prev_msgs(areas);
  std::vector<std::uint64_t> cur_msgs(areas);
  std::vector<std::uint64_t> prev_bytes(with_bytes ? areas : 0);
  std::vector<std::uint64_t> cur_bytes(with_bytes ? areas : 0);
  std::vector<curve_value> sums(n);
  // The weeks of each area, area after area (area_detail::messages: week
  // after week in 32 bits while every week fits, `narrow`).
  const std::size_t w = n - 1;
  bool narrow = detail == area_detail::messages;
  std::vector<std::uint64_t> msgs(narrow ? 0 : areas * w);
  std::vector<std::uint64_t> bytes(with_bytes ? areas * w : 0);
  std::vector<std::uint32_t> narrow_msgs;
  if (narrow) narrow_msgs.reserve(areas * w);

  statement row_q(h,
                  "SELECT as_of, areas FROM week_values WHERE system_id = ? "
                  "AND week_start = ?");
  if (row_q.prepared() != SQLITE_OK) return fail(row_q.prepared());
  for (std::size_t k = 0; k < n; ++k) {
    std::uint64_t* const cm = cur_msgs.data();
    std::uint64_t* const cb = with_bytes ? cur_bytes.data() : nullptr;
    curve_value sum;
    switch (from[k]) {
      case source::zero:
        std::fill(cur_msgs.begin(), cur_msgs.end(), 0);
        std::fill(cur_bytes.begin(), cur_bytes.end(), 0);
        break;
      case source::current:
        if (!current_read)
          if (db_status st = read_current_areas(); !st.ok()) return st;
        for (std::size_t i = 0; i < areas; ++i) {
          cm[i] = after[i].msgs;
          sum.msgs += after[i].msgs;
          sum.bytes += after[i].bytes;
        }
        if (cb != nullptr)
          for (std::size_t i = 0; i < areas; ++i) cb[i] = after[i].bytes;
        break;
      case source::row: {
        row_q.bind(1, system_id);
        row_q.bind(2, static_cast<std::int64_t>(starts[k]));
        const int rc = row_q.step();
        if (rc == SQLITE_DONE) return {};
        if (rc != SQLITE_ROW) return fail(rc);
        // Made again since its time was read: the snapshots answer.
        if (row_q.integer(0) != as_of[k]) return {};
        std::unordered_map<std::int64_t, bool> listed;  // arriving areas
        std::vector<std::pair<std::int64_t, std::time_t>> later;
        for (const auto& a : arrivals)
          if (a.first > as_of[k]) {
            later.push_back(a.second);
            listed.emplace(a.second.first, false);
          }
        bool ok = true;
        std::unordered_map<std::int64_t, bool> seen;
        // An area the row does not have is at 0 (set as the row passes it).
        auto none = [cm, cb](std::size_t i) {
          cm[i] = 0;
          if (cb != nullptr) cb[i] = 0;
        };
        std::size_t at = 0;   // the row and `by_id` are both by ascending id
        bool at_set = false;  // the area at `at` has been set by the row
        std::uint64_t sum_msgs = 0;
        std::uint64_t sum_bytes = 0;
        std::size_t last_i = areas;  // of the entry before, if it had one
        std::uint64_t last_bytes = 0;
        const bool read =
            read_week_row(row_q.blob_view(1), [&](const week_value& v) {
              if (!listed.empty()) {
                if (auto it = listed.find(v.area_id); it != listed.end()) {
                  seen[v.area_id] = true;
                  if (!v.present) ok = false;
                }
              }
              while (at < areas && by_id[at].first < v.area_id) {
                if (!at_set) none(by_id[at].second);
                ++at;
                at_set = false;
              }
              if (at < areas && by_id[at].first == v.area_id) {
                const std::size_t i = by_id[at].second;
                at_set = true;
                if (i == last_i) {  // an area twice: the last one counts
                  sum_msgs -= cm[i];
                  sum_bytes -= last_bytes;
                }
                cm[i] = v.msgs;
                if (cb != nullptr) cb[i] = v.bytes;
                sum_msgs += v.msgs;
                sum_bytes += v.bytes;
                last_i = i;
                last_bytes = v.bytes;
              }
            });
        row_q.reset();
        if (!read) return damaged_state(db);
        for (; at < areas; ++at, at_set = false)
          if (!at_set) none(by_id[at].second);
        for (const auto& [area, year] : later)
          if (!seen.count(area) && starts[k] > year) ok = false;
        if (!ok) return {};
        sum = {sum_msgs, sum_bytes};
        break;
      }
    }
    sums[k] = sum;
    if (k != 0 && narrow) {
      // The high halves of the week's numbers, all together first.
      const std::uint64_t* const c = cur_msgs.data();
      const std::uint64_t* const pm = prev_msgs.data();
      std::uint64_t high = 0;
      for (std::size_t i = 0; i < areas; ++i) high |= (c[i] - pm[i]) >> 32;
      if (high == 0) {
        const std::size_t base = narrow_msgs.size();
        narrow_msgs.resize(base + areas);
        std::uint32_t* const nm = narrow_msgs.data() + base;
        for (std::size_t i = 0; i < areas; ++i)
          nm[i] = static_cast<std::uint32_t>(c[i] - pm[i]);
      } else {  // a week of 2^32 or more: area after area then
        narrow = false;
        msgs.assign(areas * w, 0);
        for (std::size_t j = 0; j < narrow_msgs.size(); ++j)
          msgs[(j % areas) * w + j / areas] = narrow_msgs[j];
        narrow_msgs = {};
      }
    }
    if (k != 0 && !narrow) {
      std::uint64_t* m = msgs.data() + (k - 1);
      for (std::size_t i = 0; i < areas; ++i, m += w)
        *m = cur_msgs[i] - prev_msgs[i];
      if (with_bytes) {
        std::uint64_t* b = bytes.data() + (k - 1);
        for (std::size_t i = 0; i < areas; ++i, b += w)
          *b = cur_bytes[i] - prev_bytes[i];
      }
    }
    std::swap(prev_msgs, cur_msgs);
    std::swap(prev_bytes, cur_bytes);
  }
  std::vector<curve_value> totals(w);
  for (std::size_t k = 0; k < w; ++k)
    totals[k] = {sums[k + 1].msgs - sums[k].msgs,
                 sums[k + 1].bytes - sums[k].bytes};
  if (detail == area_detail::weeks && !current_read)
    if (db_status st = read_current_areas(); !st.ok()) return st;

  out.first_snapshot = first;
  out.last_snapshot = last;
  for (std::size_t k = 0; k < out.system.size(); ++k) {
    week_traffic& wk = out.system[k];
    wk.recorded = starts[k + 1] > first && starts[k] <= last;
    if (!wk.recorded) wk.estimated = true;
    wk.msgs += totals[k].msgs;
    wk.bytes += totals[k].bytes;
  }
  if (detail == area_detail::messages) {
    out.tags = std::move(tags);
    out.tag_text = std::move(text);
    out.area_msgs = std::move(msgs);
    out.week_msgs = std::move(narrow_msgs);
  } else {
    out.areas.reserve(areas);
    for (std::size_t i = 0; i < areas; ++i) {
      area_weeks aw;
      aw.tag = std::string(tags[i]);
      aw.group = kinds[i].first;
      aw.type = kinds[i].second;
      aw.weeks = out.system;
      for (std::size_t k = 0; k < w; ++k) {
        aw.weeks[k].msgs = msgs[i * w + k];
        aw.weeks[k].bytes = bytes[i * w + k];
      }
      out.areas.push_back(std::move(aw));
    }
  }
  answered = true;
  return {};
}

}  // namespace

db_status snapshot_span(database& db, const system_key& key,
                        weekly_series& out) {
  out = {};
  std::int64_t system_id = 0;
  if (int rc = find_system(db, key, false, system_id); rc != SQLITE_OK)
    return failure(db.handle(), db.path(), rc);
  if (system_id == 0) return {};
  // The first and the last in the order taken, as the replay reads them.
  const char* const sql[] = {
      "SELECT taken FROM snapshots WHERE system_id = ? ORDER BY id LIMIT 1",
      "SELECT taken FROM snapshots WHERE system_id = ? ORDER BY id DESC "
      "LIMIT 1"};
  std::time_t* const into[] = {&out.first_snapshot, &out.last_snapshot};
  for (std::size_t i = 0; i < 2; ++i) {
    statement q(db.handle(), sql[i]);
    if (q.prepared() != SQLITE_OK)
      return failure(db.handle(), db.path(), q.prepared());
    q.bind(1, system_id);
    const int rc = q.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
      return failure(db.handle(), db.path(), rc);
    if (rc == SQLITE_DONE) return {};
    *into[i] = static_cast<std::time_t>(q.integer(0));
  }
  return {};
}

db_status weekly_traffic(database& db, const system_key& key, int weeks,
                         std::time_t now, platform::system& sys,
                         weekly_series& out, const area_filter& only,
                         bool replay_weeks, area_detail detail) {
  out = {};
  if (weeks <= 0) return {};
  // Every statement of the query reads the same state of the database.
  const read_transaction reading(db.handle());
  const std::vector<std::time_t> starts = week_starts(sys, now, weeks);
  out.system.resize(static_cast<std::size_t>(weeks));
  snapshot_times_result snaps;
  if (db_status st =
          snapshot_times(db, key, starts.front(), starts.back(), snaps);
      !st.ok())
    return st;
  const std::vector<week_mark> marks = mark_weeks(
      starts, snaps.taken, now,
      [&sys](std::time_t t) { return starts_of(sys, t); }, snaps.known_from);
  for (std::size_t k = 0; k < out.system.size(); ++k) {
    out.system[k].week_start = starts[k];
    out.system[k].estimated = marks[k].estimated;
    out.system[k].in_progress = marks[k].in_progress;
  }

  std::int64_t system_id = 0;
  if (int rc = find_system(db, key, false, system_id); rc != SQLITE_OK)
    return failure(db.handle(), db.path(), rc);
  if (system_id == 0) return {};
  if (!replay_weeks) {
    bool answered = false;
    if (db_status st = weeks_from_rows(db, system_id, starts, sys, out, only,
                                       detail, answered);
        !st.ok() || answered)
      return st;
  }
  system_replay replay(db, system_id, sys);
  if (db_status st = replay.load(); !st.ok()) return st;
  if (replay.taken().empty()) return {};
  if (only) replay.keep_only(only);
  const std::time_t first = replay.taken().front();
  const std::time_t last = replay.taken().back();
  out.first_snapshot = first;
  out.last_snapshot = last;
  for (std::size_t k = 0; k < out.system.size(); ++k) {
    week_traffic& w = out.system[k];
    w.recorded = starts[k + 1] > first && starts[k] <= last;
    if (!w.recorded) w.estimated = true;
  }
  if (db_status st = replay.run(starts, std::nullopt); !st.ok()) return st;

  // The group and type of each area are those of its last present state:
  // read to the end, or else as the last snapshot left them.
  std::unordered_map<std::int64_t, const area_state*> final_state;
  current_row row;
  if (!replay.reached_end()) {
    if (db_status st = read_current_row(db, system_id, row); !st.ok())
      return st;
    for (const current_area& c : row.areas)
      if (c.p.has_state) final_state.emplace(c.p.area_id, &c.p.state);
  }
  std::vector<std::pair<std::string, area_weeks>> listed;
  for (std::size_t i = 0; i < replay.areas().size(); ++i) {
    const system_replay::area& a = replay.areas()[i];
    if (!a.wanted) continue;
    area_weeks aw;
    aw.tag = a.tag;
    const area_state* fs = nullptr;
    if (replay.reached_end()) {
      if (a.has_state) fs = &a.state;
    } else if (auto it = final_state.find(a.id); it != final_state.end()) {
      fs = it->second;
    }
    if (fs != nullptr) {
      aw.group = static_cast<std::uint8_t>((*fs)[0]);
      aw.type = static_cast<std::uint8_t>((*fs)[1]);
    }
    aw.weeks = out.system;
    for (std::size_t k = 0; k < aw.weeks.size(); ++k) {
      aw.weeks[k].msgs = replay.value(i, k + 1).msgs - replay.value(i, k).msgs;
      aw.weeks[k].bytes =
          replay.value(i, k + 1).bytes - replay.value(i, k).bytes;
    }
    listed.emplace_back(std::string(a.tag), std::move(aw));
  }
  add_by_tag(listed, detail, out);
  return {};
}

}  // namespace vornel::history
