// Runs with the traffic history: --record, --record-only, --since and
// --until as a sysop's cron jobs use them, where the database lives, and
// what a run does when the database cannot be used.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "driver/run.h"
#include "history/database.h"
#include "history/replay.h"
#include "history/sqlite_library.h"
#include "imail/builder.h"
#include "testkit/expected_text.h"
#include "testkit/history_fixture.h"
#include "testkit/scratch_dir.h"
#include "testkit/test_system.h"
#include "testkit/traffic_sim.h"
#include "vocab/exit_status.h"
#include "vocab/texts.h"

namespace vornel {
namespace {

using testkit::scratch_dir;
using testkit::test_system;
using testkit::traffic_sim;

using testkit::blanks;
using testkit::crlf;
using testkit::utc;

// Drives whole runs of the program against a scratch IMAIL directory and compares the console
// text, exit code, report and history database with what a run should leave behind. The fixture
// writes the configuration and area files, sets a fake clock and calls run(). A test changes the
// area file between runs, so the recorded snapshots build up a history whose traffic can be worked
// out by hand or from a simulation. The clock, variables and files last through a test, so the
// order of its runs matters. Expected reports are put together from the constants and line helpers
// below, with LF line ends that crlf() turns into the report's own.
const std::string sep = std::string(76, '\xC4') + "\n";
// The column names stand over the fields that area_line() prints, and the separator is part of the
// heading, so a table needs only one more after its last row.
const std::string short_heading = "Grp T Area " + blanks(25) +
                                  " Status    Msgs   %        Kb    %   Lnk\n" +
                                  sep;
const std::string footer = "report created by vornel v.1.70b\n\n";

using history::count;

// The stored changes of the database: those that stored an area's fields,
// and the highest "this day" message count stored at each snapshot.
struct stored_figures {
  // Counts changes that stored fields, not snapshots: one snapshot of three new areas adds 3.
  std::int64_t states = 0;
  // Keyed by snapshot id. A snapshot without any stored change has no entry, so at() on it throws
  // and fails the test.
  std::map<std::int64_t, std::uint32_t> max_day_msgs;
};
// Opens the database for reading only, so looking at it cannot create one or add to it. Its checks
// are EXPECT, since ASSERT needs a function that returns void; when the open fails the caller gets
// empty figures.
stored_figures stored(const std::string& path) {
  stored_figures f;
  history::db_status st;
  std::unique_ptr<history::database> db =
      history::open_database(path, history::open_purpose::read, st);
  EXPECT_TRUE(st.ok()) << st.message;
  // Without a database there is nothing to read, and going on would dereference null.
  if (!db) return f;
  std::vector<history::stored_change> changes;
  EXPECT_TRUE(history::read_stored_changes(*db, changes).ok());
  for (const history::stored_change& c : changes) {
    // A change can be stored without an area's fields, and such a one must not count as a state.
    f.states += c.fields_changed ? 1 : 0;
    // The map makes the entry with 0 on first use, so a snapshot whose counts are all 0 is still
    // listed, with 0 as its maximum.
    std::uint32_t& m = f.max_day_msgs[c.snapshot_id];
    m = std::max(m, c.state[history::state_msgs]);
  }
  return f;
}

// One line of the short area list, as the report lays it out.
std::string area_line(int group, const std::string& tag, std::uint64_t msgs,
                      std::uint64_t bytes, std::uint64_t total_msgs,
                      std::uint64_t total_bytes, int links) {
  // With fields inside their widths a line takes 76 columns, the length of the separator, plus the
  // newline. A longer tag would shift the columns, and snprintf would cut the text at the buffer's
  // end.
  char buf[128];
  // The percentages are shares of the report's totals, which must not be 0. For 4 of 5 messages
  // and 4096 of 4608 bytes the line shows 80.00, 4.0 Kb and 88.89.
  std::snprintf(
      buf, sizeof buf, "%3d F %-30s[      ]%7lu %5.2f %8.1f %5.2f %3d\n", group,
      tag.c_str(), static_cast<unsigned long>(msgs),
      100.0 * static_cast<double>(msgs) / static_cast<double>(total_msgs),
      static_cast<double>(bytes) / 1024.0,
      100.0 * static_cast<double>(bytes) / static_cast<double>(total_bytes),
      links);
  return buf;
}

// The closing line of the short list. A count of 1 gets a blank where the plural has its "s", so
// the columns after it stay in place.
std::string total_line(int areas, std::uint64_t msgs, std::uint64_t bytes) {
  char buf[128];
  // The "%*s" with 25 pads a single blank to 25 columns, the gap between the area count and the
  // message count.
  std::snprintf(buf, sizeof buf, "%8d Area%s%*s%12lu Msg%s %9.1f Kb\n\n", areas,
                areas == 1 ? " " : "s", 25, " ",
                static_cast<unsigned long>(msgs), msgs == 1 ? " " : "s",
                static_cast<double>(bytes) / 1024.0);
  return buf;
}

// Each test gets its own directory, configuration and fake system, so no history or variable
// passes from one test to the next.
class HistoryRun : public ::testing::Test {
 protected:
  // The main address must be set before write_config(), which puts config_ into the file, and the
  // directory must exist before the file is written there. The variable IMAIL is how the runs find
  // that directory.
  HistoryRun() {
    config_.akas[0] = {2, 246, 100, 0};
    sys_.vars["IMAIL"] = dir_.path("imail");
    dir_.make_dir("imail");
    write_config();
  }

  // A change of config_ reaches the next run only through this call.
  void write_config() {
    const std::vector<std::uint8_t> cf = build_config(config_);
    dir_.write("imail/imail.cf", std::string(cf.begin(), cf.end()));
  }
  // Replaces the whole area file, so an area left out of the list is gone for the next run, as if
  // it had been deleted in IMAIL.
  void write_areas(const std::vector<area_spec>& areas) {
    const std::vector<std::uint8_t> ar = build_area_file(areas);
    dir_.write("imail/imail.ar", std::string(ar.begin(), ar.end()));
  }

  // Runs the program with the clock at `t`. Console and error text are cleared first, so a check
  // after the call sees this run only. The captured standard output is not cleared; a test that
  // reads it does so itself.
  int run_at(std::time_t t, const std::vector<std::string>& args) {
    sys_.clock.seconds = t;
    sys_.con.text.clear();
    sys_.errors.clear();
    return run(args, sys_);
  }

  // The runs given db_option() keep their history here, whatever HOME or VORNEL_DB say.
  std::string db() const { return dir_.path("history.db"); }
  std::string db_option() const { return "--db=" + db(); }
  std::string report_option() const { return "-f" + dir_.path("areastat.lst"); }
  // Reads whatever file is there, also one left by an earlier run. Tests that must know whether a
  // run wrote a report remove the file first.
  std::string report() const { return dir_.read("areastat.lst"); }

