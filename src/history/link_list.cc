/*
 * Reads the links straight from the record's bytes. links_blob and links_hash stop at the same
 * entry, the first of zone 0 or after area_link_max, so whatever follows it changes neither the
 * stored list nor the hash. parse_links turns a blob back into addresses.
 */
#include "history/link_list.h"

#include "platform/coding.h"

namespace vornel::history {

std::string links_blob(area_record r) {
  std::string out;
  for (std::size_t i = 0; i < area_link_max; ++i) {
    const std::uint8_t* p = r.data() + area_links_offset + i * area_link_size;
    if (get_le16(p) == 0) break;
    out.append(reinterpret_cast<const char*>(p), 8);
  }
  return out;
}

std::vector<fido_addr> parse_links(std::string_view blob) {
  std::vector<fido_addr> out;
  // A rest of fewer than eight bytes is ignored, and an empty blob gives no links.
  for (std::size_t i = 0; i + 8 <= blob.size(); i += 8) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(blob.data() + i);
    out.push_back(
        {get_le16(p), get_le16(p + 2), get_le16(p + 4), get_le16(p + 6)});
  }
  return out;
}

// Two lanes of one link (eight bytes) each, so that the multiplications
// overlap.
std::uint64_t links_hash(area_record r) {
  std::uint64_t a = 0xcbf29ce484222325ull;
  std::uint64_t b = 0x84222325cbf29ce4ull;
  const std::uint8_t* p = r.data() + area_links_offset;
  auto more = [&p, &r] {
    return p < r.data() + area_links_offset + area_link_max * area_link_size &&
           get_le16(p) != 0;
  };
  auto link = [&p] {
    const std::uint64_t v = get_le64(p);
    p += area_link_size;
    return v;
  };
  std::uint64_t n = 0;
  while (more()) {
    a = (a ^ link()) * 0x100000001b3ull;
    ++n;
    if (!more()) break;
    b = (b ^ link()) * 0x100000001b3ull;
    ++n;
  }
  // b gets an extra multiplication so that the two lanes are not interchangeable, and n mixes in
  // the number of links.
  std::uint64_t h = a ^ (b * 0x9e3779b97f4a7c15ull) ^ n;
  h ^= h >> 29;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 32;
  return h;
}

}  // namespace vornel::history
