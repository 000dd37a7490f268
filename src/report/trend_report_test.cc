/*
 * Checks the trend layout byte for byte. The fixture loads five areas whose counters give a fall,
 * a new area, a silent one and one with nothing at all. A layout test sets its options, then calls
 * text(), which takes the input and runs write_trend_text() into memory; the result is compared
 * with lines built by row() and head(). The last two tests need no fixture and check the words for
 * the period before and the lines for areas folded together.
 */
#include "report/trend_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "report/text_report.h"
#include "report/top_lines.h"
#include "testkit/report_fixture.h"
#include "vocab/texts.h"

namespace vornel {
namespace {

using testkit::report_fixture;

// One row of the layout: the label in 26 columns, then the figures.
std::string row(const std::string& label, unsigned long msgs,
                const char* msgs_change, const char* msgs_percent, double kb,
                const char* kb_change, const char* kb_percent) {
  // A row has 76 bytes with its newline. %-26s pads but does not cut, so the label must come
  // already cut.
  char text[160];
  std::snprintf(text, sizeof text, "%-26s %6lu %7s %7s %8.1f %8s %7s\n",
                label.c_str(), msgs, msgs_change, msgs_percent, kb, kb_change,
                kb_percent);
  return text;
}

const std::string separator = std::string(separator_line) + "\n";

class TrendReport : public ::testing::Test, public report_fixture {
 protected:
  TrendReport() {
    opts.layout.period = 4;     // this week against last week: counters 2 and 3
    // Each counter is the given number plus its index: 10 + 2 = 12 messages this week, 10 + 3 = 13
    // last week.
    add("A,B", 1, 10, 1022);    // 12 against 13, 1024 / 1025
    add("SAY\"HI\"", 2, 0, 0);  // nothing either week
    add("M\x9A"
        "NCHEN",
        1, 2, 3070);  // 4 against 5, 3072 / 3073
    area_entry& fresh = add("FRESH", 2, 0, 0);
    fresh.msgs[this_week] = 7;  // new this week
    fresh.bytes[this_week] = 2048;
    area_entry& gone = add("GONE.QUIET.AREA.WITH.A.LONG.TAG", 2, 0, 0);
    gone.msgs[last_week] = 9;  // silent this week
    gone.bytes[last_week] = 10240;
    // Comes last, so that the counters set by hand above are in the totals: 12 + 4 + 7 + 0 = 23
    // messages.
    sum_totals();
  }

  std::string text() {
    platform::memory_file f;
    {
      platform::text_writer out(f, platform::line_ends::lf);
      const report_input in = input();
      // Must name the same period as opts.layout.period: 4 is bit 2, and this_week is counter 2.
      const trend_basis basis = trend_basis::of_counters(this_week);
      write_trend_text(out, in, basis);
    }
    return f.text();
  }

