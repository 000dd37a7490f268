/*
 * Pins the JSON report down in two ways: some tests compare a whole written report byte for byte,
 * others read the text back with RapidJSON and look at single values. The fixture's constructor
 * fills the table with three areas in two groups, and a test may then change the options or the
 * table before it writes. The text comes from the fixture's one writer and passes a check of its
 * line ends. Where a test changes the areas for a flow report, it calls sum_totals() again before
 * writing.
 */
#include "report/json_report.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cstring>
#include <string>

#include "testkit/report_fixture.h"

namespace vornel {
namespace {

using testkit::report_fixture;

// A JSON text read back; fails the test when it is not one document.
rapidjson::Document parse(const std::string& text) {
  rapidjson::Document doc;
  // RapidJSON skips white space after the root value, so the report's closing line end passes,
  // while a second value there is an error.
  doc.Parse(text.c_str(), text.size());
  EXPECT_FALSE(doc.HasParseError()) << text;
  return doc;
}

class JsonReport : public ::testing::Test, public report_fixture {
 protected:
  JsonReport() {
    opts.layout.period = 4;  // this week: counter 2
    // 12 and 4 messages, 1 and 3 Kb this week: shares of 75 and 25, 25
    // and 75.
    add("A,B", 1, 10, 1022);
    // No traffic and no recording date: the flow report leaves this area out unless empty areas
    // are asked for, and the date is then null.
    add("SAY\"HI\"", 2, 0, 0).recorded_since = 0;
    // Byte 9A is the capital U umlaut of the DOS character set; the report must hold it as the two
    // UTF-8 bytes C3 9C.
    area_entry& m =
        add("M\x9A"
            "NCHEN",
            1, 2, 3070);
    // Expected in the report as status "ID", and the zero time below as null.
    m.status = entry_deadlinked;
    m.last_traffic = 0;
    sum_totals();
  }
  // The written text, checked to be one line.
  std::string text(void (report_writer::*kind)(platform::text_writer&,
                                               const report_input&)) {
    std::string t = write(writer, kind);
    EXPECT_EQ(t.find('\r'), std::string::npos);
    // The first line end must be the last byte, so one inside the report fails here.
    EXPECT_EQ(t.find('\n'), t.size() - 1);
    return t;
  }

