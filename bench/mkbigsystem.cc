// mkbigsystem: writes the largest IMAIL system the program accepts into a
// directory: "imail.cf", "imail.gr" with 255 groups and "imail.ar" with
// 5000 selectable echomail areas of 200 links each. The tags are stored in
// descending order and the this-day message and byte counts ascend with
// the tag, so that -sdm and -sdk meet the worst order in both of their
// passes.
//
//   mkbigsystem [--dead | --many] <directory>
//
// --dead: the same areas without traffic today (their last traffic lies in
// November 2023), so that -da1 lists all 5000.
// --many: 100,000 areas of which only 10, spread over the file, are in
// group 7 (the others in groups 1 to 6): the run -ig7 selects 10.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "imail/area_table.h"
#include "imail/builder.h"

namespace {

bool write_file(const std::string& path, const std::vector<std::uint8_t>& b) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()),
            static_cast<std::streamsize>(b.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string variant = argc == 3 ? argv[1] : "";
  if ((argc != 2 && argc != 3) ||
      (argc == 3 && variant != "--dead" && variant != "--many")) {
    std::cerr << "usage: mkbigsystem [--dead | --many] <directory>\n";
    return 2;
  }
  const std::string dir = argv[argc - 1];
  const bool dead = variant == "--dead";
  const bool many = variant == "--many";

  vornel::config_spec config;
  config.akas[0] = {2, 250, 1, 0};
  config.netmail_dir = "netmail";
  config.packet_dir = "outbound";

  std::vector<std::string> groups;
  for (int g = 1; g <= 255; ++g) groups.push_back("Group " + std::to_string(g));

  std::vector<vornel::area_spec> areas;
  const std::size_t n = many ? 100000 : vornel::area_table_max;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned number = static_cast<unsigned>(n - 1 - i);
    char tag[32];
    std::snprintf(tag, sizeof tag, "FIDONET.AREA.%05u", number);
    vornel::area_spec a;
    a.tag = tag;
    a.group = static_cast<std::uint8_t>(1 + number % 20);
    if (many) a.group = i % 10000 == 5000 ? 7 : 1 + number % 6;
    a.type = 0x80 | vornel::base_jam;
    for (std::size_t k = 0; k < 8; ++k) {
      a.msgs[k] = number * 3 + static_cast<unsigned>(k);
      a.bytes[k] = number * 2500 + static_cast<unsigned>(k) * 100;
    }
    if (dead) a.msgs[0] = 0;
    a.recorded_since = 946684800u + number;
    a.last_traffic = 1700000000u + number * 60;
    for (std::uint16_t l = 0; !many && l < vornel::area_link_max; ++l)
      a.links.push_back({2, static_cast<std::uint16_t>(250 + l % 7),
                         static_cast<std::uint16_t>(1 + l), 0});
    areas.push_back(std::move(a));
  }

  if (!write_file(dir + "/imail.cf", vornel::build_config(config)) ||
      !write_file(dir + "/imail.gr", vornel::build_group_file(groups)) ||
      !write_file(dir + "/imail.ar", vornel::build_area_file(areas))) {
    std::cerr << "mkbigsystem: cannot write the files in " << dir << "\n";
    return 1;
  }
  return 0;
}
