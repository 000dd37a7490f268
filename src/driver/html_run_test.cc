// The HTML report as a run makes it: the file, and the traffic history
// read from the database when there is one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver/run.h"
#include "history/history.h"
#include "imail/builder.h"
#include "platform/format.h"
#include "testkit/expected_text.h"
#include "testkit/html_page.h"
#include "testkit/scratch_dir.h"
#include "testkit/test_system.h"
#include "vocab/exit_status.h"

namespace vornel {
namespace {

using testkit::scratch_dir;
using testkit::test_system;

using testkit::utc;
using testkit::utc32;

using testkit::count_of;
using testkit::section;

// Runs the whole program inside a scratch directory and checks the HTML page, the console text and
// the database file it leaves behind. The fixture holds a default system and two areas in memory.
// A test changes these first, may store snapshots through record(), and then calls run_args(),
// which writes the files and starts the run. Changes made after that call reach no file. The clock
// is fixed, so week bounds and day counts in the expected text stay constant.
class HtmlRun : public ::testing::Test {
 protected:
  HtmlRun() {
    sys.vars["IMAIL"] = dir.path();
    // Only the path is set here. The file comes into being when a test calls record() or writes
    // it, so the other tests run without a database.
    sys.vars["VORNEL_DB"] = dir.path("history.db");
    sys.clock.seconds = utc(2024, 3, 15, 10, 30);  // a Friday
    config.akas[0] = {2, 246, 100, 0};
    areas.push_back(area("BUSY", 100));
    areas.push_back(area("OTHER", 7));
  }

  // Static and free of fixture state, so the configured areas and the recorded snapshots come from
  // one builder and differ only in tag and count. With this_year 100, msgs[6] is 100 and bytes[6]
  // is 102400.
  static area_spec area(const std::string& tag, std::uint32_t this_year) {
    area_spec a;
    a.tag = tag;
    a.msgs = {1, 0, 3, 0, 5, 0, this_year, 0};
    a.bytes = {1024, 0, 3072, 0, 0, 0, this_year * 1024, 0};
    a.last_traffic = utc32(2024, 3, 15, 9);
    a.links = {{2, 246, 1, 0}};
    return a;
  }

  // Rebuilds all three files on each call, so a test can alter config or areas right up to the
  // call. The files go into the directory that IMAIL names.
  int run_args(const std::vector<std::string>& args) {
    const std::vector<std::uint8_t> cf = build_config(config);
    const std::vector<std::uint8_t> ar = build_area_file(areas);
    const std::vector<std::uint8_t> gr = build_group_file({"One"});
    dir.write("imail.cf", std::string(cf.begin(), cf.end()));
    dir.write("imail.ar", std::string(ar.begin(), ar.end()));
    dir.write("imail.gr", std::string(gr.begin(), gr.end()));
    return run(args, sys);
  }

  // Snapshots of the areas with BUSY's yearly count at each time, as the
  // history records them for this system.
  void record(const std::vector<std::pair<std::time_t, std::uint32_t>>& at) {
    history::db_status st;
    std::unique_ptr<history::database> db = history::open_database(
        dir.path("history.db"), history::open_purpose::record, st);
    ASSERT_TRUE(db) << st.message;
    // The key is spelled out rather than taken from config, so snapshots stay under 2:246/100 even
    // when a test gives the system another address.
    const history::system_key key{{2, 246, 100, 0}, dir.path()};
    for (const auto& [taken, busy] : at) {
      std::vector<imail_area> records = {build_area(area("BUSY", busy)),
                                         build_area(area("OTHER", 7))};
      // A failed ASSERT leaves only record(), not the calling test, which then goes on with fewer
      // snapshots.
      ASSERT_TRUE(history::record_snapshot(*db, key, taken, records).ok());
    }
    // Closed before returning, so the run that follows opens the file itself.
    history::close_database(db);
  }

