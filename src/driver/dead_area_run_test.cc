// The dead area report as a run makes it: selection, order, the report
// file's bytes, posting and the exit codes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "driver/pipeline.h"
#include "imail/builder.h"
#include "select/dead_area.h"
#include "testkit/expected_text.h"
#include "testkit/scratch_dir.h"
#include "testkit/test_system.h"
#include "vocab/exit_status.h"

namespace vornel {
namespace {

using testkit::scratch_dir;
using testkit::test_system;

// The dead area report of `opts` (from -da) over the area file alone.
int write_dead_area_report(platform::system& sys, report_opts& opts,
                           const std::string& area_path,
                           const imail_config& config, progress& prog,
                           const entry_allocator& allocate = make_area_entry) {
  const imail_paths paths{"", area_path, ""};
  // The run may change `opts`: a leading "+" of report_file is gone afterwards, so a test that
  // runs twice has to set the name again.
  return run_report(sys, opts, config, paths, prog, allocate);
}

using testkit::utc32;

// The clock of every test: 15 March 2024, 10:30 UTC; the day ends (for
// the report) at 23:59:00.
const std::uint32_t now_time = utc32(2024, 3, 15, 10, 30);
// Days are counted back from this moment, not from now_time. The expected counts follow
// (end_of_day - last traffic) / 86400 + 1 in whole numbers, so traffic at 23:59:00 today gives 1
// and traffic exactly 86400 seconds earlier gives 2.
const std::uint32_t end_of_day = utc32(2024, 3, 15, 23, 59);

// The group and type not set here show up as "  1 F " in the expected lines; tests that need
// others change the returned value.
area_spec area(const std::string& tag, std::uint32_t last_traffic,
               std::uint32_t msgs_today = 0) {
  area_spec a;
  a.tag = tag;
  a.last_traffic = last_traffic;
  a.msgs[0] = msgs_today;
  a.msgs[2] = 17;  // traffic of other periods plays no part
  // Bytes for today don't make an area busy: quiet areas carry these 999 as well and must still be
  // listed. Only msgs[0] decides.
  a.bytes[0] = 999;
  return a;
}

// As wide as a report line with a day count of three digits: 49 columns up to the bracket, 8 for
// the status, 2 blanks, 11 for the date, 2 blanks, 3 for the days and 1 blank.
const std::string sep = std::string(76, '\xC4') + "\r\n";

std::string head(const std::string& date = "15.Mar.2024") {
  return "\r\n" + std::string(31, ' ') + "Dead Area Report\r\n\r\n" +
         std::string(28, ' ') + "Report Date: " + date + "\r\n\r\n" +
         "Grp T Area " + std::string(33, ' ') +
         "      Status  last traffic  days\r\n" + sep;
}

// A report line by its columns: group and type letter up to column 6, the
// tag from column 7 with blanks up to column 49, the status in brackets in
// 50-57, the date from column 60, the day count in 73-75, one blank.
std::string line(const std::string& group_type, const std::string& tag,
                 const std::string& date, const std::string& days,
                 const std::string& status = "      ") {
  std::string l = group_type + tag;
  // Pads the tag with blanks. Six columns of group and type and a tag of 42 make 48, so the
  // longest tag still has one blank before the bracket. `days` and `date` come padded from the
  // caller, as in " 9.Mar.2024" and "  6".
  l.resize(49, ' ');
  return l + "[" + status + "]  " + date + "  " + days + " \r\n";
}

// The closing line takes its text whole, because the wording changes between "1 area" and "3
// areas" and between "1 day" and "3 days".
std::string summary(const std::string& text) {
  return sep + std::string(15, ' ') + text + "\r\n\r\n";
}

// Kept apart from summary, since a report that is posted ends without it.
const std::string footer = "report created by vornel v.1.70b\r\n\r\n";

// Gives each test an empty directory, the fixed clock and a report for one day. A test changes
// opts_ and writes its areas before it calls run(); without write_areas there is no area file at
// all.
class DeadAreaReport : public ::testing::Test {
 protected:
  DeadAreaReport() {
    sys_.clock.seconds = now_time;
    opts_.selection.dead_days = 1;
    opts_.output.report_file = report_path_;
  }

