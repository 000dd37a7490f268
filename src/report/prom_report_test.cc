/*
 * Pins down the text of the metrics reports. A fixture with two areas feeds the writer, and small
 * helpers build the expected families and samples on their own, so that whole documents can be
 * compared byte for byte. Further tests search the text for single lines to cover folding by top,
 * an empty table, long lists and the dead area times. The link and history reports get inputs of
 * their own at the end.
 */
#include "report/prom_report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "report/link_report.h"
#include "report/weekly_report.h"
#include "testkit/report_fixture.h"

namespace vornel {
namespace {

using testkit::report_fixture;

// Written out again here instead of taken from the writer, so that a changed name or order there
// makes the tests fail. The order is that of the counters.
constexpr const char* periods[] = {"this_day",  "last_day",   "this_week",
                                   "last_week", "this_month", "last_month",
                                   "this_year", "last_year"};

std::string family(const std::string& name, const std::string& help) {
  return "# HELP " + name + " " + help + "\n# TYPE " + name + " gauge\n";
}

// The eight samples of `name` with `labels` (and the period), the values
// `first`, `first` + 1, ... (the fixture's counters).
std::string by_period(const std::string& name, const std::string& labels,
                      std::uint64_t first) {
  // With first = 10 the values run from 10 to 17, so two swapped periods would show. The comma
  // appears only when other labels come before the period.
  std::string out;
  for (std::uint64_t k = 0; k < 8; ++k)
    out += name + "{" + labels + (labels.empty() ? "" : ",") + "period=\"" +
           periods[k] + "\"} " + std::to_string(first + k) + "\n";
  return out;
}

std::string n(std::uint64_t v) { return std::to_string(v); }

// Two areas with different groups, types, link counts and counters, so that a value landing under
// the wrong label changes the text.
class PromReport : public ::testing::Test, public report_fixture {
 protected:
  PromReport() {
    add("A,B", 1, 10, 1022);
    // The tag holds a CP437 byte above 0x7F, a quote and a backslash, which takes both the
    // conversion and the escaping through every label of this area.
    area_entry& m =
        add("M\x9A"
            "NCHEN\"\\",
            2, 2, 3070);
    m.type = base_jam;
    m.link_count = 7;
    // No recorded traffic: this area must have no last traffic sample, while its other series
    // remain.
    m.last_traffic = 0;
    sum_totals();
  }

  std::string text() { return write(writer, &report_writer::flow_report); }