  json_report_writer writer;
};

// The opening fields of the flow report, which do not depend on its areas. The order of "periods"
// is also that of the numbers in its msgs and bytes arrays, so period 4 (this_week) is the third
// number.
const std::string head =
    R"({"schema":1,"report":"flow","program":"vornel","version":"1.70b",)"
    R"("date":"2024-03-15T10:30:00+00:00","address":"2:246/100.0",)"
    R"("period":"this_week","periods":["this_day","last_day","this_week",)"
    R"("last_week","this_month","last_month","this_year","last_year"],)";

// The counters start at 10 and 2 and rise by one per period, so the message totals start at 12 and
// rise by two. For this week, 12 of 16 messages are 75 percent and 1024 of 4096 bytes are 25
// percent.
TEST_F(JsonReport, FlowReportBytes) {
  EXPECT_EQ(
      text(&report_writer::flow_report),
      head + R"("link":null,"totals":{"areas":2,)"
             R"("msgs":[12,14,16,18,20,22,24,26],)"
             R"("bytes":[4092,4094,4096,4098,4100,4102,4104,4106]},"areas":[)"
             R"({"tag":"A,B","group":1,)"
             "\"group_description\":\"Net \xC3\xA4rger, \\\"quoted\\\"\","
             R"("type":"S","status":"","links":3,)"
             R"("msgs":[10,11,12,13,14,15,16,17],)"
             R"("bytes":[1022,1023,1024,1025,1026,1027,1028,1029],)"
             R"("recorded_since":"2024-01-01T00:00:00+00:00",)"
             R"("last_traffic":"2024-03-14T22:05:09+00:00",)"
             R"("msgs_share":75.0,"bytes_share":25.0},)"
             "{\"tag\":\"M\xC3\x9CNCHEN\",\"group\":1,"
             "\"group_description\":\"Net \xC3\xA4rger, \\\"quoted\\\"\","
             R"("type":"S","status":"ID","links":3,)"
             R"("msgs":[2,3,4,5,6,7,8,9],)"
             R"("bytes":[3070,3071,3072,3073,3074,3075,3076,3077],)"
             R"("recorded_since":"2024-01-01T00:00:00+00:00",)"
             R"("last_traffic":null,"msgs_share":25.0,"bytes_share":75.0}]})"
             "\n");
}

// Only the area without traffic passes, so the totals cover one area. Its shares would be 0 / 0,
// and the report must give 0.0 for them.
TEST_F(JsonReport, FlowReportOnlyEmptyAreasWithLink) {
  opts.selection.include_empty = opts.selection.only_empty = true;
  opts.selection.link_text = "2:246/1";
  const rapidjson::Document doc = parse(text(&report_writer::flow_report));
  EXPECT_STREQ(doc["link"].GetString(), "2:246/1");
  EXPECT_EQ(doc["totals"]["areas"].GetUint(), 1u);
  EXPECT_EQ(doc["totals"]["msgs"][6].GetUint(), 0u);
  ASSERT_EQ(doc["areas"].Size(), 1u);
  const rapidjson::Value& a = doc["areas"][0];
  EXPECT_STREQ(a["tag"].GetString(), "SAY\"HI\"");
  EXPECT_STREQ(a["group_description"].GetString(), "");
  EXPECT_TRUE(a["recorded_since"].IsNull());
  EXPECT_EQ(a["msgs_share"].GetDouble(), 0.0);
  EXPECT_EQ(a["bytes_share"].GetDouble(), 0.0);
}

// With no areas left, each list must still be written as an empty array.
TEST_F(JsonReport, EmptySelectionIsAnEmptyList) {
  table.entries.clear();
  sum_totals();
  const rapidjson::Document flow = parse(text(&report_writer::flow_report));
  EXPECT_TRUE(flow["areas"].IsArray());
  EXPECT_EQ(flow["areas"].Size(), 0u);
  EXPECT_EQ(flow["totals"]["areas"].GetUint(), 0u);
  EXPECT_EQ(parse(text(&report_writer::group_summary))["groups"].Size(), 0u);
  EXPECT_EQ(parse(text(&report_writer::dead_area_report))["areas"].Size(), 0u);
}

// Both years are added to the period: 16 messages this week, 24 this year and 26 last year make
// 66, and 4096 + 4104 + 4106 bytes make 12306. Group 2 holds only the empty area and is listed
// with zeros.
TEST_F(JsonReport, GroupSummaryBytes) {
  opts.layout.group_summary = opts.layout.group_summary_all = true;
  EXPECT_EQ(text(&report_writer::group_summary),
            R"({"schema":1,"report":"group_summary","program":"vornel",)"
            R"("version":"1.70b","date":"2024-03-15T10:30:00+00:00",)"
            R"("address":"2:246/100.0","period":"this_week",)"
            R"("years_added":true,"link":null,)"
            R"("totals":{"groups":2,"areas":3,"msgs":66,"bytes":12306},)"
            R"("groups":[{"group":1,)"
            "\"description\":\"Net \xC3\xA4rger, \\\"quoted\\\"\","
            R"("areas":2,"msgs":66,"bytes":12306},)"
            R"({"group":2,"description":"","areas":1,"msgs":0,"bytes":0}]})"
            "\n");
}

TEST_F(JsonReport, DeadAreaReportBytes) {
  table.entries.resize(1);
  table.entries[0]->last_traffic = testkit::utc32(2024, 3, 9, 8, 0) - 86400;
  opts.selection.dead_days = 5;
  EXPECT_EQ(text(&report_writer::dead_area_report),
            R"({"schema":1,"report":"dead_areas","program":"vornel",)"
            R"("version":"1.70b","date":"2024-03-15T10:30:00+00:00",)"
            R"("address":"2:246/100.0","days":5,"totals":{"areas":1},)"
            R"("areas":[{"tag":"A,B","group":1,"type":"S","status":"",)"
            R"("last_traffic":"2024-03-09T08:00:00+00:00","days":7}]})"
            "\n");
}

TEST_F(JsonReport, ControlAndQuoteBytesInTagsAreEscaped) {
  table.entries.resize(1);
  // Ten characters and the closing zero, copied over the old name in place.
  std::strcpy(table.entries[0]->tag.data(), "TAB\tAND\x01\\\"");
  sum_totals();
  const std::string t = text(&report_writer::flow_report);
  EXPECT_NE(t.find(R"("tag":"TAB\tAND\u0001\\\"")"), std::string::npos) << t;
  EXPECT_STREQ(parse(t)["areas"][0]["tag"].GetString(), "TAB\tAND\x01\\\"");
}

TEST_F(JsonReport, LongListsAreWrittenInPieces) {
  // More than one 64 KB piece, and every area in it.
  for (int i = 0; i < 600; ++i) add("AREA." + std::to_string(i), 3, 1, 1);
  sum_totals();
  const rapidjson::Document doc = parse(text(&report_writer::flow_report));
  // The two areas with traffic and the 600 new ones make 602; the empty one is left out. The last
  // index, 601, must then hold the last one added.
  ASSERT_EQ(doc["areas"].Size(), 602u);
  EXPECT_STREQ(doc["areas"][601]["tag"].GetString(), "AREA.599");
}

}  // namespace
}  // namespace vornel
