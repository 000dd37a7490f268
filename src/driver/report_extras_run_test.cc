// --trend, --top, --format=prom and --metrics-dir as a run makes them:
// refusals, trend figures against IMAIL's counters on random systems, a
// posted top list of the largest system, and the published metrics file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <sstream>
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

using testkit::utc;
using testkit::utc32;

// Runs the whole program on a small IMAIL system in a scratch directory. A test fills `areas`,
// calls `run_args`, then reads the report, the packets or the metrics file back from `dir`.
class ReportExtrasRun : public ::testing::Test {
 protected:
  ReportExtrasRun() {
    sys.vars["IMAIL"] = dir.path();
    // A set time, so that the results do not depend on the day the test runs.
    sys.clock.seconds = utc(2024, 3, 15, 10, 30);
    config.akas[0] = {2, 246, 100, 0};
    config.packet_dir = dir.path("out");
    std::filesystem::create_directories(dir.path("out"));
  }

  // Writes the three IMAIL files from `config` and `areas` before each run, so a test may change
  // either between runs. The packets and reports of earlier runs stay where they are.
  int run_args(const std::vector<std::string>& args) {
    const std::vector<std::uint8_t> cf = build_config(config);
    const std::vector<std::uint8_t> ar = build_area_file(areas);
    const std::vector<std::uint8_t> gr = build_group_file({"One", "Two"});
    dir.write("imail.cf", std::string(cf.begin(), cf.end()));
    dir.write("imail.ar", std::string(ar.begin(), ar.end()));
    dir.write("imail.gr", std::string(gr.begin(), gr.end()));
    return run(args, sys);
  }

  // The packets in the outbound directory, their bytes one after another.
  std::string packets() const {
    // The directory is walked in no particular order, so the result is good for searching and
    // counting but not for positions across packets.
    std::string all;
    for (const auto& e : std::filesystem::directory_iterator(dir.path("out")))
      all += dir.read("out/" + e.path().filename().string());
    return all;
  }

  testkit::scratch_dir dir;
  testkit::test_system sys;
  config_spec config;
  std::vector<area_spec> areas;
};

std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, sep)) out.push_back(field);
  // getline gives no field after a final separator: "a,b," yields "a" and "b", and this adds the
  // empty third, which keeps the column count right.
  if (!line.empty() && line.back() == sep) out.emplace_back();
  return out;
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // Goes on one character after each match, so overlapping matches count too: "aa" is found twice
  // in "aaa".
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + 1))
    ++n;
  return n;
}

TEST_F(ReportExtrasRun, RefusedBeforeAnythingIsRead) {
  // The clashes between options run with --quiet, which keeps the banner away, because the console
  // text is compared as a whole.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--top=0"}, "--top=0: not a number of areas (1 to 5000)"},
      {{"--top=5001"}, "--top=5001: not a number of areas (1 to 5000)"},
      {{"--top=2x"}, "--top=2x: not a number of areas (1 to 5000)"},
      {{"--top="}, "--top=: not a number of areas (1 to 5000)"},
      {{"--trend=yes"}, "--trend takes no value"},
      {{"--metrics-dir="}, "--metrics-dir needs a directory"},
      {{"--format=xml"},
       "unknown report format 'xml' (text, csv, json, html or prom)"},
      {{"--quiet", "--trend", "-lw"},
       "--trend compares a period with the one before, which IMAIL's "
       "counters hold for this day, week, month and year only (not -ld, "
       "-lw, -lm, -ly)"},
      {{"--quiet", "--trend", "-da5"},
       "--trend compares traffic: not with -da"},
      {{"--quiet", "--trend", "-gsa"},
       "--trend compares one period: not with -gsa, which adds the yearly "
       "counters"},
      {{"--quiet", "--metrics-dir=/tmp", "--format=csv"},
       "--metrics-dir holds metrics: not with --format=csv"},
      {{"--quiet", "--format=prom", "-net"},
       "--format=prom reports cannot be posted: -net and -pkt post the text "
       "report only"},
      {{"--quiet", "--metrics-dir=/tmp", "-pktSTATS"},
       "--format=prom reports cannot be posted: -net and -pkt post the text "
       "report only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    sys.con.text.clear();
    std::filesystem::remove(dir.path("imail.cf"));  // nothing may be read
    // Calls `run` directly: `run_args` would write the configuration again that was just removed.
    EXPECT_EQ(run(c.args, sys), exit_usage);
    EXPECT_EQ(sys.con.text, "vornel: " + c.message + "; see vornel --help\n");
  }
}

