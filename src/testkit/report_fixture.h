// A small report for the tests of the CSV and JSON writers: a table built
// entry by entry, UTC as local time, the clock of 15 March 2024 10:30 UTC.
#ifndef VORNEL_TESTKIT_REPORT_FIXTURE_H_
#define VORNEL_TESTKIT_REPORT_FIXTURE_H_

#include <cstring>
#include <memory>
#include <string>

#include "imail/area_record.h"
#include "platform/memory_file.h"
#include "report/report_writer.h"
#include "testkit/expected_text.h"
#include "testkit/recording_console.h"

namespace vornel::testkit {

class report_fixture {
 public:
  report_fixture() { descriptions[1] = "Net \x84rger, \"quoted\""; }

  // An area of group `group`: `m` messages and `b` bytes in every period
  // (plus the period index, so that each column differs).
  area_entry& add(const std::string& tag, std::uint8_t group, std::uint32_t m,
                  std::uint32_t b) {
    auto e = std::make_unique<area_entry>();
    std::strncpy(e->tag.data(), tag.c_str(), area_tag_max);
    e->group = group;
    e->type = 0x80 | base_squish;
    e->status = entry_active;
    e->link_count = 3;
    for (std::size_t k = 0; k < 8; ++k) {
      e->msgs[k] = m == 0 ? 0 : m + static_cast<std::uint32_t>(k);
      e->bytes[k] = b == 0 ? 0 : b + static_cast<std::uint32_t>(k);
    }
    e->recorded_since = utc32(2024, 1, 1);
    e->last_traffic = utc32(2024, 3, 14, 22, 5, 9);
    table.entries.push_back(std::move(e));
    return *table.entries.back();
  }

  // The totals the loading step would have gathered for opts.layout.period.
  void sum_totals() {
    table.totals = {};
    const auto k = static_cast<std::size_t>(period_counter(opts.layout.period));
    for (const auto& e : table.entries) {
      table.totals.total_msgs += e->msgs[k];
      table.totals.total_kb += kb_of(e->bytes[k]);
      ++table.totals.group_areas[e->group];
      table.totals.group_msgs[e->group] += e->msgs[k];
      table.totals.group_kb[e->group] += kb_of(e->bytes[k]);
    }
  }

  report_input input() {
    return report_input{opts,
                        table,
                        utc(2024, 3, 15, 10, 30),
                        std::tm{},
                        [](std::time_t t) {
                          std::tm out{};
                          gmtime_r(&t, &out);
                          return out;
                        },
                        with_groups ? &descriptions : nullptr,
                        utc32(2024, 3, 15, 23, 59),
                        fido_addr{2, 246, 100, 0},
                        prog};
  }

  // What `kind` of `writer` writes for the table, as the file holds it.
  std::string write(report_writer& writer,
                    void (report_writer::*kind)(platform::text_writer&,
                                                const report_input&)) {
    platform::memory_file f;
    {
      platform::text_writer out(f, writer.line_ends());
      const report_input in = input();
      (writer.*kind)(out, in);
    }
    return f.text();
  }

  report_opts opts;
  area_table table;
  group_descriptions descriptions;
  bool with_groups = true;
  recording_console con;
  progress prog{con};
};

}  // namespace vornel::testkit

#endif  // VORNEL_TESTKIT_REPORT_FIXTURE_H_
