// CSV and JSON reports as a run makes them: where they go, what is refused,
// and the areas they hold.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/run.h"
#include "imail/builder.h"
#include "testkit/expected_text.h"
#include "testkit/scratch_dir.h"
#include "testkit/test_system.h"
#include "vocab/exit_status.h"
#include "vocab/report_opts.h"

namespace vornel {
namespace {

using testkit::scratch_dir;
using testkit::test_system;

// A JSON text read back; fails the test when it is not one document.
rapidjson::Document parse(const std::string& text) {
  rapidjson::Document doc;
  // The length is passed along, so the whole text has to be one JSON value; a second document
  // after the first is a parse error. The failure is only recorded, since ASSERT cannot be used in
  // a function that returns a value.
  doc.Parse(text.c_str(), text.size());
  EXPECT_FALSE(doc.HasParseError()) << text.substr(0, 200);
  return doc;
}
using testkit::utc;
using testkit::utc32;

// The eight counters of each block stand in the order of the period index, so msgs[k] goes to the
// k-th of the msgs columns. Tests compare this text byte for byte: renaming or moving a column
// breaks them.
const std::string csv_flow_header =
    "tag,group,group_description,type,status,links,"
    "msgs_this_day,msgs_last_day,msgs_this_week,msgs_last_week,"
    "msgs_this_month,msgs_last_month,msgs_this_year,msgs_last_year,"
    "bytes_this_day,bytes_last_day,bytes_this_week,bytes_last_week,"
    "bytes_this_month,bytes_last_month,bytes_this_year,bytes_last_year,"
    "recorded_since,last_traffic,msgs_share,bytes_share\n";

// Each test starts with two areas: BUSY, with all eight message counters filled, and QUIET, which
// has a last traffic date but no counters set. run_args writes them to disk and runs the driver
// against the fake system, whose captured texts the tests then compare.
class MachineReportRun : public ::testing::Test {
 protected:
  MachineReportRun() {
    sys.vars["IMAIL"] = dir.path();
    // The clock is fixed because the day counts of the dead area report depend on it.
    sys.clock.seconds = utc(2024, 3, 15, 10, 30);
    config.akas[0] = {2, 246, 100, 0};
    area_spec a;
    a.tag = "BUSY";
    // Eight different numbers show which period a report has picked: -tm, for instance, has to
    // give 5.
    a.msgs = {1, 2, 3, 4, 5, 6, 7, 8};
    a.bytes = {1024, 0, 0, 0, 0, 0, 0, 0};
    a.last_traffic = utc32(2024, 3, 1, 12);
    a.recorded_since = utc32(2024, 1, 1);
    a.links = {{2, 246, 1, 0}};
    areas.push_back(a);
    area_spec quiet;
    quiet.tag = "QUIET";
    quiet.group = 2;
    quiet.last_traffic = utc32(2024, 2, 1, 12);
    areas.push_back(quiet);
  }

  // The three files are written anew on each call, so a test may change areas or config between
  // runs. The texts captured in sys are not reset here; a test that runs twice has to clear what
  // it compares as a whole.
  int run_args(const std::vector<std::string>& args) {
    const std::vector<std::uint8_t> cf = build_config(config);
    const std::vector<std::uint8_t> ar = build_area_file(areas);
    const std::vector<std::uint8_t> gr = build_group_file({"One", "Two"});
    dir.write("imail.cf", std::string(cf.begin(), cf.end()));
    dir.write("imail.ar", std::string(ar.begin(), ar.end()));
    dir.write("imail.gr", std::string(gr.begin(), gr.end()));
    return run(args, sys);
  }
  std::string report_path() const { return dir.path("report.out"); }
  bool report_exists() const { return std::filesystem::exists(report_path()); }