  testkit::scratch_dir dir_;
  config_spec config_;
  testkit::test_system sys_;  // UTC
};

// The cron jobs of a year: `vornel --record-only` every night at 03:00 and
// a -resetall with --record on the first of July; IMAIL tosses at 06:00
// and 18:00. Then `vornel --since=2026-01-01 -sdm` counts what came in.
TEST_F(HistoryRun, AYearOfNightlySnapshotsGivesTheTrafficSinceNewYear) {
  // The simulation starts 19 days before the first snapshot, so the areas can already hold counts
  // when the history begins and the report has to work with differences.
  const std::time_t start = utc(2025, 12, 1);
  testkit::traffic_sim sim(4, start);
  const char* tags[] = {"FIDO.SYSOP", "R24.TALK", "LOCAL.TEST", "OLD.ECHO"};
  for (std::size_t i = 0; i < 4; ++i) {
    sim.area(i).tag = tags[i];
    sim.area(i).group = static_cast<std::uint8_t>(1 + i);
  }
  const std::time_t added = utc(2026, 3, 3);    // LOCAL.TEST appears
  const std::time_t removed = utc(2026, 9, 1);  // OLD.ECHO goes
  // The first snapshot of the new year is taken at 03:00 and the first toss comes at 06:00. No
  // traffic falls between midnight and that snapshot, so the sums below can be compared exactly.
  const std::time_t since = utc(2026, 1, 1);
  const std::time_t end = utc(2026, 12, 22, 3);
  // The expected traffic, summed from the tosses themselves and so independent of the counters,
  // the snapshots and the reset.
  std::array<std::uint64_t, 4> msgs{};
  std::array<std::uint64_t, 4> bytes{};
  // The area file as it stands at time `t`: LOCAL.TEST is missing before 3 March and OLD.ECHO from
  // 1 September on. The same two conditions guard the tosses below, so an absent area gets no
  // traffic.
  auto file_areas = [&](std::time_t t) {
    std::vector<area_spec> out;
    for (std::size_t i = 0; i < 4; ++i) {
      if (i == 2 && t < added) continue;
      if (i == 3 && t >= removed) continue;
      out.push_back(sim.area(i));
    }
    return out;
  };
  // A fixed seed makes each run of the test toss the same numbers.
  unsigned seed = 5;
  // `day` is a midnight and `end` is 03:00, so the last pass is 22 December, whose night equals
  // `end`.
  for (std::time_t day = start; day <= end; day += 86400) {
    const std::time_t night = day + 3 * 3600;
    write_areas(file_areas(night));
    // The nights of 1 to 19 December only move the simulation on; recording starts on the 20th.
    if (night >= utc(2025, 12, 20)) {
      // This one night the reset run takes the place of --record-only and stores two snapshots,
      // one before and one after the reset.
      if (night == utc(2026, 7, 1, 3)) {
        ASSERT_EQ(run_at(night, {"--record", "-resetall", db_option()}),
                  exit_ok)
            << sys_.con.text;
        // IMAIL's counters are now those of the reset file.
        const std::string ar = dir_.read("imail/imail.ar");
        // On 1 July all four areas are in the file, LOCAL.TEST since March and OLD.ECHO until
        // September. The size also shows that the records start at offset 0, on which the next
        // check relies.
        ASSERT_EQ(ar.size(), 4 * imail_area_size);
        // Looks at the first byte of the counter with index 6 in the first record, at four bytes a
        // counter.
        EXPECT_EQ(ar[area_msgs_offset + 4 * 6], 0);
        // The simulation has to follow the reset. Otherwise the next night's write_areas() would
        // put the old counters back and undo it in the file.
        sim.reset(night, false);
      } else {
        ASSERT_EQ(run_at(night, {"--record-only", db_option()}), exit_ok)
            << sys_.con.text;
      }
    }
    // Stops before the tosses of the last day, which no snapshot would record although the sums
    // would count them.
    if (day + 86400 > end) break;
    for (int h : {6, 18}) {
      const std::time_t t = day + h * 3600;
      for (std::size_t i = 0; i < 4; ++i) {
        if ((i == 2 && t < added) || (i == 3 && t >= removed)) continue;
        // One step of a linear congruential generator. The unsigned product wraps, which is well
        // defined and gives the same sequence everywhere with 32-bit unsigned.
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat quickly, so the upper ones are used. FIDO.SYSOP
        // gets 0 to 11 messages a toss, the others 0 to 3, which makes it the busiest by far.
        const std::uint32_t n = (seed >> 16) % (i == 0 ? 12 : 4);
        // Each area has its own message size, 700, 1000, 1300 and 1600 bytes, so bytes credited to
        // the wrong area would show.
        const std::uint32_t b = n * (700 + 300 * static_cast<std::uint32_t>(i));
        // The toss goes into the counters whether or not it is counted below; those of December
        // must be left out by the report itself.
        sim.toss(t, i, n, b);
        if (t >= since) {
          msgs[i] += n;
          bytes[i] += b;
        }
      }
    }
  }
  // From 20 December 2025 to 22 December 2026 there are 367 days, hence 368 nightly runs. The
  // reset run stored one snapshot more, which makes 369.
  EXPECT_EQ(count(db(), "SELECT count(*) FROM snapshots"),
            (end - utc(2025, 12, 20, 3)) / 86400 + 2);  // and the reset's

  // One minute after the last snapshot. Without --until the range runs to now, which is why the
  // title ends on 22 December.
  ASSERT_EQ(run_at(end + 60, {"--since=2026-01-01", "-sdm", db_option(),
                              report_option()}),
            exit_ok)
      << sys_.con.text;
  const std::uint64_t total_msgs = msgs[0] + msgs[1] + msgs[2] + msgs[3];
  const std::uint64_t total_bytes = bytes[0] + bytes[1] + bytes[2] + bytes[3];
  // Busiest first: FIDO.SYSOP carries most; the others in message order.
  std::vector<std::size_t> order = {0, 1, 2, 3};
  // Sorts from the second element on, so FIDO.SYSOP stays first. Equal counts fall back to the
  // tag; the std::string makes that a comparison of text and not of pointers.
  std::stable_sort(order.begin() + 1, order.end(), [&](auto a, auto b) {
    return msgs[a] > msgs[b] ||
           (msgs[a] == msgs[b] && std::string(tags[a]) < tags[b]);
  });
  std::string body;
  // The group number is the index plus one, as set in the simulation at the start, so the rows
  // keep their own group after the sort.
  for (std::size_t i : order)
    body += area_line(static_cast<int>(1 + i), tags[i], msgs[i], bytes[i],
                      total_msgs, total_bytes, 1);
  EXPECT_EQ(
      report(),
      crlf("\n" + blanks(24) +
           "Echomail Flow Report from 01.Jan.2026 to 22.Dec.2026\n" + "\n" +
           blanks(27) + "Report Date: 22.Dec.2026\n\n" + short_heading + body +
           sep + total_line(4, total_msgs, total_bytes) + footer));
  // The area that came and the one that went must have had traffic, or their rows would prove
  // little about areas present for part of the range.
  EXPECT_GT(msgs[2], 0u);
  EXPECT_GT(msgs[3], 0u);
}

// A small system: three echomail areas, one of them busy this day.
std::vector<area_spec> three_areas(std::uint32_t busy) {
  // Areas 1 and 2 keep their default counters; only the first gets traffic. A test that needs more
  // changes the returned records.
  std::vector<area_spec> out;
  for (const char* tag : {"FIDO.SYSOP", "R24.TALK", "WINDOWS"}) {
    area_spec a;
    a.tag = tag;
    // Two links to an area, the 2 in the last column of the expected lines.
    a.links = {{2, 246, 1, 0}, {2, 246, 2, 0}};
    out.push_back(a);
  }
  // The even indexes are the current periods, starting with this day and this week; the odd ones
  // are the period before each. Traffic of today alone therefore fills the even ones and leaves
  // the odd ones at 0.
  for (int k : {0, 2, 4, 6}) {
    out[0].msgs[static_cast<std::size_t>(k)] = busy;
    out[0].bytes[static_cast<std::size_t>(k)] = busy * 2048;
  }
  // 01:00 on 5 January, earlier than the runs made with these areas that day. Tests that start
  // with no traffic set it back to 0.
  out[0].last_traffic = static_cast<std::uint32_t>(utc(2026, 1, 5, 1));
  return out;
}

// Makes the same run without and with --record at the same clock time, so that any difference
// comes from the recording.
TEST_F(HistoryRun, RecordChangesNeitherTheReportNorImailFiles) {
  write_areas(three_areas(10));
  const std::time_t t = utc(2026, 1, 5, 12);
  ASSERT_EQ(run_at(t, {"-sdm", "-bFIDO*", report_option()}), exit_ok);
  const std::string plain_report = report();
  const std::string plain_console = sys_.con.text;
  // Taken after the plain run, so the comparison below shows what the recording run alone did to
  // the files.
  const std::string cf = dir_.read("imail/imail.cf");
  const std::string ar = dir_.read("imail/imail.ar");

  ASSERT_EQ(
      run_at(t, {"--record", "-sdm", "-bFIDO*", db_option(), report_option()}),
      exit_ok);
  EXPECT_EQ(report(), plain_report);
  EXPECT_EQ(dir_.read("imail/imail.cf"), cf);
  EXPECT_EQ(dir_.read("imail/imail.ar"), ar);
  // The same console text, with the recording after the reading.
  const std::string reading =
      "\n\rreading " + dir_.path("imail") + "/imail.ar  ";
  // The expected console text is the plain run's with one line inserted, so the check also fails
  // if recording changes or moves anything else.
  std::string expected = plain_console;
  expected.insert(expected.find(reading) + reading.size(),
                  "\n\rrecording history in " + db() + "  ");
  EXPECT_EQ(sys_.con.text, expected);
  // Every area of the file, not only the selected one.
  EXPECT_EQ(stored(db()).states, 3);
  EXPECT_EQ(count(db(), "SELECT count(*) FROM snapshots"), 1);
}

// A cron job mails whatever is printed, so a good run has to be silent and a failed one must not
// be.
TEST_F(HistoryRun, QuietNightlySnapshotSaysNothing) {
  write_areas(three_areas(3));
  EXPECT_EQ(
      run_at(utc(2026, 1, 5, 3), {"--quiet", "--record-only", db_option()}),
      exit_ok);
  EXPECT_EQ(sys_.con.text, "");
  EXPECT_EQ(count(db(), "SELECT count(*) FROM snapshots"), 1);
  // A failure is told even so.
  EXPECT_EQ(
      run_at(utc(2026, 1, 5, 3), {"--quiet", "--record-only",
                                  "--db=" + dir_.path("no/such/dir/h.db")}),
      exit_history_open);
  EXPECT_NE(sys_.con.text.find("history not recorded: cannot open the history "
                               "database"),
            std::string::npos)
      << sys_.con.text;
}

// The three snapshots leave counters from which the traffic of a day follows by subtraction; the
// ranges below pick out one day, two days and none.
TEST_F(HistoryRun, UntilIsTheLastDayOfTheRange) {
  // Snapshots at 03:00 on 5, 6 and 7 January; FIDO.SYSOP gets 10 messages
  // on the 5th and 4 more on the 6th, R24.TALK 1 on the 6th.
  std::vector<area_spec> areas = three_areas(0);
  // No traffic yet, so the first snapshot is the zero point of the history.
  areas[0].last_traffic = 0;
  write_areas(areas);
  ASSERT_EQ(run_at(utc(2026, 1, 5, 3), {"--record-only", db_option()}),
            exit_ok);
  // Ten messages on 5 January at 09:00, after that day's snapshot. They are first seen in the
  // snapshot of the 6th at 03:00.
  for (int k : {0, 2, 4, 6}) {
    areas[0].msgs[static_cast<std::size_t>(k)] = 10;
    areas[0].bytes[static_cast<std::size_t>(k)] = 10240;
  }
  areas[0].last_traffic = static_cast<std::uint32_t>(utc(2026, 1, 5, 9));
  write_areas(areas);
  ASSERT_EQ(run_at(utc(2026, 1, 6, 3), {"--record-only", db_option()}),
            exit_ok);
  // The day rolled over on the 6th at 08:00.
  areas[0].msgs = {4, 10, 14, 0, 14, 0, 14, 0};
  // Day, day before, and week: 4096 today, 10240 yesterday and 14336 together. The day counter
  // alone fell from 10240 to 4096, so subtracting it would not give the traffic.
  areas[0].bytes = {4096, 10240, 14336, 0, 14336, 0, 14336, 0};
  areas[0].last_traffic = static_cast<std::uint32_t>(utc(2026, 1, 6, 8));
  areas[1].msgs = {1, 0, 1, 0, 1, 0, 1, 0};
  areas[1].bytes = {512, 0, 512, 0, 512, 0, 512, 0};
  areas[1].last_traffic = static_cast<std::uint32_t>(utc(2026, 1, 6, 8));
  write_areas(areas);
  ASSERT_EQ(run_at(utc(2026, 1, 7, 3), {"--record-only", db_option()}),
            exit_ok);

  const std::string date_line =
      "\n" + blanks(27) + "Report Date: 09.Jan.2026\n\n";
  // The range is one whole day, 6 January. Its traffic lies between the snapshots of the 6th and
  // the 7th: FIDO.SYSOP 14 - 10 = 4 messages, R24.TALK 1 - 0 = 1.
  ASSERT_EQ(
      run_at(utc(2026, 1, 9, 12), {"--since=2026-01-06", "--until=2026-01-06",
                                   "-sdm", db_option(), report_option()}),
      exit_ok)
      << sys_.con.text;
  // The percentages are of the range's own 5 messages and 4608 bytes. WINDOWS had no traffic and
  // has no line.
  EXPECT_EQ(report(),
            crlf("\n" + blanks(24) +
                 "Echomail Flow Report from 06.Jan.2026 to 06.Jan.2026\n" +
                 date_line + short_heading +
                 area_line(1, "FIDO.SYSOP", 4, 4096, 5, 4608, 2) +
                 area_line(1, "R24.TALK", 1, 512, 5, 4608, 2) + sep +
                 total_line(2, 5, 4608) + footer));

  // The machine-readable report names the range, and every counter of an
  // area holds its traffic in it.
  ASSERT_EQ(run_at(utc(2026, 1, 9, 12),
                   {"--since=2026-01-06", "--until=2026-01-06", "--format=json",
                    "-bFIDO*", db_option(), report_option()}),
            exit_ok);
  const std::string json = report();
  EXPECT_NE(json.find("\"range\":{\"from\":\"2026-01-06\",\"to\":"
                      "\"2026-01-06\"}"),
            std::string::npos)
      << json;
  // All eight counters are 4, also those that held 10 or 14 in the area file, because the range
  // replaces IMAIL's periods.
  EXPECT_NE(json.find("\"msgs\":[4,4,4,4,4,4,4,4]"), std::string::npos) << json;

  // The group summary of a longer range, empty groups left out.
  const std::vector<std::uint8_t> gr = build_group_file({"FidoNet"});
  dir_.write("imail/imail.gr", std::string(gr.begin(), gr.end()));
  // Both days together: 10 + 4 + 1 = 15 messages and 10240 + 4096 + 512 = 14848 bytes, which is
  // 14.5 Kb. The 3 areas include WINDOWS, which had no traffic.
  ASSERT_EQ(
      run_at(utc(2026, 1, 9, 12), {"--since=2026-01-05", "--until=2026-01-06",
                                   "-gs", db_option(), report_option()}),
      exit_ok);
  EXPECT_EQ(report(),
            crlf("\n" + blanks(24) +
                 "Group Summary Report from 05.Jan.2026 to 06.Jan.2026\n" +
                 date_line + "Grp Description" + blanks(35) +
                 "Msgs            Kb   Areas\n" + sep + "  1 FidoNet " +
                 blanks(29) + "           15          14.5       3\n" + sep +
                 "total: " + blanks(34) +
                 "           15          14.5       3\n\n" + footer));

  // A range that holds no snapshot, before the first or after the last:
  // exit 11 and the message, also with --quiet; no report is written.
  const std::vector<std::string> empty_ranges[] = {
      {"--since=2025-12-01", "--until=2025-12-31"},
      {"--since=2026-01-08"},
  };
  // The first range ends before the snapshot of 5 January, the second begins after that of 7
  // January at 03:00.
  for (const auto& range : empty_ranges) {
    SCOPED_TRACE(range[0]);
    // The report of the run before would otherwise still be there and make the last check fail.
    std::filesystem::remove(dir_.path("areastat.lst"));
    std::vector<std::string> args = range;
    args.insert(args.end(), {"--quiet", db_option(), report_option()});
    sys_.con.text.clear();
    EXPECT_EQ(run_at(utc(2026, 1, 9, 12), args), exit_history_open);
    // The whole console text is compared, so --quiet must suppress everything but the reason. The
    // dates are those of the first and last snapshots.
    EXPECT_EQ(sys_.con.text,
              "no history report: no snapshot in the range asked for; the "
              "history runs from 2026-01-05 to 2026-01-07\n");
    EXPECT_FALSE(dir_.has("areastat.lst"));
  }
}

// Follows one area through two weeks that begin on Mondays, first with snapshots missing at the
// week's edge and then with them added, so the same weeks are shown estimated and exact.
TEST_F(HistoryRun, WeeklyTrafficOfTheAreasAPatternNames) {
  const std::string legend =
      "~ estimated: a snapshot is missing at the start or the end of the "
      "week\n"
      "* in progress: counted up to the last snapshot\n";
  // Monday 5 January 03:00: nothing yet; Tuesday: FIDO.SYSOP had 10
  // messages, WINDOWS 2; Wednesday 14 and 2 this week.
  std::vector<area_spec> areas = three_areas(0);
  areas[0].last_traffic = 0;
  write_areas(areas);
  ASSERT_EQ(run_at(utc(2026, 1, 5, 3), {"--record-only", db_option()}),
            exit_ok);
  // Tuesday's snapshot: the ten messages came on Monday at 09:00. The 2 messages of WINDOWS are
  // there to show that the pattern keeps them out of the sums.
  areas[0].msgs = {10, 0, 10, 0, 10, 0, 10, 0};
  areas[0].bytes = {10240, 0, 10240, 0, 10240, 0, 10240, 0};
  areas[0].last_traffic = static_cast<std::uint32_t>(utc(2026, 1, 5, 9));
  areas[2].msgs = {2, 0, 2, 0, 2, 0, 2, 0};
  areas[2].bytes = {1024, 0, 1024, 0, 1024, 0, 1024, 0};
  areas[2].last_traffic = static_cast<std::uint32_t>(utc(2026, 1, 5, 9));
  write_areas(areas);
  ASSERT_EQ(run_at(utc(2026, 1, 6, 3), {"--record-only", db_option()}),
            exit_ok);
  // After the day rolled over: 4 today, 10 yesterday and 14 this week.
  areas[0].msgs = {4, 10, 14, 0, 14, 0, 14, 0};
  areas[0].bytes = {4096, 10240, 14336, 0, 14336, 0, 14336, 0};
  areas[0].last_traffic = static_cast<std::uint32_t>(utc(2026, 1, 6, 9));
  write_areas(areas);
  ASSERT_EQ(run_at(utc(2026, 1, 7, 3), {"--record-only", db_option()}),
            exit_ok);

  // The lower-case pattern matches FIDO.SYSOP. The last snapshot is of 7 January, so the end of
  // the first week is estimated, and the week of the 12th has no snapshot and shows "-" instead of
  // 0.
  ASSERT_EQ(run_at(utc(2026, 1, 14, 12),
                   {"--history=fido*", db_option(), report_option()}),
            exit_ok)
      << sys_.con.text;
  EXPECT_EQ(report(), crlf("\n" + blanks(26) + "Weekly Traffic of fido*\n" +
                           blanks(34) + "(1 area)\n" + "\n" + blanks(27) +
                           "Report Date: 14.Jan.2026\n\n" +
                           "Week from            Msgs            Kb\n" + sep +
                           "05.Jan.2026           14          14.0 ~\n" +
                           "12.Jan.2026            -             - ~*\n" + sep +
                           "total:                14          14.0\n" + legend +
                           "\n" + footer));
  // CSV and JSON, with LF line ends.
  ASSERT_EQ(run_at(utc(2026, 1, 14, 12), {"--history=fido*", "--format=csv",
                                          db_option(), report_option()}),
            exit_ok);
  // A week without a figure leaves its fields empty, which a reader can tell from a week with 0
  // messages. The last two columns are flags, 1 or 0.
  EXPECT_EQ(report(),
            "week_from,msgs,bytes,estimated,in_progress\n"
            "2026-01-05,14,14336,1,0\n2026-01-12,,,1,1\n");
  ASSERT_EQ(run_at(utc(2026, 1, 14, 12), {"--history=fido*", "--format=json",
                                          db_option(), report_option()}),
            exit_ok);
  // The same unknown week is null here, and the totals count only the week that has figures.
  EXPECT_EQ(report(),
            "{\"schema\":1,\"report\":\"weekly\",\"program\":\"vornel\","
            "\"version\":\"1.70b\",\"date\":\"2026-01-14T12:00:00+00:00\","
            "\"address\":\"2:246/100.0\",\"pattern\":\"fido*\",\"areas\":1,"
            "\"weeks\":[{\"from\":\"2026-01-05\",\"msgs\":14,\"bytes\":14336,"
            "\"estimated\":true,\"in_progress\":false},"
            "{\"from\":\"2026-01-12\",\"msgs\":null,\"bytes\":null,"
            "\"estimated\":true,\"in_progress\":true}],"
            "\"totals\":{\"msgs\":14,\"bytes\":14336}}\n");

  // Standard output takes the report in any format and character set: the
  // text in UTF-8 with LF line ends, and an HTML page.
  const std::string utf8_sep = [] {
    // The horizontal line of the text report as UTF-8, three bytes for each of the 76 characters.
    // It is the same character that `sep` holds as the single byte C4 in code page 437.
    std::string s;
    for (int i = 0; i < 76; ++i) s += "\xE2\x94\x80";
    return s + "\n";
  }();
  // run_at() leaves the captured standard output alone, so it is emptied before each run whose
  // output is compared.
  sys_.stdout_text.clear();
  ASSERT_EQ(run_at(utc(2026, 1, 14, 12),
                   {"--history=fido*", "--charset=utf-8", db_option(), "-f-"}),
            exit_ok)
      << sys_.con.text;
  // Compared without crlf(), since this output has LF line ends.
  EXPECT_EQ(
      sys_.stdout_text,
      "\n" + blanks(26) + "Weekly Traffic of fido*\n" + blanks(34) +
          "(1 area)\n" + "\n" + blanks(27) + "Report Date: 14.Jan.2026\n\n" +
          "Week from            Msgs            Kb\n" + utf8_sep +
          "05.Jan.2026           14          14.0 ~\n" +
          "12.Jan.2026            -             - ~*\n" + utf8_sep +
          "total:                14          14.0\n" + legend + "\n" + footer);
  sys_.stdout_text.clear();
  ASSERT_EQ(run_at(utc(2026, 1, 14, 12),
                   {"--history=fido*", "--format=html", db_option(), "-f-"}),
            exit_ok)
      << sys_.con.text;
  // A reference to the captured text, not a copy. The checks on the page have to come before
  // anything that clears or refills it.
  const std::string& page = sys_.stdout_text;
  // rfind() with position 0 can match only at the start, so this tests the prefix without
  // searching the whole page.
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html lang=\"en\">\n", 0), 0u);
  // Pieces of the page instead of all of it. In the chart the week with 14 messages is the highest
  // and sits at the top, cy 20; the week without a figure sits on the base line, cy 180.
  const char* parts[] = {
      "<title>Weekly traffic of fido* \xE2\x80\x93 2:246/100.0</title>",
      "<p class=\"meta\">Report date: 14 Jan 2026 \xC2\xB7 System "
      "2:246/100.0 \xC2\xB7 1 area</p>",
      "<div class=\"scroll\" id=\"week-table\" tabindex=\"0\" role=\"region\" "
      "aria-label=\"Table of the weeks\">\n<table class=\"weeks\">\n",
      "<th scope=\"col\">Kb</th><th scope=\"col\">Note</th></tr></thead>\n"
      "<tbody>\n<tr><td>5 Jan 2026</td><td>14</td><td>14.0</td>"
      "<td>~ estimated</td></tr>\n"
      "<tr><td>12 Jan 2026</td><td>not recorded</td><td></td>"
      "<td>~ estimated, * in progress</td></tr>\n"
      "</tbody>\n<tfoot><tr><th scope=\"row\">Total</th><td>14</td>"
      "<td>14.0</td><td></td></tr></tfoot>\n</table>\n</div>\n"
      "<p class=\"legend\">~ estimated: a snapshot is missing at the start or "
      "the end of the week<br>* in progress: counted up to the last "
      "snapshot</p>\n</section>\n",
      "<title id=\"weekly-msgs-t\">Messages a week; 2 of 2 weeks estimated "
      "(open rings); the week of 12 Jan 2026 in progress (dashed line)"
      "</title>",
      "<title id=\"weekly-kb-t\">Kilobytes a week; 2 of 2 weeks estimated "
      "(open rings); the week of 12 Jan 2026 in progress (dashed line)"
      "</title>",
      "<line class=\"now\" x1=\"100.00%\" x2=\"100.00%\" y1=\"20\" "
      "y2=\"180\"/>\n",
      "</svg>\n<circle class=\"mark msgs\" cx=\"0.00%\" cy=\"20.0\" "
      "r=\"4\"/>\n<circle class=\"mark msgs\" cx=\"100.00%\" "
      "cy=\"180.0\" r=\"4\"/>\n<text class=\"axis\"",
      "<figcaption class=\"note\">Messages (above) and kilobytes (below) of "
      "the areas matched. Open rings mark the estimated weeks, a dashed line "
      "the week in progress. The table below has the figures.</figcaption>",
  };
  for (const char* part : parts) {
    SCOPED_TRACE(part);
    EXPECT_NE(page.find(part), std::string::npos) << page;
  }
  // The closing tags with their two newlines are 16 characters, so nothing may follow them.
  EXPECT_EQ(page.substr(page.size() - 16), "</body>\n</html>\n");
  EXPECT_EQ(page.find('\r'), std::string::npos);

