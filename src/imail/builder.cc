/*
 * Turns plain field values into the byte images of configuration, area and group records. Each
 * image starts zero-filled and is written through the offset constants the readers use, so bytes
 * without a field stay 0. The file builders join such images with no header or separator, which
 * puts record i at i times the record size.
 */
#include "imail/builder.h"

#include "platform/coding.h"

namespace vornel {
namespace {

// Writes 8 bytes. A link entry has 9, and its last byte stays 0 here.
void put_addr(std::uint8_t* p, const fido_addr& a) {
  put_le16(p, a.zone);
  put_le16(p + 2, a.net);
  put_le16(p + 4, a.node);
  put_le16(p + 6, a.point);
}

}  // namespace

std::vector<std::uint8_t> build_config(const config_spec& fields) {
  std::vector<std::uint8_t> raw(imail_config_size, 0);
  raw[config_version_offset] = fields.version;
  for (std::size_t i = 0; i < config_aka_count; ++i)
    put_addr(raw.data() + config_aka_offset + i * config_aka_size,
             fields.akas[i]);
  put_fixed_string(raw.data() + config_netmail_dir_offset, config_dir_max,
                   fields.netmail_dir);
  put_fixed_string(raw.data() + config_packet_dir_offset, config_dir_max,
                   fields.packet_dir);
  put_fixed_string(raw.data() + config_preferred_packet_dir_offset,
                   config_dir_max, fields.preferred_packet_dir);
  return raw;
}

imail_area build_area(const area_spec& fields) {
  imail_area r{};
  put_fixed_string(r.data() + area_tag_offset, area_tag_max, fields.tag);
  r[area_group_offset] = fields.group;
  r[area_type_offset] = fields.type;
  r[area_status1_offset] = fields.status1;
  r[area_status2_offset] = fields.status2;
  r[area_status3_offset] = fields.status3;
  for (int k = 0; k < 8; ++k) {
    put_le32(r.data() + area_msgs_offset + 4 * k, fields.msgs[k]);
    put_le32(r.data() + area_bytes_offset + 4 * k, fields.bytes[k]);
  }
  put_le32(r.data() + area_recorded_since_offset, fields.recorded_since);
  put_le32(r.data() + area_last_traffic_offset, fields.last_traffic);
  // The 200th entry ends at byte 2228, the record's end, so further links must be dropped. Entries
  // not written keep zone 0, which ends the link count; a given link with zone 0 ends it early in
  // the same way.
  for (std::size_t i = 0; i < fields.links.size() && i < area_link_max; ++i)
    put_addr(r.data() + area_links_offset + i * area_link_size,
             fields.links[i]);
  return r;
}

imail_group build_group(const std::string& description) {
  imail_group g{};
  // The description may take up the whole record, as it is the one field written.
  put_fixed_string(g.data(), imail_group_size, description);
  return g;
}

std::vector<std::uint8_t> build_area_file(const std::vector<area_spec>& areas) {
  std::vector<std::uint8_t> out;
  out.reserve(areas.size() * imail_area_size);
  for (const area_spec& a : areas) {
    imail_area r = build_area(a);
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

std::vector<std::uint8_t> build_group_file(
    const std::vector<std::string>& descriptions) {
  std::vector<std::uint8_t> out;
  for (const std::string& d : descriptions) {
    imail_group g = build_group(d);
    out.insert(out.end(), g.begin(), g.end());
  }
  return out;
}

}  // namespace vornel
