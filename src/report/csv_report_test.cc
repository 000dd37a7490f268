/*
 * Checks the CSV writer by comparing whole reports with literal text. The fixture fills a table of
 * three areas, and a test then changes options, groups or entries before it has a report written.
 * The expected rows are shared constants, so a test states which areas appear, and in which order,
 * by the rows it joins. The field quoting is tested apart, without the fixture.
 */
#include "report/csv_report.h"

#include <gtest/gtest.h>

#include <string>

#include "testkit/report_fixture.h"

namespace vornel {
namespace {

using testkit::report_fixture;

TEST(CsvField, QuotedOnlyWhenItMustBe) {
  struct row {
    const char* field;
    const char* written;
  };
  // A lone quote becomes four characters: the enclosing pair and the quote doubled. Blanks at the
  // ends and bytes above 0x7F do not lead to quoting.
  const row rows[] = {
      {"PLAIN.TAG", "PLAIN.TAG"},
      {"", ""},
      {"A,B", "\"A,B\""},
      {"SAY\"HI\"", "\"SAY\"\"HI\"\"\""},
      {"\"", "\"\"\"\""},
      {"TWO\nLINES", "\"TWO\nLINES\""},
      {"CR\rHERE", "\"CR\rHERE\""},
      {" BLANKS ", " BLANKS "},
      {"M\xC3\x9CNCHEN", "M\xC3\x9CNCHEN"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.field);
    // The text already in the string must survive: the function appends, and writes no comma of
    // its own.
    std::string out = "x,";
    append_csv_field(out, r.field);
    EXPECT_EQ(out, std::string("x,") + r.written);
  }
}

const std::string flow_header =
    "tag,group,group_description,type,status,links,"
    "msgs_this_day,msgs_last_day,msgs_this_week,msgs_last_week,"
    "msgs_this_month,msgs_last_month,msgs_this_year,msgs_last_year,"
    "bytes_this_day,bytes_last_day,bytes_this_week,bytes_last_week,"
    "bytes_this_month,bytes_last_month,bytes_this_year,bytes_last_year,"
    "recorded_since,last_traffic,msgs_share,bytes_share\n";
// Holds a comma and quotes, so the group description has to go through the quoting too.
const std::string group1 = "\"Net \xC3\xA4rger, \"\"quoted\"\"\"";

class CsvReport : public ::testing::Test, public report_fixture {
 protected:
  CsvReport() {
    // The numbers given to add() start a run of eight counters, as the rows below show: 10 to 17
    // messages and 1022 to 1029 bytes here. Counter 2 is therefore 12 messages and 1024 bytes.
    opts.layout.period = 4;  // this week: counter 2
    // 12 and 4 messages, 1 and 3 Kb this week: shares of 75 and 25, 25
    // and 75.
    add("A,B", 1, 10, 1022);
    // The zero time is written as an empty field in row_say, not as a date in 1970.
    add("SAY\"HI\"", 2, 0, 0).recorded_since = 0;
    // The tag is held in CP437, where 0x9A is U with diaeresis; row_m expects the UTF-8 pair C3
    // 9C.
    area_entry& m =
        add("M\x9A"
            "NCHEN",
            1, 2, 3070);
    // Only the last two flags show in the row, as AH; the active flag has no letter there.
    m.status = entry_active | entry_auto_added | entry_hidden;
    // The high bit must not disturb the type letter, which stays P.
    m.type = 0x80 | base_passthrough;
    m.link_count = 0;
    m.last_traffic = 0;
    // Has to follow the last change to the counters, because the shares are fractions of these
    // totals: 12 of 16 messages is 75, 1024 of 4096 bytes is 25.
    sum_totals();
  }
  // The pointer names a virtual method of the base class, so the call still reaches the CSV
  // override.
  std::string flow() { return write(writer, &report_writer::flow_report); }

