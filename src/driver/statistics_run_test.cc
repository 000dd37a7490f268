// The statistics report and the group summary as the run writes them:
// the report file's bytes, its open and its failures.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "driver/pipeline.h"
#include "driver/report_file.h"
#include "imail/builder.h"
#include "platform/child_process.h"
#include "testkit/expected_text.h"
#include "testkit/scratch_dir.h"
#include "testkit/test_system.h"
#include "vocab/exit_status.h"

namespace vornel {
namespace {

using testkit::scratch_dir;
using testkit::test_system;

using testkit::blanks;
using testkit::crlf;
using testkit::utc;

// 76 bytes of 0xC4, the CP437 horizontal line, which Utf8ReportHasLfLineEnds expects as U+2500.
// These shared pieces end in a bare \n; the CP437 tests pass the whole expected text through crlf.
const std::string sep = std::string(76, '\xC4') + "\n";
const std::string date_line =
    "\n" + blanks(27) + "Report Date: 09.Mar.2024\n\n";
const std::string short_heading = "Grp T Area " + blanks(25) +
                                  " Status    Msgs   %        Kb    %   Lnk\n" +
                                  sep;
const std::string long_heading =
    "Grp Area " + blanks(40) + " Day   Week  Month   Year\n" + sep;
const std::string flow_title_today =
    "\n" + blanks(24) + "Echomail Flow Report for today\n";
const std::string footer = "report created by vornel v.1.70b\n\n";

// Holds a hand-made area table, a test system and a scratch directory. A test fills the table with
// add, sets options, calls run and compares the bytes report reads back, and often the console and
// error text in sys too.
class StatisticsReport : public ::testing::Test {
 protected:
  StatisticsReport() {
    sys.clock.seconds = utc(2024, 3, 9, 12);
    opts.output.report_file = dir.path("areastat.lst");
  }

  // Appends an area and adds its figures to the totals, which no scan fills in here; an area put
  // into the table in another way would leave the two at odds. The reference stays good after
  // later calls, because the vector holds pointers and growing it does not move the entry.
  area_entry& add(const std::string& tag, std::uint8_t group, std::uint32_t m,
                  std::uint32_t b) {
    auto e = std::make_unique<area_entry>();
    // A longer tag is cut: LongList gives 33 characters and gets 32 back.
    std::strncpy(e->tag.data(), tag.c_str(), area_tag_max);
    e->group = group;
    e->type = 0x80 | base_jam;
    e->status = entry_active;
    e->link_count = 2;
    // Slot 0 is the current day: the default report prints it, and the long list shows it under
    // Day on the "this" lines.
    e->msgs[0] = m;
    e->bytes[0] = b;
    table.totals.total_msgs += m;
    table.totals.total_kb += kb_of(b);
    table.totals.group_areas[group] += 1;
    table.totals.group_msgs[group] += m;
    table.totals.group_kb[group] += kb_of(b);
    table.entries.push_back(std::move(e));
    return *table.entries.back();
  }

  // The run may rewrite opts: a report_file of "+name" loses its plus sign, so a second call in
  // the same test would create the file instead of appending.
  int run() {
    return write_statistics_report(sys, opts, table, prog,
                                   dir.path("imail.gr"));
  }
  std::string report() const { return dir.read("areastat.lst"); }

