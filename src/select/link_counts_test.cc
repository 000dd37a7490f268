/*
 * Checks the per-address totals, the row orders and the sort words of the link code. Areas are
 * written as specs, turned into records by build_area and handed to link_counter one at a time
 * with a dead flag; the rows are read after the last add. One test compares them with hand-worked
 * numbers, another with totals counted directly from the same specs.
 */
#include "select/link_counts.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "imail/builder.h"
#include "vocab/report_opts.h"

namespace vornel {
namespace {

// leaf and point differ only in their last part, so a count that merged addresses on the node
// would give wrong rows.
constexpr fido_addr hub{2, 246, 1, 0};
constexpr fido_addr leaf{2, 246, 7, 0};
constexpr fido_addr point{2, 246, 7, 1};

area_spec area_of(std::vector<fido_addr> links, std::uint32_t msgs,
                  std::uint32_t bytes) {
  area_spec a;
  a.tag = "AREA";
  a.links = std::move(links);
  a.msgs[this_week] = msgs;
  a.bytes[this_week] = bytes;
  a.msgs[this_day] = 1000;  // another period, never counted
  a.bytes[this_day] = 1000;
  return a;
}

TEST(LinkCounter, CountsEachAddressOncePerArea) {
  link_counter counter;
  for (const auto& [area, dead] : std::vector<std::pair<area_spec, bool>>{
           {area_of({hub, leaf}, 10, 2048), false},
           {area_of({hub}, 0, 0), true},
           {area_of({leaf, point, leaf}, 5, 512), false},  // leaf twice
           {area_of({point, point}, 1, 100), true},        // point alone
           {area_of({}, 7, 7), false},
       }) {
    const imail_area rec = build_area(area);
    counter.add(rec, this_week, dead);
  }
  const std::vector<link_count>& rows = counter.rows();
  ASSERT_EQ(rows.size(), 3u);
  struct expected_row {
    fido_addr addr;
    std::uint32_t areas, sole, dead;
    std::uint64_t msgs, bytes;
  };
  // leaf is in the first and third areas: 10 + 5 = 15 messages and 2048 + 512 = 2560 bytes, its
  // repeat in the third adding nothing. The fourth area names point twice, which still makes it
  // the sole link there. The fifth has no links, so its 7 messages reach no row.
  const expected_row expected[] = {
      {hub, 2, 1, 1, 10, 2048},
      {leaf, 2, 0, 0, 15, 2560},
      {point, 2, 1, 1, 6, 612},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].addr, expected[i].addr);
    EXPECT_EQ(rows[i].areas, expected[i].areas);
    EXPECT_EQ(rows[i].sole, expected[i].sole);
    EXPECT_EQ(rows[i].dead, expected[i].dead);
    EXPECT_EQ(rows[i].msgs, expected[i].msgs);
    EXPECT_EQ(rows[i].bytes, expected[i].bytes);
  }
  // 2560 bytes / 1024 = 2.5.
  EXPECT_DOUBLE_EQ(link_kb(rows[1]), 2.5);
}

TEST(OrderLinks, LargestFirstTiesByAddress) {
  const fido_addr a{1, 2, 3, 0}, b{2, 1, 1, 0}, c{2, 1, 1, 5}, d{2, 1, 2, 0};
  // The rows stand in descending address order, so a sort that merely kept ties in place would
  // fail.
  const std::vector<link_count> rows = {
      {d, 1, 1, 0, 50, 9000},
      {c, 3, 0, 2, 50, 100},
      {b, 3, 2, 2, 10, 9000},
      {a, 2, 0, 2, 80, 1},
  };
  struct order_case {
    link_sort by;
    std::vector<fido_addr> expected;
  };
  const order_case cases[] = {
      {link_sort::areas, {b, c, a, d}}, {link_sort::sole, {b, d, a, c}},
      {link_sort::dead, {a, b, c, d}},  {link_sort::msgs, {a, c, d, b}},
      {link_sort::kb, {b, d, c, a}},
  };
  for (const order_case& oc : cases) {
    SCOPED_TRACE(link_sort_name(oc.by));
    std::vector<link_count> sorted = rows;
    order_links(sorted, oc.by);
    std::vector<fido_addr> got;
    for (const link_count& r : sorted) got.push_back(r.addr);
    EXPECT_EQ(got, oc.expected);
  }
}