  csv_report_writer writer;
};

const std::string row_ab =
    "\"A,B\",1," + group1 +
    ",S,,3,10,11,12,13,14,15,16,17,1022,1023,1024,1025,1026,1027,1028,1029,"
    "2024-01-01T00:00:00+00:00,2024-03-14T22:05:09+00:00,75,25\n";
const std::string row_say =
    "\"SAY\"\"HI\"\"\",2,,S,,3,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,,"
    "2024-03-14T22:05:09+00:00,0,0\n";
const std::string row_m =
    "M\xC3\x9CNCHEN,1," + group1 +
    ",P,AH,0,2,3,4,5,6,7,8,9,3070,3071,3072,3073,3074,3075,3076,3077,"
    "2024-01-01T00:00:00+00:00,,25,75\n";

TEST_F(CsvReport, FlowRowsInTableOrderWithoutEmptyAreas) {
  EXPECT_EQ(flow(), flow_header + row_ab + row_m);
}

TEST_F(CsvReport, EmptyAreaOptions) {
  opts.selection.include_empty = true;
  EXPECT_EQ(flow(), flow_header + row_ab + row_say + row_m);
  // include_empty is still set here; only_empty prevails and leaves just the area without traffic.
  opts.selection.only_empty = true;
  EXPECT_EQ(flow(), flow_header + row_say);
}

TEST_F(CsvReport, WithoutGroupFileDescriptionsAreEmpty) {
  with_groups = false;
  const std::string out = flow();
  // The 16 characters end just after the first message counter; the two commas after the group
  // number enclose the empty description.
  EXPECT_EQ(out.substr(flow_header.size(), 16), "\"A,B\",1,,S,,3,10");
}

TEST_F(CsvReport, EmptyTableIsTheHeaderAlone) {
  table.entries.clear();
  sum_totals();
  EXPECT_EQ(flow(), flow_header);
  EXPECT_EQ(write(writer, &report_writer::group_summary),
            "group,description,areas,msgs,bytes\n");
  EXPECT_EQ(write(writer, &report_writer::dead_area_report),
            "tag,group,type,status,last_traffic,days\n");
}

// Group 1 adds up 12 + 4 messages and 1024 + 3072 bytes. Group 2 is shown although its sums are
// zero, because it has an area.
TEST_F(CsvReport, GroupSummaryRows) {
  EXPECT_EQ(write(writer, &report_writer::group_summary),
            "group,description,areas,msgs,bytes\n"
            "1," +
                group1 +
                ",2,16,4096\n"
                "2,,1,0,0\n");
  // -gsa adds this and last year to the period.
  opts.layout.group_summary = opts.layout.group_summary_all = true;
  // The counters of both years are added to those of the week, giving 66 messages and 12306 bytes
  // for group 1.
  EXPECT_EQ(write(writer, &report_writer::group_summary),
            "group,description,areas,msgs,bytes\n"
            "1," +
                group1 + "," + "2," + std::to_string(16 + 16 + 17 + 8 + 9) +
                "," + std::to_string(4096 + 3076 + 3077 + 1028 + 1029) +
                "\n"
                "2,,1,0,0\n");
}

TEST_F(CsvReport, GroupSummaryWithoutGroupFile) {
  with_groups = false;
  EXPECT_EQ(write(writer, &report_writer::group_summary),
            "group,description,areas,msgs,bytes\n1,,2,16,4096\n2,,1,0,0\n");
}

TEST_F(CsvReport, GroupSummaryGroupOptions) {
  opts.selection.exclude_groups = "2";
  EXPECT_EQ(write(writer, &report_writer::group_summary),
            "group,description,areas,msgs,bytes\n1," + group1 + ",2,16,4096\n");
  opts.selection.exclude_groups.clear();
  opts.selection.include_empty = true;  // all 255 groups
  const std::string out = write(writer, &report_writer::group_summary);
  // No description here holds a line end, so 256 line ends are the header and 255 rows.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 256);
  EXPECT_NE(out.find("\n255,,0,0,0\n"), std::string::npos);
}

TEST_F(CsvReport, DeadAreasShowTheStoredLastTraffic) {
  table.entries.resize(1);
  // The run holds a dead area's last traffic one day earlier.
  table.entries[0]->last_traffic = testkit::utc32(2024, 3, 9, 8, 0) - 86400;
  // The stored time is 8 March; the writer adds the day back and shows 9 March.
  EXPECT_EQ(write(writer, &report_writer::dead_area_report),
            "tag,group,type,status,last_traffic,days\n"
            "\"A,B\",1,S,,2024-03-09T08:00:00+00:00,7\n");
}

}  // namespace
}  // namespace vornel