  // A pattern that matches nothing writes nothing.
  std::filesystem::remove(dir_.path("areastat.lst"));
  // Matching nothing is no failure: exit_ok, a message, and no file.
  EXPECT_EQ(run_at(utc(2026, 1, 14, 12),
                   {"--history=NONE*", db_option(), report_option()}),
            exit_ok);
  EXPECT_FALSE(dir_.has("areastat.lst"));
  EXPECT_NE(sys_.con.text.find("no matching areas found"), std::string::npos);

  // Snapshots on Monday 12 January and on the day of the report: the week
  // of 5 January is exact now, the week in progress counts 3 messages of
  // the 13th and is no estimate.
  write_areas(areas);
  // The counters are unchanged since the 6th, yet this snapshot matters: taken on Monday, it
  // closes the week of 5 January, whose 14 messages are then no longer an estimate.
  ASSERT_EQ(run_at(utc(2026, 1, 12, 3), {"--record-only", db_option()}),
            exit_ok);
  // Three messages on Tuesday the 13th: this day 3, this week 3, the week before 14, and 17 in the
  // longer periods, which go on counting.
  areas[0].msgs = {3, 0, 3, 14, 17, 0, 17, 0};
  areas[0].bytes = {3072, 0, 3072, 14336, 17408, 0, 17408, 0};
  areas[0].last_traffic = static_cast<std::uint32_t>(utc(2026, 1, 13, 9));
  write_areas(areas);
  ASSERT_EQ(run_at(utc(2026, 1, 14, 3), {"--record-only", db_option()}),
            exit_ok);
  ASSERT_EQ(run_at(utc(2026, 1, 14, 12),
                   {"--history=fido*", db_option(), report_option()}),
            exit_ok)
      << sys_.con.text;
  // The total is 14 + 3 = 17 messages and 17408 bytes, 17.0 Kb. With no estimated week left, the
  // legend has only the line for "*".
  EXPECT_EQ(
      report(),
      crlf("\n" + blanks(26) + "Weekly Traffic of fido*\n" + blanks(34) +
           "(1 area)\n" + "\n" + blanks(27) + "Report Date: 14.Jan.2026\n\n" +
           "Week from            Msgs            Kb\n" + sep + "05.Jan.2026" +
           blanks(11) + "14" + blanks(10) + "14.0\n" + "12.Jan.2026" +
           blanks(12) + "3" + blanks(11) + "3.0 *\n" + sep +
           "total:" + blanks(16) + "17" + blanks(10) + "17.0\n" +
           "* in progress: counted up to the last snapshot\n\n" + footer));
  ASSERT_EQ(run_at(utc(2026, 1, 14, 12), {"--history=fido*", "--format=csv",
                                          db_option(), report_option()}),
            exit_ok);
  EXPECT_EQ(report(),
            "week_from,msgs,bytes,estimated,in_progress\n"
            "2026-01-05,14,14336,0,0\n2026-01-12,3,3072,0,1\n");
}