  prom_report_writer writer;
};

// The comma in the tag stays as it is, since inside the quotes it does not separate labels.
const std::string a_labels = R"(area="A,B",group="1",type="S")";
// The same area as the report must show it: byte 9A has become C3 9C, and the quote and the
// backslash each have a backslash in front.
const std::string m_labels =
    "area=\"M\xC3\x9CNCHEN\\\"\\\\\",group=\"2\",type=\"J\"";

// The families that open an area report, ahead of any area. The link and history reports do not
// use this helper, because they have no vornel_system_info and describe the time differently.
std::string head() {
  return family("vornel_build_info",
                "The vornel that wrote these metrics, in its labels; always "
                "1.") +
         "vornel_build_info{version=\"1.70b\"} 1\n" +
         family("vornel_system_info",
                "The system's main address (IMAIL's first), in its label; "
                "always 1.") +
         "vornel_system_info{address=\"2:246/100.0\"} 1\n" +
         family("vornel_run_timestamp_seconds",
                "When vornel read the counters (Unix time).") +
         "vornel_run_timestamp_seconds " +
         n(static_cast<std::uint64_t>(testkit::utc(2024, 3, 15, 10, 30))) +
         "\n";
}

// Expects everything from the group descriptions to the system links. g1_description must be
// passed already escaped, as it is pasted between the quotes unchanged.
std::string group_and_system(const std::string& g1_description) {
  std::string s =
      family("vornel_group_info",
             "The group's description from imail.gr, in its label; always "
             "1.") +
      "vornel_group_info{group=\"1\",description=\"" + g1_description +
      "\"} 1\n" + "vornel_group_info{group=\"2\",description=\"\"} 1\n" +
      family("vornel_group_areas", "Areas of the group.") +
      "vornel_group_areas{group=\"1\"} 1\nvornel_group_areas{group=\"2\"} 1\n" +
      family("vornel_group_messages", "Messages of the group's areas.") +
      by_period("vornel_group_messages", "group=\"1\"", 10) +
      by_period("vornel_group_messages", "group=\"2\"", 2) +
      family("vornel_group_bytes", "Bytes of the group's areas.") +
      by_period("vornel_group_bytes", "group=\"1\"", 1022) +
      by_period("vornel_group_bytes", "group=\"2\"", 3070) +
      family("vornel_group_links", "Links of the group's areas, added up.") +
      "vornel_group_links{group=\"1\"} 3\nvornel_group_links{group=\"2\"} 7\n" +
      family("vornel_system_areas", "Areas of the report.") +
      "vornel_system_areas 2\n" +
      family("vornel_system_messages", "Messages of the report's areas.");
  // Both areas count up by one per period, so their sum rises by two: 10 + 2 = 12 for the first
  // period and 17 + 9 = 26 for the last.
  for (std::uint64_t k = 0; k < 8; ++k)
    s += std::string("vornel_system_messages{period=\"") + periods[k] + "\"} " +
         n(12 + 2 * k) + "\n";
  s += family("vornel_system_bytes", "Bytes of the report's areas.");
  // Starts at 1022 + 3070 = 4092 and rises by two in the same way.
  for (std::uint64_t k = 0; k < 8; ++k)
    s += std::string("vornel_system_bytes{period=\"") + periods[k] + "\"} " +
         n(4092 + 2 * k) + "\n";
  s += family("vornel_system_links", "Links of the report's areas, added up.") +
       "vornel_system_links 10\n";
  return s;
}

TEST_F(PromReport, FlowReportBytes) {
  const std::string since = n(testkit::utc32(2024, 1, 1));
  // Expected for the first area alone, as the second has its last traffic set to 0. The start of
  // recording above is expected for both.
  const std::string last = n(testkit::utc32(2024, 3, 14, 22, 5, 9));
  // Comparing the whole document also catches lines too many, a changed order of families and a
  // missing line end, which a search for single lines would miss.
  EXPECT_EQ(
      text(),
      head() +
          family("vornel_area_messages",
                 "Messages of the area in the period, as IMAIL counted them.") +
          by_period("vornel_area_messages", a_labels, 10) +
          by_period("vornel_area_messages", m_labels, 2) +
          family("vornel_area_bytes",
                 "Bytes of the area's messages in the period, as IMAIL "
                 "counted them.") +
          by_period("vornel_area_bytes", a_labels, 1022) +
          by_period("vornel_area_bytes", m_labels, 3070) +
          family("vornel_area_links", "Systems linked to the area.") +
          "vornel_area_links{" + a_labels + "} 3\n" + "vornel_area_links{" +
          m_labels + "} 7\n" +
          family("vornel_area_last_traffic_seconds",
                 "The area's last traffic (Unix time); none when IMAIL "
                 "recorded none.") +
          "vornel_area_last_traffic_seconds{" + a_labels + "} " + last + "\n" +
          family("vornel_area_recorded_since_seconds",
                 "Since when IMAIL has counted the area's traffic (Unix "
                 "time); none when IMAIL recorded none.") +
          "vornel_area_recorded_since_seconds{" + a_labels + "} " + since +
          "\n" + "vornel_area_recorded_since_seconds{" + m_labels + "} " +
          since + "\n" + group_and_system("Net \xC3\xA4rger, \\\"quoted\\\""));
}

TEST_F(PromReport, EveryReportKindWritesTheSameFamilies) {
  // The group summary is the same document; without imail.gr the
  // descriptions are empty.
  const std::string flow = text();
  EXPECT_EQ(write(writer, &report_writer::group_summary), flow);
  // The input then carries no descriptions. The info sample has to stay, with an empty
  // description, and must not vanish with the file.
  with_groups = false;
  const std::string bare = write(writer, &report_writer::group_summary);
  EXPECT_NE(bare.find("vornel_group_info{group=\"1\",description=\"\"} 1\n"),
            std::string::npos)
      << bare;
}

TEST_F(PromReport, DeadAreaReportGivesTheStoredLastTraffic) {
  // Keeps only the first area, so the second one can be checked to be absent from the text and
  // from the system count.
  table.entries.resize(1);
  // As the dead area selection leaves it: one day before the stored time.
  table.entries[0]->last_traffic = testkit::utc32(2024, 3, 9, 8, 0) - 86400;
  sum_totals();
  // The entry holds a time 86400 seconds early, and the sample has to show the stored time again,
  // a day later than the entry.
  const std::string t = write(writer, &report_writer::dead_area_report);
  EXPECT_NE(t.find("\nvornel_area_last_traffic_seconds{" + a_labels + "} " +
                   n(testkit::utc32(2024, 3, 9, 8, 0)) + "\n"),
            std::string::npos)
      << t;
  EXPECT_EQ(t.find("M\xC3\x9CNCHEN"), std::string::npos);
  EXPECT_NE(t.find("vornel_system_areas 1\n"), std::string::npos);
}

TEST(PromLabelValue, EscapesBackslashQuoteAndLineFeedOnly) {
  // A real line feed becomes a backslash and an n, while a backslash followed by an n in the input
  // becomes two backslashes and an n, so the two stay distinct. Tab, carriage return and UTF-8
  // bytes pass unchanged.
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"PLAIN.TAG", "PLAIN.TAG"},
      {"A\\B", "A\\\\B"},
      {"SAY\"HI\"", "SAY\\\"HI\\\""},
      {"TWO\nLINES", "TWO\\nLINES"},
      {"TAB\tCR\r", "TAB\tCR\r"},
      {"\xC3\x9C", "\xC3\x9C"},
      {"\\n", "\\\\n"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    // Starts with text in place to show that the function appends and does not overwrite.
    std::string out = "x";
    append_label_value(out, c.in);
    EXPECT_EQ(out, "x" + c.out);
  }
}

TEST_F(PromReport, TopFoldsTheRestWithTheSumsUnchanged) {
  // Added to group 1, with messages from 100 and bytes from 5000, so the folded part spans two
  // groups.
  add("THIRD", 1, 100, 5000);
  sum_totals();
  metrics_input in{table, &descriptions, 0, fido_addr{2, 246, 100, 0}};
  in.top = 1;
  platform::memory_file f;
  {
    // The inner block ends the writer's life before the text of the file is read.
    platform::text_writer out(f, platform::line_ends::lf);
    write_metrics(out, in);
  }
  const std::string t = f.text();
  // One area of its own, two folded; the sums of all three.
  EXPECT_NE(t.find("vornel_area_links{" + a_labels + "} 3\n"),
            std::string::npos);
  EXPECT_EQ(t.find("MÜNCHEN"), std::string::npos);
  EXPECT_EQ(t.find("THIRD"), std::string::npos);
  EXPECT_NE(t.find("vornel_system_areas 3\n"), std::string::npos);
  // All three areas count: 10 + 2 + 100 = 112.
  EXPECT_NE(t.find("vornel_system_messages{period=\"this_day\"} 112\n"),
            std::string::npos);
  // THIRD is folded but still belongs to the sum of its group, which therefore has two areas.
  EXPECT_NE(t.find("vornel_group_areas{group=\"1\"} 2\n"), std::string::npos);
  EXPECT_NE(t.find("vornel_other_areas 2\n"), std::string::npos);
  // Only the folded areas, in the last of the eight periods: (2 + 7) + (100 + 7) = 116.
  EXPECT_NE(t.find("vornel_other_areas_messages{period=\"last_year\"} 116\n"),
            std::string::npos);
  // 3070 + 5000 = 8070, without the 1022 bytes of the listed area.
  EXPECT_NE(t.find("vornel_other_areas_bytes{period=\"this_day\"} 8070\n"),
            std::string::npos);
}

TEST_F(PromReport, EmptySelectionStillNamesEveryFamily) {
  table.entries.clear();
  sum_totals();
  const std::string t = text();
  EXPECT_NE(t.find("# TYPE vornel_area_messages gauge\n"), std::string::npos);
  EXPECT_NE(t.find("vornel_system_areas 0\n"), std::string::npos);
  // The brace in the search text matters: the HELP and TYPE lines also contain the family name,
  // but no brace follows it there.
  EXPECT_EQ(t.find("vornel_group_areas{"), std::string::npos);
  EXPECT_EQ(t.back(), '\n');
}

TEST_F(PromReport, LongListsAreWrittenInPieces) {
  // With the fixture's two areas this makes 602 * 8 = 4816 message samples. At 70 bytes or more
  // each they exceed the 262144 bytes of the exposition's buffer, so it is flushed in the middle
  // of a family.
  for (int i = 0; i < 600; ++i) add("AREA." + std::to_string(i), 3, 1, 1);
  sum_totals();
  const std::string t = text();
  EXPECT_GT(t.size(), 64u * 1024);
  // The last area's sample must be followed directly by the next family, which shows that no text
  // is lost or doubled between pieces.
  EXPECT_NE(
      t.find("vornel_area_links{area=\"AREA.599\",group=\"3\",type=\"S\"} "
             "3\n# HELP vornel_area_last_traffic_seconds "),
      std::string::npos);
}

}  // namespace
}  // namespace vornel