  void write_areas(const std::vector<area_spec>& areas) {
    std::vector<std::uint8_t> raw = build_area_file(areas);
    // Built from the byte range, so NUL bytes in the records are kept.
    dir_.write("imail.ar", std::string(raw.begin(), raw.end()));
  }
  int run() {
    return write_dead_area_report(sys_, opts_, area_path_, config_, prog_);
  }
  std::string report() const { return dir_.read("dead.lst"); }

  // Declared first because the two paths below are made from it, and members are initialized in
  // the order of their declaration. In the same way sys_ has to precede prog_, which holds on to
  // its console.
  testkit::scratch_dir dir_;
  const std::string area_path_ = dir_.path("imail.ar");
  const std::string report_path_ = dir_.path("dead.lst");
  testkit::test_system sys_;
  progress prog_{sys_.con};
  report_opts opts_;
  imail_config config_;
};

TEST_F(DeadAreaReport, OneDayListsAreasWithTrafficBeforeButNotToday) {
  // Three of the seven qualify. YESTERDAY lies 24 hours 59 minutes before the end of the day,
  // which gives 1 + 1 = 2 days. TODAY.BUSY has messages today, NEVER has no traffic time, and the
  // last two lie after the end of the day.
  write_areas({
      area("TODAY.QUIET", utc32(2024, 3, 15, 8, 0)),
      area("TODAY.BUSY", utc32(2024, 3, 15, 9, 0), 4),
      area("NEVER", 0),
      area("YESTERDAY", utc32(2024, 3, 14, 23, 0)),
      area("END.OF.DAY", end_of_day),
      area("AFTER.END", end_of_day + 1),  // a clock set back
      area("TOMORROW", utc32(2024, 3, 16, 12, 0)),
  });
  EXPECT_EQ(run(), exit_ok);

  EXPECT_EQ(report(),
            head() + line("  1 F ", "END.OF.DAY", "14.Mar.2024", "  1") +
                line("  1 F ", "TODAY.QUIET", "14.Mar.2024", "  1") +
                line("  1 F ", "YESTERDAY", "13.Mar.2024", "  2") +
                summary("3 areas without traffic for more than 1 day") +
                footer);
  // Three areas taken (| / -), no sort step ticks, three lines (\ | /).
  EXPECT_EQ(sys_.con.text, "\n\rreading " + area_path_ + " |\b/\b-\b " +
                               "\n\rsorting areas  " + "\n\rcreating " +
                               report_path_ + " \\\b|\b/\b " + "\n\rdone!");
  EXPECT_EQ(sys_.errors, "");
}

TEST_F(DeadAreaReport, AreaIsTakenFromTheGivenNumberOfWholeDays) {
  opts_.selection.dead_days = 3;
  // EXACTLY is 172800 seconds old: 172800 / 86400 + 1 = 3 days, which is enough. JUST.SHORT is one
  // second younger, so the division gives 1 and the count 2.
  write_areas({
      area("JUST.SHORT", end_of_day - 2 * 86400 + 1),
      area("EXACTLY", end_of_day - 2 * 86400),
  });
  EXPECT_EQ(run(), exit_ok);
  EXPECT_EQ(report(),
            head() + line("  1 F ", "EXACTLY", "12.Mar.2024", "  3") +
                summary("1 area without traffic for more than 3 days") +
                footer);
}

TEST_F(DeadAreaReport, DateShownIsOneCalendarDayEarlier) {
  opts_.selection.dead_days = 10;
  // Only the date shown moves back a day; the count uses the real time. LEAP is 14 days, 23 hours
  // and 29 minutes old and so counts 15, while its date steps from 1 March to 29 February.
  // NEW.YEAR steps back over the turn of the year.
  write_areas({
      area("LEAP", utc32(2024, 3, 1, 0, 30)),
      area("NEW.YEAR", utc32(2024, 1, 1, 5, 0)),
  });
  EXPECT_EQ(run(), exit_ok);
  EXPECT_EQ(report(),
            head() + line("  1 F ", "LEAP", "29.Feb.2024", " 15") +
                line("  1 F ", "NEW.YEAR", "31.Dec.2023", " 75") +
                summary("2 areas without traffic for more than 10 days") +
                footer);
}

TEST_F(DeadAreaReport, LongTagsAreCutTo42AndStatusLettersShown) {
  const std::string tag42 = "A23456789B123456789C123456789D123456789E12";
  const std::string tag50 = tag42 + "34567890";
  ASSERT_EQ(tag42.size(), 42u);
  // The first two tags print alike once cut, so the expected lines tell them apart by group and
  // status letters.
  std::vector<area_spec> areas = {
      area(tag42, utc32(2024, 3, 10, 12, 0)),
      area(tag42 + "X", utc32(2024, 3, 10, 12, 0)),  // 43 characters
      area("B" + tag50.substr(1), utc32(2024, 3, 10, 12, 0)),
  };
  areas[0].group = 200;
  // The base in the low bits gives the type letter, here P, below J and S. The 0x80 has to be
  // there: the selection test uses an area with 0x10 in its place as one that is left out.
  areas[0].type = 0x80 | base_passthrough;
  areas[0].status1 = status1_auto_added;  // not active
  areas[0].status2 = status2_unlinked | status2_hidden;
  areas[0].status3 = status3_fwd_pending | status3_deadlinked;
  areas[1].group = 0;
  areas[1].type = 0x80 | base_jam;
  // With this flag alone the status reads " D    ": a letter keeps its own column and doesn't move
  // left when others are missing.
  areas[1].status3 = status3_deadlinked;
  areas[2].group = 37;
  areas[2].type = 0x80 | base_squish;
  write_areas(areas);
  EXPECT_EQ(run(), exit_ok);

  EXPECT_EQ(
      report(),
      head() + line("200 P ", tag42, " 9.Mar.2024", "  6", "IDUFAH") +
          line("  0 J ", tag42, " 9.Mar.2024", "  6", " D    ") +
          line(" 37 S ", "B" + tag50.substr(1, 41), " 9.Mar.2024", "  6") +
          summary("3 areas without traffic for more than 1 day") + footer);
  // A 42-character tag keeps exactly one blank before the bracket.
  EXPECT_NE(report().find(tag42 + " [IDUFAH]"), std::string::npos);
}

TEST_F(DeadAreaReport, SortOptionsOfTheDeadAreaReport) {
  // MID and ZULU have the same date and MID and BRAVO the same group, so that each kind of sort
  // has a tie to settle.
  std::vector<area_spec> areas = {
      area("MID", utc32(2024, 3, 10, 12, 0)),
      area("ALPHA", utc32(2024, 3, 1, 12, 0)),
      area("ZULU", utc32(2024, 3, 10, 12, 0)),
      area("BRAVO", utc32(2024, 3, 12, 12, 0)),
  };
  areas[0].group = 2;
  areas[1].group = 3;
  areas[2].group = 1;
  areas[3].group = 2;
  areas[0].msgs[1] = 50;  // counters that -sam/-sdm/-sak/-sdk would order
  areas[3].bytes[0] = 5;
  const std::map<std::string, std::string> lines = {
      {"MID", line("  2 F ", "MID", " 9.Mar.2024", "  6")},
      {"ALPHA", line("  3 F ", "ALPHA", "29.Feb.2024", " 15")},
      {"ZULU", line("  1 F ", "ZULU", " 9.Mar.2024", "  6")},
      {"BRAVO", line("  2 F ", "BRAVO", "11.Mar.2024", "  4")},
  };
  struct test_case {
    const char* option;
    std::optional<sort_word> word;
    std::vector<std::string> order;
  };
  // Expected with no sort word and also for the message and kilobyte sorts, which must leave this
  // report in the order of names.
  const std::vector<std::string> by_name = {"ALPHA", "BRAVO", "MID", "ZULU"};
  // A tie is settled by name going up even when the sort goes down: -sdg puts BRAVO before MID
  // within group 2, and -sdd puts MID before ZULU at 6 days.
  const test_case cases[] = {
      {"none", std::nullopt, by_name},
      {"-san", sort_word::name_asc, by_name},
      {"-sam", sort_word::msgs_asc, by_name},
      {"-sdm", sort_word::msgs_desc, by_name},
      {"-sak", sort_word::kb_asc, by_name},
      {"-sdk", sort_word::kb_desc, by_name},
      {"-sdn", sort_word::name_desc, {"ZULU", "MID", "BRAVO", "ALPHA"}},
      {"-sag", sort_word::group_asc, {"ZULU", "BRAVO", "MID", "ALPHA"}},
      {"-sdg", sort_word::group_desc, {"ALPHA", "BRAVO", "MID", "ZULU"}},
      // Days ascending: most recent traffic first; equal days by name.
      {"-sad", sort_word::days_asc, {"BRAVO", "MID", "ZULU", "ALPHA"}},
      {"-sdd", sort_word::days_desc, {"ALPHA", "MID", "ZULU", "BRAVO"}},
  };
  write_areas(areas);
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.option);
    // New options for each case, because add() puts a sort word to those already there. The report
    // file has no "+", so each case replaces the text of the one before.
    report_opts opts;
    opts.selection.dead_days = 1;
    opts.output.report_file = report_path_;
    if (c.word) opts.order.sort.add(*c.word);
    EXPECT_EQ(write_dead_area_report(sys_, opts, area_path_, config_, prog_),
              exit_ok);
    std::string expected = head();
    for (const std::string& tag : c.order) expected += lines.at(tag);
    expected += summary("4 areas without traffic for more than 1 day") + footer;
    EXPECT_EQ(report(), expected);
  }
}

