// Records of "imail.ar" (one 2228-byte record per message area) and of
// "imail.gr" (one 215-byte record per area group), read by field.
#ifndef VORNEL_IMAIL_AREA_RECORD_H_
#define VORNEL_IMAIL_AREA_RECORD_H_

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/coding.h"
#include "vocab/fido_addr.h"

namespace vornel {

inline constexpr std::size_t imail_area_size = 2228;
using imail_area = std::array<std::uint8_t, imail_area_size>;
// A record where it lies: in an imail_area or in a buffer of many records
// read at once.
using area_record = std::span<const std::uint8_t, imail_area_size>;

inline constexpr std::size_t area_tag_offset = 0;
inline constexpr std::size_t area_tag_max = 50;
inline constexpr std::size_t area_group_offset = 176;
inline constexpr std::size_t area_type_offset = 228;
inline constexpr std::size_t area_status1_offset = 310;
inline constexpr std::size_t area_status2_offset = 311;
inline constexpr std::size_t area_status3_offset = 312;
inline constexpr std::size_t area_msgs_offset = 317;
inline constexpr std::size_t area_bytes_offset = 349;
inline constexpr std::size_t area_counters_size = 64;
inline constexpr std::size_t area_recorded_since_offset = 381;
inline constexpr std::size_t area_last_traffic_offset = 389;
inline constexpr std::size_t area_links_offset = 428;
inline constexpr std::size_t area_link_size = 9;
inline constexpr std::size_t area_link_max = 200;

// Status byte bits.
inline constexpr std::uint8_t status1_active = 0x01;
inline constexpr std::uint8_t status1_never_selected = 0x20;
inline constexpr std::uint8_t status1_auto_added = 0x40;
inline constexpr std::uint8_t status2_unlinked = 0x02;
inline constexpr std::uint8_t status2_hidden = 0x08;
inline constexpr std::uint8_t status3_fwd_pending = 0x02;
inline constexpr std::uint8_t status3_deadlinked = 0x10;

// Message base in the low four bits of the type byte.
inline constexpr std::uint8_t base_fido = 1;
inline constexpr std::uint8_t base_squish = 2;
inline constexpr std::uint8_t base_hudson = 3;
inline constexpr std::uint8_t base_jam = 4;
inline constexpr std::uint8_t base_passthrough = 15;

inline std::string area_tag(area_record r) {
  return get_fixed_string(r.data() + area_tag_offset, area_tag_max);
}
inline std::uint8_t area_group(area_record r) { return r[area_group_offset]; }
inline std::uint8_t area_type(area_record r) { return r[area_type_offset]; }
inline std::uint32_t area_msgs(area_record r, int k) {
  return get_le32(r.data() + area_msgs_offset + 4 * k);
}
inline std::uint32_t area_bytes(area_record r, int k) {
  return get_le32(r.data() + area_bytes_offset + 4 * k);
}
inline std::uint32_t area_recorded_since(area_record r) {
  return get_le32(r.data() + area_recorded_since_offset);
}
inline std::uint32_t area_last_traffic(area_record r) {
  return get_le32(r.data() + area_last_traffic_offset);
}
// Link entry i (0 to 199), its ninth byte left out.
inline fido_addr area_link(area_record r, std::size_t i) {
  const std::uint8_t* p = r.data() + area_links_offset + i * area_link_size;
  return {get_le16(p), get_le16(p + 2), get_le16(p + 4), get_le16(p + 6)};
}

// The number of link entries before the first whose zone is 0, at most
// area_link_max. Eight zones at a time, as the 16-bit lanes of two words:
// no branch per entry.
inline std::size_t area_link_count(area_record r) {
  static_assert(area_link_max % 8 == 0);
  constexpr std::uint64_t lane_low = 0x0001000100010001u;
  constexpr std::uint64_t lane_high = 0x8000800080008000u;
  // Four zones from p on, entry k in bits 16k to 16k + 15.
  auto zones = [](const std::uint8_t* p) {
    return std::uint64_t{get_le16(p)} |
           std::uint64_t{get_le16(p + area_link_size)} << 16 |
           std::uint64_t{get_le16(p + 2 * area_link_size)} << 32 |
           std::uint64_t{get_le16(p + 3 * area_link_size)} << 48;
  };
  // The top bit of the lowest lane that is 0 is set, and none below it
  // (lanes above it may show a false one).
  auto zero_lanes = [](std::uint64_t w) {
    return (w - lane_low) & ~w & lane_high;
  };
  const std::uint8_t* p = r.data() + area_links_offset;
  for (std::size_t i = 0; i < area_link_max; i += 8) {
    const std::uint64_t low = zero_lanes(zones(p));
    const std::uint64_t high = zero_lanes(zones(p + 4 * area_link_size));
    if ((low | high) != 0) {
      const std::size_t lane =
          low != 0 ? static_cast<std::size_t>(std::countr_zero(low)) / 16
                   : 4 + static_cast<std::size_t>(std::countr_zero(high)) / 16;
      return i + lane;
    }
    p += 8 * area_link_size;
  }
  return area_link_max;
}

inline constexpr std::size_t imail_group_size = 215;
using imail_group = std::array<std::uint8_t, imail_group_size>;

inline std::string group_description(const imail_group& g) {
  return get_fixed_string(g.data(), imail_group_size);
}

}  // namespace vornel

#endif  // VORNEL_IMAIL_AREA_RECORD_H_