namespace vornel {
namespace {

// --history: the pattern's areas, its traffic since the first snapshot and
// this week's, when snapshots cover it.
// --links: one sample a link in each family, the traffic in the period.
TEST_F(PromReport, LinkReportFamilies) {
  opts.layout.period = 4;  // this week
  const report_input base = input();
  // The two rows differ in every count, so a family that reads the wrong field shows up. After the
  // address come areas, sole areas, dead areas, messages and bytes.
  const link_count rows[] = {{{2, 246, 1, 0}, 3, 1, 2, 40, 4096},
                             {{2, 246, 100, 7}, 1, 0, 0, 5, 100}};
  link_report_input in{base, rows, 4, 30};
  prom_report_writer writer;
  platform::memory_file f;
  {
    platform::text_writer out(f, writer.line_ends());
    writer.link_report(out, in);
  }
  // Left without the closing brace, so that either a brace or the period label can follow.
  const std::string a = "{link=\"2:246/1.0\"";
  const std::string b = "{link=\"2:246/100.7\"";
  // The option value 4 is not an index into the period names; the writer maps it with
  // period_counter, and the result must be this_week, which has index 2.
  const std::string week = ",period=\"this_week\"}";
  EXPECT_EQ(
      f.text(),
      family("vornel_build_info",
             "The vornel that wrote these metrics, in its labels; always "
             "1.") +
          "vornel_build_info{version=\"1.70b\"} 1\n" +
          family("vornel_run_timestamp_seconds",
                 "When vornel read the area file (Unix time).") +
          "vornel_run_timestamp_seconds " +
          n(static_cast<std::uint64_t>(base.now)) + "\n" +
          family("vornel_link_areas",
                 "Selected areas whose link list holds the link.") +
          "vornel_link_areas" + a + "} 3\nvornel_link_areas" + b + "} 1\n" +
          family("vornel_link_sole_areas",
                 "Of those, areas where it is the only link.") +
          "vornel_link_sole_areas" + a + "} 1\nvornel_link_sole_areas" + b +
          "} 0\n" +
          family("vornel_link_dead_areas", "Of those, areas without traffic.") +
          "vornel_link_dead_areas" + a + "} 2\nvornel_link_dead_areas" + b +
          "} 0\n" +
          family("vornel_link_messages",
                 "Messages of the link's areas in the period (IMAIL counts "
                 "per area).") +
          "vornel_link_messages" + a + week + " 40\nvornel_link_messages" + b +
          week + " 5\n" +
          family("vornel_link_bytes",
                 "Bytes of the link's areas in the period (IMAIL counts per "
                 "area).") +
          "vornel_link_bytes" + a + week + " 4096\nvornel_link_bytes" + b +
          week + " 100\n");
}

TEST(PromWeekly, PatternFamilies) {
  weekly_report_input in;
  // The quote at the end of the pattern checks that the label is escaped in this report too.
  in.pattern = "R24.*\"";
  in.areas = 3;
  // The weeks start 604800 seconds apart, which is seven days, and the run time below lies 216000
  // seconds into the second one. That makes the last element the current week: its 5 messages
  // stand alone in the week family and add up with the 3 before to 8.
  in.weeks = {{1767571200, 3, 2048, true}, {1768176000, 5, 4096, true}};
  in.now = 1768392000;
  prom_report_writer writer;
  platform::memory_file f;
  {
    platform::text_writer out(f, writer.line_ends());
    writer.weekly_history(out, in);
  }
  const std::string label = "{pattern=\"R24.*\\\"\"}";
  EXPECT_EQ(
      f.text(),
      family("vornel_build_info",
             "The vornel that wrote these metrics, in its labels; always "
             "1.") +
          "vornel_build_info{version=\"1.70b\"} 1\n" +
          family("vornel_run_timestamp_seconds",
                 "When vornel read the traffic history (Unix time).") +
          "vornel_run_timestamp_seconds 1768392000\n" +
          family("vornel_pattern_areas",
                 "Areas the --history pattern matches.") +
          "vornel_pattern_areas" + label + " 3\n" +
          family("vornel_pattern_messages",
                 "Messages of the matched areas since the first snapshot.") +
          "vornel_pattern_messages" + label + " 8\n" +
          family("vornel_pattern_bytes",
                 "Bytes of the matched areas since the first snapshot.") +
          "vornel_pattern_bytes" + label + " 6144\n" +
          family("vornel_pattern_week_messages",
                 "Messages of the matched areas this week (from Monday).") +
          "vornel_pattern_week_messages" + label + " 5\n" +
          family("vornel_pattern_week_bytes",
                 "Bytes of the matched areas this week (from Monday).") +
          "vornel_pattern_week_bytes" + label + " 4096\n");
  // This week not covered: the families without samples.
  in.weeks.back().recorded = false;
  // A second file, so that the search below does not find samples from the first report.
  platform::memory_file g;
  {
    platform::text_writer out(g, writer.line_ends());
    writer.weekly_history(out, in);
  }
  EXPECT_EQ(g.text().find("vornel_pattern_week_messages{"), std::string::npos);
  EXPECT_NE(g.text().find("# TYPE vornel_pattern_week_bytes gauge\n"),
            std::string::npos);
}

}  // namespace
}  // namespace vornel