// The earlier text must stay in front, untouched, with a complete report including its heading
// behind it.
TEST_F(DeadAreaReport, PlusAppendsToTheNamedFile) {
  dir_.write("dead.lst", "earlier report\r\n");
  opts_.output.report_file = "+" + report_path_;
  write_areas({area("OLD", utc32(2024, 3, 10, 12, 0))});
  EXPECT_EQ(run(), exit_ok);
  EXPECT_EQ(report(),
            "earlier report\r\n" + head() +
                line("  1 F ", "OLD", " 9.Mar.2024", "  6") +
                summary("1 area without traffic for more than 1 day") + footer);
  // The run has taken the "+" off, so what comes later sees the plain file name.
  EXPECT_EQ(opts_.output.report_file, report_path_);
  EXPECT_NE(sys_.con.text.find("\n\rappending " + report_path_ + " "),
            std::string::npos);
}

TEST_F(DeadAreaReport, NothingFoundCreatesNoFile) {
  struct test_case {
    std::string report_file;
    std::string shown;
  };
  const test_case cases[] = {
      {report_path_, report_path_},
      {"+" + report_path_, report_path_},
      {"+", "areastat.lst"},
  };
  opts_.selection.dead_days = 5;
  // Each area misses for another reason: BUSY has a message today, NEVER has no traffic time, and
  // RECENT is 3 days, 23 hours and 59 minutes old, which counts as 4 and not 5.
  write_areas({
      area("BUSY", utc32(2024, 3, 1, 9, 0), 1),
      area("NEVER", 0),
      area("RECENT", utc32(2024, 3, 12, 0, 0)),
  });
  // The lone "+" names areastat.lst in the current directory.
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.report_file);
    // Set anew for each case, as a run takes the "+" off the name it is given. The console text is
    // emptied too, since sys_ serves all three cases.
    opts_.output.report_file = c.report_file;
    sys_.con.text.clear();
    EXPECT_EQ(run(), exit_ok);
    EXPECT_EQ(sys_.con.text, "\n\rreading " + area_path_ + "  " +
                                 "\n\rno matching areas found, " + c.shown +
                                 " not created\n" + "\n\rdone!");
    EXPECT_FALSE(dir_.has("dead.lst"));
    EXPECT_FALSE(dir_.has("areastat.lst"));
  }
  std::filesystem::current_path(cwd);
}

