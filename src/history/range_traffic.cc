#include "history/range_traffic.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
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
// this one's are cleared. `links` is a list that stays where it is (of a
// link_list_cache) and `r` the same record each time.
class record_maker {
 public:
  void make(std::string_view tag, const area_state& s, const std::string& links,
            imail_area& r) {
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
    // The same stored list as the record before: its links are there.
    if (&links == links_of_) return;
    links_of_ = &links;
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
  std::size_t links_ = 0;                  // of the record made last
  const std::string* links_of_ = nullptr;  // its list
};

// Moves the areas of `order` (indices) to the front in that order; the
// others follow in no order.
void put_in_order(std::vector<system_replay::area>& areas,
                  const std::vector<std::uint32_t>& order) {
  // to[i]: where area i goes.
  std::vector<std::uint32_t> to(areas.size(),
                                static_cast<std::uint32_t>(areas.size()));
  for (std::size_t j = 0; j < order.size(); ++j)
    to[order[j]] = static_cast<std::uint32_t>(j);
  auto next = static_cast<std::uint32_t>(order.size());
  for (std::uint32_t& t : to)
    if (t == areas.size()) t = next++;
  for (std::size_t i = 0; i < areas.size(); ++i) {
    while (to[i] != i) {
      std::swap(areas[i], areas[to[i]]);
      std::swap(to[i], to[to[i]]);
    }
  }
}

// Gives the whole pages of an array whose elements have been used, and
// will not be read again, back to the system as the use goes on (they
// read as zeros after).
class page_release {
 public:
  template <typename T>
  page_release(T* begin, T* end)
      : at_(reinterpret_cast<char*>(begin)),
        end_(reinterpret_cast<char*>(end)) {
    at_ += page_gap(at_);
  }

  // Everything before `p` is used.
  template <typename T>
  void up_to(const T* p) {
    const char* const used = std::min(reinterpret_cast<const char*>(p),
                                      static_cast<const char*>(end_));
    // The page that holds `p` is in use still.
    const std::size_t used_bytes =
        used > at_ ? static_cast<std::size_t>(used - at_) : 0;
    const std::size_t whole = used_bytes - used_bytes % page;
    if (whole < step) return;
    madvise(at_, whole, MADV_DONTNEED);
    at_ += whole;
  }

 private:
  static constexpr std::size_t page = 4096;
  static constexpr std::size_t step = 16 * page;
  // The bytes from `p` to the next page boundary.
  static std::size_t page_gap(const char* p) {
    const std::size_t off = reinterpret_cast<std::uintptr_t>(p) % page;
    return off == 0 ? 0 : page - off;
  }
  char* at_;
  char* end_;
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
  // Every statement of the query reads the same state of the database,
  // in one read transaction.
  const read_transaction reading(db.handle());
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
  replay.settle_range(ordered ? 0 : 1);

  // The listed areas by tag, moved into that order where they are, so
  // that the room of those handed out can go back to the system while the
  // caller takes them in: the range holds its areas and the caller's
  // table at once only for a few pages.
  std::vector<system_replay::area>& areas = replay.areas();
  std::vector<std::uint32_t> order;
  order.reserve(areas.size());
  for (std::size_t i = 0; i < areas.size(); ++i) {
    // Its last state up to the end of the range; one gone by then is
    // listed with its last state when it carried traffic in the range.
    const system_replay::area& a = areas[i];
    if (!a.has_state) continue;
    if (!a.present && a.msgs == 0 && a.bytes == 0) continue;
    order.push_back(static_cast<std::uint32_t>(i));
  }
  std::stable_sort(order.begin(), order.end(),
                   [&areas](std::uint32_t x, std::uint32_t y) {
                     return areas[x].tag < areas[y].tag;
                   });
  const std::size_t listed = order.size();
  put_in_order(areas, order);
  order = {};
  page_release release(areas.data(), areas.data() + areas.size());
  link_list_cache lists;
  record_maker maker;
  area_range r;
  for (std::size_t j = 0; j < listed; ++j) {
    const system_replay::area& a = areas[j];
    const std::string* links = nullptr;
    if (db_status st = lists.get(db, a.state[state_list], links); !st.ok())
      return st;
    maker.make(a.tag, a.state, *links, r.record);
    r.in_range = {a.msgs, a.bytes};
    release.up_to(&a);
    if (!each(r)) break;
  }
  return {};
}

}  // namespace vornel::history