TEST(LinkSort, ParsesItsWordsOnly) {
  for (link_sort s : {link_sort::areas, link_sort::sole, link_sort::dead,
                      link_sort::msgs, link_sort::kb}) {
    SCOPED_TRACE(link_sort_name(s));
    EXPECT_EQ(parse_link_sort(link_sort_name(s)), s);
  }
  // Near misses are refused too: another case, a letter short, a letter too many.
  for (const char* bad : {"", "MSGS", "msg", "kbs", "links"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(parse_link_sort(bad), std::nullopt);
  }
}

// Random systems: the counter against a plain count over the specs the
// records are built from.
TEST(LinkCounter, EqualsAPlainCountOnRandomSystems) {
  std::mt19937 rng(2312);
  std::vector<fido_addr> pool;
  for (std::uint16_t n = 1; n <= 12; ++n)
    pool.push_back({static_cast<std::uint16_t>(1 + n % 3), 246, n,
                    static_cast<std::uint16_t>(n % 4 == 0 ? 1 : 0)});
  for (int system = 0; system < 20; ++system) {
    SCOPED_TRACE(system);
    const int area_count = 1 + static_cast<int>(rng() % 80);
    using key = std::tuple<int, int, int, int>;
    struct plain {
      std::uint32_t areas = 0, sole = 0, dead = 0;
      std::uint64_t msgs = 0, bytes = 0;
    };
    std::map<key, plain> want;
    link_counter counter;
    for (int i = 0; i < area_count; ++i) {
      area_spec area;
      area.tag = "A" + std::to_string(i);
      // About one area in eight draws 200 links from only 12 addresses, so repeats are certain
      // there; the others have 0 to 5, which includes areas without links.
      const std::size_t links = rng() % 8 == 0 ? 200 : rng() % 6;
      for (std::size_t k = 0; k < links; ++k)
        area.links.push_back(pool[rng() % pool.size()]);
      for (int p = 0; p < 8; ++p) {
        area.msgs[static_cast<std::size_t>(p)] = rng() % 5000;
        // Values use the full 32 bits, so a sum over several areas can pass that range and needs
        // the 64-bit totals.
        area.bytes[static_cast<std::size_t>(p)] = rng();
      }
      const bool dead = rng() % 3 == 0;
      counter.add(build_area(area), last_month, dead);

      // The set drops repeated links, so its size tells whether one address stands alone in the
      // area.
      std::set<key> seen;
      for (const fido_addr& a : area.links)
        seen.insert({a.zone, a.net, a.node, a.point});
      for (const key& k : seen) {
        plain& p = want[k];
        ++p.areas;
        p.sole += seen.size() == 1 ? 1 : 0;
        p.dead += dead ? 1 : 0;
        p.msgs += area.msgs[last_month];
        p.bytes += area.bytes[last_month];
      }
    }
    // Catches an address the counter made no row for, which the loop below would miss because it
    // walks the counter's own rows.
    ASSERT_EQ(counter.rows().size(), want.size());
    for (const link_count& r : counter.rows()) {
      const auto it =
          want.find({r.addr.zone, r.addr.net, r.addr.node, r.addr.point});
      ASSERT_NE(it, want.end()) << fido_addr_text(r.addr);
      EXPECT_EQ(r.areas, it->second.areas);
      EXPECT_EQ(r.sole, it->second.sole);
      EXPECT_EQ(r.dead, it->second.dead);
      EXPECT_EQ(r.msgs, it->second.msgs);
      EXPECT_EQ(r.bytes, it->second.bytes);
    }
  }
}

}  // namespace
}  // namespace vornel