TEST_F(DeadAreaReport, DayValueAbove9999IsRefused) {
  // Refused before imail.ar is even opened: there is none here.
  opts_.selection.dead_days = 10000;
  // The refusal still ends with exit_ok, so the message on the console is the only sign that no
  // report was made.
  EXPECT_EQ(run(), exit_ok);
  EXPECT_EQ(sys_.con.text, "\n\ryou're kidding, eh? try a reasonable value!");
  EXPECT_EQ(sys_.errors, "");
  EXPECT_FALSE(dir_.has("dead.lst"));
}

TEST_F(DeadAreaReport, DayValue9999IsAccepted) {
  // The highest value accepted. YOUNGER is one second short of 9998 whole days and counts 9998, so
  // it is left out. The five digits of 12493 widen the day column instead of being cut.
  opts_.selection.dead_days = 9999;
  write_areas({area("ANCIENT", utc32(1990, 1, 1, 0, 0)),
               area("YOUNGER", end_of_day - 9998u * 86400 + 1)});
  EXPECT_EQ(run(), exit_ok);
  EXPECT_EQ(report(),
            head() + line("  1 F ", "ANCIENT", "31.Dec.1989", "12493") +
                summary("1 area without traffic for more than 9999 days") +
                footer);
}

TEST_F(DeadAreaReport, SelectionOptionsApply) {
  // One area for each way out: OTHER.GROUP goes by the excluded group 2, NETMAIL.KIND by its type.
  // KEPT has the same date as both, so the date can't be what decides.
  std::vector<area_spec> areas = {
      area("KEPT", utc32(2024, 3, 10, 12, 0)),
      area("OTHER.GROUP", utc32(2024, 3, 10, 12, 0)),
      area("NETMAIL.KIND", utc32(2024, 3, 10, 12, 0)),
  };
  areas[1].group = 2;
  areas[2].type = 0x10 | base_fido;  // not an echomail area
  write_areas(areas);
  opts_.selection.exclude_groups = "2";
  EXPECT_EQ(run(), exit_ok);
  EXPECT_EQ(report(),
            head() + line("  1 F ", "KEPT", " 9.Mar.2024", "  6") +
                summary("1 area without traffic for more than 1 day") + footer);
}

