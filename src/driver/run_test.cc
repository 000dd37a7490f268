/*
 * Runs the whole program in-process through run() and compares its exit code, console text, error
 * text and the files it leaves. A test_system supplies the environment variables, clock and
 * consoles, while the files are real ones in a temporary directory. A test first changes config_
 * and areas_, then calls make_system to turn them into imail.cf and imail.ar, and only then runs.
 * StatisticsRunTest adds the IMAIL variable and the current directory, and exhausted_system throws
 * from the file calls to test the way out when memory ends.
 */
#include "driver/run.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "imail/builder.h"
#include "testkit/test_system.h"
#include "vocab/exit_status.h"
#include "vocab/texts.h"

namespace vornel {
namespace {

using testkit::test_system;

// The console log spells out its actions as text: <clear> for a cleared screen and <key> for a
// wait for a key.
const std::string banner =
    "<clear>" + std::string(separator_line) + "\r\n         vornel v.1.70b\r\n";
// Follows the banner once the configuration has been accepted. A run that fails on imail.cf ends
// without it, one that fails on imail.ar has it.
const std::string second_separator = std::string(separator_line) + "\r\n";

// Gives every test its own directory and its own sys_. IMAIL is left unset here, since several
// tests are about its value; a test that needs it sets it before the run.
class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/vornel-run-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // The main address, 2:246/100.0, in the order zone, net, node, point. The posting tests expect
    // it wherever another address cannot be used.
    config_.akas[0] = {2, 246, 100, 0};
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  static void write_file(const std::string& path,
                         const std::vector<std::uint8_t>& bytes) {
    // Lets a test name a directory that does not exist yet, such as $D/IMAIL in ImailPathCases. An
    // existing file is replaced, so a loop may write the same name again.
    std::filesystem::create_directories(
        std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

  // An IMAIL system in `dir` with the given file names.
  void make_system(const std::string& dir, const std::string& cf = "imail.cf",
                   const std::string& ar = "imail.ar") {
    // The specs become bytes at this moment; a later change to config_ or areas_ reaches the run
    // only after another call.
    write_file(dir + "/" + cf, build_config(config_));
    write_file(dir + "/" + ar, build_area_file(areas_));
  }

  // Uses the one sys_ of the test. Loops that compare console text make a test_system for each
  // pass instead, so that one pass does not see the text of another.
  int run_args(const std::vector<std::string>& args) { return run(args, sys_); }

  std::string dir_;
  config_spec config_;
  std::vector<area_spec> areas_;
  testkit::test_system sys_;
};

TEST_F(RunTest, UsageScreenForABareFirstWordTouchesNoFile) {
  // No IMAIL files exist at all: none is opened.
  sys_.vars["IMAIL"] = dir_;
  EXPECT_EQ(run_args({"report"}), exit_ok);
  EXPECT_EQ(sys_.con.text.substr(0, banner.size()), banner);
  std::string rest = sys_.con.text.substr(banner.size());
  // The usage screen clears the console again, after the banner has already been shown.
  EXPECT_EQ(rest.substr(0, 7), "<clear>");
  EXPECT_NE(rest.find("--- press any key to continue ---<key>\r-orig"),
            std::string::npos);
  EXPECT_EQ(sys_.errors, "");
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST_F(RunTest, UsageScreenFromOptions) {
  for (const char* arg : {"-h", "-?", "-help", "/H"}) {
    SCOPED_TRACE(arg);
    testkit::test_system sys;
    // The leading -long keeps the first argument an option, so the screen must come from the
    // second one and not from the rule for a bare first word. The list covers a longer word with
    // the same first letter, a slash and a capital.
    EXPECT_EQ(run({"-long", arg}, sys), exit_ok);
    EXPECT_NE(sys.con.text.find("<key>"), std::string::npos);
    EXPECT_EQ(sys.errors, "");
  }
}

TEST_F(RunTest, BareWordAfterAnOptionShowsNoUsage) {
  make_system(dir_);
  sys_.vars["IMAIL"] = dir_;
  // The scan ends at foo, index 1: -resetall before it is carried out, -h after it is not read.
  EXPECT_EQ(run_args({"-resetall", "foo", "-h"}), exit_ok);
  EXPECT_EQ(sys_.con.text.find("<key>"), std::string::npos);
  EXPECT_NE(sys_.con.text.find("resetting counters in imail.ar"),
            std::string::npos)
      << "the options before the bare word still apply";
}

TEST_F(RunTest, MissingConfigurationIsExitOneWithTheErrorReport) {
  sys_.vars["IMAIL"] = dir_;
  EXPECT_EQ(run_args({}), exit_config_open);
  EXPECT_EQ(sys_.errors, dir_ + "/imail.cf: " + std::strerror(ENOENT) + "\n");
  // The banner is out before imail.cf is looked for, and nothing else reaches the console: the
  // failed path goes to the error output alone.
  EXPECT_EQ(sys_.con.text, banner);
}

TEST_F(RunTest, WrongVersionIsExitTwo) {
  // The neighbours of version 5 on both sides, so that neither an older nor a newer file passes.
  for (std::uint8_t version : {4, 6}) {
    SCOPED_TRACE(version);
    testkit::test_system sys;
    sys.vars["IMAIL"] = dir_;
    config_.version = version;
    make_system(dir_);
    EXPECT_EQ(run({}, sys), exit_config_bad);
    // The described text, then the file and the version found.
    EXPECT_EQ(sys.con.text, banner + "\n\rwrong IMAIL version!\n\r" + dir_ +
                                "/imail.cf has version " +
                                std::to_string(version) +
                                "; vornel reads version 5");
  }
}

TEST_F(RunTest, ShortConfigurationIsRefusedAsAWhole) {
  // Version 5 but cut inside the address table: no address may be made of
  // bytes that are not in the file.
  std::vector<std::uint8_t> cf = build_config(config_);
  // From an empty file up to 12631 bytes, one short of the 12632 that the message names. The
  // length is reported even where the file is too short for anything else to be judged.
  for (std::size_t size : {0u, 2u, 45u, 12631u}) {
    SCOPED_TRACE(size);
    testkit::test_system sys;
    sys.vars["IMAIL"] = dir_;
    write_file(dir_ + "/imail.cf",
               std::vector<std::uint8_t>(cf.begin(), cf.begin() + size));
    EXPECT_EQ(run({"-net"}, sys), exit_config_bad);
    EXPECT_EQ(sys.con.text, banner + "\n\r" + dir_ +
                                "/imail.cf is too short for an IMAIL " +
                                "configuration (" + std::to_string(size) +
                                " of 12632 bytes)!");
  }
}

// The warnings come in the fixed order link, destination, origin, although the arguments name the
// origin first. Only the start of the console text is compared, and the exit code is left open.
TEST_F(RunTest, WarningsAfterTheSecondSeparatorInOrder) {
  make_system(dir_);
  sys_.vars["IMAIL"] = dir_;
  run_args({"-resetall", "-orig77", "-dest2", "-link2"});
  const std::string expected =
      banner + second_separator +
      "\n\r\awarning! invalid link address specified. ignored." +
      "\n\r\awarning! invalid destination address specified. using main." +
      "\n\r\awarning! invalid origin address specified. using main.";
  EXPECT_EQ(sys_.con.text.substr(0, expected.size()), expected);
}

// Where "imail.cf" is looked for, by the value of IMAIL.
TEST_F(RunTest, ImailPathCases) {
  struct row {
    std::string name;
    // Without a value the variable stays out of the environment; an empty string sets it to
    // nothing, which the table expects to mean the root.
    std::optional<std::string> imail;  // value of IMAIL, "$D" = dir_
    std::map<std::string, std::string> more_vars;
    std::string files_in;  // where the system is made
    std::string cf_name = "imail.cf";
    std::string error_path;  // expected failed path, "" = found
  };
  // Adds 112 characters to the directory, so the path passes 79 whatever the temporary name is,
  // while each part stays within the usual limit for one file name.
  const std::string deep =
      "/" + std::string(70, 'd') + "/" + std::string(40, 'e');
  // error_path is the path exactly as the run reports it. "$D/x/" therefore shows a double slash,
  // as a slash is added even after one that is there, and an unmapped drive keeps its letter while
  // its backslashes turn into slashes.
  const std::vector<row> rows = {
      {"no trailing slash", "$D", {}, "$D", "imail.cf", ""},
      {"trailing slash", "$D/", {}, "$D", "imail.cf", ""},
      {"trailing slash, missing",
       "$D/x/",
       {},
       "$D",
       "imail.cf",
       "$D/x//imail.cf"},
      {"empty value is the root", "", {}, "$D", "imail.cf", "/imail.cf"},
      {"drive mapped",
       "C:\\IMAIL",
       {{"VORNEL_DRIVE_C", "$D"}},
       "$D/IMAIL",
       "imail.cf",
       ""},
      {"drive not mapped",
       "Q:\\IMAIL",
       {},
       "$D",
       "imail.cf",
       "Q:/IMAIL/imail.cf"},
      {"upper-case names", "$D", {}, "$D", "IMAIL.CF", ""},
      {"path over 79 characters", "$D" + deep, {}, "$D" + deep, "imail.cf", ""},
  };
  // Replaces every $D and searches again from the start, which ends because the directory's name
  // holds no $D itself: "$D/x//imail.cf" becomes the full path with both slashes kept.
  auto expand = [&](std::string s) {
    for (std::size_t at; (at = s.find("$D")) != std::string::npos;)
      s.replace(at, 2, dir_);
    return s;
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Empties the directory, or a row that expects a missing file could find the one made for the
    // row before.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    make_system(expand(r.files_in), r.cf_name,
                r.cf_name == "IMAIL.CF" ? "IMAIL.AR" : "imail.ar");
    testkit::test_system sys;
    if (r.imail) sys.vars["IMAIL"] = expand(*r.imail);
    for (const auto& [k, v] : r.more_vars) sys.vars[k] = expand(v);
    // Found files are reset (so imail.ar is looked up too); where the path
    // leads out of the test's directory, a mode that writes nothing.
    int rc = run({r.error_path.empty() ? "-resetall" : "-da10000"}, sys);
    if (r.error_path.empty()) {
      EXPECT_EQ(sys.errors, "");
      EXPECT_EQ(rc, exit_ok);
    } else {
      EXPECT_EQ(rc, exit_config_open);
      EXPECT_EQ(sys.errors,
                expand(r.error_path) + ": " + std::strerror(ENOENT) + "\n");
    }
  }
}

// Changes the current directory of the whole test process, so it is set back straight after the
// run, before the checks and before TearDown removes the directory.
TEST_F(RunTest, UnsetImailUsesTheCurrentDirectory) {
  make_system(dir_);
  std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  int rc = run_args({"-resetall"});
  std::filesystem::current_path(old);
  EXPECT_EQ(rc, exit_ok);
  EXPECT_EQ(sys_.errors, "");
}

}  // namespace
}  // namespace vornel

namespace vornel {
namespace {

// Works inside the test's directory, because a report named without a path, such as areastat.lst,
// is created in the current one. The base SetUp must come first, as it makes dir_; TearDown goes
// the other way and leaves the directory before the base removes it.
class StatisticsRunTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    sys_.vars["IMAIL"] = dir_;
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    RunTest::TearDown();
  }
  std::filesystem::path old_cwd_;
};

TEST_F(StatisticsRunTest, MissingAreaFileIsExitThree) {
  write_file(dir_ + "/imail.cf", build_config(config_));
  EXPECT_EQ(run_args({}), exit_area_open);
  EXPECT_EQ(sys_.errors, dir_ + "/imail.ar: " + std::strerror(ENOENT) + "\n");
  // There is no "reading" line: the area file is opened before the console announces it.
  EXPECT_EQ(sys_.con.text, banner + second_separator);
}

TEST_F(StatisticsRunTest, ConsoleOfAPlainRun) {
  area_spec a;
  a.tag = "FIDO.SYSOP";
  a.msgs[0] = 3;
  areas_ = {a, a};
  areas_[1].tag = "ANOTHER";
  make_system(dir_);
  EXPECT_EQ(run_args({}), exit_ok);
  // The text is compared as a whole, so a new progress message, or a change in the blanks after
  // one, fails here.
  EXPECT_EQ(sys_.con.text, banner + second_separator + "\n\rreading " + dir_ +
                               "/imail.ar  " + "\n\rsorting areas  " +
                               "\n\rcreating areastat.lst  " + "\n\rdone!\n");
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/areastat.lst"));
}

TEST_F(StatisticsRunTest, GroupSummaryIsNotSorted) {
  area_spec a;
  a.tag = "FIDO.SYSOP";
  areas_ = {a};
  make_system(dir_);
  EXPECT_EQ(run_args({"-gs", "-fsum.lst"}), exit_ok);
  EXPECT_EQ(sys_.con.text.find("sorting"), std::string::npos);
  EXPECT_NE(sys_.con.text.find("\n\rcreating sum.lst "), std::string::npos);
}

TEST_F(StatisticsRunTest, NoMatchingAreaCreatesNoFile) {
  area_spec a;
  a.tag = "FIDO.SYSOP";
  areas_ = {a};
  make_system(dir_);
  // The group filter leaves out the only area. The plus sign of -f+my.lst asks for appending and
  // is no part of the name, so the message says my.lst. Finding nothing is no failure: the exit
  // code stays exit_ok, even with -net.
  EXPECT_EQ(run_args({"-ig9", "-f+my.lst", "-net"}), exit_ok);
  EXPECT_EQ(sys_.con.text, banner + second_separator + "\n\rreading " + dir_ +
                               "/imail.ar  " +
                               "\n\rno matching areas found, my.lst not "
                               "created\n" +
                               "\n\rdone!\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/my.lst"));
}