// Puts a different obstacle in the way of each case and makes two runs: --record, whose report
// does not need the history, and --since, whose report does.
TEST_F(HistoryRun, DatabaseTroubleLeavesTheReportAndSaysSo) {
  struct trouble {
    const char* name;
    // Prepares the path before the runs. The locked case does nothing here, because its lock has
    // to be held by a connection that stays open.
    std::function<void(const std::string&)> make;
    int code;
    const char* text;
  } cases[] = {
      {"damaged",
       [](const std::string& p) { std::ofstream(p) << std::string(8192, '?'); },
       exit_history_damaged, "is damaged or not a database"},
      {"newer",
       [](const std::string& p) {
         // A valid SQLite file, so that it is turned down for its schema version and not as
         // damaged.
         sqlite3* db = nullptr;
         sqlite3_open(p.c_str(), &db);
         sqlite3_exec(db,
                      "CREATE TABLE schema_version (version INTEGER);"
                      "INSERT INTO schema_version VALUES (7)",
                      nullptr, nullptr, nullptr);
         sqlite3_close(db);
       },
       exit_history_newer, "was written by a newer vornel"},
      {"locked", [](const std::string&) {}, exit_history_locked,
       "is in use by another program"},
      {"a directory",
       [](const std::string& p) { std::filesystem::create_directory(p); },
       exit_history_open, "cannot open the history database"},
  };
  write_areas(three_areas(10));
  const std::time_t t = utc(2026, 1, 5, 12);
  // The report of a run without history, the yardstick for the --record runs below.
  ASSERT_EQ(run_at(t, {"-sdm", report_option()}), exit_ok);
  const std::string plain_report = report();
  const std::string ar = dir_.read("imail/imail.ar");
  for (const trouble& c : cases) {
    SCOPED_TRACE(c.name);
    // A path for each case, so what one leaves behind cannot disturb the next.
    const std::string path = dir_.path(std::string("trouble-") + c.name);
    c.make(path);
    // Stays null except in the locked case.
    sqlite3* holder = nullptr;
    if (std::string(c.name) == "locked") {
      ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
      // An exclusive transaction on a new file, which is in rollback journal mode, keeps out
      // readers as well as writers. The --since run only reads, so a weaker lock might let it
      // through.
      ASSERT_EQ(
          sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
          SQLITE_OK);
    }
    std::filesystem::remove(dir_.path("areastat.lst"));
    // The run ends with the code of the database trouble although its report was written; a cron
    // job learns of the failure without losing the report.
    EXPECT_EQ(run_at(t, {"--record", "-sdm", "--db=" + path, report_option()}),
              c.code);
    EXPECT_NE(sys_.con.text.find("\n\rhistory not recorded: "),
              std::string::npos)
        << sys_.con.text;
    EXPECT_NE(sys_.con.text.find(c.text), std::string::npos) << sys_.con.text;
    EXPECT_NE(sys_.con.text.find("done!"), std::string::npos);
    EXPECT_EQ(report(), plain_report);
    EXPECT_EQ(dir_.read("imail/imail.ar"), ar);

    // A range report needs the history: none is written.
    std::filesystem::remove(dir_.path("areastat.lst"));
    EXPECT_EQ(
        run_at(t, {"--since=2026-01-01", "--db=" + path, report_option()}),
        c.code);
    EXPECT_NE(sys_.con.text.find("\n\rno history report: "), std::string::npos);
    EXPECT_FALSE(dir_.has("areastat.lst"));
    // Closing ends the transaction and the lock. It comes after both runs, which need the lock in
    // place.
    if (holder != nullptr) sqlite3_close(holder);
  }
}

