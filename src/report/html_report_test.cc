/*
 * Checks the HTML report by writing whole pages from a small table of three areas and comparing
 * parts of the text. Each test starts from the fixture's table, changes options, last traffic or
 * areas as it needs, and writes the page through the report_writer interface into memory. It then
 * cuts out one section by its id and compares the table rows in full and the charts by counts and
 * fragments. The tests with a history put a weekly_series behind report_input::history, which adds
 * a section and a small line per area. When areas are added to the table, sum_totals() has to run
 * again before the page is written, since the shares and the total row rest on the sums.
 */
#include "report/html_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "history/history.h"
#include "platform/sha256.h"
#include "report/html_area_table.h"
#include "testkit/html_page.h"
#include "testkit/report_fixture.h"

namespace vornel {
namespace {

using testkit::report_fixture;
using testkit::utc32;

using testkit::count_of;
using testkit::section;

// The rows of every <tbody> of `text`, one after the other.
std::string body_rows(const std::string& text) {
  // A long table is split into several <tbody> parts, so the rows are joined over all of them and
  // a test need not know where the parts end. The text between two parts, such as a repeated
  // heading, is dropped.
  std::string rows;
  for (std::size_t at = text.find("<tbody>\n"); at != std::string::npos;
       at = text.find("<tbody>\n", at + 1)) {
    // 8 is the length of "<tbody>\n", line end included, so the result starts right at the first
    // <tr>.
    const std::size_t begin = at + 8;
    rows += text.substr(begin, text.find("</tbody>", begin) - begin);
  }
  return rows;
}

// The data shared by all tests: two areas with traffic in group 1 and an empty one in group 2.
// GoogleTest makes a new object for each test, so a change to opts or table ends with its test;
// inside one test it lasts over several calls of page().
class HtmlReport : public ::testing::Test, public report_fixture {
 protected:
  // The order of add() matters: entries[0] is A&B, entries[1] is QUIET and entries[2] is the area
  // with the umlaut, and the tests reach them by these positions. The names hold &, < and a CP437
  // letter, so every exact row comparison also checks escaping and the change to UTF-8.
  HtmlReport() {
    opts.layout.period = 4;  // this week: counter 2
    // 12 and 4 messages, 1 and 3 Kb this week.
    add("A&B", 1, 10, 1022);
    // The area without traffic: left out of the area table by default, yet still counted in group
    // 2, which shows 0 messages and 1 area.
    add("QUIET", 2, 0, 0);
    area_entry& m =
        add("M\x9A"
            "NCHEN<b>",
            1, 2, 3070);
    // These give the flags "DH" in the table; entry_active adds no letter.
    m.status = entry_active | entry_deadlinked | entry_hidden;
    // The high bit is set on top of the base type, and the table must still say "Jam".
    m.type = 0x80 | base_jam;
    m.link_count = 200;
    // Group 2 is QUIET's group. Its description would be markup if it reached the page unescaped.
    descriptions[2] = "<script>alert(1)</script>";
    // Must follow the last add(): the percentages divide by these sums, for example 12 of 16
    // messages is 75.00 and 1 of 4 Kb is 25.00.
    sum_totals();
  }

  // Writes one page and returns its text. The member pointer selects the report, so the call goes
  // through the virtual functions of the writer as a caller of report_writer would make it.
  std::string page(void (report_writer::*kind)(platform::text_writer&,
                                               const report_input&) =
                       &report_writer::flow_report) {
    // The format promises LF line ends, so each page made here is also checked for a stray CR,
    // whatever the test is about.
    std::string text = write(writer, kind);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    return text;
  }

