// mkrandsystem: writes a random IMAIL system into a directory, for
// bench/compare_builds.sh, which runs two builds of vornel over many such
// systems and compares every report.
//
//   mkrandsystem <seed> <directory>
//
// The same seed gives the same files. The areas are made to meet the edges
// of the reports: equal tags and equal counters (the order of ties), empty
// areas, the largest counters, long tags, areas that are not echomail or
// never selected, every status, last traffic never, long ago, today or in
// the future, 0 to 200 links, groups with and without descriptions, and
// now and then more areas than the table holds.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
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

class generator {
 public:
  explicit generator(std::uint32_t seed) : rng_(seed) {}

  // Counters up to the largest 32-bit value, whose sums wrap; else below
  // 4,000,000.
  bool huge = false;

  std::uint32_t below(std::uint32_t n) {
    return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng_);
  }
  bool chance(int percent) {
    return below(100) < static_cast<unsigned>(percent);
  }

  std::string text(std::size_t max, bool high_bytes) {
    static const char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-";
    std::string s;
    const std::size_t n = 1 + below(static_cast<std::uint32_t>(max));
    for (std::size_t i = 0; i < n; ++i) {
      if (high_bytes && chance(3))
        s.push_back(static_cast<char>(0x80 + below(0x7F)));
      else
        s.push_back(letters[below(sizeof letters - 1)]);
    }
    return s;
  }

  std::uint32_t counter() {
    switch (below(6)) {
      case 0:
      case 1:
        return 0;
      case 2:
        return below(10);
      case 3:
        return below(5000);
      case 4:
        return below(4000000);
      default:
        if (!huge) return below(100000);
        return chance(50) ? 0xFFFFFFFFu : static_cast<std::uint32_t>(rng_());
    }
  }

  // Around `now`: never, long ago, the last days, today or later.
  std::uint32_t last_traffic(std::uint32_t now) {
    switch (below(6)) {
      case 0:
        return 0;
      case 1:
        return now - below(20u * 365 * 86400);
      case 2:
      case 3:
        return now - below(40u * 86400);
      case 4:
        return now - below(86400);
      default:
        return now + below(3u * 86400);
    }
  }

  vornel::area_spec area(std::uint32_t now,
                         const std::vector<std::string>& tags) {
    vornel::area_spec a;
    a.tag = !tags.empty() && chance(10)
                ? tags[below(static_cast<std::uint32_t>(tags.size()))]
                : text(chance(20) ? 50 : 24, true);
    a.group = static_cast<std::uint8_t>(chance(80) ? below(6) : below(256));
    static const std::uint8_t types[] = {0x81, 0x82, 0x83, 0x84, 0x8F,
                                         0x85, 0x80, 0x01, 0x91, 0x74};
    a.type = types[chance(85) ? below(5) : 5 + below(5)];
    a.status1 = static_cast<std::uint8_t>(
        (chance(85) ? vornel::status1_active : 0) |
        (chance(5) ? vornel::status1_never_selected : 0) |
        (chance(20) ? vornel::status1_auto_added : 0) |
        (chance(20) ? 0x9E & below(256) : 0));
    a.status2 = static_cast<std::uint8_t>(chance(30) ? below(256) : 0);
    a.status3 = static_cast<std::uint8_t>(chance(30) ? below(256) : 0);
    const bool empty = chance(20);
    for (std::size_t k = 0; k < 8; ++k) {
      a.msgs[k] = empty ? 0 : counter();
      a.bytes[k] = empty ? 0 : counter();
    }
    a.recorded_since = chance(10) ? 0 : now - below(40u * 365 * 86400);
    a.last_traffic = last_traffic(now);
    const std::size_t links = chance(10) ? 200 : below(12);
    for (std::size_t l = 0; l < links; ++l)
      a.links.push_back(
          {static_cast<std::uint16_t>(chance(3) ? 0 : 1 + below(4)),
           static_cast<std::uint16_t>(250 + below(3)),
           static_cast<std::uint16_t>(below(4)), 0});
    return a;
  }

 private:
  std::mt19937 rng_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: mkrandsystem <seed> <directory>\n";
    return 2;
  }
  generator gen(static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10)));
  const std::string dir = argv[2];
  gen.huge = gen.chance(40);
  // The clock of bench/compare_builds.sh: 22 December 2026, 12:00 UTC.
  const std::uint32_t now = 1797940800u;

  vornel::config_spec config;
  config.akas[0] = {2, 250, 1, 0};
  config.netmail_dir = "netmail";
  config.packet_dir = "outbound";

  std::vector<std::string> groups;
  const std::size_t group_count = gen.chance(70) ? gen.below(256) : 255;
  for (std::size_t g = 0; g < group_count; ++g)
    groups.push_back(
        gen.chance(10) ? "" : gen.text(gen.chance(10) ? 60 : 30, false));

  std::vector<vornel::area_spec> areas;
  std::vector<std::string> tags;
  const std::size_t area_count =
      gen.chance(10) ? vornel::area_table_max - 5 + gen.below(10)
                     : gen.below(400);
  for (std::size_t i = 0; i < area_count; ++i) {
    areas.push_back(gen.area(now, tags));
    tags.push_back(areas.back().tag);
  }
  std::vector<std::uint8_t> area_file = vornel::build_area_file(areas);
  if (gen.chance(10)) area_file.resize(area_file.size() + gen.below(2228));

  if (!write_file(dir + "/imail.cf", vornel::build_config(config)) ||
      (gen.chance(95) &&
       !write_file(dir + "/imail.gr", vornel::build_group_file(groups))) ||
      !write_file(dir + "/imail.ar", area_file)) {
    std::cerr << "mkrandsystem: cannot write the files in " << dir << "\n";
    return 1;
  }
  return 0;
}