// On random systems, the trend columns of every this period are the
// differences of IMAIL's counters, the text layout's totals their sums.
TEST_F(ReportExtrasRun, TrendFiguresAreTheCountersDifferences) {
  // The fixed seed gives the same systems on each run with the same library, so a failure can be
  // repeated.
  std::mt19937 rng(2424);
  // One draw in four sets a counter to 0, which brings in areas that start from nothing, fall
  // silent or have no traffic at all.
  std::uniform_int_distribution<int> zero(0, 3);
  std::uniform_int_distribution<std::uint32_t> msgs(0, 5000);
  // The full 32-bit range: a difference can then be too large for a signed 32-bit number.
  std::uniform_int_distribution<std::uint32_t> bytes(0, 0xFFFFFFFFu);
  const struct {
    const char* option;
    // Index of the period's own counter; the period before it is at k + 1. For -tw these are
    // counters 2 and 3.
    std::size_t k;
  } periods[] = {{"-td", 0}, {"-tw", 2}, {"-tm", 4}, {"-ty", 6}};
  for (int system = 0; system < 8; ++system) {
    areas.clear();
    for (int i = 0; i < 40; ++i) {
      area_spec a;
      // The last part of the tag is the area's index, by which a row of the report is traced back
      // to its counters.
      a.tag = "AREA." + std::to_string(system) + "." + std::to_string(i);
      a.group = static_cast<std::uint8_t>(1 + i % 2);
      for (std::size_t k = 0; k < 8; ++k) {
        a.msgs[k] = zero(rng) == 0 ? 0 : msgs(rng);
        a.bytes[k] = zero(rng) == 0 ? 0 : bytes(rng);
      }
      areas.push_back(a);
    }
    for (const auto& p : periods) {
      SCOPED_TRACE(std::to_string(system) + " " + p.option);
      // With -e the areas without messages are listed too, which the row count below relies on.
      ASSERT_EQ(run_args({"--quiet", p.option, "-e", "--trend", "--format=csv",
                          "-f" + dir.path("t.csv")}),
                exit_ok);
      std::stringstream csv(dir.read("t.csv"));
      std::string line;
      std::getline(csv, line);
      const std::vector<std::string> head = split(line, ',');
      // The trend adds the last four columns, 26 to 29: the previous messages and their change,
      // then the previous bytes and their change.
      ASSERT_EQ(head.size(), 30u);
      EXPECT_EQ(head[26], "msgs_prev");
      EXPECT_EQ(head[29], "bytes_change");
      std::size_t rows = 0;
      std::int64_t msgs_change = 0;
      while (std::getline(csv, line)) {
        const std::vector<std::string> f = split(line, ',');
        ASSERT_EQ(f.size(), 30u) << line;
        // "AREA.3.17" splits into three parts, the last of which leads to areas[17], so the order
        // of the rows does not matter.
        const area_spec& a = areas[std::stoul(split(f[0], '.')[2])];
        EXPECT_EQ(std::stoull(f[26]), a.msgs[p.k + 1]);
        // Both counters are widened before the subtraction: 5 - 9 in unsigned 32-bit numbers would
        // be 4294967292 and not -4.
        EXPECT_EQ(std::stoll(f[27]),
                  std::int64_t{a.msgs[p.k]} - std::int64_t{a.msgs[p.k + 1]});
        EXPECT_EQ(std::stoull(f[28]), a.bytes[p.k + 1]);
        EXPECT_EQ(std::stoll(f[29]),
                  std::int64_t{a.bytes[p.k]} - std::int64_t{a.bytes[p.k + 1]});
        msgs_change += std::stoll(f[27]);
        ++rows;
      }
      EXPECT_EQ(rows, areas.size());

      // The text layout's total line: every area's messages and their
      // change, added up.
      ASSERT_EQ(run_args({"--quiet", p.option, "-e", "--trend",
                          "-f" + dir.path("t.lst")}),
                exit_ok);
      std::uint64_t now = 0;
      for (const area_spec& a : areas) now += a.msgs[p.k];
      // Only a rise carries a sign of its own: 12 is shown as "+12", while 0 stays "0" and a fall
      // has its minus from to_string.
      const std::string change = msgs_change > 0
                                     ? "+" + std::to_string(msgs_change)
                                     : std::to_string(msgs_change);
      // Forty areas of at most 5000 messages make 200000 at most, so the fields keep their widths
      // and the line is 26 + 1 + 6 + 1 + 7 = 41 characters, well within the buffer.
      char total[64];
      std::snprintf(total, sizeof total, "%-26s %6llu %7s", "      40 Areas",
                    static_cast<unsigned long long>(now), change.c_str());
      EXPECT_NE(dir.read("t.lst").find(total), std::string::npos)
          << total << "\n"
          << dir.read("t.lst");
    }
  }
}