  // Passed to write() as the report_writer, and asked for its line ends by the tests that build
  // their own text_writer.
  html_report_writer writer;
};

TEST_F(HtmlReport, AreaTableListsTheAreasOfTheTextReportInTableOrder) {
  const std::string areas = section(page(), "areas");
  // QUIET is missing because empty areas are not listed by default. The rows keep the table's
  // order, which here is also the order of most messages; the Kb column shows that nothing is
  // sorted by size.
  EXPECT_EQ(body_rows(areas),
            "<tr><td>1</td><td>Squish</td><td>A&amp;B</td><td></td>"
            "<td>12</td><td>75.00</td><td>1.0</td><td>25.00</td><td>3</td>"
            "</tr>\n"
            "<tr><td>1</td><td>Jam</td><td>M\xC3\x9CNCHEN&lt;b&gt;</td>"
            "<td>DH</td><td>4</td><td>25.00</td><td>3.0</td><td>75.00</td>"
            "<td>200</td></tr>\n");
  EXPECT_NE(areas.find("<caption>2 areas, figures of this week, in report "
                       "order</caption>"),
            std::string::npos);
  // The total has sums for messages (12 + 4) and Kb (1.0 + 3.0) only; the cells for the shares and
  // the link count stay empty. The heading cell spans the four columns before the figures.
  EXPECT_NE(areas.find("<tfoot><tr><th scope=\"row\" colspan=\"4\">Total</th>"
                       "<td>16</td><td></td><td>4.0</td><td></td><td></td>"
                       "</tr></tfoot>"),
            std::string::npos);
  // One progress step per row.
  EXPECT_EQ(prog.count(), 2);
}

TEST_F(HtmlReport, EmptyAreaOptionsListAsTheTextReportDoes) {
  // Of the three areas two have traffic, so the default lists 2, with empty areas 3, and with only
  // the empty ones 1 (QUIET).
  struct {
    bool include_empty, only_empty;
    std::size_t rows;
  } cases[] = {{false, false, 2}, {true, false, 3}, {true, true, 1}};
  // The options are set anew in each round, since all rounds share one fixture object.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    opts.selection.include_empty = c.include_empty;
    opts.selection.only_empty = c.only_empty;
    const std::string areas = section(page(), "areas");
    EXPECT_EQ(count_of(body_rows(areas), "<tr>"), c.rows);
    // -eonly has no traffic to total.
    EXPECT_EQ(areas.find("<tfoot>") != std::string::npos, !c.only_empty);
  }
}

TEST_F(HtmlReport, BusiestChartHasTwoBarsPerAreaWithTraffic) {
  const std::string busiest = section(page(), "busiest");
  // QUIET is not listed and gets no bar, which leaves one message bar and one Kb bar for each of
  // the other two areas.
  EXPECT_EQ(count_of(busiest, "<rect class=\"bar msgs\""), 2u);
  EXPECT_EQ(count_of(busiest, "<rect class=\"bar kb\""), 2u);
  // Busiest first: A&B (12 messages) before MUNCHEN (4).
  EXPECT_LT(busiest.find(">A&amp;B</text>"),
            busiest.find(">M\xC3\x9CNCHEN&lt;b&gt;</text>"));
  EXPECT_NE(busiest.find(">12 msgs</text>"), std::string::npos);
  EXPECT_NE(busiest.find(">3.0 Kb</text>"), std::string::npos);
}

TEST_F(HtmlReport, BusiestChartStopsAtTwentyAreas) {
  // With the two areas of the fixture 32 areas have traffic, more than the chart's limit.
  for (int i = 0; i < 30; ++i) add("MORE." + std::to_string(i), 3, 1, 100);
  sum_totals();
  const std::string busiest = section(page(), "busiest");
  // The shortened pattern matches the message bars and the Kb bars alike: 20 areas with two bars
  // each make 40.
  EXPECT_EQ(count_of(busiest, "<rect class=\"bar"), 2 * html_chart_rows);
  EXPECT_NE(busiest.find("The 20 busiest areas this week"), std::string::npos);
}

TEST_F(HtmlReport, NoTrafficGivesNoChart) {
  // This lists QUIET alone, so the table has a row while the chart has nothing to draw; a sentence
  // must then stand in place of the SVG.
  opts.selection.include_empty = opts.selection.only_empty = true;
  const std::string busiest = section(page(), "busiest");
  EXPECT_EQ(busiest.find("<svg"), std::string::npos);
  EXPECT_NE(busiest.find("No listed area had traffic this week."),
            std::string::npos);
}

TEST_F(HtmlReport, GroupsAsChartAndTableWithEscapedDescriptions) {
  const std::string groups = section(page(), "groups");
  // Both groups are in the table, also group 2 with no traffic. The last column counts the areas
  // of the group: A&B and the one with the umlaut in group 1, QUIET in group 2.
  EXPECT_EQ(body_rows(groups),
            "<tr><td>1</td><td>Net \xC3\xA4rger, &quot;quoted&quot;</td>"
            "<td>16</td><td>4.0</td><td>2</td></tr>\n"
            "<tr><td>2</td><td>&lt;script&gt;alert(1)&lt;/script&gt;</td>"
            "<td>0</td><td>0.0</td><td>1</td></tr>\n");
  // Only group 1 had traffic.
  EXPECT_EQ(count_of(groups, "<rect class=\"bar"), 2u);
  EXPECT_NE(groups.find(">1 Net \xC3\xA4rger, &quot;quoted&quot;</text>"),
            std::string::npos);
}

TEST_F(HtmlReport, GroupSummaryComesFirst) {
  // The option does the work here: group_summary() only forwards to flow_report(), and the page
  // reads opts.layout.group_summary to place the groups before the areas. Without it the call
  // would give the ordinary page.
  opts.layout.group_summary = true;
  const std::string text = page(&report_writer::group_summary);
  EXPECT_LT(text.find("<section id=\"groups\">"),
            text.find("<section id=\"areas\">"));
  EXPECT_NE(text.find("<h1>Group Summary Report for this week</h1>"),
            std::string::npos);
}

TEST_F(HtmlReport, WithoutGroupFileTheGroupsHaveNoDescription) {
  with_groups = false;
  // The row for group 1 must stay, with its description cell empty, so that the figures keep their
  // columns.
  EXPECT_NE(body_rows(section(page(), "groups"))
                .find("<tr><td>1</td><td></td><td>16</td>"),
            std::string::npos);
}

// The days count from the date as shown. For A&B, 10 February is shown as 9 February, and from
// there to 15 March 2024 are 35 days, 29 February included. QUIET goes from 14 March 2023 to 15
// March 2024, which is 367.
TEST_F(HtmlReport, DeadAreasOfThirtyDaysOldestFirst) {
  // End of day 15 Mar 2024 23:59; shown one day earlier, as -da shows.
  table.entries[0]->last_traffic = utc32(2024, 2, 10, 8);  // 35 days
  // An area with messages today is never dead, however old its last traffic, so today's counter
  // has to be cleared. QUIET needs no such step, as its counters are zero.
  table.entries[0]->msgs[this_day] = 0;
  table.entries[1]->last_traffic = utc32(2023, 3, 15, 8);  // 367 days
  table.entries[2]->last_traffic = utc32(2024, 2, 20, 8);  // 25: not dead
  const std::string dead = section(page(), "dead");
  // The rows are sorted by silence, so QUIET with 367 days comes before A&B, against the order of
  // the table.
  EXPECT_EQ(body_rows(dead),
            "<tr><td>2</td><td>Squish</td><td>QUIET</td><td></td>"
            "<td><time datetime=\"2023-03-14\">14 Mar 2023</time></td>"
            "<td>367</td></tr>\n"
            "<tr><td>1</td><td>Squish</td><td>A&amp;B</td><td></td>"
            "<td><time datetime=\"2024-02-09\">9 Feb 2024</time></td>"
            "<td>35</td></tr>\n");
  EXPECT_NE(dead.find("2 areas without traffic for at least 30 days"),
            std::string::npos);
}

TEST_F(HtmlReport, DeadAreaRuleMatchesTheDeadAreaReport) {
  // Traffic today, none ever, a clock set back: never dead.
  table.entries[0]->last_traffic = utc32(2024, 1, 1);
  table.entries[0]->msgs[this_day] = 1;
  // Zero means that no traffic was ever seen, not a date in 1970.
  table.entries[1]->last_traffic = 0;
  // A time after the report's end of day, as a clock set back would leave behind.
  table.entries[2]->last_traffic = utc32(2025, 1, 1);
  EXPECT_NE(section(page(), "dead")
                .find("<p>No selected area has been "
                      "without traffic for 30 days or "
                      "more.</p>"),
            std::string::npos);
}

TEST_F(HtmlReport, DeadAreaPageListsTheTableInItsOrder) {
  // On this page the limit only goes into the summary sentence. The page lists every entry of the
  // table without testing it again, because the table is expected to hold dead areas only.
  opts.selection.dead_days = 7;
  // The dead table holds last traffic one day earlier already.
  table.entries[0]->last_traffic = utc32(2024, 3, 1, 12);   // 14 days
  // No further day is taken off here: 15 January to 15 March 2024 is 16 + 29 + 15 = 60 days, and
  // the date is printed as stored.
  table.entries[1]->last_traffic = utc32(2024, 1, 15, 12);  // 60 days
  // Removes the third area, which has no last traffic set for this test and would be listed like
  // the others.
  table.entries.pop_back();
  const std::string text = page(&report_writer::dead_area_report);
  EXPECT_NE(text.find("<h1>Dead Area Report</h1>"), std::string::npos);
  const std::string dead = section(text, "dead");
  // The table keeps the order of the entries, 14 days before 60, while the chart below is sorted
  // by silence. The two must not share one sorted list.
  EXPECT_EQ(body_rows(dead),
            "<tr><td>1</td><td>Squish</td><td>A&amp;B</td><td></td>"
            "<td><time datetime=\"2024-03-01\">1 Mar 2024</time></td>"
            "<td>14</td></tr>\n"
            "<tr><td>2</td><td>Squish</td><td>QUIET</td><td></td>"
            "<td><time datetime=\"2024-01-15\">15 Jan 2024</time></td>"
            "<td>60</td></tr>\n");
  // The chart puts the longest silent first.
  EXPECT_EQ(count_of(dead, "<rect class=\"bar days\""), 2u);
  EXPECT_LT(dead.find(">QUIET</text>"), dead.find(">A&amp;B</text>"));
  EXPECT_NE(section(text, "totals")
                .find("2 areas without traffic for at least 7 days"),
            std::string::npos);
}

TEST_F(HtmlReport, LongTablesComeInPartsThatRepeatTheHeading) {
  // 598 new areas and the two of the fixture with traffic make 600 rows, which the page splits
  // into three parts.
  for (int i = 0; i < 598; ++i) add("AREA." + std::to_string(i), 3, 1, 100);
  sum_totals();
  const std::string areas = section(page(), "areas");
  EXPECT_EQ(count_of(body_rows(areas), "<tr>"), 600u);
  // Whole parts are laid out when they come into view, the last at once;
  // each box has the table's least width, so that none clips its table.
  EXPECT_EQ(count_of(areas,
                     "<div class=\"part whole in-areas\">"
                     "<table class=\"areas\">"),
            2u);
  EXPECT_EQ(
      count_of(areas, "<div class=\"part in-areas\"><table class=\"areas\">"),
      1u);
  EXPECT_NE(std::string(html_style_sheet).find(".in-areas{min-width:42rem}"),
            std::string::npos);
  // Each part is a table of its own and repeats the heading, but the caption belongs to the first
  // and the total to the last. Hence three headings with one caption and one total.
  EXPECT_EQ(count_of(areas, "<thead>"), 3u);
  EXPECT_EQ(count_of(areas, "<caption>"), 1u);
  EXPECT_EQ(count_of(areas, "<tfoot>"), 1u);
  // The one total must come after the last heading, that is, in the last part.
  EXPECT_GT(areas.find("<tfoot>"), areas.rfind("<thead>"));
}

// Every box that scrolls sideways can be reached by keyboard and is named
// for a screen reader.
TEST_F(HtmlReport, ScrollingBoxesAreFocusableNamedRegions) {
  // Pairs the id of a section with the full opening tag of its scrolling box, so a missing or
  // reordered attribute fails the case.
  struct test_case {
    const char* section;
    const char* box;
  };
  const test_case cases[] = {
      {"areas",
       "<div class=\"scroll\" id=\"area-table\" tabindex=\"0\" "
       "role=\"region\" aria-label=\"Table of the areas\">"},
      {"groups",
       "<div class=\"scroll\" id=\"group-table\" tabindex=\"0\" "
       "role=\"region\" aria-label=\"Table of the groups\">"},
      {"dead",
       "<div class=\"scroll\" id=\"dead-table\" tabindex=\"0\" "
       "role=\"region\" aria-label=\"Table of the dead areas\">"},
  };
  // Without a dead area the dead section would hold a sentence instead of a table, and there would
  // be no box to find.
  table.entries[1]->last_traffic = utc32(2023, 3, 15, 8);  // dead
  const std::string text = page();
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.section);
    EXPECT_EQ(count_of(section(text, c.section), c.box), 1u);
  }
  // Catches boxes that are not in the list above: each box with the scroll class needs the three
  // attributes too, so the two counts must agree.
  EXPECT_EQ(count_of(text, "class=\"scroll\""),
            count_of(text, "tabindex=\"0\" role=\"region\" aria-label=\""));
}