// Both options set their own field, and run_kind_of asks about the reset before it falls through
// to the report. The missing "reading" line and report file show that the dead area report is not
// made as well.
TEST_F(StatisticsRunTest, ResetWinsOverTheDeadAreaReport) {
  area_spec a;
  a.tag = "FIDO.SYSOP";
  a.msgs[0] = 3;
  areas_ = {a};
  make_system(dir_);
  EXPECT_EQ(run_args({"-da5", "-resetall"}), exit_ok);
  EXPECT_NE(sys_.con.text.find("resetting counters in imail.ar"),
            std::string::npos);
  EXPECT_EQ(sys_.con.text.find("reading"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/areastat.lst"));
}

}  // namespace
}  // namespace vornel

namespace vornel {
namespace {

TEST(LongOptions, VersionGoesToStandardOutputAlone) {
  testkit::test_system sys;
  // Neither IMAIL nor any file is set up: the version is answered before the configuration is
  // needed, and it wins over -h. The empty console shows that not even the banner is printed.
  EXPECT_EQ(run({"-long", "--version", "-h"}, sys), exit_ok);
  EXPECT_EQ(sys.stdout_text, "vornel v.1.70b\n");
  EXPECT_EQ(sys.con.text, "");
}

TEST(LongOptions, OnlyAmongTheLeadingOptions) {
  // After a bare word the scan has stopped: --version is just ignored, and
  // the bare first word shows the usage screen.
  testkit::test_system sys;
  EXPECT_EQ(run({"foo", "--version"}, sys), exit_ok);
  EXPECT_EQ(sys.stdout_text, "");
  EXPECT_NE(sys.con.text.find("<key>"), std::string::npos);
}

}  // namespace
}  // namespace vornel

