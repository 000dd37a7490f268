// What a snapshot keeps of the records of one "imail.ar".
#ifndef VORNEL_HISTORY_SNAPSHOT_H_
#define VORNEL_HISTORY_SNAPSHOT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "imail/area_record.h"

namespace vornel::history {

// The records in file order: the fields of each area that are stored,
// with the hash of its link list, and each different link list once.
class snapshot {
 public:
  // group, type, the three status bytes, the 16 counters, recorded since,
  // last traffic (as in the record), then the 64-bit link list hash.
  static constexpr std::size_t fields_size = 5 + 64 + 8;
  static constexpr std::size_t state_size = fields_size + 8;
  struct area {
    std::string_view tag;  // held by the snapshot
    std::array<char, state_size> state;
  };

  void reserve(std::size_t records) { areas_.reserve(records); }
  void add(area_record record);
  const std::vector<area>& areas() const { return areas_; }
  // The link list of a hash: eight bytes a link (zone, net, node, point,
  // little-endian).
  const std::string& links(std::uint64_t hash) const;

 private:
  // A copy of a tag in the snapshot's blocks, which never move.
  std::string_view keep_tag(const char* p, std::size_t n);

  std::vector<area> areas_;
  std::vector<std::unique_ptr<char[]>> tag_blocks_;
  char* tag_at_ = nullptr;
  std::size_t tag_room_ = 0;
  std::unordered_map<std::uint64_t, std::string> links_;
  // The link bytes of the record added last and their hash: areas often
  // share a list, and comparing the bytes is quicker than hashing them.
  std::array<std::uint8_t, area_link_max * area_link_size> last_links_{};
  std::uint64_t last_hash_ = 0;
  bool has_last_ = false;
};

}  // namespace vornel::history

#endif  // VORNEL_HISTORY_SNAPSHOT_H_