TEST_F(HtmlReport, PageIsSelfContainedAndItsPolicyAllowsOnlyItsStyle) {
  const std::string text = page();
  // The hash is worked out here from the sheet itself, not taken from html_style_source(), so an
  // error in that function cannot hide. A policy hash is the base64 of the raw digest bytes, not
  // of their hex form.
  const platform::sha256_digest d = platform::sha256(html_style_sheet);
  const std::string hash = platform::base64(
      std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
  EXPECT_NE(text.find("<meta http-equiv=\"Content-Security-Policy\" "
                      "content=\"default-src 'none'; style-src 'sha256-" +
                      hash + "'; base-uri 'none'; form-action 'none'\">"),
            std::string::npos);
  // A browser hashes exactly the text between the tags. One added space or line end there would
  // make the hash differ, and the page would lose its style.
  EXPECT_NE(text.find("<style>" + std::string(html_style_sheet) + "</style>"),
            std::string::npos);
  EXPECT_EQ(count_of(text, "<style"), 1u);
  EXPECT_EQ(count_of(text, " style="), 0u);  // the policy refuses them
  // Each of these could load or link to something outside the page, or run a script.
  for (const char* outside : {"<script", "http:", "https:", "url(", "@import",
                              "<img", "<iframe", " src=", "<link"})
    EXPECT_EQ(text.find(outside), std::string::npos) << outside;
  // rfind with position 0 can match only at the very start, so this tests what the page begins
  // with.
  EXPECT_EQ(text.rfind("<!DOCTYPE html>\n<html lang=\"en\">\n", 0), 0u);
  // 16 is the length of the two closing lines, 8 characters each with the line end.
  EXPECT_EQ(text.substr(text.size() - 16), "</body>\n</html>\n");
}

TEST_F(HtmlReport, HistoryShowsTheRecordedWeeksAndASparklinePerArea) {
  history::weekly_series h;
  // Four weeks from Monday 26 February 2024. Week k has 10k messages and 2k Kb, and the first is
  // not recorded, so the section has to begin with 4 March.
  const std::time_t monday = testkit::utc(2024, 2, 26);
  for (int k = 0; k < 4; ++k)
    h.system.push_back({monday + k * 7 * 86400, 10u * static_cast<unsigned>(k),
                        2048u * static_cast<unsigned>(k), k != 0});
  // The week of 11 March. It lies between recorded weeks, so it keeps its row, marked as not
  // recorded.
  h.system[2].recorded = false;  // a gap inside the recorded stretch
  // The weeks before the first recorded one and those not recorded are
  // not drawn.
  h.tags = {"A&B"};
  // One number per week of the series. The 7 falls before the first recorded week and is dropped;
  // the 20 belongs to the gap and must be drawn as 0, which leaves 4 0 8.
  h.area_msgs = {7, 4, 20, 8};
  platform::memory_file f;
  {
    platform::text_writer out(f, writer.line_ends());
    report_input in = input();
    in.history = &h;
    writer.flow_report(out, in);
  }
  const std::string text = f.text();
  const std::string weeks = section(text, "history");
  // From the first recorded week (4 Mar) to the last (18 Mar).
  EXPECT_EQ(body_rows(weeks),
            "<tr><td><time datetime=\"2024-03-04\">4 Mar 2024</time></td>"
            "<td>10</td><td>2.0</td></tr>\n"
            "<tr><td><time datetime=\"2024-03-11\">11 Mar 2024</time></td>"
            "<td>not recorded</td><td></td></tr>\n"
            "<tr><td><time datetime=\"2024-03-18\">18 Mar 2024</time></td>"
            "<td>30</td><td>6.0</td></tr>\n");
  EXPECT_NE(weeks.find(">30 msgs</text>"), std::string::npos);
  EXPECT_NE(weeks.find(">week of 4 Mar 2024</text>"), std::string::npos);
  // A&B has its weeks; the area the history does not know has none.
  const std::string areas = section(text, "areas");
  // The line is scaled to the area's largest week: 8 lies at height 1 and 0 at 17, so 4 lies at 9.
  // The path starts there and goes on in relative steps, 8 down to 17 and then 16 up to 1, with 37
  // units between two weeks.
  EXPECT_NE(areas.find("<td>3</td><td><svg role=\"img\"><title>messages a "
                       "week: 4 0 8</title><path d=\"M0 9l37 8 37-16\"/>"
                       "</svg></td></tr>"),
            std::string::npos)
      << areas;
  EXPECT_NE(areas.find("<td>200</td><td></td></tr>"), std::string::npos);
  EXPECT_NE(areas.find("<div class=\"part in-areas in-trend\">"
                       "<table class=\"areas trend\">"),
            std::string::npos);
  EXPECT_EQ(count_of(areas, "<th scope=\"col\">Weeks</th>"), 1u);
  // The style sheet has the rules of the small lines, and the policy allows
  // exactly it.
  const std::string sheet =
      std::string(html_style_sheet) + std::string(html_history_style);
  const platform::sha256_digest d = platform::sha256(sheet);
  const std::string hash = platform::base64(
      std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
  EXPECT_NE(text.find("style-src 'sha256-" + hash + "'; base-uri"),
            std::string::npos);
  EXPECT_NE(text.find("<style>" + sheet + "</style>"), std::string::npos);
  EXPECT_EQ(count_of(text, "<style"), 1u);
  EXPECT_NE(weeks.find("<div class=\"scroll\" id=\"week-table\" tabindex=\"0\" "
                       "role=\"region\" aria-label=\"Table of the weeks\">"),
            std::string::npos);
  // Exact weeks, none in progress: no marks, no column of them, no legend.
  for (const char* none : {"<circle", "class=\"now\"", "Note", "legend"})
    EXPECT_EQ(weeks.find(none), std::string::npos) << none;
}

// An area's small line is the same from either form of the areas' weeks
// (area after area in 64 bits, week after week in 32), with a week not
// recorded inside the stretch (drawn as 0) or without.
TEST_F(HtmlReport, SparklineIsTheSameFromEitherFormOfTheWeeks) {
  // With one area both forms hold the same numbers in the same order, so the cases check that each
  // form is read at all. The order of several areas is checked by the test of the large page.
  struct {
    bool by_week;
    bool gap;
    std::string_view cell;
  } cases[] = {
      {false, false,
       "<td><svg role=\"img\"><title>messages a week: 4 20 8</title><path "
       "d=\"M0 14l37-13 37 10\"/></svg></td></tr>"},
      {true, false,
       "<td><svg role=\"img\"><title>messages a week: 4 20 8</title><path "
       "d=\"M0 14l37-13 37 10\"/></svg></td></tr>"},
      {false, true,
       "<td><svg role=\"img\"><title>messages a week: 4 0 8</title><path "
       "d=\"M0 9l37 8 37-16\"/></svg></td></tr>"},
      {true, true,
       "<td><svg role=\"img\"><title>messages a week: 4 0 8</title><path "
       "d=\"M0 9l37 8 37-16\"/></svg></td></tr>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.by_week ? "by week" : "by area") +
                 (c.gap ? ", a gap" : ""));
    history::weekly_series h;
    const std::time_t monday = testkit::utc(2024, 2, 26);
    for (int k = 0; k < 4; ++k)
      h.system.push_back({monday + k * 7 * 86400, 10, 2048, k != 0});
    if (c.gap) h.system[2].recorded = false;
    h.tags = {"A&B"};
    // Only one of the two vectors is filled; the other stays empty.
    if (c.by_week)
      h.week_msgs = {7, 4, 20, 8};
    else
      h.area_msgs = {7, 4, 20, 8};
    platform::memory_file f;
    {
      platform::text_writer out(f, writer.line_ends());
      report_input in = input();
      in.history = &h;
      writer.flow_report(out, in);
    }
    const std::string areas = section(f.text(), "areas");
    EXPECT_NE(areas.find(c.cell), std::string::npos) << areas;
    EXPECT_EQ(count_of(areas, "<svg role=\"img\">"), 1u);
  }
}

// Each row gets the weeks of the first area of its tag, wherever the
// history has it (here past a second area of a tag and one the page does
// not list).
TEST_F(HtmlReport, EachRowHasTheWeeksOfItsTagInAnyOrder) {
  history::weekly_series h;
  const std::time_t monday = testkit::utc(2024, 2, 26);
  for (int k = 0; k < 3; ++k)
    h.system.push_back({monday + k * 7 * 86400, 1, 1024, true});
  // "\232" is the CP437 U with two dots.
  h.tags = {"A&B", "A&B", "AAA", "M\232NCHEN<b>", "QUIET"};
  // Three weeks for each tag in turn: the first A&B has 1 2 3, the second 4 5 6, AAA 70 80 90, the
  // umlaut area 7 8 9 and QUIET 0 0 5. Reading by row number instead of by tag would give the
  // second row 4 5 6.
  h.area_msgs = {1, 2, 3, 4, 5, 6, 70, 80, 90, 7, 8, 9, 0, 0, 5};
  platform::memory_file f;
  {
    platform::text_writer out(f, writer.line_ends());
    report_input in = input();
    in.history = &h;
    writer.flow_report(out, in);
  }
  const std::string areas = section(f.text(), "areas");
  struct row {
    const char* tag;  // as the page writes it
    const char* title;
  };
  // The second tag is given without its first letters, which the page writes in UTF-8 while the
  // history has them in CP437.
  const row rows[] = {{"A&amp;B", "messages a week: 1 2 3"},
                      {"NCHEN&lt;b&gt;", "messages a week: 7 8 9"}};
  std::size_t at = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.tag);
    const std::size_t tag = areas.find(r.tag, at);
    ASSERT_NE(tag, std::string::npos) << areas;
    const std::size_t end = areas.find("</tr>", tag);
    const std::size_t title = areas.find(r.title, tag);
    // The title must come before the end of the same row. A title that is missing gives npos,
    // which is larger than any position, and fails here as well.
    EXPECT_LT(title, end) << areas.substr(tag, end - tag);
    at = end;
  }
  // Two rows have weeks. AAA is not on the page, and QUIET is not listed in spite of its 5
  // messages in the history.
  EXPECT_EQ(count_of(areas, "<title>messages a week:"), 2u);
}