TEST_F(HistoryRun, ALinkToTheDatabaseIsFollowedOnlyWhenNamedWithDb) {
  // history.db is a link of the user's to real/history.db. Named with --db
  // it is used; through VORNEL_DB it is refused and the target untouched.
  write_areas(three_areas(10));
  const std::time_t t = utc(2026, 1, 5, 12);
  dir_.make_dir("real");
  const std::string real = dir_.path("real/history.db");
  // Creates the database under its own path first, so the link made next points to a file that
  // exists.
  ASSERT_EQ(run_at(t, {"--record-only", "--db=" + real}), exit_ok);
  std::filesystem::create_symlink(real, db());
  // A second snapshot is stored although the areas did not change, so the count of 2 shows that
  // this run reached the file behind the link.
  ASSERT_EQ(run_at(t + 60, {"--record-only", db_option()}), exit_ok)
      << sys_.con.text;
  EXPECT_EQ(count(real, "SELECT count(*) FROM snapshots"), 2);

  sys_.vars["VORNEL_DB"] = db();
  // The same link as before, now named by the variable and not on the command line, is refused.
  EXPECT_EQ(run_at(t + 120, {"--record-only"}), exit_history_open);
  EXPECT_NE(sys_.con.text.find(
                "\n\rhistory not recorded: cannot open the history database " +
                db() + ": it is a symbolic link (name it with --db to use it)"),
            std::string::npos)
      << sys_.con.text;
  // Still 2, so the refused run wrote nothing through the link, and the link itself was not
  // replaced by a file.
  EXPECT_EQ(count(real, "SELECT count(*) FROM snapshots"), 2);
  EXPECT_TRUE(std::filesystem::is_symlink(db()));
}

