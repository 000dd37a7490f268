#include "report/json_report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "report/report_input_fixture.h"

namespace vornel {
namespace {

using json = nlohmann::ordered_json;
using testing_report::report_fixture;

class JsonReport : public ::testing::Test, public report_fixture {
 protected:
  JsonReport() {
    opts.period = 4;  // this week: counter 2
    // 12 and 4 messages, 1 and 3 Kb this week: shares of 75 and 25, 25
    // and 75.
    add("A,B", 1, 10, 1022);
    add("SAY\"HI\"", 2, 0, 0).recorded_since = 0;
    area_entry& m =
        add("M\x9A"
            "NCHEN",
            1, 2, 3070);
    m.status = entry_deadlinked;
    m.last_traffic = 0;
    sum_totals();
  }
  // The written text, checked to be one document and one line end.
  json parsed(void (report_writer::*kind)(platform::text_writer&,
                                          const report_input&)) {
    const std::string text = write(writer, kind);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    return json::parse(text);
  }

  json_report_writer writer;
};

TEST_F(JsonReport, FlowReport) {
  const json expected = json::parse(R"({
    "schema": 1, "report": "flow", "program": "vornel", "version": "1.70b",
    "date": "2024-03-15T10:30:00+00:00", "address": "2:246/100.0",
    "period": "this_week", "link": null,
    "totals": {"areas": 2,
      "msgs": {"this_day": 12, "last_day": 14, "this_week": 16,
               "last_week": 18, "this_month": 20, "last_month": 22,
               "this_year": 24, "last_year": 26},
      "bytes": {"this_day": 4092, "last_day": 4094, "this_week": 4096,
                "last_week": 4098, "this_month": 4100, "last_month": 4102,
                "this_year": 4104, "last_year": 4106}},
    "areas": [
      {"tag": "A,B", "group": 1,
       "group_description": "Net \u00e4rger, \"quoted\"",
       "type": "S", "status": "", "links": 3,
       "msgs": {"this_day": 10, "last_day": 11, "this_week": 12,
                "last_week": 13, "this_month": 14, "last_month": 15,
                "this_year": 16, "last_year": 17},
       "bytes": {"this_day": 1022, "last_day": 1023, "this_week": 1024,
                 "last_week": 1025, "this_month": 1026, "last_month": 1027,
                 "this_year": 1028, "last_year": 1029},
       "recorded_since": "2024-01-01T00:00:00+00:00",
       "last_traffic": "2024-03-14T22:05:09+00:00",
       "share": {"msgs": 75.0, "bytes": 25.0}},
      {"tag": "M\u00dcNCHEN", "group": 1,
       "group_description": "Net \u00e4rger, \"quoted\"",
       "type": "S", "status": "ID", "links": 3,
       "msgs": {"this_day": 2, "last_day": 3, "this_week": 4,
                "last_week": 5, "this_month": 6, "last_month": 7,
                "this_year": 8, "last_year": 9},
       "bytes": {"this_day": 3070, "last_day": 3071, "this_week": 3072,
                 "last_week": 3073, "this_month": 3074, "last_month": 3075,
                 "this_year": 3076, "last_year": 3077},
       "recorded_since": "2024-01-01T00:00:00+00:00",
       "last_traffic": null,
       "share": {"msgs": 25.0, "bytes": 75.0}}
    ]})");
  EXPECT_EQ(parsed(&report_writer::flow_report), expected);
}

TEST_F(JsonReport, FlowReportOnlyEmptyAreasWithLink) {
  opts.include_empty = opts.only_empty = true;
  opts.link_text = "2:246/1";
  const json doc = parsed(&report_writer::flow_report);
  EXPECT_EQ(doc["link"], "2:246/1");
  EXPECT_EQ(doc["totals"]["areas"], 1);
  EXPECT_EQ(doc["totals"]["msgs"]["this_year"], 0);
  ASSERT_EQ(doc["areas"].size(), 1u);
  EXPECT_EQ(doc["areas"][0]["tag"], "SAY\"HI\"");
  EXPECT_EQ(doc["areas"][0]["group_description"], "");
  EXPECT_EQ(doc["areas"][0]["recorded_since"], nullptr);
  EXPECT_EQ(doc["areas"][0]["share"],
            json::parse(R"({"msgs":0.0,"bytes":0.0})"));
}

TEST_F(JsonReport, EmptySelectionIsAnEmptyList) {
  table.entries.clear();
  sum_totals();
  const json flow = parsed(&report_writer::flow_report);
  EXPECT_EQ(flow["areas"], json::array());
  EXPECT_EQ(flow["totals"]["areas"], 0);
  EXPECT_EQ(parsed(&report_writer::group_summary)["groups"], json::array());
  EXPECT_EQ(parsed(&report_writer::dead_area_report)["areas"], json::array());
}

TEST_F(JsonReport, GroupSummary) {
  opts.group_summary = opts.group_summary_all = true;
  const json expected = json::parse(std::string(R"({"schema": 1,
    "report": "group_summary", "program": "vornel", "version": "1.70b",
    "date": "2024-03-15T10:30:00+00:00", "address": "2:246/100.0",
    "period": "this_week", "years_added": true, "link": null,
    "totals": {"groups": 2, "areas": 3, "msgs": 66, "bytes": 12306},
    "groups": [
      {"group": 1, "description": "Net \u00e4rger, \"quoted\"", "areas": 2,
       "msgs": 66, "bytes": 12306},
      {"group": 2, "description": "", "areas": 1, "msgs": 0, "bytes": 0}
    ]})"));
  EXPECT_EQ(parsed(&report_writer::group_summary), expected);
}

TEST_F(JsonReport, DeadAreaReportBytes) {
  table.entries.resize(1);
  table.entries[0]->last_traffic =
      testing_text::utc32(2024, 3, 9, 8, 0) - 86400;
  opts.dead_days = 5;
  EXPECT_EQ(write(writer, &report_writer::dead_area_report),
            "{\n"
            "  \"schema\": 1,\n"
            "  \"report\": \"dead_areas\",\n"
            "  \"program\": \"vornel\",\n"
            "  \"version\": \"1.70b\",\n"
            "  \"date\": \"2024-03-15T10:30:00+00:00\",\n"
            "  \"address\": \"2:246/100.0\",\n"
            "  \"days\": 5,\n"
            "  \"totals\": {\n"
            "    \"areas\": 1\n"
            "  },\n"
            "  \"areas\": [\n"
            "    {\n"
            "      \"tag\": \"A,B\",\n"
            "      \"group\": 1,\n"
            "      \"type\": \"S\",\n"
            "      \"status\": \"\",\n"
            "      \"last_traffic\": \"2024-03-09T08:00:00+00:00\",\n"
            "      \"days\": 7\n"
            "    }\n"
            "  ]\n"
            "}\n");
}

TEST_F(JsonReport, ControlBytesInTagsAreEscaped) {
  table.entries.resize(1);
  std::strcpy(table.entries[0]->tag.data(), "TAB\tAND\x01");
  sum_totals();
  const std::string text = write(writer, &report_writer::flow_report);
  EXPECT_NE(text.find("\"tag\": \"TAB\\tAND\\u0001\""), std::string::npos);
}

}  // namespace
}  // namespace vornel