  testkit::scratch_dir dir;
  testkit::test_system sys;
  report_opts opts;
  area_table table;
  // Built from sys.con, so it has to stay below sys: members are initialised in the order of their
  // declaration.
  progress prog{sys.con};
};

TEST_F(StatisticsReport, ShortListWithOneAreaUsesSingularForms) {
  add("ONLY.ONE", 3, 1, 1536);
  EXPECT_EQ(run(), exit_ok);
  EXPECT_EQ(report(), crlf(flow_title_today + date_line + short_heading +
                           "  3 J ONLY.ONE" + blanks(22) +
                           "[      ]      1 100.0      1.5 100.0   2\n" + sep +
                           "       1 Area " + blanks(25) +
                           "           1 Msg        1.5 Kb\n\n" + footer));
  EXPECT_EQ(sys.con.text, "\n\rcreating " + dir.path("areastat.lst") + "  ");
  EXPECT_EQ(sys.errors, "");
}

// --charset=utf-8: the same report in UTF-8 with LF line ends.
TEST_F(StatisticsReport, Utf8ReportHasLfLineEnds) {
  add("K\x84SE.\xE1", 3, 1, 1536);  // a tag with CP437 letters
  opts.output.charset = report_charset::utf8;
  EXPECT_EQ(run(), exit_ok);
  std::string line;
  for (int i = 0; i < 76; ++i) line += "\xE2\x94\x80";  // U+2500
  const std::string sep_utf8 = line + "\n";
  // Padding counts characters, not bytes: the tag is 6 characters, so 24 blanks fill the 30
  // columns, though its UTF-8 form takes 8 bytes. The line ends are compared without crlf.
  EXPECT_EQ(report(), flow_title_today + date_line + "Grp T Area " +
                          blanks(25) +
                          " Status    Msgs   %        Kb    %   Lnk\n" +
                          sep_utf8 + "  3 J K\xC3\xA4SE.\xC3\x9F" + blanks(24) +
                          "[      ]      1 100.0      1.5 100.0   2\n" +
                          sep_utf8 + "       1 Area " + blanks(25) +
                          "           1 Msg        1.5 Kb\n\n" + footer);
}

TEST_F(StatisticsReport, ShortListSharesNear100AndPlurals) {
  // 99996 of 100000 is 99.996 %, which rounds to 100.00, and 4 of 100000 is 0.004 %, which rounds
  // to 0.00. SMALL holds all 10 Kb and is expected as 100.00 too, where a sole area with traffic
  // gets 100.0.
  add("BIG", 1, 99996, 0);
  add("SMALL", 1, 4, 10240);
  EXPECT_EQ(run(), exit_ok);
  EXPECT_EQ(report(),
            crlf(flow_title_today + date_line + short_heading + "  1 J BIG" +
                 blanks(27) + "[      ]  99996 100.00      0.0  0.00   2\n" +
                 "  1 J SMALL" + blanks(25) +
                 "[      ]      4  0.00     10.0 100.00   2\n" + sep +
                 "       2 Areas" + blanks(25) +
                 "      100000 Msgs      10.0 Kb\n\n" + footer));
}

TEST_F(StatisticsReport, PeriodTexts) {
  struct row {
    std::uint8_t period;
    const char* text;
  };
  // One bit per period, from 1 for today to 128 for last year. The last row sets the bits of today
  // and yesterday together, and today wins.
  const row rows[] = {
      {1, " for today"},      {2, " for yesterday"},   {4, " for this week"},
      {8, " for last week"},  {16, " for this month"}, {32, " for last month"},
      {64, " for this year"}, {128, " for last year"}, {3, " for today"}};
  add("A", 1, 0, 0);
  opts.selection.include_empty = true;
  for (const row& r : rows) {
    // The conversion matters: a uint8_t would go into the trace as a character, not as a number.
    SCOPED_TRACE(int{r.period});
    opts.layout.period = r.period;
    ASSERT_EQ(run(), exit_ok);
    EXPECT_EQ(report(),
              crlf("\n" + blanks(24) + "Echomail Flow Report" + r.text + "\n" +
                   date_line + short_heading + "  1 J A" + blanks(29) +
                   "[      ]      0  0.00      0.0  0.00   2\n" + sep +
                   "       1 Area " + blanks(25) +
                   "           0 Msgs       0.0 Kb\n\n" + footer));
  }
}

TEST_F(StatisticsReport, LongList) {
  const std::string tag32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
  area_entry& a = add(tag32, 1, 3, 4096);
  a.recorded_since = static_cast<std::uint32_t>(utc(1998, 7, 1, 0));
  // Expected in print as 4 March, the day before this time, with a blank in place of the leading
  // zero; recorded_since prints its own day, as 01.Jul.98.
  a.last_traffic = static_cast<std::uint32_t>(utc(2024, 3, 5, 10));
  area_entry& b = add(tag32 + "6", 2, 0, 0);  // listed although empty
  b.type = base_fido;
  b.status = entry_active | entry_auto_added;
  b.recorded_since = static_cast<std::uint32_t>(utc(2000, 1, 31, 0));
  // The long format has no period in its title and no line of totals before the footer, and 4096
  // bytes show as a whole 4 Kb.
  opts.layout.long_format = true;
  EXPECT_EQ(run(), exit_ok);
  EXPECT_EQ(report(),
            crlf("\n" + blanks(29) + "Echomail Flow Report\n" + date_line +
                 long_heading + "  1 " + tag32 +
                 " Msg this       3      0      0      0\n" +
                 "      recorded since 01.Jul.98" + blanks(7) +
                 "Kb  this       4      0      0      0\n" +
                 "      St: [      ] T: Jam" + blanks(11) +
                 " Msg last       0      0      0      0\n" +
                 "      Last traffic:  4.Mar.24" + blanks(7) +
                 " Kb  last       0      0      0      0\n" + sep + "  2 " +
                 tag32 + " Msg this       0      0      0      0\n" +
                 "      recorded since 31.Jan.00" + blanks(7) +
                 "Kb  this       0      0      0      0\n" +
                 "      St: [    A ] T: Fido" + blanks(10) +
                 " Msg last       0      0      0      0\n" + blanks(36) +
                 " Kb  last       0      0      0      0\n" + sep + footer));
  EXPECT_EQ(std::string(b.tag.data()), tag32);
}

TEST_F(StatisticsReport, EmptyAreasWithE) {
  add("EMPTY", 1, 0, 0);
  add("FULL", 1, 2, 2048);
  opts.selection.include_empty = true;
  EXPECT_EQ(run(), exit_ok);
  EXPECT_EQ(report(),
            crlf(flow_title_today + date_line + short_heading + "  1 J EMPTY" +
                 blanks(25) + "[      ]      0  0.00      0.0  0.00   2\n" +
                 "  1 J FULL" + blanks(26) +
                 "[      ]      2 100.0      2.0 100.0   2\n" + sep +
                 "       2 Areas" + blanks(25) +
                 "           2 Msgs       2.0 Kb\n\n" + footer));
}

TEST_F(StatisticsReport, OnlyEmptyAreas) {
  struct row {
    int empty_areas;
    std::string count_line;
  };
  const row rows[] = {{1, "       1 empty Area\n\n"},
                      {2, "       2 empty Areas\n\n"}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.empty_areas);
    // Clears entries and totals together; otherwise the second row would still have the areas of
    // the first.
    table = {};
    std::string lines;
    add("FULL", 1, 2, 2048);
    for (int i = 0; i < r.empty_areas; ++i) {
      std::string tag = "E" + std::to_string(i);
      add(tag, 1, 0, 0);
      lines += "  1 J " + tag + blanks(28) +
               "[      ]      0  0.00      0.0  0.00   2\n";
    }
    opts.selection.include_empty = opts.selection.only_empty = true;
    EXPECT_EQ(run(), exit_ok);
    EXPECT_EQ(report(), crlf(flow_title_today + date_line + short_heading +
                             lines + sep + r.count_line + footer));
  }
}

TEST_F(StatisticsReport, LinkLine) {
  add("A", 1, 1, 0);
  // Nothing in the test ties area A to this link, yet it is listed: here the text shows up as the
  // "including areas" line above the date.
  opts.selection.link_text = "2:250/1";
  EXPECT_EQ(run(), exit_ok);
  EXPECT_EQ(
      report(),
      crlf("\n" + blanks(24) + "Echomail Flow Report for today\n" + blanks(15) +
           "including areas 2:250/1 currently is connected to\n" + date_line +
           short_heading + "  1 J A" + blanks(29) +
           "[      ]      1 100.0      0.0 100.0   2\n" + sep +
           "       1 Area " + blanks(25) +
           "           1 Msg        0.0 Kb\n\n" + footer));
}

TEST_F(StatisticsReport, FooterOnlyWhenNotPosted) {
  struct row {
    const char* name;
    bool net;
    std::string pkt, dest;
    bool footer;
  };
  // Posting by -net or -pkt drops the footer, and so does a destination alone, even with nothing
  // posted.
  const row rows[] = {{"no posting", false, "", "", true},
                      {"-net", true, "", "", false},
                      {"-pkt", false, "STATS", "", false},
                      {"-dest without posting", false, "", "2:250/2", false}};
  add("A", 1, 1, 0);
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    opts.posting.post_netmail = r.net;
    opts.posting.pkt_area = r.pkt;
    opts.posting.dest_text = r.dest;
    EXPECT_EQ(run(), exit_ok);
    EXPECT_EQ(
        report(),
        crlf(flow_title_today + date_line + short_heading + "  1 J A" +
             blanks(29) + "[      ]      1 100.0      0.0 100.0   2\n" + sep +
             "       1 Area " + blanks(25) +
             "           1 Msg        0.0 Kb\n\n" + (r.footer ? footer : "")));
  }
}