TEST_F(DeadAreaReport, SpinnerTurnsPerAreaTakenAndLineWrittenOnly) {
  write_areas({
      area("A", utc32(2024, 3, 10, 12, 0)),
      area("B", utc32(2024, 3, 15, 1, 0), 3),
      area("C", utc32(2024, 3, 10, 12, 0)),
      area("D", 0),
      area("E", utc32(2024, 3, 10, 12, 0)),
  });
  // The count is set to 7 first, so that finding 7 again afterwards shows that the run neither
  // advanced it nor started it over.
  prog_.steps(7, 10);
  EXPECT_EQ(run(), exit_ok);
  EXPECT_EQ(sys_.con.spinner_calls, 6);  // 3 taken, 3 written
  EXPECT_EQ(prog_.count(), 7);  // already in order: no sort steps either
}

TEST_F(DeadAreaReport, MissingAreaFileEndsWithCode3) {
  // No areas are written here, so the file is missing. The console stays empty because "reading"
  // appears only once the file is open.
  EXPECT_EQ(run(), exit_area_open);
  EXPECT_EQ(sys_.errors, area_path_ + ": " + std::strerror(ENOENT) + "\n");
  EXPECT_EQ(sys_.con.text, "");
  EXPECT_FALSE(dir_.has("dead.lst"));
}

TEST_F(DeadAreaReport, ReportFileThatCannotBeOpenedEndsWithCode10) {
  write_areas({area("OLD", utc32(2024, 3, 10, 12, 0))});
  // The directory "missing" doesn't exist, so the open fails with ENOENT after the areas were read
  // and sorted.
  opts_.output.report_file = dir_.path("missing/dead.lst");
  EXPECT_EQ(run(), exit_dead_report_open);
  EXPECT_EQ(sys_.errors,
            opts_.output.report_file + ": " + std::strerror(ENOENT) + "\n");
  // "creating" isn't shown, as the open failed, and the line break at the end lets the error start
  // on a line of its own.
  EXPECT_EQ(sys_.con.text,
            "\n\rreading " + area_path_ + " |\b " + "\n\rsorting areas  \n");
}