// A page of many areas goes to the file in pieces as it is made: the same
// bytes as the page made whole, with the areas' weeks kept area after area
// in 64 bits, week after week in 32 bits, or with the tags out of order.
TEST_F(HtmlReport, ALargePageInPiecesIsThePageMadeWhole) {
  constexpr std::size_t areas = 1500;
  constexpr std::size_t weeks = 26;
  history::weekly_series by_area;
  const std::time_t monday = testkit::utc(2023, 9, 18);
  for (std::size_t k = 0; k < weeks; ++k)
    by_area.system.push_back(
        {monday + static_cast<std::time_t>(k) * 7 * 86400, 100, 4096, k != 3});
  // Sized at once and never grown: the series keeps views of these strings, and a growing vector
  // would move them and leave the views dangling.
  std::vector<std::string> tags(areas);  // what the series' tags view
  for (std::size_t i = 0; i < areas; ++i) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "AREA.%05zu", i);
    // The figures grow with i, so AREA.00000 gets no traffic at all and is left out of the table.
    add(tag, static_cast<std::uint8_t>(i % 5), static_cast<std::uint32_t>(i),
        static_cast<std::uint32_t>(1000 * i));
    tags[i] = tag;
    by_area.tags.emplace_back(tags[i]);
    // Laid out area after area: week k of area i is at i * 26 + k. The changing divisor gives rows
    // of different scale and length, so the pieces do not all end at the same place in a row.
    for (std::size_t k = 0; k < weeks; ++k)
      by_area.area_msgs.push_back((i * 7 + k * k) % (i % 9 == 0 ? 1000 : 40));
  }
  sum_totals();
  history::weekly_series by_week = by_area;
  by_week.area_msgs.clear();
  // The same numbers turned round: the outer loop is now the week, so week k of area i lands at k
  // * 1500 + i.
  for (std::size_t k = 0; k < weeks; ++k)
    for (std::size_t i = 0; i < areas; ++i)
      by_week.week_msgs.push_back(
          static_cast<std::uint32_t>(by_area.area_msgs[i * weeks + k]));
  history::weekly_series unordered = by_area;
  std::reverse(unordered.tags.begin(), unordered.tags.end());
  // The tags were reversed, so each block of 26 weeks moves with its tag: block 0 takes the weeks
  // of area 1499. Inside a block the weeks keep their order.
  for (std::size_t i = 0; i < areas; ++i)
    std::copy_n(
        by_area.area_msgs.begin() +
            static_cast<std::ptrdiff_t>((areas - 1 - i) * weeks),
        weeks,
        unordered.area_msgs.begin() + static_cast<std::ptrdiff_t>(i * weeks));
  report_input in = input();
  in.history = &by_area;
  std::string whole;
  // This call makes the page without a spill function, so the text stays in one string and serves
  // as the measure for the three pages below.
  append_html_statistics_page(whole, in);
  // Makes sure that the page is long enough to be handed over in several pieces; on a short page
  // the comparison would prove nothing about them.
  ASSERT_GT(whole.size(), 4 * html::page_piece_size);
  // Every area but AREA.00000, which has no traffic to list.
  EXPECT_EQ(count_of(whole, "<svg role=\"img\">"), areas - 1);
  for (const history::weekly_series* h : {&by_area, &by_week, &unordered}) {
    SCOPED_TRACE(h == &by_area   ? "by area"
                 : h == &by_week ? "by week"
                                 : "unordered");
    in.history = h;
    platform::memory_file f;
    {
      platform::text_writer out(f, writer.line_ends());
      writer.flow_report(out, in);
    }
    // Compared as a bool, so that a failure does not print two pages of this size.
    EXPECT_TRUE(f.text() == whole);
  }
}