namespace vornel {
namespace {

TEST_F(StatisticsRunTest, DeadAreaModeRunsInsteadOfTheStatistics) {
  area_spec a;
  a.tag = "OLD.AREA";
  a.last_traffic = 1000000;  // 1970: long dead
  areas_ = {a};
  make_system(dir_);
  // The area's last traffic lies 1797000000 seconds back, about 20798 days, far beyond the 30
  // asked for.
  sys_.clock.seconds = 1798000000;  // 2026
  EXPECT_EQ(run_args({"-da30", "-fdead.lst"}), exit_ok);
  EXPECT_NE(sys_.con.text.find("\n\rcreating dead.lst "), std::string::npos);
  EXPECT_EQ(sys_.con.text.find("sorting areas  \n\rcreating areastat"),
            std::string::npos);
  // The seven characters are the two line controls and "done!". Unlike the statistics run, this
  // one ends without a newline after it.
  EXPECT_EQ(sys_.con.text.substr(sys_.con.text.size() - 7), "\n\rdone!");
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/dead.lst"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/areastat.lst"));
}

TEST_F(StatisticsRunTest, AppendedReportIsPostedUnderItsResolvedName) {
  area_spec a;
  a.tag = "FIDO.SYSOP";
  a.msgs[0] = 3;
  areas_ = {a};
  // The directory is part of imail.cf, so it has to be set before make_system writes that file.
  config_.netmail_dir = dir_ + "/netmail";
  std::filesystem::create_directories(dir_ + "/netmail");
  make_system(dir_);
  EXPECT_EQ(run_args({"-f+my.lst", "-net"}), exit_ok);
  EXPECT_EQ(sys_.errors, "");
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/my.lst"));
  // In an empty netmail directory the first message is numbered 2.
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/netmail/2.msg"));
  EXPECT_NE(sys_.con.text.find("\n\rappending my.lst "), std::string::npos);
}