  testkit::scratch_dir dir;
  testkit::test_system sys;
  config_spec config;
  std::vector<area_spec> areas;
};

TEST_F(HtmlRun, WritesOnePageWithLfLineEnds) {
  ASSERT_EQ(run_args({"--format=html", "-tw", "-f" + dir.path("page.html")}),
            exit_ok);
  const std::string page = dir.read("page.html");
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
  EXPECT_EQ(page.find('\r'), std::string::npos);
  EXPECT_EQ(count_of(page, "<!DOCTYPE html>"), 1u);
  // One row for each configured area, BUSY and OTHER.
  EXPECT_EQ(count_of(section(page, "areas"), "<tr><td>"), 2u);
  EXPECT_NE(page.find("<h1>Echomail Flow Report for this week</h1>"),
            std::string::npos);
  // Without a database there is no history and nothing is said about it.
  EXPECT_EQ(page.find("<section id=\"history\">"), std::string::npos);
  EXPECT_EQ(page.find("<th scope=\"col\">Weeks</th>"), std::string::npos);
  EXPECT_EQ(sys.con.text.find("history"), std::string::npos);
  // Reading creates none.
  EXPECT_FALSE(std::filesystem::exists(dir.path("history.db")));
}

TEST_F(HtmlRun, PageIsUtf8WhateverTheCharsetOfTheTextReport) {
  // Byte 9A is U with diaeresis in code page 437; in UTF-8 the same letter is C3 9C, which the
  // page must hold under either charset option.
  areas[1].tag =
      "M\x9A"
      "NCHEN";
  for (const char* charset : {"--charset=cp437", "--charset=utf-8"}) {
    SCOPED_TRACE(charset);
    ASSERT_EQ(run_args({"--format=html", charset, "-tw",
                        "-f" + dir.path("page.html")}),
              exit_ok);
    const std::string page = dir.read("page.html");
    EXPECT_NE(page.find("<td>M\xC3\x9CNCHEN</td>"), std::string::npos);
    EXPECT_EQ(page.find('\r'), std::string::npos);
    // C3 83 is what the byte C3 turns into when it is taken for Latin-1 and encoded as UTF-8
    // again.
    EXPECT_EQ(page.find("\xC3\x83"), std::string::npos);  // converted twice
  }
}

TEST_F(HtmlRun, DeadAreaModeWritesTheDeadAreaPage) {
  areas[1].last_traffic = utc32(2024, 1, 2, 12);
  areas[1].msgs[0] = 0;
  ASSERT_EQ(run_args({"--format=html", "-da5", "-f" + dir.path("dead.html")}),
            exit_ok);
  const std::string page = dir.read("dead.html");
  EXPECT_NE(page.find("<h1>Dead Area Report</h1>"), std::string::npos);
  // Only OTHER is listed, since BUSY still has traffic on 15 March. The 74 days are 30 left in
  // January, 29 in February of a leap year and 15 in March.
  EXPECT_EQ(count_of(section(page, "dead"), "<tr><td>"), 1u);
  // 2 Jan 12:00, shown one day earlier: 1 Jan, 74 days before 15 Mar 23:59.
  EXPECT_NE(section(page, "dead")
                .find("<td><time datetime=\"2024-01-01\">1 Jan 2024</time></td>"
                      "<td>74</td></tr>"),
            std::string::npos);
}

TEST_F(HtmlRun, HistoryOfThisSystemGivesWeeklyChartsAndSparklines) {
  // Friday 1, 8 and 15 March.
  record({{utc(2024, 3, 1, 9), 100},
          {utc(2024, 3, 8, 9), 130},
          {utc(2024, 3, 15, 9), 150}});
  ASSERT_EQ(run_args({"--format=html", "-tw", "-f" + dir.path("page.html")}),
            exit_ok);
  const std::string page = dir.read("page.html");
  const std::string weeks = section(page, "history");
  ASSERT_NE(weeks, "");
  // The weeks of 26 Feb, 4 and 11 March hold snapshots.
  EXPECT_EQ(count_of(weeks, "<tr><td>"), 3u);
  EXPECT_NE(weeks.find("<time datetime=\"2024-02-26\">"), std::string::npos);
  EXPECT_NE(weeks.find("<time datetime=\"2024-03-11\">"), std::string::npos);
  EXPECT_EQ(count_of(weeks, "<polyline class=\"line"), 2u);
  // The figures are those the history gives for this system.
  history::db_status st;
  std::unique_ptr<history::database> db = history::open_database(
      dir.path("history.db"), history::open_purpose::read, st);
  ASSERT_TRUE(db) << st.message;
  history::weekly_series series;
  // Asks with the same key and the same time as the run's clock, so both look at the same weeks.
  ASSERT_TRUE(history::weekly_traffic(*db, {{2, 246, 100, 0}, dir.path()}, 26,
                                      utc(2024, 3, 15, 10, 30), sys, series)
                  .ok());
  history::close_database(db);
  std::string rows;
  for (const history::week_traffic& w : series.system) {
    // 26 weeks are asked for but only three hold snapshots; the others have no row to compare.
    if (!w.recorded) continue;
    const std::tm t = sys.local_time(w.week_start);
    rows += string_format("<tr><td><time datetime=\"%04d-%02d-%02d\">",
                          t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    // rows grows with each week, so rfind picks out the row start just added and the search looks
    // for that week alone.
    const std::size_t at = weeks.find(rows.substr(rows.rfind("<tr>")));
    ASSERT_NE(at, std::string::npos);
    // 16 is the length of "</time></td><td>", so cells points at the first character of the
    // message count, and the text up to the next "</td>" is the number itself.
    const std::size_t cells = weeks.find("</time></td><td>", at) + 16;
    EXPECT_EQ(weeks.substr(cells, weeks.find("</td>", cells) - cells),
              std::to_string(w.msgs));
  }
  // Each area's row ends with its sparkline.
  const std::string areas_html = section(page, "areas");
  EXPECT_EQ(count_of(areas_html,
                     "<td><svg role=\"img\"><title>messages a "
                     "week:"),
            2u);
  EXPECT_NE(areas_html.find("<th scope=\"col\">Weeks</th>"), std::string::npos);
  EXPECT_EQ(sys.con.text.find("history"), std::string::npos);
}

TEST_F(HtmlRun, HistoryOfAnotherSystemIsNotShown) {
  record({{utc(2024, 3, 1, 9), 100}, {utc(2024, 3, 8, 9), 130}});
  // Changed after record() and before the files are written: the directory part of the key still
  // agrees, and the address alone keeps the snapshots off the page.
  config.akas[0] = {1, 2, 3, 0};
  ASSERT_EQ(run_args({"--format=html", "-f" + dir.path("page.html")}), exit_ok);
  EXPECT_EQ(dir.read("page.html").find("<section id=\"history\">"),
            std::string::npos);
}

TEST_F(HtmlRun, DamagedDatabaseIsNamedAndThePageWrittenAllTheSame) {
  // The file exists but is no database, unlike the case of a missing file, which passes without a
  // word on the console.
  dir.write("history.db", std::string(4096, 'x'));
  ASSERT_EQ(run_args({"--format=html", "-f" + dir.path("page.html")}), exit_ok);
  EXPECT_NE(sys.con.text.find("\n\rtraffic history left out: "),
            std::string::npos);
  const std::string page = dir.read("page.html");
  EXPECT_EQ(page.find("<section id=\"history\">"), std::string::npos);
  // "</html>" and its line feed make 8 characters, so this shows that the page was written to its
  // end.
  EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
  // The run must leave the unreadable file byte for byte as it was, neither repaired nor replaced.
  EXPECT_EQ(dir.read("history.db"), std::string(4096, 'x'));
}

}  // namespace
}  // namespace vornel