TEST_F(HtmlReport, HistoryMarksEstimatedWeeksAndTheWeekInProgress) {
  history::weekly_series h;
  const std::time_t monday = testkit::utc(2024, 3, 4);
  // Weeks 0 and 2 are estimated and week 2 is also in progress, so one row has both marks, one has
  // a single mark and the middle one has none.
  for (int k = 0; k < 3; ++k) {
    history::week_traffic w;
    w.week_start = monday + k * 7 * 86400;
    w.msgs = 10u * static_cast<unsigned>(k + 1);
    w.bytes = 1024u * static_cast<unsigned>(k + 1);
    w.recorded = true;
    w.estimated = k != 1;
    w.in_progress = k == 2;
    h.system.push_back(w);
  }
  platform::memory_file f;
  {
    platform::text_writer out(f, writer.line_ends());
    report_input in = input();
    in.history = &h;
    writer.flow_report(out, in);
  }
  const std::string weeks = section(f.text(), "history");
  EXPECT_EQ(body_rows(weeks),
            "<tr><td><time datetime=\"2024-03-04\">4 Mar 2024</time></td>"
            "<td>10</td><td>1.0</td><td>~ estimated</td></tr>\n"
            "<tr><td><time datetime=\"2024-03-11\">11 Mar 2024</time></td>"
            "<td>20</td><td>2.0</td><td></td></tr>\n"
            "<tr><td><time datetime=\"2024-03-18\">18 Mar 2024</time></td>"
            "<td>30</td><td>3.0</td><td>~ estimated, * in progress</td>"
            "</tr>\n");
  const std::string marks =
      "; 2 of 3 weeks estimated (open rings); the week of 18 Mar 2024 in "
      "progress (dashed line)</title>\n";
  const std::string span =
      "3 weeks from the traffic history, week of 4 Mar 2024 to week of 18 "
      "Mar 2024";
  const std::string now_line =
      "<line class=\"now\" x1=\"100.00%\" x2=\"100.00%\" y1=\"20\" "
      "y2=\"180\"/>\n<svg x=\"0\" y=\"20\"";
  // Starts and ends in the middle of a class attribute, so that the same text serves both charts
  // with "msgs" or "kb" put in. The plot runs from y 20 to 180 and 30 messages is the top, so 10
  // lies at 20 + 160 * 2/3 = 126.7.
  const std::string rings =
      "\" cx=\"0.00%\" cy=\"126.7\" r=\"4\"/>\n<circle class=\"mark ";
  const std::string ring_end =
      "\" cx=\"100.00%\" cy=\"20.0\" r=\"4\"/>\n<text class=\"axis\" x=\"0\" "
      "y=\"200\">";
  const std::string caption =
      "week of 18 Mar 2024. Open rings mark the estimated weeks, a dashed "
      "line the week in progress. The table below has the figures;";
  const std::string legend =
      "</table>\n</div>\n<p class=\"legend\">~ estimated: a snapshot is "
      "missing at the start or the end of the week<br>* in progress: "
      "counted up to the last snapshot</p>\n";
  // The figures grow alike in messages and Kb, 1 to 2 to 3, so the rings have the same places in
  // both charts.
  const std::string parts[] = {
      "<th scope=\"col\">Kb</th><th scope=\"col\">Note</th></tr></thead>",
      "<title id=\"weekly-msgs-t\">Messages a week, " + span + marks,
      "<title id=\"weekly-kb-t\">Kilobytes a week, " + span + marks,
      now_line,
      "</svg>\n<circle class=\"mark msgs" + rings + "msgs" + ring_end,
      "</svg>\n<circle class=\"mark kb" + rings + "kb" + ring_end,
      caption,
      legend,
  };
  for (const std::string& part : parts) {
    SCOPED_TRACE(part);
    EXPECT_NE(weeks.find(part), std::string::npos) << weeks;
  }
  // Two estimated weeks in two charts make four rings, and the week in progress gives each chart
  // one dashed line.
  EXPECT_EQ(count_of(weeks, "<circle"), 4u);
  EXPECT_EQ(count_of(weeks, "<line class=\"now\""), 2u);
}