// Without the SQLite library a run that needs the history says so and
// exits as for a database it cannot open; the report of a --record run is
// still written, and a run without history does not notice.
TEST_F(HistoryRun, WithoutTheSqliteLibraryTheHistoryCannotOpen) {
  write_areas(three_areas(10));
  const std::time_t t = utc(2026, 1, 5, 12);
  ASSERT_EQ(run_at(t, {"-sdm", report_option()}), exit_ok);
  const std::string plain_report = report();
  const std::string missing = "libvornel-no-such-sqlite.so.0";
  // This setting is not part of the fixture and is not undone with it, so the test has to name the
  // usual library again before it ends.
  history::load_sqlite_from_for_test(missing);
  // Stops after the library's name: what follows in the message is the loader's own text, which
  // differs between systems.
  const std::string why = "cannot open the history database " + db() +
                          ": the SQLite library cannot be loaded (" + missing +
                          ": ";

  std::filesystem::remove(dir_.path("areastat.lst"));
  EXPECT_EQ(run_at(t, {"-sdm", report_option()}), exit_ok);
  EXPECT_EQ(report(), plain_report);
  // The plain run did not load the library, so a system without SQLite can still make ordinary
  // reports.
  EXPECT_FALSE(history::sqlite_was_loaded());

  std::filesystem::remove(dir_.path("areastat.lst"));
  EXPECT_EQ(run_at(t, {"--record", "-sdm", db_option(), report_option()}),
            exit_history_open);
  EXPECT_NE(sys_.con.text.find("\n\rhistory not recorded: " + why),
            std::string::npos)
      << sys_.con.text;
  EXPECT_EQ(report(), plain_report);
  // The failed run leaves no empty database file behind.
  EXPECT_FALSE(dir_.has("history.db"));

  std::filesystem::remove(dir_.path("areastat.lst"));
  EXPECT_EQ(run_at(t, {"--since=2026-01-01", db_option(), report_option()}),
            exit_history_open);
  EXPECT_NE(sys_.con.text.find("\n\rno history report: " + why),
            std::string::npos)
      << sys_.con.text;
  EXPECT_FALSE(dir_.has("areastat.lst"));

  // With the library back, the same run records.
  history::load_sqlite_from_for_test("libsqlite3.so.0");
  EXPECT_EQ(run_at(t, {"--record", "-sdm", db_option(), report_option()}),
            exit_ok);
  EXPECT_TRUE(history::sqlite_was_loaded());
  EXPECT_EQ(count(db(), "SELECT count(*) FROM snapshots"), 1);
}

// With --record a reset depends on the snapshot before it. Once the counters are cleared their
// last values are lost, so a history that cannot be written has to stop the reset.
TEST_F(HistoryRun, ResetWithoutItsSnapshotIsNotMade) {
  write_areas(three_areas(7));
  const std::string ar = dir_.read("imail/imail.ar");
  // Plain text where the database should be, which SQLite does not accept as a database file.
  dir_.write("history.db", std::string(8192, '?'));
  EXPECT_EQ(run_at(utc(2026, 1, 5, 3), {"--record", "-resetall", db_option()}),
            exit_history_damaged);
  EXPECT_NE(sys_.con.text.find("\n\rcounters not reset\n"), std::string::npos)
      << sys_.con.text;
  // Compared byte for byte: the reset was given up before the area file was touched.
  EXPECT_EQ(dir_.read("imail/imail.ar"), ar);
  // With a database that works: a snapshot before and one after the reset.
  std::filesystem::remove(db());
  EXPECT_EQ(run_at(utc(2026, 1, 5, 3), {"--record", "-resetall", db_option()}),
            exit_ok);
  // Both snapshots carry the same clock time, so they can be told apart only by their ids.
  EXPECT_EQ(count(db(), "SELECT count(*) FROM snapshots"), 2);
  const stored_figures figures = stored(db());
  // Snapshot 1 holds the 7 messages from before the reset, snapshot 2 the cleared counter. In the
  // other order the history would miss the last counts.
  EXPECT_EQ(figures.max_day_msgs.at(1), 7u);
  EXPECT_EQ(figures.max_day_msgs.at(2), 0u);
  EXPECT_NE(dir_.read("imail/imail.ar"), ar);
}

// Two ways to have no history: no database at all, and a database that holds snapshots of another
// system only.
TEST_F(HistoryRun, NoHistoryOfThisSystem) {
  write_areas(three_areas(1));
  const std::time_t t = utc(2026, 1, 5, 12);
  EXPECT_EQ(run_at(t, {"--since=2026-01-01", db_option(), report_option()}),
            exit_history_open);
  EXPECT_NE(sys_.con.text.find("cannot open the history database " + db()),
            std::string::npos)
      << sys_.con.text;
  EXPECT_FALSE(dir_.has("history.db"));  // reading never creates it
  // A history of another system (another main address) is not this one's.
  config_.akas[0] = {1, 2, 3, 0};
  write_config();
  ASSERT_EQ(run_at(t, {"--record-only", db_option()}), exit_ok);
  // The first address is put back, so the report run asks for a system that the database, which
  // now exists, does not know.
  config_.akas[0] = {2, 246, 100, 0};
  write_config();
  EXPECT_EQ(run_at(t, {"--since=2026-01-01", db_option(), report_option()}),
            exit_history_open);
  EXPECT_NE(sys_.con.text.find("no snapshot of 2:246/100.0 (" +
                               dir_.path("imail") + ") in " + db()),
            std::string::npos)
      << sys_.con.text;
}