// A report file whose writes all fail, as on a full disk.
class full_file : public platform::file {
 public:
  // Takes over the real file, which it needs for reading, seeking and closing; only writing is
  // made to fail.
  explicit full_file(std::unique_ptr<platform::file> inner)
      : inner_(std::move(inner)) {}
  std::size_t read(std::span<std::uint8_t> out) override {
    return inner_->read(out);
  }
  // Overriding this one overload hides the others of the base class, so the using-declaration
  // below brings them back. Those that end up here fail as well.
  bool write(std::span<const std::uint8_t>) override {
    error_ = ENOSPC;
    return false;
  }
  using platform::file::write;
  bool seek(std::uint64_t offset) override { return inner_->seek(offset); }
  std::uint64_t tell() const override { return inner_->tell(); }
  std::uint64_t size() override { return inner_->size(); }
  // Nothing is passed on to the inner file; the answer depends only on whether a write has failed
  // before.
  bool flush(bool) override { return error_ == 0; }
  // The inner file is closed first, so it is closed even when an earlier write error makes the
  // result false.
  bool close() override { return inner_->close() && error_ == 0; }
  int error() const override { return error_; }

 private:
  std::unique_ptr<platform::file> inner_;
  // Set by the first failed write and not reset, so flush, close and error all go on reporting it.
  int error_ = 0;
};

class full_disk_system : public testkit::test_system {
 public:
  std::unique_ptr<platform::file> open(const std::string& path,
                                       platform::open_mode mode,
                                       platform::share lock,
                                       int* err) override {
    // The real open comes first, so a file that can't be opened fails as usual, with its own
    // error. Files opened for reading are returned unwrapped; otherwise the area file couldn't be
    // told from a full disk.
    auto f = test_system::open(path, mode, lock, err);
    if (f && mode != platform::open_mode::read)
      return std::make_unique<full_file>(std::move(f));
    return f;
  }
};

TEST(DeadAreaReportWrite, FailedWriteEndsWithCode10AndPostsNothing) {
  testkit::scratch_dir dir;
  dir.make_dir("netmail");
  config_spec fields;
  fields.netmail_dir = dir.path("netmail");
  std::vector<std::uint8_t> raw_config = build_config(fields);
  imail_config config;
  std::copy(raw_config.begin(), raw_config.end(), config.raw.begin());
  std::vector<std::uint8_t> raw =
      build_area_file({area("OLD", utc32(2024, 3, 10, 12, 0))});
  dir.write("imail.ar", std::string(raw.begin(), raw.end()));

  full_disk_system sys;
  sys.clock.seconds = now_time;
  progress prog(sys.con);
  report_opts opts;
  opts.selection.dead_days = 1;
  // Posting is switched on and has a netmail directory to go to; without that the empty directory
  // at the end would prove nothing.
  opts.posting.post_netmail = true;
  opts.output.report_file = dir.path("dead.lst");
  EXPECT_EQ(
      write_dead_area_report(sys, opts, dir.path("imail.ar"), config, prog),
      exit_dead_report_open);
  EXPECT_EQ(sys.errors,
            dir.path("dead.lst") + ": " + std::strerror(ENOSPC) + "\n");
  // One turn for the area taken and one for the line written, then a line break before the error;
  // "done!" must not follow.
  EXPECT_EQ(sys.con.text, "\n\rreading " + dir.path("imail.ar") + " |\b " +
                              "\n\rsorting areas  " + "\n\rcreating " +
                              dir.path("dead.lst") + " /\b \n");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path("netmail")));
}

class DeadAreaReportTable : public DeadAreaReport {
 protected:
  void write_dead(std::size_t count, bool busy_after) {
    std::vector<area_spec> areas;
    // Starting at 100000 gives each number six digits, so the order by name is also the order by
    // number and the last line is known: index 4999 is AREA104999.
    for (std::size_t i = 0; i < count; ++i)
      areas.push_back(
          area("AREA" + std::to_string(100000 + i), utc32(2024, 3, 10, 12, 0)));
    if (busy_after) areas.push_back(area("BUSY", utc32(2024, 3, 15, 9, 0), 2));
    write_areas(areas);
  }
  const std::string full_text =
      "\n\rtoo many areas!\ntry again with fewer areas selected!";
};