TEST_F(HtmlReport, HistoryWithoutRecordedWeeksIsLeftOut) {
  history::weekly_series h;
  // The week has figures but is not recorded, and that flag alone decides: a history without a
  // recorded week counts as no history.
  h.system.push_back({testkit::utc(2024, 3, 11), 5, 5, false});
  platform::memory_file f;
  {
    platform::text_writer out(f, writer.line_ends());
    report_input in = input();
    in.history = &h;
    writer.flow_report(out, in);
  }
  EXPECT_EQ(f.text().find("<section id=\"history\">"), std::string::npos);
  // Not only the section goes, but also the small lines in the area table and the style rules for
  // them, so the page is the one without a history.
  EXPECT_EQ(f.text().find("<path"), std::string::npos);
  EXPECT_EQ(f.text().find(".trend svg"), std::string::npos);
}

TEST_F(HtmlReport, RangeFromTheHistoryNamesItsDays) {
  // The period of the fixture is still this week; a start date takes its place in the title.
  // Without an end date the range runs to today, which in the fixture is all zeros and prints as
  // year 1900, month 01, day 00.
  opts.history.since = "2024-01-01";
  const std::string text = page();
  EXPECT_NE(text.find("<h1>Echomail Flow Report from 2024-01-01 to "
                      "1900-01-00</h1>"),  // the fixture's zero "today"
            std::string::npos);
  // Now both ends are given, and the caption and the totals must name the same range as the title.
  opts.history.until = "2024-02-29";
  const std::string until = page();
  EXPECT_NE(until.find("<caption>2 areas, figures from 2024-01-01 to "
                       "2024-02-29, in report order</caption>"),
            std::string::npos);
  EXPECT_NE(until.find("<dt>Messages from 2024-01-01 to 2024-02-29</dt>"),
            std::string::npos);
}

TEST_F(HtmlReport, HeaderNamesTitleDateAndSystem) {
  const std::string text = page();
  EXPECT_NE(text.find("<title>Echomail Flow Report for this week \xE2\x80\x93 "
                      "2:246/100</title>"),
            std::string::npos);
  EXPECT_NE(text.find("<p class=\"meta\">Report date: <time "
                      "datetime=\"1900-01-00\">"),
            std::string::npos);  // the fixture's zero calendar time
  // The text of the link option is shown in the head and has to be escaped like the names of
  // areas.
  opts.selection.link_text = "2:246/1<x>";
  EXPECT_NE(page().find("Only areas connected to 2:246/1&lt;x&gt;"),
            std::string::npos);
}

}  // namespace
}  // namespace vornel
