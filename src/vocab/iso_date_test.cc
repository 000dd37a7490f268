/*
 * Checks the day-number conversions in both directions against the C library, then the parser
 * against valid and invalid texts.
 */
#include "vocab/iso_date.h"

#include <gtest/gtest.h>

#include <ctime>

namespace vornel {
namespace {

TEST(IsoDate, DaysSince1970AgreeWithTheCLibrary) {
  // Every day from 1969 to 2106 against timegm, and back.
  for (long long day = -365; day <= 50000; ++day) {
    // Day -365 is 1969-01-01 and day 50000 is 2106-11-24, so the loop crosses the leap day of 2000
    // and the missing one of 2100.
    const std::time_t t = static_cast<std::time_t>(day) * 86400;
    std::tm tm{};
    gmtime_r(&t, &tm);
    const iso_date d{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
    ASSERT_EQ(days_since_1970(d), day)
        << d.year << "-" << d.month << "-" << d.day;
    ASSERT_EQ(date_of_day(day), d) << day;
  }
}

TEST(IsoDate, ParsesOnlyDaysThatExist) {
  struct test_case {
    const char* text;
    bool valid;
  };
  // "2026-1-01" fails on its length of 9; "2026-01-0a" has the right shape, but its day reads as
  // -1 and falls below 1.
  const test_case cases[] = {
      {"2026-02-28", true},  {"2026-02-29", false}, {"2024-02-29", true},
      {"2100-02-29", false}, {"2000-02-29", true},  {"1969-12-31", false},
      {"2105-12-31", true},  {"2106-01-01", false}, {"2026-13-01", false},
      {"2026-1-01", false},  {"2026-01-0a", false}, {"2026/01/01", false},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_iso_date(c.text).has_value(), c.valid);
  }
  EXPECT_EQ(*parse_iso_date("2026-12-25"), (iso_date{2026, 12, 25}));
}

}  // namespace
}  // namespace vornel
