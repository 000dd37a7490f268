// Builds IMAIL's records field by field, little-endian at their offsets:
// the sample system's files and the fixtures of the tests come from here.
#ifndef VORNEL_IMAIL_BUILDER_H_
#define VORNEL_IMAIL_BUILDER_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "imail/area_record.h"
#include "imail/config.h"
#include "vocab/fido_addr.h"

namespace vornel {

struct config_spec {
  std::uint8_t version = config_version_accepted;
  std::array<fido_addr, config_aka_count> akas{};
  std::string netmail_dir;
  std::string packet_dir;
  std::string preferred_packet_dir;
};

struct area_spec {
  std::string tag;  // at most 50 bytes are stored; 50 leave no NUL
  std::uint8_t group = 1;
  std::uint8_t type = 0x80 | base_fido;
  std::uint8_t status1 = status1_active;
  std::uint8_t status2 = 0;
  std::uint8_t status3 = 0;
  std::array<std::uint32_t, 8> msgs{};
  std::array<std::uint32_t, 8> bytes{};
  std::uint32_t recorded_since = 0;
  std::uint32_t last_traffic = 0;
  std::vector<fido_addr> links;  // at most 200 are stored
};

std::vector<std::uint8_t> build_config(const config_spec& fields);
imail_area build_area(const area_spec& fields);
imail_group build_group(const std::string& description);

// Whole files: the records one after another.
std::vector<std::uint8_t> build_area_file(const std::vector<area_spec>& areas);
std::vector<std::uint8_t> build_group_file(
    const std::vector<std::string>& descriptions);

}  // namespace vornel

#endif  // VORNEL_IMAIL_BUILDER_H_