TEST_F(DeadAreaReportTable, FiveThousandAreasFit) {
  write_dead(5000, false);
  EXPECT_EQ(run(), exit_ok);
  const std::string text = report();
  // Only the end is compared: the last line and the count of 5000 show that the table took them
  // all. The size is asserted first because the subtraction is unsigned and would wrap on a
  // shorter text.
  const std::string end =
      line("  1 F ", "AREA104999", " 9.Mar.2024", "  6") +
      summary("5000 areas without traffic for more than 1 day") + footer;
  ASSERT_GE(text.size(), end.size());
  EXPECT_EQ(text.substr(text.size() - end.size()), end);
}

TEST_F(DeadAreaReportTable, AnyRecordAfterFiveThousandEndsWithCode4) {
  for (bool busy_after : {false, true}) {
    SCOPED_TRACE(busy_after ? "a record that is not dead" : "a dead one");
    // Either 5001 dead areas or 5000 and a busy one. The busy record would not be taken, yet it
    // must end the run too, so a full table refuses the next record before looking at it.
    write_dead(busy_after ? 5000 : 5001, busy_after);
    sys_.con.text.clear();
    EXPECT_EQ(run(), exit_table_full);
    const std::string text = sys_.con.text;
    ASSERT_GE(text.size(), full_text.size());
    EXPECT_EQ(text.substr(text.size() - full_text.size()), full_text);
    EXPECT_FALSE(dir_.has("dead.lst"));
  }
}

TEST_F(DeadAreaReport, NoMemoryEndsWithCode4) {
  write_areas({
      area("ONE", utc32(2024, 3, 10, 12, 0)),
      area("TWO", utc32(2024, 3, 10, 12, 0)),
      area("THREE", utc32(2024, 3, 10, 12, 0)),
  });
  int calls = 0;
  auto allocate = [&]() -> std::unique_ptr<area_entry> {
    // The third area gets no memory. Two turns of the spinner were shown by then, one for each
    // area taken, and the run ends with the same code as a full table but another message.
    if (++calls == 3) return nullptr;
    return std::make_unique<area_entry>();
  };
  EXPECT_EQ(
      write_dead_area_report(sys_, opts_, area_path_, config_, prog_, allocate),
      exit_table_full);
  EXPECT_EQ(
      sys_.con.text,
      "\n\rreading " + area_path_ + " |\b/\b" +
          "\n\rnot enough memory!!\ntry again with fewer areas selected!");
  EXPECT_FALSE(dir_.has("dead.lst"));
}

TEST_F(DeadAreaReport, OnlyTakenAreasTakeMemory) {
  std::vector<area_spec> areas;
  // Twenty areas old enough for the report but with a message today, so they are read and passed
  // over. The allocator must be called for DEAD alone.
  for (int i = 0; i < 20; ++i)
    areas.push_back(
        area("BUSY" + std::to_string(i), utc32(2024, 3, 1, 0, 0), 1));
  areas.push_back(area("DEAD", utc32(2024, 3, 10, 12, 0)));
  write_areas(areas);
  int calls = 0;
  auto allocate = [&] {
    ++calls;
    return std::make_unique<area_entry>();
  };
  EXPECT_EQ(
      write_dead_area_report(sys_, opts_, area_path_, config_, prog_, allocate),
      exit_ok);
  EXPECT_EQ(calls, 1);
}

class DeadAreaReportPosting : public DeadAreaReport {
 protected:
  // The constructor of DeadAreaReport has run by now, so the directory, clock and options are
  // there. Both posting directories exist before a test counts the files in them.
  DeadAreaReportPosting() {
    dir_.make_dir("netmail");
    dir_.make_dir("out");
    config_spec fields;
    fields.netmail_dir = dir_.path("netmail");
    fields.packet_dir = dir_.path("out");
    std::vector<std::uint8_t> raw = build_config(fields);
    std::copy(raw.begin(), raw.end(), config_.raw.begin());
    sys_.clock_step_hundredths = 1;  // message serials need a moving clock
    opts_.posting.dest_addr = {2, 246, 1, 0};
    opts_.posting.orig_addr = {2, 246, 100, 0};
    write_areas({area("OLD", utc32(2024, 3, 10, 12, 0))});
  }
  // The directory gives its names in no fixed order; the tests take the first only after checking
  // that there is just one.
  std::vector<std::string> names_in(const std::string& sub) const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path(sub)))
      names.push_back(e.path().filename().string());
    return names;
  }
  // The whole report without the footer, for the file as well as for the posted text.
  const std::string report_text =
      head() + line("  1 F ", "OLD", " 9.Mar.2024", "  6") +
      summary("1 area without traffic for more than 1 day");
};

