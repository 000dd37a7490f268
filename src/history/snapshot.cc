/*
 * Packs area records into fixed-size states, in the order they are added. Tags are copied into
 * blocks owned by the snapshot, and link lists are kept once per hash, so a state carries only the
 * hash that links() later looks up.
 */
#include "history/snapshot.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "history/link_list.h"
#include "platform/coding.h"

namespace vornel::history {

std::string_view snapshot::keep_tag(const char* p, std::size_t n) {
  // A tag never spans blocks: what is left of the old block is given up, and earlier views stay
  // valid because blocks are not reallocated.
  if (tag_room_ < n) {
    // Room for the tags of a few hundred records at a time.
    const std::size_t size = std::max<std::size_t>(16384, n);
    tag_blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    tag_at_ = tag_blocks_.back().get();
    tag_room_ = size;
  }
  if (n == 0) return {};
  std::memcpy(tag_at_, p, n);
  const std::string_view tag(tag_at_, n);
  tag_at_ += n;
  tag_room_ -= n;
  return tag;
}

void snapshot::add(area_record r) {
  area a;
  {
    const auto* tag = r.data() + area_tag_offset;
    // A tag that fills its field has no terminating zero, so the length limit must be tested
    // first.
    std::size_t n = 0;
    while (n < area_tag_max && tag[n] != 0) ++n;
    a.tag = keep_tag(reinterpret_cast<const char*>(tag), n);
  }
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
  const std::uint8_t* links = r.data() + area_links_offset;
  // Only a run of equal lists skips the hashing; a list that returns later is hashed again but not
  // stored twice.
  if (!has_last_ ||
      std::memcmp(links, last_links_.data(), last_links_.size()) != 0) {
    std::memcpy(last_links_.data(), links, last_links_.size());
    last_hash_ = links_hash(r);
    has_last_ = true;
    if (!links_.contains(last_hash_)) links_.emplace(last_hash_, links_blob(r));
  }
  // p now stands at fields_size, 5 + 64 + 8 = 77, and the hash fills bytes 77 to 84.
  put_le64(reinterpret_cast<std::uint8_t*>(p), last_hash_);
  areas_.push_back(a);
}

const std::string& snapshot::links(std::uint64_t hash) const {
  static const std::string none;
  auto it = links_.find(hash);
  return it != links_.end() ? it->second : none;
}

}  // namespace vornel::history