// The largest system posted as a top 20: one message, whose total line is
// that of the whole report.
TEST_F(ReportExtrasRun, TopOfTheLargestSystemPostsOneMessageWithItsTotals) {
  for (int i = 0; i < 5000; ++i) {
    area_spec a;
    a.tag = "BIG.AREA.NUMBER." + std::to_string(i);
    a.group = static_cast<std::uint8_t>(1 + i % 2);
    // Runs from 1 to 97 and is never 0, so no area drops out of the report for want of traffic and
    // the total names 5000.
    a.msgs[this_week] = static_cast<std::uint32_t>(i % 97 + 1);
    a.bytes[this_week] = static_cast<std::uint32_t>((i % 89 + 1) * 1000);
    areas.push_back(a);
  }
  // The full report is made first and without posting: it supplies the total line to compare with,
  // and the outbound directory stays empty for the second run.
  ASSERT_EQ(run_args({"--quiet", "-tw", "-sdm", "-f" + dir.path("all.lst")}),
            exit_ok);
  const std::string all = dir.read("all.lst");
  const std::size_t total_at = all.find("    5000 Areas");
  ASSERT_NE(total_at, std::string::npos);
  // Cut before the carriage return, so that only the text of the line is compared.
  const std::string total_line =
      all.substr(total_at, all.find('\r', total_at) - total_at);

  ASSERT_EQ(run_args({"--quiet", "-tw", "-sdm", "--top=20", "-pktSTATS",
                      "-f" + dir.path("top.lst")}),
            exit_ok);
  const std::string posted = packets();
  // The area line opens an echomail message, so finding it once shows that the report was not
  // split.
  EXPECT_EQ(count_of(posted, "AREA:STATS\r"), 1u);
  EXPECT_EQ(count_of(posted, total_line), 1u) << total_line;
  // The areas below the top 20 are gathered in one line: 5000 - 20 = 4980.
  EXPECT_NE(posted.find("      4980 other areas "), std::string::npos);
  const std::string top = dir.read("top.lst");
  EXPECT_EQ(count_of(top, "BIG.AREA.NUMBER."), 20u);
}

TEST_F(ReportExtrasRun, MetricsDirGetsAWholeFileReadableByAll) {
  area_spec a;
  a.tag = "ONE";
  // Each counter has a value of its own, so a mix-up of periods would show: last_week is the
  // fourth counter and must give 4.
  a.msgs = {1, 2, 3, 4, 5, 6, 7, 8};
  areas.push_back(a);
  std::filesystem::create_directories(dir.path("textfile"));
  // Under this mask a newly created file would be closed to group and others, so the mode 0644
  // expected below must be set by the run itself.
  const mode_t before = umask(077);
  const int rc = run_args(
      {"--quiet", "-tw", "--metrics-dir=" + dir.path("textfile") + "/"});
  // Restored before the assertion, which leaves the test when it fails; the mask belongs to the
  // process and would carry over to the tests that follow.
  umask(before);
  ASSERT_EQ(rc, exit_ok);
  const std::string prom = dir.read("textfile/vornel.prom");
  EXPECT_NE(
      prom.find("vornel_area_messages{area=\"ONE\",group=\"1\",type=\"F\","
                "period=\"last_week\"} 4\n"),
      std::string::npos)
      << prom;
  struct stat st;
  ASSERT_EQ(stat(dir.path("textfile/vornel.prom").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(
      std::distance(std::filesystem::directory_iterator(dir.path("textfile")),
                    std::filesystem::directory_iterator{}),
      1);
  // A directory that is not there: the report file's failure.
  EXPECT_EQ(run_args({"--quiet", "-tw", "--metrics-dir=" + dir.path("gone")}),
            exit_report_open);
}

}  // namespace
}  // namespace vornel