  std::string head(const char* title) {
    return std::string("\n") + std::string(24, ' ') + title +
           " for this week\n\n" + std::string(27, ' ') +
           "Report Date: 00.Jan.1900\n\n" + std::string(27, ' ') +
           "against last week\n\n";
  }
};

TEST_F(TrendReport, AreaLayoutBytes) {
  // The total row is worked out from the sums: 23 against 13 + 5 + 9 = 27 is -4 / 27 = -14.8%. A,B
  // loses one byte of 1025, which shows as 0.0 Kb but still as -0.1%. The area with nothing in
  // either week is neither listed nor counted among the 4.
  EXPECT_EQ(text(),
            head("Echomail Flow Report") +
                "Grp T Area                   Msgs  Change       %       Kb   "
                "Change       %\n" +
                separator +
                row("  1 S A,B", 12, "-1", "-7.7%", 1.0, "0.0", "-0.1%") +
                row("  1 S M\x9A"
                    "NCHEN",
                    4, "-1", "-20.0%", 3.0, "0.0", "0.0%") +
                row("  2 S FRESH", 7, "+7", "new", 2.0, "+2.0", "new") +
                // The tag cut to 20; the area that fell silent is listed.
                row("  2 S GONE.QUIET.AREA.WITH", 0, "-9", "-100.0%", 0.0,
                    "-10.0", "-100.0%") +
                separator +
                row("       4 Areas", 23, "-4", "-14.8%", 1.0 + 3.0 + 2.0,
                    "-8.0", "-57.1%") +
                "\nreport created by vornel v.1.70b\n\n");
}

TEST_F(TrendReport, TopFoldsTheRestAndKeepsTheTotals) {
  opts.layout.top = 1;
  const std::string t = text();
  // The three folded areas have 4 + 7 + 0 = 11 messages against 5 + 0 + 9 = 14, so -3 / 14 =
  // -21.4%.
  EXPECT_NE(
      t.find(row("  1 S A,B", 12, "-1", "-7.7%", 1.0, "0.0", "-0.1%") +
             row("      3 other areas", 11, "-3", "-21.4%", 3.0 + 2.0, "-8.0",
                 "-61.5%") +
             separator +
             row("       4 Areas", 23, "-4", "-14.8%", 6.0, "-8.0", "-57.1%")),
      std::string::npos)
      << t;
}

TEST_F(TrendReport, GroupLayoutAddsUpTheGroups) {
  opts.layout.group_summary = true;
  const std::string t = text();
  // Group 1 falls from 18 to 16 messages, -11.1%, and loses 2 bytes of 4098, which rounds to 0.0%.
  EXPECT_EQ(t.substr(t.find("Grp Description")),
            "Grp Description              Msgs  Change       %       Kb   "
            "Change       %\n" +
                separator +
                row("  1 Net \x84rger, \"quoted\"", 16, "-2", "-11.1%", 4.0,
                    "0.0", "0.0%") +
                row("  2 ", 7, "-2", "-22.2%", 2.0, "-8.0", "-80.0%") +
                separator +
                row("       2 Groups", 23, "-4", "-14.8%", 4.0 + 2.0, "-8.0",
                    "-57.1%") +
                "\nreport created by vornel v.1.70b\n\n");
}

TEST_F(TrendReport, TheTextWriterTakesTheLayoutOnlyWithATrend) {
  text_report_writer writer;
  // A chosen period alone does not bring the trend layout: period 4 is still set here, yet the
  // status column stays.
  const std::string plain = write(writer, &report_writer::flow_report);
  EXPECT_EQ(plain.find("against"), std::string::npos);
  EXPECT_NE(plain.find("Status    Msgs"), std::string::npos);
}

TEST(TrendAgainst, NamesThePeriodOrTheDaysBefore) {
  std::tm today{};
  today.tm_year = 126;
  today.tm_mon = 11;
  today.tm_mday = 22;
  const struct {
    std::uint8_t period;
    std::string since, until, text;
  } cases[] = {
      {1, "", "", "yesterday"},
      {4, "", "", "last week"},
      {16, "", "", "last month"},
      {64, "", "", "last year"},
      {1, "2026-12-01", "", "09.Nov.2026 to 30.Nov.2026"},
      {1, "2026-03-01", "2026-03-31", "29.Jan.2026 to 28.Feb.2026"},
  };
  // A range goes before the period. Without an end it runs to today: 1 to 22 December are 22 days,
  // and the 22 days before them are 9 to 30 November.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    report_opts opts;
    opts.layout.period = c.period;
    opts.history.since = c.since;
    opts.history.until = c.until;
    EXPECT_EQ(trend_against_text(opts, today), c.text);
  }
}

TEST(TopLines, OtherAreasLineInEveryLayout) {
  other_areas rest;
  area_entry e;
  e.msgs.fill(3);
  e.bytes.fill(3072);
  rest.add(e);
  rest.add(e);
  area_totals totals;
  totals.total_msgs = 12;
  totals.total_kb = 12.0;
  const auto written = [&](auto write) {
    platform::memory_file f;
    {
      platform::text_writer out(f, platform::line_ends::lf);
      write(out);
    }
    return f.text();
  };
  // Where an area line has its tag, status and figures.
  EXPECT_EQ(written([&](platform::text_writer& out) {
              // Two areas of 3 messages and 3 Kb each make 6 and 6.0, half of the totals of 12.
              write_other_areas_short(out, rest, totals, this_week);
            }),
            "      2 other areas" + std::string(30 - 13, ' ') +
                std::string(8, ' ') + "      6 50.00      6.0 50.00\n");
  EXPECT_EQ(
      written([&](platform::text_writer& out) {
        // The tag field is 33 wide after 4 blanks, so the lines below indent by 37.
        write_other_areas_long(out, rest);
      }),
      "    2 other areas" + std::string(33 - 13, ' ') +
          "Msg this       6      6      6      6\n" + std::string(37, ' ') +
          "Kb  this       6      6      6      6\n" + std::string(37, ' ') +
          "Msg last       6      6      6      6\n" + std::string(37, ' ') +
          "Kb  last       6      6      6      6\n" + separator);
  // Starts again with one area, for the singular.
  rest = {};
  rest.add(e);
  EXPECT_EQ(written([&](platform::text_writer& out) {
              write_other_areas_dead(out, rest);
            }),
            "      1 other area\n");
}

}  // namespace
}  // namespace vornel
