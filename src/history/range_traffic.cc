#include "history/range_traffic.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "history/link_list.h"
#include "history/replay.h"
#include "history/statement.h"
#include "history/system_id.h"
#include "imail/builder.h"

namespace vornel::history {
namespace {

// The record of an area with the state `s` and the link list `links`.
imail_area record_of(const std::string& tag, const area_state& s,
                     const std::string& links) {
  area_spec shape;
  shape.tag = tag;
  shape.group = static_cast<std::uint8_t>(s[0]);
  shape.type = static_cast<std::uint8_t>(s[1]);
  shape.status1 = static_cast<std::uint8_t>(s[2]);
  shape.status2 = static_cast<std::uint8_t>(s[3]);
  shape.status3 = static_cast<std::uint8_t>(s[4]);
  for (std::size_t k = 0; k < 8; ++k) {
    shape.msgs[k] = s[state_msgs + k];
    shape.bytes[k] = s[state_bytes + k];
  }
  shape.recorded_since = s[state_recorded_since];
  shape.last_traffic = s[state_last_traffic];
  shape.links = parse_links(links);
  return build_area(shape);
}

}  // namespace

db_status link_list_cache::get(database& db, std::uint32_t id,
                               const std::string*& out) {
  static const std::string none;
  out = &none;
  if (id == 0) return {};
  auto it = lists_.find(id);
  if (it == lists_.end()) {
    if (!find_) {
      find_ = std::make_unique<statement>(
          db.handle(), "SELECT links FROM link_lists WHERE id = ?");
      if (find_->prepared() != SQLITE_OK)
        return failure(db.handle(), db.path(), find_->prepared());
    }
    find_->bind(1, id);
    const int rc = find_->step();
    std::string blob;
    if (rc == SQLITE_ROW) blob = find_->blob(0);
    find_->reset();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
      return failure(db.handle(), db.path(), rc);
    it = lists_.emplace(id, std::move(blob)).first;
  }
  out = &it->second;
  return {};
}

link_list_cache::link_list_cache() = default;
link_list_cache::~link_list_cache() = default;

db_status range_traffic(database& db, const system_key& key, std::time_t from,
                        std::time_t to, platform::system& sys,
                        range_result& out) {
  out = {};
  std::int64_t system_id = 0;
  if (int rc = find_system(db, key, false, system_id); rc != SQLITE_OK)
    return failure(db.handle(), db.path(), rc);
  if (system_id == 0) return {};
  system_replay replay(db, system_id, sys);
  if (db_status st = replay.load(); !st.ok()) return st;
  if (replay.taken().empty()) return {};
  out.first_snapshot = replay.taken().front();
  out.last_snapshot = replay.taken().back();
  const bool ordered = from <= to;
  const std::vector<std::time_t> times =
      ordered ? std::vector<std::time_t>{from, to}
              : std::vector<std::time_t>{to, from};
  if (db_status st = replay.run(times, to); !st.ok()) return st;

  // The listed areas by tag, each record made once, in its place.
  struct listed_area {
    const system_replay::area* area;
    traffic in_range;
  };
  std::vector<listed_area> listed;
  for (const system_replay::area& a : replay.areas()) {
    const curve_point& start = a.values[ordered ? 0 : 1];
    const curve_point& end = a.values[ordered ? 1 : 0];
    const traffic t{end.msgs - start.msgs, end.bytes - start.bytes};
    // Its last state up to the end of the range; one gone by then is
    // listed with its last state when it carried traffic in the range.
    if (!a.record.has_state) continue;
    if (!a.record.present && t.msgs == 0 && t.bytes == 0) continue;
    listed.push_back({&a, t});
  }
  std::stable_sort(listed.begin(), listed.end(),
                   [](const listed_area& x, const listed_area& y) {
                     return x.area->tag < y.area->tag;
                   });
  link_list_cache lists;
  out.areas.reserve(listed.size());
  for (const listed_area& l : listed) {
    const std::string* links = nullptr;
    if (db_status st = lists.get(db, l.area->record.state[state_list], links);
        !st.ok())
      return st;
    out.areas.push_back(
        {record_of(l.area->tag, l.area->record.state, *links), l.in_range});
  }
  return {};
}

}  // namespace vornel::history
