/*
 * Checks the arithmetic behind the trend: which counter is the period before, how a change becomes
 * text, which days come before a range, and how a trend_basis finds the two figures of an area. A
 * basis comes either from a pair of counters in the entry itself or from a map with the figures of
 * the range before. Both kinds hand out change values, whose difference and "new" state are
 * checked here.
 */
#include "report/trend.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace vornel {
namespace {

// Only a this period has a period before; a last period has none, nor has 8, which is past the
// eight counters.
TEST(Trend, PeriodBeforeOfTheSameKind) {
  const struct {
    std::size_t k;
    std::optional<std::size_t> before;
  } cases[] = {
      {this_day, last_day},       {this_week, last_week},
      {this_month, last_month},   {this_year, last_year},
      {last_day, std::nullopt},   {last_week, std::nullopt},
      {last_month, std::nullopt}, {last_year, std::nullopt},
      {8, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.k);
    EXPECT_EQ(previous_period_of(c.k), c.before);
  }
}

// The percentage is taken of the earlier figure: 70 against 66 is 4 / 66 = +6.1%, but 66 against
// 70 is -4 / 70 = -5.7%. With nothing before there is no base to divide by, so the text is "new",
// or empty when both are zero.
TEST(Trend, DifferenceAndPercentText) {
  const struct {
    std::uint64_t now, prev;
    std::int64_t difference;
    std::string difference_text, percent_text;
  } cases[] = {
      {70, 66, 4, "+4", "+6.1%"},
      {66, 70, -4, "-4", "-5.7%"},
      {5, 0, 5, "+5", "new"},
      {0, 0, 0, "0", ""},
      {0, 12, -12, "-12", "-100.0%"},
      {12, 12, 0, "0", "0.0%"},
      // A change below 0.05% shows no sign.
      {100001, 100000, 1, "+1", "0.0%"},
      {99999, 100000, -1, "-1", "0.0%"},
      // Sums above 32 bits.
      {0, 0x1'0000'0000ull, -0x1'0000'0000ll, "-4294967296", "-100.0%"},
      {300, 100, 200, "+200", "+200.0%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.now) + " against " + std::to_string(c.prev));
    const change ch{c.now, c.prev};
    EXPECT_EQ(ch.difference(), c.difference);
    EXPECT_EQ(difference_text(ch.difference()), c.difference_text);
    EXPECT_EQ(percent_text(ch), c.percent_text);
    EXPECT_EQ(ch.is_new(), c.prev == 0 && c.now != 0);
  }
}

// Both ends of a range count, so a range of one day has one day before it: 1 March 2024 gives 29
// February. 5 to 11 January are 7 days and reach back over the new year to 29 December.
TEST(Trend, DaysBeforeARangeAreAsMany) {
  const struct {
    iso_date from, to, before_from, before_to;
  } cases[] = {
      {{2026, 12, 1}, {2026, 12, 22}, {2026, 11, 9}, {2026, 11, 30}},
      {{2026, 3, 1}, {2026, 3, 31}, {2026, 1, 29}, {2026, 2, 28}},
      {{2024, 3, 1}, {2024, 3, 1}, {2024, 2, 29}, {2024, 2, 29}},
      {{2026, 1, 1}, {2026, 12, 31}, {2025, 1, 1}, {2025, 12, 31}},
      {{2025, 1, 5}, {2025, 1, 11}, {2024, 12, 29}, {2025, 1, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.from.year) + "-" +
                 std::to_string(c.from.month) + "-" +
                 std::to_string(c.from.day));
    const day_range before = previous_days(c.from, c.to);
    EXPECT_EQ(before.from, c.before_from);
    EXPECT_EQ(before.to, c.before_to);
  }
}

// On random counters the trend of every this period is the difference of
// the two counters of its pair.
TEST(Trend, CountersGiveTheirOwnDifference) {
  // A fixed seed, so that a failing round comes up again on the next run.
  std::mt19937 rng(24);
  std::uniform_int_distribution<std::uint32_t> counter(0, 0xFFFFFFFFu);
  std::uniform_int_distribution<int> small(0, 3);
  for (int round = 0; round < 500; ++round) {
    area_entry e;
    for (std::size_t k = 0; k < 8; ++k) {
      // Zeros often, so that "new" and equal pairs come up.
      e.msgs[k] = small(rng) == 0 ? 0 : counter(rng);
      e.bytes[k] = small(rng) == 0 ? 0 : counter(rng);
    }
    // The this periods are the even counters, each with its last period at k + 1.
    for (std::size_t k : {0u, 2u, 4u, 6u}) {
      const trend_basis basis = trend_basis::of_counters(k);
      const change m = basis.msgs(e);
      const change b = basis.bytes(e);
      // Widened before the subtraction, as 3 - 5 in 32 unsigned bits would wrap to 4294967294.
      EXPECT_EQ(m.difference(), std::int64_t{e.msgs[k]} - e.msgs[k + 1]);
      EXPECT_EQ(b.difference(), std::int64_t{e.bytes[k]} - e.bytes[k + 1]);
      EXPECT_EQ(m.is_new(), e.msgs[k + 1] == 0 && e.msgs[k] != 0);
      EXPECT_EQ(basis.current(), k);
    }
  }
}

TEST(Trend, RangeBasisTakesTheRangeBeforeFromItsMap) {
  area_entry a, b;
  a.msgs.fill(30);
  a.bytes.fill(3000);
  b.msgs.fill(4);
  b.bytes.fill(400);
  trend_basis::previous_map before;
  // The key is the address of the entry, so an entry must stay in place while the basis is in use.
  // The figures are messages, then bytes.
  before[&a] = {20, 4000};
  const trend_basis basis = trend_basis::of_range(std::move(before));
  EXPECT_EQ(basis.msgs(a).difference(), 10);
  EXPECT_EQ(basis.bytes(a).difference(), -1000);
  // An area without traffic in the range before is new.
  EXPECT_TRUE(basis.msgs(b).is_new());
  EXPECT_EQ(basis.bytes(b).prev, 0u);
}

}  // namespace
}  // namespace vornel
