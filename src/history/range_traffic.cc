#include "history/range_traffic.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "history/replay.h"
#include "history/statement.h"
#include "history/system_id.h"
#include "imail/area_record.h"
#include "platform/coding.h"

namespace vornel::history {
namespace {

// Makes the record of an area with the state `s` and the link list
// `links` (as stored: eight bytes a link, those of the record without its
// flag byte), every other byte zero, in `r` again and again: the bytes no
// field covers stay zero, and only the links the record before had beyond
// this one's are cleared.
class record_maker {
 public:
  void make(std::string_view tag, const area_state& s,
            const std::string& links, imail_area& r) {
    if (!started_) {
      r.fill(0);
      started_ = true;
    }
    put_fixed_string(r.data() + area_tag_offset, area_tag_max, tag);
    r[area_group_offset] = static_cast<std::uint8_t>(s[0]);
    r[area_type_offset] = static_cast<std::uint8_t>(s[1]);
    r[area_status1_offset] = static_cast<std::uint8_t>(s[2]);
    r[area_status2_offset] = static_cast<std::uint8_t>(s[3]);
    r[area_status3_offset] = static_cast<std::uint8_t>(s[4]);
    for (std::size_t k = 0; k < 8; ++k) {
      put_le32(r.data() + area_msgs_offset + 4 * k, s[state_msgs + k]);
      put_le32(r.data() + area_bytes_offset + 4 * k, s[state_bytes + k]);
    }
    put_le32(r.data() + area_recorded_since_offset, s[state_recorded_since]);
    put_le32(r.data() + area_last_traffic_offset, s[state_last_traffic]);
    const std::size_t n = std::min(links.size() / 8, area_link_max);
    for (std::size_t i = 0; i < n; ++i)
      std::memcpy(r.data() + area_links_offset + i * area_link_size,
                  links.data() + 8 * i, 8);
    if (links_ > n)
      std::memset(r.data() + area_links_offset + n * area_link_size, 0,
                  (links_ - n) * area_link_size);
    links_ = n;
  }

 private:
  bool started_ = false;
  std::size_t links_ = 0;  // of the record made last
};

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
  range_result span;
  std::vector<area_range> areas;
  db_status st = range_traffic(db, key, from, to, sys, span,
                               [&areas](const area_range& a) {
                                 areas.push_back(a);
                                 return true;
                               });
  out = std::move(span);
  out.areas = std::move(areas);
  return st;
}

db_status range_traffic(database& db, const system_key& key, std::time_t from,
                        std::time_t to, platform::system& sys,
                        range_result& out,
                        const std::function<bool(const area_range&)>& each) {
  out = {};
  std::int64_t system_id = 0;
  if (int rc = find_system(db, key, false, system_id); rc != SQLITE_OK)
    return failure(db.handle(), db.path(), rc);
  if (system_id == 0) return {};
  system_replay replay(db, system_id, sys);
  replay.read_last_from_current();
  if (db_status st = replay.load(); !st.ok()) return st;
  if (replay.taken().empty()) return {};
  out.first_snapshot = replay.taken().front();
  out.last_snapshot = replay.taken().back();
  const bool ordered = from <= to;
  const std::vector<std::time_t> times =
      ordered ? std::vector<std::time_t>{from, to}
              : std::vector<std::time_t>{to, from};
  if (db_status st = replay.run(times, to); !st.ok()) return st;

  // The listed areas by tag (their indices), each record made once, in
  // its place.
  const std::vector<system_replay::area>& areas = replay.areas();
  auto in_range = [&replay, ordered](std::size_t i) {
    const curve_point& start = replay.value(i, ordered ? 0 : 1);
    const curve_point& end = replay.value(i, ordered ? 1 : 0);
    return traffic{end.msgs - start.msgs, end.bytes - start.bytes};
  };
  std::vector<std::uint32_t> listed;
  for (std::size_t i = 0; i < areas.size(); ++i) {
    // Its last state up to the end of the range; one gone by then is
    // listed with its last state when it carried traffic in the range.
    const system_replay::last_state last = replay.record(i);
    if (!last.has_state) continue;
    const traffic t = in_range(i);
    if (!last.present && t.msgs == 0 && t.bytes == 0) continue;
    listed.push_back(static_cast<std::uint32_t>(i));
  }
  std::stable_sort(listed.begin(), listed.end(),
                   [&areas](std::uint32_t x, std::uint32_t y) {
                     return areas[x].tag < areas[y].tag;
                   });
  link_list_cache lists;
  record_maker maker;
  area_range r;
  for (const std::uint32_t i : listed) {
    const system_replay::last_state last = replay.record(i);
    const std::string* links = nullptr;
    if (db_status st = lists.get(db, last.state[state_list], links); !st.ok())
      return st;
    maker.make(areas[i].tag, last.state, *links, r.record);
    r.in_range = in_range(i);
    if (!each(r)) break;
  }
  return {};
}

}  // namespace vornel::history