// Adds a group file and two areas of one group to the base fixture, so body expects a single group
// line: 5 + 1 = 6 messages, 1.0 + 0.5 = 1.5 Kb, 2 areas, and the same figures as the total.
class GroupReport : public StatisticsReport {
 protected:
  GroupReport() {
    std::vector<std::string> descriptions(255);
    // Index 1 describes group 2: groups count from 1, the vector from 0.
    descriptions[1] = "Two";
    std::vector<std::uint8_t> bytes = build_group_file(descriptions);
    dir.write("imail.gr", std::string(bytes.begin(), bytes.end()));
    add("A", 2, 5, 1024);
    add("B", 2, 1, 512);
    opts.layout.group_summary = true;
  }
  const std::string body =
      "Grp Description" + blanks(35) + "Msgs            Kb   Areas\n" + sep +
      "  2 Two " + blanks(33) + " " + "           6           1.5       2\n" +
      sep + "total: " + blanks(34) + " " +
      "           6           1.5       2\n\n";
};

TEST_F(GroupReport, TitlesAndFooter) {
  struct row {
    const char* name;
    bool all, long_format, net, link;
    std::string dest, title;
    bool footer;
  };
  const std::string gs_title =
      "\n" + blanks(24) + "Group Summary Report for today\n";
  // -gsa takes the period out of the title, while -long changes nothing. A destination alone keeps
  // the footer here, unlike in the area list of FooterOnlyWhenNotPosted.
  const row rows[] = {
      {"-gs", false, false, false, false, "", gs_title, true},
      {"-long -gs keeps the period text", false, true, false, false, "",
       gs_title, true},
      {"-gsa", true, false, false, false, "",
       "\n" + blanks(29) + "Group Summary Report\n", true},
      {"-gsa -long", true, true, false, false, "",
       "\n" + blanks(29) + "Group Summary Report\n", true},
      {"-dest keeps the footer", false, false, false, false, "2:250/2",
       gs_title, true},
      {"-net drops it", false, false, true, false, "", gs_title, false},
      {"-link names groups", false, false, false, true, "",
       gs_title + blanks(15) +
           "including groups 2:250/1 currently is connected to\n",
       true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    opts.layout.group_summary_all = r.all;
    opts.layout.long_format = r.long_format;
    opts.posting.post_netmail = r.net;
    opts.posting.dest_text = r.dest;
    opts.selection.link_text = r.link ? "2:250/1" : "";
    sys.con.text.clear();
    EXPECT_EQ(run(), exit_ok);
    EXPECT_EQ(report(),
              crlf(r.title + date_line + body + (r.footer ? footer : "")));
    // No closing blank on the console after the group summary.
    EXPECT_EQ(sys.con.text, "\n\rcreating " + dir.path("areastat.lst") + " ");
  }
}

TEST_F(GroupReport, MissingGroupFileLeavesTitleDateAndFooter) {
  // A missing group file is no error: the run still returns exit_ok, and only the table and its
  // total are left out.
  std::filesystem::remove(dir.path("imail.gr"));
  EXPECT_EQ(run(), exit_ok);
  EXPECT_EQ(report(),
            crlf("\n" + blanks(24) + "Group Summary Report for today\n" +
                 date_line + footer));
}

TEST_F(StatisticsReport, AppendKeepsTheEarlierReport) {
  dir.write("old.lst", "earlier\r\n");
  add("A", 1, 1, 0);
  opts.output.report_file = "+" + dir.path("old.lst");
  EXPECT_EQ(run(), exit_ok);
  EXPECT_EQ(opts.output.report_file, dir.path("old.lst"));
  EXPECT_EQ(dir.read("old.lst"),
            "earlier\r\n" +
                crlf(flow_title_today + date_line + short_heading + "  1 J A" +
                     blanks(29) + "[      ]      1 100.0      0.0 100.0   2\n" +
                     sep + "       1 Area " + blanks(25) +
                     "           1 Msg        0.0 Kb\n\n" + footer));
  EXPECT_EQ(sys.con.text, "\n\rappending " + dir.path("old.lst") + "  ");
}

TEST_F(StatisticsReport, CreateReplacesAnExistingFile) {
  // Far longer than the new report, so bytes left from the old file would show up as x.
  dir.write("areastat.lst", std::string(5000, 'x'));
  add("A", 1, 1, 0);
  EXPECT_EQ(run(), exit_ok);
  EXPECT_EQ(report().substr(0, 2), "\r\n");
  EXPECT_EQ(report().find('x'), std::string::npos);
}

TEST_F(StatisticsReport, EmptyFileNameFailsWithExit5) {
  add("A", 1, 1, 0);
  // The open fails with ENOENT, and the message starts with the empty name, hence the bare colon.
  opts.output.report_file = "";
  EXPECT_EQ(run(), exit_report_open);
  EXPECT_EQ(sys.errors, std::string(": ") + std::strerror(ENOENT) + "\n");
  EXPECT_EQ(sys.con.text, "\n");  // the error report begins its own line
}

TEST_F(StatisticsReport, UnopenableFileFailsWithExit5) {
  add("A", 1, 1, 0);
  opts.output.report_file = dir.path("no-dir/report.lst");
  EXPECT_EQ(run(), exit_report_open);
  EXPECT_EQ(sys.errors, dir.path("no-dir/report.lst") + ": " +
                            std::strerror(ENOENT) + "\n");
}

TEST_F(StatisticsReport, EmptyTableWritesNothing) {
  // With no areas the run ends without opening the file, so there is no "creating" message either.
  EXPECT_EQ(run(), report_nothing);
  EXPECT_FALSE(dir.has("areastat.lst"));
  EXPECT_EQ(sys.con.text, "");
}

TEST_F(StatisticsReport, ConsoleGetsTheOpenMessageTicksAndOneBlank) {
  // 200 lines / 30 = 6 full steps, hence six ticks, each followed by a backspace so that the next
  // one overwrites it.
  for (int i = 0; i < 200; ++i) add("AREA" + std::to_string(i), 1, 1, 0);
  EXPECT_EQ(run(), exit_ok);
  // One tick per 30 area lines, nothing else per line.
  EXPECT_EQ(sys.con.text, "\n\rcreating " + dir.path("areastat.lst") + " " +
                              "|\b/\b-\b\\\b|\b/\b" + " ");
  EXPECT_EQ(prog.count(), 200);
}

TEST_F(StatisticsReport, FullDiskIsAFailure) {
  // About 78 bytes a line (76 and the line end) makes some 15600 bytes, well over the limit of
  // 2000.
  for (int i = 0; i < 200; ++i) add("AREA" + std::to_string(i), 1, 1, 0);
  // A file size limit makes the writes fail as on a full disk.
  std::string outcome = platform::output_of_child([&] {
    // By default SIGXFSZ ends the process; once ignored, the write fails with EFBIG instead, which
    // the run can report.
    signal(SIGXFSZ, SIG_IGN);
    // Set in a child process, so that the tests that follow keep their own limits.
    rlimit limit{2000, 2000};
    setrlimit(RLIMIT_FSIZE, &limit);
    int rc = run();
    // Changes to sys stay in the child, so status and error text go back as one string.
    return std::to_string(rc) + "|" + sys.errors;
  });
  EXPECT_EQ(outcome, "5|" + dir.path("areastat.lst") + ": " +
                         std::strerror(EFBIG) + "\n");
}

TEST(ReportFile, ResolveNameAndMode) {
  struct row {
    std::string given, name;
    platform::open_mode mode;
  };
  // Only a first + asks for append, and just that one is removed: "++x" names the file "+x", and
  // the + in "a+" is part of the name. A lone + falls back to areastat.lst.
  const row rows[] = {
      {"areastat.lst", "areastat.lst", platform::open_mode::create},
      {"+", "areastat.lst", platform::open_mode::append},
      {"+my.lst", "my.lst", platform::open_mode::append},
      {"++x", "+x", platform::open_mode::append},
      {"", "", platform::open_mode::create},
      {"a+", "a+", platform::open_mode::create}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.given);
    std::string name = r.given;
    EXPECT_EQ(resolve_report_file(name), r.mode);
    EXPECT_EQ(name, r.name);
  }
}

TEST(ReportFile, LockedFileCannotBeOpened) {
  testkit::scratch_dir dir;
  testkit::test_system sys;
  const std::string path = dir.path("r.lst");
  dir.write("r.lst", "x");
  // The shared hold is taken in another process, and the exclusive open below has to fail against
  // it.
  platform::holding_child holder([&] {
    int err = 0;
    // Static, so the file stays open after the lambda returns; a local would close it and give up
    // the hold.
    static std::unique_ptr<platform::file> held;
    held = sys.open(path, platform::open_mode::read, platform::share::shared,
                    &err);
    return held != nullptr;
  });
  ASSERT_TRUE(holder.ok());
  std::string name = path;
  EXPECT_EQ(open_report_file(sys, name, platform::share::exclusive), nullptr);
  EXPECT_NE(sys.errors.find(path + ": "), std::string::npos);
  EXPECT_EQ(sys.con.text, "\n");
  EXPECT_EQ(dir.read("r.lst"), "x");  // not truncated
}

}  // namespace
}  // namespace vornel