TEST_F(DeadAreaReportPosting, PostedReportHasNoFooter) {
  struct test_case {
    const char* name;
    bool net;
    std::string pkt;
    std::size_t messages, packets;
  };
  const test_case cases[] = {
      {"-net", true, "", 1, 0},
      {"-pkt", false, "STATS", 0, 1},
      {"-net -pkt", true, "STATS", 1, 1},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied before each case, since the counts below are meant for this run alone and the
    // directories are shared by all three.
    for (const char* sub : {"netmail", "out"})
      for (const auto& e : std::filesystem::directory_iterator(dir_.path(sub)))
        std::filesystem::remove(e.path());
    opts_.posting.post_netmail = c.net;
    opts_.posting.pkt_area = c.pkt;
    sys_.con.text.clear();
    EXPECT_EQ(run(), exit_ok);
    // The file on disk lacks the footer too, not only the message made from it.
    EXPECT_EQ(report(), report_text);
    const std::vector<std::string> messages = names_in("netmail");
    const std::vector<std::string> packets = names_in("out");
    ASSERT_EQ(messages.size(), c.messages);
    ASSERT_EQ(packets.size(), c.packets);
    // The posted text is the report, with CR line ends.
    std::string body = report_text;
    // Erases the LF of each pair and keeps the CR: "a\r\nb" becomes "a\rb". The loop ends when no
    // pair is left.
    for (std::size_t at; (at = body.find("\r\n")) != std::string::npos;)
      body.erase(at + 1, 1);
    // The count was asserted above, so index 0 exists when one is expected; in the other cases the
    // list is empty and must not be indexed.
    if (c.messages == 1) {
      EXPECT_NE(dir_.read("netmail/" + messages[0]).find(body),
                std::string::npos);
    }
    if (c.packets == 1) {
      EXPECT_NE(dir_.read("out/" + packets[0]).find(body), std::string::npos);
    }
    const std::string done = "\n\rdone!";
    ASSERT_GE(sys_.con.text.size(), done.size());
    EXPECT_EQ(sys_.con.text.substr(sys_.con.text.size() - done.size()), done);
    EXPECT_EQ(sys_.errors, "");
  }
}

TEST_F(DeadAreaReport, EndOfTodayIsTheLocalDateAt235900) {
  struct test_case {
    const char* tz;
    std::uint32_t now;
    std::uint32_t end;
  };
  // At 23:59:59 the end already lies 59 seconds in the past and still belongs to the same day. On
  // 10 March 06:00 UTC is 01:00 EST, but 23:59 that evening is EDT and so 03:59 UTC; counting on
  // with the offset of the start would give 04:59.
  const test_case cases[] = {
      {"UTC", utc32(2024, 3, 15, 0, 0), utc32(2024, 3, 15, 23, 59)},
      {"UTC", utc32(2024, 3, 15, 23, 59, 59), utc32(2024, 3, 15, 23, 59)},
      // 01:00 UTC is still the 14th in New York (EDT, UTC-4).
      {"EST5EDT,M3.2.0,M11.1.0", utc32(2024, 3, 15, 1, 0),
       utc32(2024, 3, 15, 3, 59)},
      // The day clocks go forward: 23:59 EDT after a start in EST.
      {"EST5EDT,M3.2.0,M11.1.0", utc32(2024, 3, 10, 6, 0),
       utc32(2024, 3, 11, 3, 59)},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tz << " " << c.now);
    // The zone holds for the whole process, and tzset makes the C library take the changed
    // variable.
    setenv("TZ", c.tz, 1);
    tzset();
    sys_.clock.seconds = c.now;
    EXPECT_EQ(end_of_today(sys_), static_cast<std::time_t>(c.end));
  }
  // Set to UTC again, because the other tests expect dates and day ends in UTC.
  setenv("TZ", "UTC", 1);
  tzset();
}

}  // namespace
}  // namespace vornel