// Each case sets some variables and options and names the one place where the database must then
// be. The later cases show which setting wins over which.
TEST_F(HistoryRun, WhereTheDatabaseLives) {
  write_areas(three_areas(1));
  const std::time_t t = utc(2026, 1, 5, 12);
  struct place {
    const char* name;
    // Values are names inside the case's own directory; the loop turns them into full paths, as it
    // does with `args` and `expected`.
    std::map<std::string, std::string> vars;  // under the test directory
    std::vector<std::string> args;
    const char* expected;  // under the test directory
  } cases[] = {
      {"home", {{"HOME", "home"}}, {}, "home/.local/state/vornel/history.db"},
      {"XDG_STATE_HOME",
       {{"HOME", "home"}, {"XDG_STATE_HOME", "state"}},
       {},
       "state/vornel/history.db"},
      {"VORNEL_DB", {{"HOME", "home"}, {"VORNEL_DB", "env.db"}}, {}, "env.db"},
      {"--db beats VORNEL_DB",
       {{"HOME", "home"}, {"VORNEL_DB", "env.db"}},
       {"option.db"},
       "option.db"},
  };
  for (const place& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, so a database found there was made by this run.
    testkit::scratch_dir d;
    for (const auto& [k, v] : c.vars) sys_.vars[k] = d.path(v);
    std::vector<std::string> args = {"--record-only"};
    for (const std::string& a : c.args) args.push_back("--db=" + d.path(a));
    EXPECT_EQ(run_at(t, args), exit_ok) << sys_.con.text;
    EXPECT_TRUE(d.has(c.expected));
    EXPECT_EQ(count(d.path(c.expected), "SELECT count(*) FROM snapshots"), 1);
    // HOME alone or XDG_STATE_HOME marks a default place. In the other cases the user chose the
    // path, and nothing is asked about the mode of its directory.
    if (c.vars.size() == 1 || c.vars.contains("XDG_STATE_HOME")) {
      // A default place: its directory made for this user alone.
      struct stat st {};
      ASSERT_EQ(
          stat(std::filesystem::path(d.path(c.expected)).parent_path().c_str(),
               &st),
          0);
      // Only the owner may enter, read or write.
      EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    // The variables live in the fixture, not in the case. A VORNEL_DB left over, for example,
    // would lead later runs to a directory that is gone by then.
    for (const auto& [k, v] : c.vars) sys_.vars.erase(k);
  }

  // IMAIL's own directory is no default place: HOME there is refused, and
  // the report is still written.
  sys_.vars["HOME"] = dir_.path("imail");
  // The exit code tells of the history's failure, while the report is still written, as with the
  // other database troubles.
  EXPECT_EQ(run_at(t, {"--record", report_option()}), exit_history_open);
  EXPECT_NE(sys_.con.text.find("would lie in IMAIL's directory"),
            std::string::npos)
      << sys_.con.text;
  EXPECT_FALSE(std::filesystem::exists(dir_.path("imail/.local")));
  EXPECT_TRUE(dir_.has("areastat.lst"));
  // Asked for, it may lie there.
  EXPECT_EQ(run_at(t, {"--record-only", "--db=" + dir_.path("imail/h.db")}),
            exit_ok);
  sys_.vars.erase("HOME");
  // HOME, XDG_STATE_HOME and VORNEL_DB are now all unset and no --db is given, so there is no
  // place left to choose.
  EXPECT_EQ(run_at(t, {"--record-only"}), exit_history_open);
  EXPECT_NE(sys_.con.text.find("HOME is not set"), std::string::npos);
}

// These refusals come before any file is touched: no report, no database and an unchanged area
// file, even where -resetall was asked for.
TEST_F(HistoryRun, RefusedOptionsWriteNothing) {
  write_areas(three_areas(1));
  // The first date has the right form but names a day that does not exist, the second has the
  // wrong form. In the fourth case --until is just one day before --since.
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--since=2026-02-30"}, "--since=2026-02-30: not a date"},
      {{"--since=26-01-01"}, "not a date (YYYY-MM-DD"},
      {{"--until=2026-01-01"}, "--until goes with --since"},
      {{"--since=2026-02-01", "--until=2026-01-31"}, "lies before --since"},
      {{"--since=2026-01-01", "-long"}, "-long shows IMAIL's eight"},
      {{"--since=2026-01-01", "-gsa"}, "-gsa adds IMAIL's yearly"},
      {{"--since=2026-01-01", "-da30"}, "not with -da"},
      {{"--since=2026-01-01", "-resetall"}, "not with -resetall"},
      {{"--record-only", "--since=2026-01-01"}, "--record-only writes no"},
      {{"--record-only", "-resetall"}, "--record-only resets nothing"},
      {{"--db="}, "--db needs a path"},
  };
  const std::string ar = dir_.read("imail/imail.ar");
  for (const auto& [args, text] : cases) {
    SCOPED_TRACE(args[0]);
    std::vector<std::string> all = args;
    // Added to each case, so the run has a database and a report path it could use. In the last
    // case the good --db follows the empty one and does not make up for it.
    all.push_back(db_option());
    all.push_back(report_option());
    EXPECT_EQ(run_at(utc(2026, 2, 5), all), exit_usage);
    EXPECT_NE(sys_.con.text.find(text), std::string::npos) << sys_.con.text;
    EXPECT_FALSE(dir_.has("areastat.lst"));
    EXPECT_FALSE(dir_.has("history.db"));
    EXPECT_EQ(dir_.read("imail/imail.ar"), ar);
  }
}

// --trend with a range: the traffic of as many days before it, from the
// nightly snapshots, against the tosses the simulation made.
TEST_F(HistoryRun, TrendOfARangeIsAgainstAsManyDaysBefore) {
  // Recording starts on 20 December, well before the days compared with, so both periods have
  // snapshots at their edges.
  const std::time_t start = utc(2025, 12, 20);
  testkit::traffic_sim sim(2, start);
  sim.area(0).tag = "BUSY";
  sim.area(1).tag = "QUIET";
  // Both sums come from the tosses. Those of December and of 21 January belong to neither.
  std::array<std::uint64_t, 2> before{};  // 1 to 10 January
  std::array<std::uint64_t, 2> range{};   // 11 to 20 January
  const std::time_t end = utc(2026, 1, 22, 3);
  unsigned seed = 11;
  for (std::time_t day = start; day <= end; day += 86400) {
    const std::time_t night = day + 3 * 3600;
    write_areas({sim.area(0), sim.area(1)});
    ASSERT_EQ(run_at(night, {"--record-only", db_option()}), exit_ok)
        << sys_.con.text;
    // The last pass only records; a toss after it would not be in any snapshot.
    if (day + 86400 > end) break;
    for (int h : {6, 18}) {
      const std::time_t t = day + h * 3600;
      for (std::size_t i = 0; i < 2; ++i) {
        // Steps also when QUIET discards the number, so BUSY's share of the sequence does not
        // depend on that rule.
        seed = seed * 1103515245u + 12345u;
        // QUIET has nothing before the range: it is new in it.
        const std::uint32_t n =
            i == 1 && t < utc(2026, 1, 11) ? 0 : (seed >> 16) % 9;
        sim.toss(t, i, n, n * 1000);
        if (t >= utc(2026, 1, 1) && t < utc(2026, 1, 11)) before[i] += n;
        if (t >= utc(2026, 1, 11) && t < utc(2026, 1, 21)) range[i] += n;
      }
    }
  }
  // From the 11th to the 20th is ten days, so the comparison must cover the ten days before, 1 to
  // 10 January.
  ASSERT_EQ(
      run_at(utc(2026, 1, 22, 9),
             {"--quiet", "--since=2026-01-11", "--until=2026-01-20", "--trend",
              "-san", "-e", "--format=csv", db_option(), report_option()}),
      exit_ok)
      << sys_.con.text;
  // A plain split at commas, enough here because the fields looked at hold no commas themselves.
  std::vector<std::vector<std::string>> rows;
  std::istringstream csv(report());
  for (std::string line; std::getline(csv, line);) {
    std::vector<std::string> f;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ',');) f.push_back(field);
    rows.push_back(f);
  }
  // The header and one row for each area. ASSERT, because the code below indexes these rows.
  ASSERT_EQ(rows.size(), 3u) << report();
  // Ties the fixed column numbers below to the header: a column added before this one fails here
  // and not as a puzzling wrong figure.
  ASSERT_EQ(rows[0][26], "msgs_prev");
  // Row i + 1 belongs to area i, which relies on BUSY coming before QUIET in the report.
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(rows[i + 1][0]);
    EXPECT_EQ(rows[i + 1][6], std::to_string(range[i]));
    EXPECT_EQ(rows[i + 1][26], std::to_string(before[i]));
    // The change can be negative, so both sums are made signed before subtracting; the unsigned
    // difference would wrap. With 30 now and 40 before, the column must read -10.
    EXPECT_EQ(rows[i + 1][27],
              std::to_string(static_cast<long long>(range[i]) -
                             static_cast<long long>(before[i])));
    // Each message was tossed with 1000 bytes.
    EXPECT_EQ(rows[i + 1][28], std::to_string(before[i] * 1000));
  }
  EXPECT_EQ(before[1], 0u);

  // The text layout names the days compared with.
  ASSERT_EQ(run_at(utc(2026, 1, 22, 9),
                   {"--quiet", "--since=2026-01-11", "--until=2026-01-20",
                    "--trend", db_option(), report_option()}),
            exit_ok);
  // The CR LF in the search text also pins the end of the line, so nothing may follow the second
  // date.
  EXPECT_NE(report().find("against 01.Jan.2026 to 10.Jan.2026\r\n"),
            std::string::npos)
      << report();
}

}  // namespace
}  // namespace vornel

