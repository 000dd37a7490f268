// "imail.cf", IMAIL's configuration: one record of 12632 bytes, of which
// vornel uses the version byte, the 50 own addresses and three directories.
#ifndef VORNEL_IMAIL_CONFIG_H_
#define VORNEL_IMAIL_CONFIG_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "vocab/fido_addr.h"

namespace vornel {

inline constexpr std::size_t imail_config_size = 12632;
inline constexpr std::size_t config_version_offset = 2;
inline constexpr std::uint8_t config_version_accepted = 5;
inline constexpr std::size_t config_aka_offset = 41;
inline constexpr std::size_t config_aka_count = 50;
inline constexpr std::size_t config_aka_size = 8;
inline constexpr std::size_t config_netmail_dir_offset = 9001;
inline constexpr std::size_t config_packet_dir_offset = 9161;
inline constexpr std::size_t config_preferred_packet_dir_offset = 10329;
// The directory fields are read up to their NUL, at most this many bytes
// (a DOS path has at most 79 characters and its NUL).
inline constexpr std::size_t config_dir_max = 80;

struct imail_config {
  std::array<std::uint8_t, imail_config_size> raw{};

  std::uint8_t version() const { return raw[config_version_offset]; }
  // Entry i (0 to 49) of the AKA table; entry 0 is the main address.
  fido_addr aka(std::size_t i) const;
  fido_addr main_addr() const { return aka(0); }
  std::string netmail_dir() const;
  std::string packet_dir() const;
  std::string preferred_packet_dir() const;
  // preferred_packet_dir when it is not empty, else packet_dir.
  std::string outbound_packet_dir() const;
};

}  // namespace vornel

#endif  // VORNEL_IMAIL_CONFIG_H_
