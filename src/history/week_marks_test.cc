/*
 * Checks the marks of weeks against tables of snapshot times, in UTC and in a zone with daylight
 * saving. Small helpers build the lists of local times, and check_cases runs mark_weeks on each
 * case and compares the marks as short texts. The helpers and the calendar all depend on the
 * process's time zone, so a test sets its zone before it builds a case and keeps it until the
 * cases have run.
 */
#include "history/week_marks.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "testkit/expected_text.h"

namespace vornel::history {
namespace {

// A local time of the zone that TZ names.
std::time_t local(int year, int month, int day, int hour = 0, int minute = 0,
                  int second = 0) {
  std::tm tm = testkit::tm_of(year, month, day, hour, minute, second);
  // -1 lets mktime find out whether daylight saving holds at that time; a fixed 0 would put summer
  // midnights an hour off.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// The calendar handed to mark_weeks. Each start goes through local() on its own, as the first of
// the month or year may have another UTC offset than `t`; the results then compare equal to the
// midnights that mondays() gives.
period_starts calendar(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return {local(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
          local(tm.tm_year + 1900, tm.tm_mon + 1, 1),
          local(tm.tm_year + 1900, 1, 1)};
}

// The starts of `weeks` weeks from the Monday year-month-day on, and of the
// week after them.
std::vector<std::time_t> mondays(int year, int month, int day, int weeks) {
  std::vector<std::time_t> out;
  // `<=` adds the closing start that mark_weeks needs, so two weeks give three times. Counting in
  // days instead of 7 * 24 hours keeps each one at midnight across a clock change. Days beyond the
  // month are carried over: from 23 March the third is day 37, which is 6 April.
  for (int k = 0; k <= weeks; ++k)
    out.push_back(local(year, month, day + 7 * k));
  return out;
}

// A snapshot at hour:minute of every day from `from` to `to` (inclusive,
// days of the same month).
std::vector<std::time_t> daily(int year, int month, int from, int to, int hour,
                               int minute = 0) {
  std::vector<std::time_t> out;
  // Stepping by calendar day keeps the wall-clock hour, so neighbours are 23 or 25 hours apart
  // across a clock change.
  for (int d = from; d <= to; ++d)
    out.push_back(local(year, month, d, hour, minute));
  return out;
}

// Strings the parts together without sorting: they must be given oldest first, since mark_weeks
// bisects the result.
std::vector<std::time_t> joined(
    std::initializer_list<std::vector<std::time_t>> parts) {
  std::vector<std::time_t> out;
  for (const std::vector<std::time_t>& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Each week as "" (exact), "~" (estimated), "*" (in progress) or "~*".
std::vector<std::string> marks_text(const std::vector<week_mark>& marks) {
  std::vector<std::string> out;
  for (const week_mark& m : marks)
    out.push_back(std::string(m.estimated ? "~" : "") +
                  (m.in_progress ? "*" : ""));
  return out;
}

// One row of a table: `starts` has one entry more than `marks`. With the default `known_from` no
// midnight is refused for being too early; the cases of a folded history set it.
struct marks_case {
  const char* name;
  std::vector<std::time_t> starts;
  std::vector<std::time_t> taken;
  std::time_t now;
  std::vector<std::string> marks;
  std::time_t known_from = std::numeric_limits<std::time_t>::min();
};

void check_cases(const std::vector<marks_case>& cases) {
  for (const marks_case& c : cases) {
    SCOPED_TRACE(c.name);
    // EXPECT_EQ rather than an assertion that returns, so that a failing case does not hide those
    // after it; the trace above names the case.
    EXPECT_EQ(marks_text(
                  mark_weeks(c.starts, c.taken, c.now, calendar, c.known_from)),
              c.marks);
  }
}

TEST(MarkWeeks, EstimatedWhereTheCurveDoesNotKnowAnEndOfTheWeek) {
  // Must stand before the first call of local(), which reads the zone.
  testkit::time_zone zone("UTC0");
  // Weeks of Monday 2, 9 and 16 March 2026.
  const std::vector<std::time_t> march = mondays(2026, 3, 2, 3);
  // Lies in the third week and after that day's 03:00 snapshot, so the midnight of the 18th is
  // known when the daily snapshots reach that day.
  const std::time_t wednesday_noon = local(2026, 3, 18, 12);
  // Neighbouring weeks share a midnight, so one missing Monday spoils both: with snapshots at 8
  // March 23:59:59 and 10 March 00:00, the first one after midnight of the 9th begins its day on
  // the 10th, and weeks one and two become "~". The length of a gap does not matter, as the 72
  // hours inside a week show. For the folded history, `known_from` at 03:00 on the 9th refuses
  // that midnight although a snapshot falls on the day; at 00:00 it is accepted, because only
  // earlier midnights are refused.
  const std::vector<marks_case> cases = {
      {"daily at 03:00, the report after today's snapshot",
       march,
       daily(2026, 3, 2, 18, 3),
       wednesday_noon,
       {"", "", "*"}},
      {"the report before today's snapshot",
       march,
       daily(2026, 3, 2, 17, 3),
       local(2026, 3, 18, 2),
       {"", "", "~*"}},
      {"the last snapshot two days before the report",
       march,
       daily(2026, 3, 2, 16, 3),
       wednesday_noon,
       {"", "", "~*"}},
      {"a gap of exactly 24 h from Sunday to Monday",
       march,
       joined({daily(2026, 3, 2, 7, 3),
               {local(2026, 3, 8, 23, 59, 59), local(2026, 3, 9, 23, 59, 59)},
               daily(2026, 3, 10, 18, 3)}),
       wednesday_noon,
       {"", "", "*"}},
      {"a gap of 24 h + 1 s that leaves Monday without a snapshot",
       march,
       joined({daily(2026, 3, 2, 7, 3),
               {local(2026, 3, 8, 23, 59, 59), local(2026, 3, 10, 0, 0, 0)},
               daily(2026, 3, 11, 18, 3)}),
       wednesday_noon,
       {"~", "~", "*"}},
      {"a gap of 24 h + 1 s with a snapshot on Monday",
       march,
       joined({daily(2026, 3, 2, 7, 3),
               {local(2026, 3, 8, 23, 0, 0), local(2026, 3, 9, 23, 0, 1)},
               daily(2026, 3, 10, 18, 3)}),
       wednesday_noon,
       {"", "", "*"}},
      {"a gap of 72 h inside the week",
       march,
       joined({daily(2026, 3, 2, 10, 3), daily(2026, 3, 13, 18, 3)}),
       wednesday_noon,
       {"", "", "*"}},
      {"no snapshot on Sunday and Monday",
       march,
       joined({daily(2026, 3, 2, 7, 3), daily(2026, 3, 10, 18, 3)}),
       wednesday_noon,
       {"~", "~", "*"}},
      {"a snapshot at Monday 00:00 exactly",
       march,
       joined({daily(2026, 3, 2, 7, 3),
               {local(2026, 3, 9)},
               daily(2026, 3, 11, 18, 3)}),
       wednesday_noon,
       {"", "", "*"}},
      {"the first snapshot on Wednesday",
       march,
       daily(2026, 3, 4, 18, 10),
       wednesday_noon,
       {"~", "", "*"}},
      {"the first snapshot on Monday morning",
       march,
       daily(2026, 3, 2, 18, 10),
       wednesday_noon,
       {"", "", "*"}},
      {"no snapshots", march, {}, wednesday_noon, {"~", "~", "~*"}},
      {"the report on Monday after its snapshot",
       march,
       daily(2026, 3, 2, 16, 3),
       local(2026, 3, 16, 5),
       {"", "", "*"}},
      {"the report on Monday before its snapshot",
       march,
       daily(2026, 3, 2, 15, 3),
       local(2026, 3, 16, 2),
       {"", "~", "~*"}},
      {"weeks after the report",
       march,
       daily(2026, 3, 2, 5, 3),
       local(2026, 3, 5, 12),
       {"*", "~", "~"}},
      {"the report at Monday 00:00",
       march,
       joined({daily(2026, 3, 2, 8, 3), {local(2026, 3, 9)}}),
       local(2026, 3, 9),
       {"", "*", "~"}},
      // 1 June 2026 is a Monday: "this month" of the first snapshot places
      // it, so the week is exact though the history begins on Wednesday.
      {"the first snapshot on Wednesday, Monday the first of the month",
       mondays(2026, 6, 1, 2),
       daily(2026, 6, 3, 10, 10),
       local(2026, 6, 10, 12),
       {"", "*"}},
      {"no snapshot on Monday the first of the month, one later in it",
       mondays(2026, 6, 1, 2),
       joined({daily(2026, 5, 25, 30, 3), daily(2026, 6, 3, 10, 3)}),
       local(2026, 6, 10, 12),
       {"", "*"}},
      // A history folded into a snapshot knows nothing before it.
      {"the history folded into Monday's snapshot",
       march,
       daily(2026, 3, 9, 18, 3),
       wednesday_noon,
       {"~", "~", "*"},
       local(2026, 3, 9, 3)},
      {"the history folded into a snapshot at Monday 00:00",
       march,
       joined({{local(2026, 3, 9)}, daily(2026, 3, 10, 18, 3)}),
       wednesday_noon,
       {"~", "", "*"},
       local(2026, 3, 9)},
      {"no snapshot on the Monday after the first of the month",
       mondays(2026, 6, 1, 2),
       joined({daily(2026, 6, 1, 7, 3), daily(2026, 6, 9, 10, 3)}),
       local(2026, 6, 10, 12),
       {"~", "~*"}},
  };
  check_cases(cases);
}

TEST(MarkWeeks, DaylightSavingChangesAreNoGap) {
  // Central European time: 29 March 2026 has 23 hours, 25 October 25.
  testkit::time_zone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  // The week of 23 March has 167 hours and that of 19 October 169, yet both are exact when their
  // Mondays have a snapshot. The 25 hours from 25 October 23:30 to 27 October 00:30 do make an
  // estimate, as they skip Monday the 26th, which both weeks need.
  const std::vector<marks_case> cases = {
      {"nightly at 03:00 across the spring change",
       mondays(2026, 3, 23, 2),
       joined({daily(2026, 3, 23, 31, 3), daily(2026, 4, 1, 1, 3)}),
       local(2026, 4, 1, 12),
       {"", "*"}},
      {"nightly at 03:00 across the autumn change (25 h apart)",
       mondays(2026, 10, 19, 2),
       daily(2026, 10, 19, 28, 3),
       local(2026, 10, 28, 12),
       {"", "*"}},
      {"nightly at 00:30 across the autumn change",
       mondays(2026, 10, 19, 2),
       daily(2026, 10, 19, 28, 0, 30),
       local(2026, 10, 28, 12),
       {"", "*"}},
      {"no snapshot on the Monday after the change",
       mondays(2026, 10, 19, 2),
       joined(
           {daily(2026, 10, 19, 25, 23, 30), daily(2026, 10, 27, 28, 0, 30)}),
       local(2026, 10, 28, 12),
       {"~", "~*"}},
      {"the first snapshot on the Sunday of the change",
       mondays(2026, 3, 23, 2),
       joined({daily(2026, 3, 29, 31, 3), daily(2026, 4, 1, 1, 3)}),
       local(2026, 4, 1, 12),
       {"~", "*"}},
  };
  check_cases(cases);
}

}  // namespace
}  // namespace vornel::history