  testkit::scratch_dir dir;
  testkit::test_system sys;
  config_spec config;
  std::vector<area_spec> areas;
};

TEST_F(MachineReportRun, DashSendsTheReportToStandardOutput) {
  ASSERT_EQ(run_args({"--format=csv", "-f-"}), exit_ok);
  // QUIET is missing because its counters are zero and -e is not given. BUSY therefore carries all
  // the traffic of the day, and both shares are 100. After the F come an empty status and one
  // link, then messages 1 to 8.
  EXPECT_EQ(sys.stdout_text,
            csv_flow_header +
                "BUSY,1,One,F,,1,1,2,3,4,5,6,7,8,1024,0,0,0,0,0,0,0,"
                "2024-01-01T00:00:00+00:00,2024-03-01T12:00:00+00:00,100,"
                "100\n");
  EXPECT_EQ(sys.errors, "");
  // Nothing is said about a file, and none is made.
  EXPECT_EQ(sys.con.text.find("creating"), std::string::npos);
  // A "-" taken for a file name would have landed in the working directory.
  EXPECT_FALSE(std::filesystem::exists("-"));
  EXPECT_NE(sys.con.text.find("\n\rdone!\n"), std::string::npos);
}

TEST_F(MachineReportRun, AlwaysUtf8WhateverTheCharset) {
  // 0x9A is a capital U with diaeresis in code page 437; UTF-8 writes it as the two bytes C3 9C.
  areas[0].tag =
      "M\x9A"
      "NCHEN";
  for (const char* charset : {"--charset=utf-8", "--charset=cp437"}) {
    SCOPED_TRACE(charset);
    sys.stdout_text.clear();
    ASSERT_EQ(run_args({"--format=csv", charset, "-f-"}), exit_ok);
    // Ten bytes cover the tag, which takes eight in UTF-8, and the ",1" of the group after it.
    EXPECT_EQ(sys.stdout_text.substr(csv_flow_header.size(), 10),
              "M\xC3\x9CNCHEN,1");
    EXPECT_EQ(sys.stdout_text.find('\r'), std::string::npos);
  }
}

TEST_F(MachineReportRun, ReportFileKeepsTheCreateAndAppendRules) {
  ASSERT_EQ(run_args({"--format=json", "-f" + report_path()}), exit_ok);
  const rapidjson::Document first = parse(dir.read("report.out"));
  EXPECT_EQ(first["areas"].Size(), 1u);
  EXPECT_NE(sys.con.text.find("\n\rcreating " + report_path() + " "),
            std::string::npos);

  // Without a plus sign the CSV replaces the JSON left by the first run, so the file has to begin
  // with the CSV header.
  ASSERT_EQ(run_args({"--format=csv", "-e", "-f" + report_path()}), exit_ok);
  const std::string one = dir.read("report.out");
  EXPECT_EQ(one.substr(0, csv_flow_header.size()), csv_flow_header);
  // Three line ends: the header, BUSY and, because of -e, QUIET.
  EXPECT_EQ(std::count(one.begin(), one.end(), '\n'), 3);
  ASSERT_EQ(run_args({"--format=csv", "-e", "-f+" + report_path()}), exit_ok);
  // Appending adds the complete report again, header included.
  EXPECT_EQ(dir.read("report.out"), one + one);
  EXPECT_EQ(one.find('\r'), std::string::npos);
}

TEST_F(MachineReportRun, PostingIsRefusedBeforeAnythingIsWritten) {
  dir.write("posting.opt", "-net\n");
  // The last case names -net only inside the option file, so the refusal has to wait until that
  // file has been read. The case with -da5 shows that dead area reports are refused as well.
  const std::vector<std::vector<std::string>> cases = {
      {"--format=csv", "-net"},
      {"--format=json", "-pktSYSOP.STATS"},
      {"--format=html", "-net", "-pktSYSOP.STATS"},
      {"--format=json", "-da5", "-net"},
      {"--format=csv", "-@" + dir.path("posting.opt")},
  };
  for (std::vector<std::string> args : cases) {
    SCOPED_TRACE(args[1]);
    sys.con.text.clear();
    args.push_back("-f" + report_path());
    EXPECT_EQ(run_args(args), exit_usage);
    // "--format=" is nine characters long; what follows is the name the message repeats.
    const std::string format = args[0].substr(9);
    EXPECT_NE(sys.con.text.find("\nvornel: --format=" + format +
                                " reports cannot be posted: -net and -pkt "
                                "post the text report only; see vornel "
                                "--help\n"),
              std::string::npos)
        << sys.con.text;
    EXPECT_FALSE(report_exists());
    EXPECT_EQ(sys.con.text.find("reading"), std::string::npos);
  }
  // sys serves all five runs and stdout_text is not cleared between them, so one check covers them
  // all.
  EXPECT_EQ(sys.stdout_text, "");
}

TEST_F(MachineReportRun, UnknownFormatIsRefused) {
  EXPECT_EQ(run_args({"--format=xml", "-f" + report_path()}), exit_usage);
  // The whole console text is compared, so nothing may be printed ahead of the message.
  EXPECT_EQ(sys.con.text,
            "vornel: unknown report format 'xml' (text, csv, json or html); "
            "see vornel --help\n");
  EXPECT_FALSE(report_exists());
}

TEST_F(MachineReportRun, EmptySelectionStillGivesADocument) {
  // The pattern matches neither tag. A program reading the JSON still finds "areas", as an array
  // without elements, and the CSV below keeps its header line.
  ASSERT_EQ(run_args({"--format=json", "-bNOTHING*", "-f-"}), exit_ok);
  const rapidjson::Document flow = parse(sys.stdout_text);
  EXPECT_STREQ(flow["report"].GetString(), "flow");
  EXPECT_TRUE(flow["areas"].IsArray());
  EXPECT_EQ(flow["areas"].Size(), 0u);
  EXPECT_EQ(sys.con.text.find("not created"), std::string::npos);

  sys.stdout_text.clear();
  ASSERT_EQ(run_args({"--format=csv", "-bNOTHING*", "-da1", "-f-"}), exit_ok);
  EXPECT_EQ(sys.stdout_text, "tag,group,type,status,last_traffic,days\n");
}

TEST_F(MachineReportRun, DeadAreaAndGroupReports) {
  // BUSY has messages today: not dead.
  ASSERT_EQ(run_args({"--format=csv", "-da10", "-f-"}), exit_ok);
  // The last traffic of BUSY, 1 March, is two weeks old and thus past ten days too; its counters
  // keep it out. For QUIET, 44 is the 29 days of February 2024 plus 15 of March, both end dates
  // counted.
  EXPECT_EQ(sys.stdout_text,
            "tag,group,type,status,last_traffic,days\n"
            "QUIET,2,F,,2024-02-01T12:00:00+00:00,44\n");
  sys.stdout_text.clear();
  ASSERT_EQ(run_args({"--format=csv", "-gs", "-tm", "-f-"}), exit_ok);
  // -tm selects the fifth counter, where BUSY has 5 messages and no bytes. Group 2 is listed
  // although its one area has no traffic.
  EXPECT_EQ(sys.stdout_text,
            "group,description,areas,msgs,bytes\n1,One,1,5,0\n2,Two,1,0,0\n");
}

TEST_F(MachineReportRun, FailedStandardOutputIsAFailedReport) {
  sys.stdout_fails = ENOSPC;
  // The same failure gives a different exit code for each kind of report, so a caller can tell
  // them apart.
  EXPECT_EQ(run_args({"--format=json", "-f-"}), exit_report_open);
  EXPECT_EQ(sys.errors, "standard output: No space left on device\n");
  sys.errors.clear();
  EXPECT_EQ(run_args({"--format=csv", "-da1", "-f-"}), exit_dead_report_open);
  EXPECT_EQ(sys.errors, "standard output: No space left on device\n");
}

TEST_F(MachineReportRun, FiveThousandAreasWithWholeTags) {
  areas.clear();
  for (int i = 0; i < 5000; ++i) {
    area_spec a;
    // 50 characters: the text report cuts them to 29.
    a.tag = "AREA." + std::string(40, 'X') + std::to_string(10000 + i);
    a.group = static_cast<std::uint8_t>(1 + i % 200);
    a.msgs[this_week] = static_cast<std::uint32_t>(i);
    // One area has at most 4,999,000 bytes, but the total is 12,497,500,000, which needs more than
    // 32 bits.
    a.bytes[this_week] = static_cast<std::uint32_t>(i) * 1000;
    areas.push_back(a);
  }
  // -e keeps the first area, which has no messages; without it 4999 areas would be listed.
  ASSERT_EQ(run_args({"--format=json", "-tw", "-sdm", "-e", "-f-"}), exit_ok);
  const rapidjson::Document doc = parse(sys.stdout_text);
  const rapidjson::Value& list = doc["areas"];
  ASSERT_EQ(list.Size(), 5000u);
  EXPECT_EQ(doc["totals"]["areas"].GetUint(), 5000u);
  EXPECT_EQ(doc["totals"]["msgs"][this_week].GetUint64(), 4999u * 5000 / 2);
  EXPECT_EQ(doc["totals"]["bytes"][this_week].GetUint64(),
            4999ull * 5000 / 2 * 1000);
  // Busiest first.
  EXPECT_EQ(std::string(list[0]["tag"].GetString()),
            "AREA." + std::string(40, 'X') + "14999");
  EXPECT_EQ(list[4999]["msgs"][this_week].GetUint(), 0u);
  double shares = 0;
  for (const rapidjson::Value& a : list.GetArray())
    shares += a["msgs_share"].GetDouble();
  // The tolerance leaves no room for shares rounded to a few decimals, whose errors would add up
  // over 5000 areas.
  EXPECT_NEAR(shares, 100.0, 1e-9);

  sys.stdout_text.clear();
  ASSERT_EQ(run_args({"--format=csv", "-tw", "-e", "-f-"}), exit_ok);
  EXPECT_EQ(std::count(sys.stdout_text.begin(), sys.stdout_text.end(), '\n'),
            5001);
}

}  // namespace
}  // namespace vornel