// The files a posting run leaves in a directory, by name.
std::map<std::string, std::string> files_in(const std::string& dir) {
  // The map sorts by name, while a directory is listed in no fixed order; two runs can so be
  // compared with ==.
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(e.path(), std::ios::binary);
    out[e.path().filename().string()] = std::string(
        (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  return out;
}

// --charset=utf-8 writes the report in UTF-8 with LF line ends; what is
// posted from it is the CP437 text with CR line ends, byte for byte what a
// CP437 report gives.
TEST_F(StatisticsRunTest, Utf8ReportPostsTheCp437Text) {
  area_spec a;
  a.tag = "K\x84SE";
  a.msgs[0] = 3;
  areas_ = {a};
  config_.netmail_dir = dir_ + "/netmail";
  config_.packet_dir = dir_ + "/out";
  make_system(dir_);
  // Index 0 holds the CP437 run, index 1 the UTF-8 run.
  std::map<std::string, std::string> netmail[2], packets[2];
  std::string report[2];
  for (int utf8 = 0; utf8 < 2; ++utf8) {
    SCOPED_TRACE(utf8);
    for (const char* d : {"/netmail", "/out"}) {
      // Both posting directories start empty in each pass, and the clock is set back below, so
      // that the charset is the only difference between the runs and names and bytes can be
      // compared.
      std::filesystem::remove_all(dir_ + d);
      std::filesystem::create_directories(dir_ + d);
    }
    sys_.clock = {1798000000, 0};
    sys_.clock_step_hundredths = 1;
    std::vector<std::string> args = {"-net", "-pktSTATS"};
    if (utf8) args.insert(args.begin(), "--charset=utf-8");
    EXPECT_EQ(run_args(args), exit_ok);
    EXPECT_EQ(sys_.errors, "");
    netmail[utf8] = files_in(dir_ + "/netmail");
    packets[utf8] = files_in(dir_ + "/out");
    std::ifstream in(dir_ + "/areastat.lst", std::ios::binary);
    report[utf8] = std::string((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
  }
  // One line character is the byte C4 in CP437 and the three bytes E2 94 80 in UTF-8, so the rule
  // of 76 takes 228 bytes there. In the same way 84 in the tag becomes C3 A4.
  const std::string sep_cp437(76, '\xC4');
  std::string sep_utf8;
  for (int i = 0; i < 76; ++i) sep_utf8 += "\xE2\x94\x80";
  EXPECT_NE(report[0].find(sep_cp437 + "\r\n"), std::string::npos);
  EXPECT_NE(report[1].find("\n" + sep_utf8 + "\n  1 F K\xC3\xA4SE "),
            std::string::npos);
  // Also shows that the second run replaced areastat.lst: added to the first report, the file
  // would still hold its CR LF line ends.
  EXPECT_EQ(report[1].find('\r'), std::string::npos);

  // These stop the test when nothing was posted, since begin() of an empty map must not be read
  // below.
  ASSERT_EQ(netmail[0].size(), 1u);
  ASSERT_EQ(packets[0].size(), 1u);
  EXPECT_EQ(netmail[1], netmail[0]);
  EXPECT_EQ(packets[1], packets[0]);
  const std::string& msg = netmail[1].begin()->second;
  EXPECT_NE(msg.find("\r" + sep_cp437 + "\r  1 F K\x84SE "), std::string::npos);
  EXPECT_EQ(msg.find('\n'), std::string::npos);
}

// --chrs puts the CHRS kludge in the netmail and the echomail of a run.
TEST_F(StatisticsRunTest, ChrsMarksEveryPostedMessage) {
  area_spec a;
  a.tag = "FIDO.SYSOP";
  a.msgs[0] = 3;
  areas_ = {a};
  config_.netmail_dir = dir_ + "/netmail";
  config_.packet_dir = dir_ + "/out";
  std::filesystem::create_directories(dir_ + "/netmail");
  std::filesystem::create_directories(dir_ + "/out");
  make_system(dir_);
  sys_.clock_step_hundredths = 1;
  EXPECT_EQ(run_args({"--chrs", "-net", "-pktSTATS", "-split0"}), exit_ok);
  // The literal is split after \x01 because C is a hexadecimal digit and would be taken into the
  // escape; the P of PID is not one.
  const std::string kludges =
      "\x01PID: vornel v.1.70b\r\x01"
      "CHRS: CP437 2\r";
  std::map<std::string, std::string> msgs = files_in(dir_ + "/netmail");
  EXPECT_GT(msgs.size(), 1u);  // -split0: a message for every line
  for (const auto& [name, bytes] : msgs) {
    SCOPED_TRACE(name);
    EXPECT_NE(bytes.find(kludges), std::string::npos);
  }
  std::map<std::string, std::string> pkts = files_in(dir_ + "/out");
  ASSERT_EQ(pkts.size(), 1u);
  const std::string& pkt = pkts.begin()->second;
  std::size_t count = 0;
  for (std::size_t at = pkt.find(kludges); at != std::string::npos;
       at = pkt.find(kludges, at + 1))
    ++count;
  // Netmail and echomail split the report alike, so the single packet holds the kludges once for
  // each netmail message.
  EXPECT_EQ(count, msgs.size());
}

// -orig naming an AKA slot that holds no address: the warning, and the
// message goes out from the main address, not from 0:0/0.0.
TEST_F(StatisticsRunTest, EmptyAkaSlotForOrigGivesTheMainAddress) {
  area_spec a;
  a.tag = "FIDO.SYSOP";
  a.msgs[0] = 3;
  areas_ = {a};
  // Slots count from 0, so -orig1 names this empty one. The valid address in slot 2 must not be
  // taken in its place.
  config_.akas[1] = {};
  config_.akas[2] = {21, 1, 101, 4};
  config_.netmail_dir = dir_ + "/netmail";
  std::filesystem::create_directories(dir_ + "/netmail");
  make_system(dir_);
  EXPECT_EQ(run_args({"-orig1", "-net"}), exit_ok);
  const std::string warning =
      "\n\r\awarning! invalid origin address specified. using main.";
  EXPECT_EQ(sys_.con.text.substr(
                0, banner.size() + second_separator.size() + warning.size()),
            banner + second_separator + warning);
  std::ifstream in(dir_ + "/netmail/2.msg", std::ios::binary);
  // The extra parentheses around the first iterator keep this from being read as the declaration
  // of a function.
  const std::string msg((std::istreambuf_iterator<char>(in)),
                        std::istreambuf_iterator<char>());
  // The last field read below ends at byte 184, and substr throws when its start lies past the
  // end.
  ASSERT_GT(msg.size(), 190u);
  // Origin zone, net, node and point in the header: 2:246/100.0.
  EXPECT_EQ(msg.substr(168, 2), std::string("\x64\x00", 2));  // node
  // Header numbers have two bytes with the low one first: F6 00 is 246, as 64 00 is 100. The
  // length is given because a string made from the literal alone would stop at the zero byte.
  EXPECT_EQ(msg.substr(172, 2), std::string("\xF6\x00", 2));  // net
  EXPECT_EQ(msg.substr(178, 2), std::string("\x02\x00", 2));  // zone
  EXPECT_EQ(msg.substr(182, 2), std::string("\x00\x00", 2));  // point
  EXPECT_NE(msg.find("\x01INTL 2:246/100 2:246/100\r"), std::string::npos);
  EXPECT_NE(msg.find("\x01MSGID: 2:246/100.0 "), std::string::npos);
}

}  // namespace
}  // namespace vornel

namespace vornel {
namespace {

// A read error in the middle of "imail.ar" is never taken for its end: no
// report of fewer areas than the file holds.
TEST_F(StatisticsRunTest, ReadErrorOfTheAreaFileIsExitThree) {
  // Reading /proc/self/mem at offset 0 fails with EIO.
  if (!std::filesystem::exists("/proc/self/mem"))
    GTEST_SKIP() << "no /proc/self/mem to give a read error";
  write_file(dir_ + "/imail.cf", build_config(config_));
  // The link opens without an error and fails only when it is read, which a missing file could not
  // test.
  std::filesystem::create_symlink("/proc/self/mem", dir_ + "/imail.ar");
  // One option for the statistics and one for the dead area report, as both read the area file.
  for (const char* option : {"-tw", "-da3"}) {
    SCOPED_TRACE(option);
    testkit::test_system sys;
    sys.vars["IMAIL"] = dir_;
    EXPECT_EQ(run({option}, sys), exit_area_open);
    EXPECT_EQ(sys.errors, dir_ + "/imail.ar: " + std::strerror(EIO) + "\n");
    // The "reading" line is already out when the read fails; it is closed with a newline, and no
    // further step follows.
    EXPECT_EQ(sys.con.text, banner + second_separator + "\n\rreading " + dir_ +
                                "/imail.ar \n");
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/areastat.lst"));
  }
}

}  // namespace
}  // namespace vornel

namespace vornel {
namespace {

// A system that runs out of memory at the first open of a file whose
// name ends in `name`, or on listing a directory.
class exhausted_system : public testkit::test_system {
 public:
  std::unique_ptr<platform::file> open(const std::string& path,
                                       platform::open_mode mode,
                                       platform::share lock,
                                       int* err) override {
    // An empty at_open must match nothing, though every path ends in an empty string. The size
    // check keeps the subtraction below from wrapping around when the path is shorter than the
    // name.
    if (!at_open.empty() && path.size() >= at_open.size() &&
        path.compare(path.size() - at_open.size(), at_open.size(), at_open) ==
            0)
      throw std::bad_alloc();
    return test_system::open(path, mode, lock, err);
  }
  std::vector<std::string> list_files(const std::string& dir) override {
    if (at_listing) throw std::bad_alloc();
    return test_system::list_files(dir);
  }
  std::string at_open;
  bool at_listing = false;
};

TEST_F(RunTest, OutOfMemoryIsAMessageAndExitFour) {
  struct test_case {
    const char* where;
    std::vector<std::string> args;
    std::string at_open;
    bool at_listing;
  };
  // The three cases run out at different depths: before there is any configuration, when the
  // report is opened, and after it, when -net lists the netmail directory.
  const test_case cases[] = {
      {"reading imail.cf", {"-tw"}, "imail.cf", false},
      {"writing the report", {"-tw"}, "r.lst", false},
      {"posting", {"-tw", "-net"}, "", true},
  };
  config_.netmail_dir = dir_ + "/net";
  areas_.resize(1);
  areas_[0].tag = "FIDO.SYSOP";
  areas_[0].msgs.fill(5);
  make_system(dir_);
  std::filesystem::create_directory(dir_ + "/net");
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.where);
    exhausted_system sys;
    sys.vars["IMAIL"] = dir_;
    sys.at_open = c.at_open;
    sys.at_listing = c.at_listing;
    sys.con = testkit::recording_console(false);
    std::vector<std::string> args = c.args;
    // A full path, since this fixture does not change the current directory. The name ends in
    // r.lst, which is what the second case waits for.
    args.push_back("-f" + dir_ + "/r.lst");
    EXPECT_EQ(run(args, sys), exit_table_full);
    const std::string tail = "\n\rnot enough memory!!";
    // Makes sure that banner and message both fit without overlapping, and that the subtraction
    // below cannot wrap around.
    ASSERT_GE(sys.con.text.size(), banner.size() + tail.size());
    EXPECT_EQ(sys.con.text.substr(0, banner.size()), banner);
    EXPECT_EQ(sys.con.text.substr(sys.con.text.size() - tail.size()), tail);
    // Holds for the posting case too: the memory ends before a message file has been made.
    EXPECT_TRUE(std::filesystem::is_empty(dir_ + "/net"));
    // The report may or may not exist, depending on the case; removing a missing file is no error.
    std::filesystem::remove(dir_ + "/r.lst");
  }
}

}  // namespace
}  // namespace vornel
