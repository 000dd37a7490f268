/*
 * Checks the report values against fixed texts and against the C library. Times run either through
 * fixed_zone, which needs no environment, or through localtime_r with TZ set for the test; those
 * tests collect their results, restore TZ and then do the remaining checks. The status, listing
 * and share tests build small entries by hand and set only the fields they need.
 */
#include "report/report_fields.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <vector>

#include "testkit/expected_text.h"

namespace vornel {
namespace {

using testkit::utc;

// Local time at a fixed offset from UTC.
platform::local_time_fn fixed_zone(long offset_seconds) {
  // gmtime_r splits the shifted time as if it were UTC, which yields local calendar fields. This
  // suffices because utc_offset_of works from those fields alone. The offset is captured by value,
  // as the function outlives the call.
  return [offset_seconds](std::time_t t) {
    const std::time_t shifted = t + offset_seconds;
    std::tm out{};
    gmtime_r(&shifted, &out);
    return out;
  };
}

TEST(ReportFields, IsoLocalTimeCarriesTheOffset) {
  struct row {
    long offset;
    std::time_t t;
    const char* text;
  };
  // The offsets carry the date over a year's end in both half-hour and quarter-hour zones and back
  // onto a leap day: 02:00 on 1 March 2024 less 5:30 is 20:30 on 29 February. The last row is the
  // largest unsigned 32-bit time.
  const row rows[] = {
      {0, utc(2026, 12, 21, 10, 30, 5), "2026-12-21T10:30:05+00:00"},
      {3600, utc(2026, 12, 31, 23, 30), "2027-01-01T00:30:00+01:00"},
      {-5 * 3600 - 1800, utc(2024, 3, 1, 2, 0), "2024-02-29T20:30:00-05:30"},
      {5 * 3600 + 2700, utc(1999, 12, 31, 18, 15), "2000-01-01T00:00:00+05:45"},
      {0, 1, "1970-01-01T00:00:01+00:00"},
      {0, 4294967295, "2106-02-07T06:28:15+00:00"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(iso8601_local(r.t, fixed_zone(r.offset)), r.text);
  }
}

TEST(ReportFields, NoTimeRecordedIsNothing) {
  // The zone is not UTC, which shows that 0 is recognised before any offset is applied.
  EXPECT_EQ(iso8601_local(0, fixed_zone(3600)), std::nullopt);
}

TEST(ReportFields, OffsetFollowsSummerTimeOfTheCLibrary) {
  const char* old = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer from getenv; afterwards `old` only tells
  // whether TZ was set at all.
  const std::string saved = old != nullptr ? old : "";
  // POSIX counts hours west of UTC, so CET-1 lies one hour east. Summer time runs from the last
  // Sunday in March to the last Sunday in October, and both changes fall at 01:00 UTC.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  const platform::local_time_fn local = [](std::time_t t) {
    std::tm out{};
    localtime_r(&t, &out);
    return out;
  };
  // Both texts must be made before TZ is restored, since localtime_r converts by the zone then in
  // force.
  const std::optional<std::string> winter =
      iso8601_local(utc(2026, 1, 15, 12), local);
  const std::optional<std::string> summer =
      iso8601_local(utc(2026, 7, 15, 12), local);
  if (old != nullptr)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  EXPECT_EQ(winter, "2026-01-15T13:00:00+01:00");
  EXPECT_EQ(summer, "2026-07-15T14:00:00+02:00");
}

TEST(ReportFields, TimeColumnGivesTheTextsOfTheCLibrary) {
  const char* old = std::getenv("TZ");
  const std::string saved = old != nullptr ? old : "";
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  const platform::local_time_fn local = [](std::time_t t) {
    std::tm out{};
    localtime_r(&t, &out);
    return out;
  };
  // The column keeps a reference to `local`, so it needs a named function that lives as long as
  // the column; a temporary would dangle.
  local_time_text column(local);
  int mismatches = 0;
  // Both changes of 2026 and the days around them, in steps of 7 minutes
  // and back and forth between them, and the far ends of 32-bit times.
  std::vector<std::time_t> times;
  for (std::time_t start : {utc(2026, 3, 28), utc(2026, 10, 24)})
    for (std::time_t t = start; t < start + 3 * 86400; t += 420) {
      times.push_back(t);
      // 200 days earlier is another date and another slot (200 modulo 64 is 8), so each step
      // switches the kept date while both days stay in the cache. In March it also alternates
      // between +01:00 and +02:00 until the change.
      times.push_back(t - 86400 * 200);
    }
  times.push_back(1);
  times.push_back(4294967295);
  for (std::time_t t : times) {
    // Counted rather than expected one by one, so that a fault gives one failure instead of
    // thousands.
    if (column(t) != *iso8601_local(t, local)) ++mismatches;
  }
  // Follows a non-zero time, so the kept text really has to be cleared.
  EXPECT_EQ(column(0), "");
  // Half an hour after the change and one second before it, on the same UTC day: one offset for
  // the whole day would get one of them wrong.
  EXPECT_EQ(column(utc(2026, 3, 29, 1, 30)), "2026-03-29T03:30:00+02:00");
  EXPECT_EQ(column(utc(2026, 3, 29, 0, 59, 59)), "2026-03-29T01:59:59+01:00");
  if (old != nullptr)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  EXPECT_EQ(mismatches, 0);
}

TEST(ReportFields, Cp437TextBecomesUtf8) {
  EXPECT_EQ(cp437_to_utf8("PLAIN.TAG,\"x\""), "PLAIN.TAG,\"x\"");
  EXPECT_EQ(cp437_to_utf8("M\x9A"
                          "NCHEN"),
            "M\xC3\x9CNCHEN");                       // U+00DC
  EXPECT_EQ(cp437_to_utf8("\xE1"), "\xC3\x9F");      // sharp s U+00DF
  // One CP437 byte may become three in UTF-8, so the result can outgrow the length reserved from
  // the input.
  EXPECT_EQ(cp437_to_utf8("\xC4"), "\xE2\x94\x80");  // U+2500
  EXPECT_EQ(cp437_to_utf8("\x9E"), "\xE2\x82\xA7");  // peseta U+20A7
  EXPECT_EQ(cp437_to_utf8(""), "");
}

TEST(ReportFields, StatusLettersWithoutBlanks) {
  struct row {
    std::uint8_t status;
    const char* text;
  };
  const row rows[] = {
      {entry_active, ""},
      {0, "I"},
      {entry_active | entry_auto_added, "A"},
      {entry_deadlinked | entry_unlinked | entry_active, "DU"},
      {entry_hidden, "IH"},
      {0x3E, "IDUFAH"},
  };
  for (const row& r : rows) {
    // As an int the status prints as a number, not as a character.
    SCOPED_TRACE(int{r.status});
    EXPECT_EQ(status_text(r.status), r.text);
  }
}

TEST(ReportFields, ListedAreasFollowTheEmptyAreaOptions) {
  area_entry busy;
  busy.msgs[this_week] = 3;
  area_entry bytes_only;
  bytes_only.bytes[this_week] = 10;
  area_entry empty;  // traffic in another period only
  empty.msgs[this_day] = 5;
  struct row {
    const char* name;
    bool long_format, include_empty, only_empty;
    bool busy, bytes_only, empty;
  };
  // The -eonly rows set include_empty too, as area_listed needs both to list an empty area. In the
  // long format neither matters.
  const row rows[] = {
      {"plain", false, false, false, true, true, false},
      {"-e", false, true, false, true, true, true},
      {"-eonly", false, true, true, false, false, true},
      {"-long", true, false, false, true, true, true},
      {"-long -eonly", true, true, true, true, true, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    report_opts opts;
    // Setting 4 selects the this_week counter, so the messages of this_day leave `empty` without
    // traffic in the period.
    opts.layout.period = 4;
    opts.layout.long_format = r.long_format;
    opts.selection.include_empty = r.include_empty;
    opts.selection.only_empty = r.only_empty;
    EXPECT_EQ(area_listed(busy, opts), r.busy);
    EXPECT_EQ(area_listed(bytes_only, opts), r.bytes_only);
    EXPECT_EQ(area_listed(empty, opts), r.empty);
  }
}

TEST(ReportFields, SharesAsTheTextComputesThem) {
  report_opts opts;
  opts.layout.period = 2;  // last day
  area_totals totals;
  totals.total_msgs = 3;
  totals.total_kb = 4.0;
  area_entry e;
  e.msgs[last_day] = 1;
  e.bytes[last_day] = 1024;
  area_shares s = shares_of(e, totals, opts);
  EXPECT_DOUBLE_EQ(s.msgs, 100.0 / 3.0);
  EXPECT_DOUBLE_EQ(s.bytes, 25.0);
  // The entry keeps its traffic, so only the tests on the totals can give 0 here; without them the
  // shares would be infinite.
  totals.total_msgs = 0;
  totals.total_kb = 0.0;
  s = shares_of(e, totals, opts);
  EXPECT_EQ(s.msgs, 0.0);
  EXPECT_EQ(s.bytes, 0.0);
}

}  // namespace
}  // namespace vornel
