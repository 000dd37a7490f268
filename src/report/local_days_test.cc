#include "report/local_days.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <optional>
#include <random>
#include <string>

#include "testkit/expected_text.h"

namespace vornel {
namespace {

using testkit::time_zone;

// Every field that the C library gives, for instants around the changes
// of offset of zones that change at 02:00, at midnight, by half an hour,
// that skipped a whole day, and that count leap seconds.
TEST(LocalDays, SameAsTheLibraryAcrossOffsetChanges) {
  const char* zones[] = {"UTC",
                         "Europe/Berlin",
                         "America/Havana",
                         "Australia/Lord_Howe",
                         "Pacific/Apia",
                         "right/UTC",
                         "CET-1CEST,M3.5.0,M10.5.0/3"};
  for (const char* zone : zones) {
    SCOPED_TRACE(zone);
    time_zone tz(zone);
    int calls = 0;
    const platform::local_time_fn library = [&calls](std::time_t t) {
      ++calls;
      std::tm tm{};
      localtime_r(&t, &tm);
      return tm;
    };
    local_days days(library);
    std::mt19937 rng(11);
    // 2011-12-25 to 2013-01-05 in steps of 7 to 90 minutes, and now and
    // then back again, as the dates of a report are in no order.
    std::time_t t = 1324771200;
    int instants = 0;
    while (t < 1357344000) {
      const std::tm want = library(t);
      const std::tm got = days(t);
      ASSERT_EQ(got.tm_year, want.tm_year) << t;
      ASSERT_EQ(got.tm_mon, want.tm_mon) << t;
      ASSERT_EQ(got.tm_mday, want.tm_mday) << t;
      ASSERT_EQ(got.tm_hour, want.tm_hour) << t;
      ASSERT_EQ(got.tm_min, want.tm_min) << t;
      ASSERT_EQ(got.tm_sec, want.tm_sec) << t;
      ASSERT_EQ(got.tm_wday, want.tm_wday) << t;
      ASSERT_EQ(got.tm_yday, want.tm_yday) << t;
      ASSERT_EQ(got.tm_isdst, want.tm_isdst) << t;
      ++instants;
      t += 7 * 60 + static_cast<std::time_t>(rng() % (83 * 60));
      if (rng() % 10 == 0) t -= 5 * 3600;
    }
    EXPECT_GT(instants, 10000);
  }
}

// Instants on few days cost few conversions.
TEST(LocalDays, ConvertsEachDayOnce) {
  time_zone tz("Europe/Berlin");
  int calls = 0;
  const platform::local_time_fn library = [&calls](std::time_t t) {
    ++calls;
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
  };
  local_days days(library);
  // 5000 instants a minute apart over four days, taken twice.
  for (int round = 0; round < 2; ++round)
    for (std::time_t i = 0; i < 5000; ++i) days(1700000000 + i * 60);
  EXPECT_LE(calls, 5 * 3);
}

}  // namespace
}  // namespace vornel
