/*
 * Decodes the configuration's fields from the raw record on each call; nothing is cached, so a
 * change to the raw bytes shows in the next result.
 */
#include "imail/config.h"

#include "platform/coding.h"

namespace vornel {

fido_addr imail_config::aka(std::size_t i) const {
  // The index is not checked and must stay below 50: entry 49 starts at 41 + 49 * 8 = 433.
  const std::uint8_t* p = raw.data() + config_aka_offset + i * config_aka_size;
  return {get_le16(p), get_le16(p + 2), get_le16(p + 4), get_le16(p + 6)};
}

std::string imail_config::netmail_dir() const {
  return get_fixed_string(raw.data() + config_netmail_dir_offset,
                          config_dir_max);
}

std::string imail_config::packet_dir() const {
  return get_fixed_string(raw.data() + config_packet_dir_offset,
                          config_dir_max);
}

std::string imail_config::preferred_packet_dir() const {
  return get_fixed_string(raw.data() + config_preferred_packet_dir_offset,
                          config_dir_max);
}

std::string imail_config::outbound_packet_dir() const {
  std::string preferred = preferred_packet_dir();
  return preferred.empty() ? packet_dir() : preferred;
}

}  // namespace vornel
