// Shared pieces of the benchmarks: a console that drops everything and a
// full area table in the worst order for -sdm.
#ifndef VORNEL_BENCH_BENCH_FIXTURE_H_
#define VORNEL_BENCH_BENCH_FIXTURE_H_

#include <cstdio>
#include <cstring>
#include <memory>

#include "imail/area_table.h"
#include "platform/system.h"

namespace vornel::bench {

class null_console : public platform::console {
 public:
  void write(std::string_view bytes) override { written += bytes.size(); }
  void spinner(std::string_view bytes) override { written += bytes.size(); }
  void clear_screen() override {}
  void wait_key() override {}
  void flush() override {}
  std::size_t written = 0;
};

// 5000 areas with the tags in descending order and this-day message
// counts ascending by tag, so that both passes of -sdm (name ascending,
// then messages descending) meet a reversed table.
inline area_table worst_case_table(std::size_t n = area_table_max) {
  area_table t;
  for (std::size_t i = 0; i < n; ++i) {
    auto e = std::make_unique<area_entry>();
    const unsigned number = static_cast<unsigned>(n - 1 - i);
    std::snprintf(e->tag.data(), e->tag.size(), "FIDONET.AREA.%05u", number);
    e->group = static_cast<std::uint8_t>(1 + number % 20);
    e->type = 0x80 | base_jam;
    e->status = entry_active;
    e->link_count = 200;
    for (std::size_t k = 0; k < 8; ++k) {
      e->msgs[k] = number * 3 + static_cast<unsigned>(k);
      e->bytes[k] = number * 2500 + static_cast<unsigned>(k) * 100;
    }
    e->recorded_since = 946684800u + number;
    e->last_traffic = 1700000000u + number * 60;
    t.totals.total_msgs += e->msgs[0];
    t.totals.total_kb += kb_of(e->bytes[0]);
    t.entries.push_back(std::move(e));
  }
  return t;
}

}  // namespace vornel::bench

#endif  // VORNEL_BENCH_BENCH_FIXTURE_H_