namespace vornel {
namespace {

// --prune-before folds the nights before a day: the report of a range
// from that day on stays byte for byte what it was, and --vacuum gives the
// room back. Neither writes a report, and both refuse a report option.
TEST_F(HistoryRun, PruneBeforeKeepsTheLaterRangesAndVacuumShrinks) {
  // Forty nights, 1 January to 9 February. The busy area's count is the night's number, so it
  // differs from one night to the next and there is something to fold.
  for (int d = 0; d < 40; ++d) {
    std::vector<area_spec> areas = three_areas(static_cast<std::uint32_t>(d));
    // The traffic time moves on with the night, to 01:00 of the same day, two hours before the
    // snapshot.
    areas[0].last_traffic = static_cast<std::uint32_t>(utc(2026, 1, 1, 1)) +
                            static_cast<std::uint32_t>(d) * 86400;
    write_areas(areas);
    ASSERT_EQ(run_at(utc(2026, 1, 1, 3) + d * 86400,
                     {"--quiet", "--record-only", db_option()}),
              exit_ok);
  }
  const std::time_t now = utc(2026, 2, 10, 12);
  // The range starts on the very day used for pruning below, the earliest one that has to survive
  // it.
  ASSERT_EQ(
      run_at(now, {"--since=2026-01-20", "-sdm", db_option(), report_option()}),
      exit_ok);
  const std::string before = report();
  ASSERT_EQ(count(db(), "SELECT count(*) FROM snapshots"), 40);

  // Of the 19 nights from 1 to 19 January the last one stays, so 18 go and 40 - 18 = 22 remain.
  // The one kept gives the counts from which the range of the 20th starts.
  ASSERT_EQ(
      run_at(now, {"--prune-before=2026-01-20", db_option(), report_option()}),
      exit_ok);
  EXPECT_NE(sys_.con.text.find("folded 18 snapshots in " + db()),
            std::string::npos)
      << sys_.con.text;
  EXPECT_EQ(count(db(), "SELECT count(*) FROM snapshots"), 22);
  EXPECT_EQ(report(), before);  // not written again
  // Removed so that the next comparison reads a newly written report and not the old file.
  std::filesystem::remove(dir_.path("areastat.lst"));
  ASSERT_EQ(
      run_at(now, {"--since=2026-01-20", "-sdm", db_option(), report_option()}),
      exit_ok);
  EXPECT_EQ(report(), before);

  // The database and its log before; the log is folded in after.
  const auto size = std::filesystem::file_size(db()) +
                    std::filesystem::file_size(db() + "-wal");
  ASSERT_EQ(run_at(now, {"--vacuum", db_option()}), exit_ok);
  // The size taken before includes the write-ahead log, where recent changes may still have been.
  EXPECT_LT(std::filesystem::file_size(db()), size);

  struct refused {
    std::vector<std::string> args;
    const char* says;
  };
  for (const refused& c :
       {refused{{"--prune-before=2026-01-2"}, "not a date"},
        refused{{"--prune-before=2026-01-20", "--since=2026-01-20"},
                "writes no report"},
        refused{{"--vacuum", "--record"}, "writes no report"}}) {
    SCOPED_TRACE(c.says);
    std::vector<std::string> args = c.args;
    args.push_back(db_option());
    EXPECT_EQ(run_at(now, args), exit_usage);
    // The texts may come out on the console or among the errors, depending on which check refuses;
    // either will do.
    EXPECT_TRUE(sys_.con.text.find(c.says) != std::string::npos ||
                sys_.errors.find(c.says) != std::string::npos)
        << sys_.con.text << sys_.errors;
  }
}

// The configuration file's prune-before folds the history in the runs that
// record only or vacuum, as --prune-before would; --prune-before wins, and
// a report run folds nothing.
TEST_F(HistoryRun, ConfiguredPruneBeforeFoldsInRecordOnlyAndVacuumRuns) {
  for (int d = 0; d < 40; ++d) {
    std::vector<area_spec> areas = three_areas(static_cast<std::uint32_t>(d));
    areas[0].last_traffic = static_cast<std::uint32_t>(utc(2026, 1, 1, 1)) +
                            static_cast<std::uint32_t>(d) * 86400;
    write_areas(areas);
    ASSERT_EQ(run_at(utc(2026, 1, 1, 3) + d * 86400,
                     {"--quiet", "--record-only", db_option()}),
              exit_ok);
  }
  // The same day as the range below starts with, so a fold by this setting must leave that report
  // as it is.
  dir_.write("vornel.toml", "prune-before = \"2026-01-20\"\n");
  ::chmod(dir_.path("vornel.toml").c_str(), 0600);
  const std::string cfg = "--config=" + dir_.path("vornel.toml");
  const std::time_t now = utc(2026, 2, 10, 12);
  // Kept as a list because the same report is made before, between and after the folds.
  const std::vector<std::string> range = {"--since=2026-01-20", "-sdm",
                                          db_option(), report_option()};
  ASSERT_EQ(run_at(now, range), exit_ok);
  const std::string before = report();

  // A report run with the configuration file: all 40 snapshots must still be there afterwards.
  std::vector<std::string> args = range;
  args.push_back(cfg);
  ASSERT_EQ(run_at(now, args), exit_ok);
  EXPECT_EQ(count(db(), "SELECT count(*) FROM snapshots"), 40);
  EXPECT_EQ(sys_.con.text.find("folded"), std::string::npos) << sys_.con.text;
  EXPECT_EQ(report(), before);

  // The command line's day wins: the four nights before 5 January fold
  // into the last of them.
  ASSERT_EQ(
      run_at(now, {cfg, "--vacuum", "--prune-before=2026-01-05", db_option()}),
      exit_ok);
  EXPECT_NE(sys_.con.text.find("folded 3 snapshots in " + db() + " "),
            std::string::npos)
      << sys_.con.text;
  EXPECT_EQ(count(db(), "SELECT count(*) FROM snapshots"), 37);

  // The nightly snapshot folds the nights before the file's day: 4 January
  // (kept by the fold before) to 19 January into the last of them.
  ASSERT_EQ(run_at(utc(2026, 2, 10, 3), {cfg, "--record-only", db_option()}),
            exit_ok);
  EXPECT_NE(sys_.con.text.find("folded 15 snapshots in " + db() + " "),
            std::string::npos)
      << sys_.con.text;
  EXPECT_EQ(count(db(), "SELECT count(*) FROM snapshots"), 23);
  ASSERT_EQ(run_at(now, range), exit_ok);
  // The snapshot added on 10 February has the counters of the night before, so it brings no
  // traffic and the report stays the same after both folds.
  EXPECT_EQ(report(), before);

  sys_.stdout_text.clear();
  // The setting is shown with its source, here the configuration file, as no --prune-before is
  // given.
  ASSERT_EQ(run_at(now, {cfg, "--record-only", db_option(), "--show"}),
            exit_ok);
  EXPECT_NE(sys_.stdout_text.find(
                "\nprune before: 2026-01-20 (configuration file)\n"),
            std::string::npos)
      << sys_.stdout_text;
  sys_.stdout_text.clear();
  // A report run does not use the setting, so --show leaves it out even with the same file.
  ASSERT_EQ(run_at(now, {cfg, "-sdm", "--show"}), exit_ok);
  EXPECT_EQ(sys_.stdout_text.find("prune before"), std::string::npos)
      << sys_.stdout_text;
}

}  // namespace
}  // namespace vornel
