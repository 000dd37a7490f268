// Whole runs as a Linux user meets them: --help, long option errors,
// ignored arguments, --quiet, --dry-run, the report on standard output or
// a pipe, and the hints after a failure.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "driver/help.h"
#include "driver/run.h"
#include "imail/builder.h"
#include "platform/cp437.h"
#include "platform/posix_system.h"
#include "testkit/scratch_dir.h"
#include "testkit/test_system.h"
#include "vocab/exit_status.h"
#include "vocab/texts.h"

namespace vornel {
namespace {

using testkit::scratch_dir;
using testkit::test_system;

// 15 March 1995, 14:30:45 UTC.
constexpr std::time_t march_15_1995 = 795277845;

// The two texts that console checks are built from. They are compared exactly, so a change to the
// banner or the separator reaches most tests here through these constants.
const std::string sep(separator_line);
const std::string banner = "<clear>" + sep + "\r\n         vornel v.1.70b\r\n";

std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Sorted, because directory_iterator promises no order and the callers compare whole lists. A
// directory that does not exist makes it throw, so tests that remove one do not list it
// afterwards.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Gives each test a small IMAIL system of its own in a scratch directory, with one area, and makes
// that directory the current one. Reports named without a path, such as areastat.lst, therefore
// land where dir_ can find them. A test that runs the program more than once calls fresh() in
// between.
class CliRun : public ::testing::Test {
 protected:
  void SetUp() override {
    sys_.vars["IMAIL"] = dir_.path();
    sys_.clock = {march_15_1995, 0};
    sys_.clock_step_hundredths = 1;
    sys_.con = testkit::recording_console(false);
    config_.akas[0] = {2, 246, 100, 0};
    config_.netmail_dir = dir_.path("net");
    config_.packet_dir = dir_.path("pkt");
    dir_.make_dir("net");
    dir_.make_dir("pkt");
    area_spec a;
    a.tag = "FIDO.SYSOP";
    a.msgs = {3, 0, 9, 0, 0, 0, 0, 0};
    // Each count is 1024 times the message count in the same slot: 3 messages give 3072 and 9 give
    // 9216.
    a.bytes = {3072, 0, 9216, 0, 0, 0, 0, 0};
    // One day of 86400 seconds before the fixed clock, so the area has recent traffic in the
    // reports.
    a.last_traffic = static_cast<std::uint32_t>(march_15_1995 - 86400);
    areas_ = {a};
    // The current directory belongs to the whole process, so it is saved here and put back in
    // TearDown; otherwise the next test would start in this test's directory.
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    write_system();
  }
  void TearDown() override { std::filesystem::current_path(old_cwd_); }

  // Writes both system files anew from config_ and areas_. Call it again after a change to either
  // of them, and after a reset that may have altered the counters in imail.ar.
  void write_system() {
    dir_.write("imail.cf", text_of(build_config(config_)));
    dir_.write("imail.ar", text_of(build_area_file(areas_)));
  }
  // A fresh system with the fixture's settings.
  void fresh() {
    // Setting the clock back is what lets two runs be compared byte for byte. The variables pass
    // through unchanged, and fields not copied here keep their values. Files in dir_ stay too, so
    // a test removes old messages and packets itself when the next run has to use the same names.
    testkit::test_system sys;
    sys.vars = sys_.vars;
    sys.clock = {march_15_1995, 0};
    sys.clock_step_hundredths = 1;
    sys.con = testkit::recording_console(false);
    sys_.vars = sys.vars;
    sys_.clock = sys.clock;
    sys_.con = sys.con;
    sys_.errors.clear();
    sys_.stdout_text.clear();
    sys_.stdout_fails = 0;
    sys_.stdout_terminal = false;
  }

  testkit::scratch_dir dir_;
  testkit::test_system sys_;
  config_spec config_;
  std::vector<area_spec> areas_;
  std::filesystem::path old_cwd_;
};

// ---------------------------------------------------------------------------
// --help

class locale_env {
 public:
  // LC_ALL wins over LANG and the other LC_ variables, so the test does not depend on the locale
  // of whoever runs it. The old value is copied before setenv, which may invalidate the pointer
  // from getenv.
  explicit locale_env(const char* value) {
    if (const char* old = std::getenv("LC_ALL")) old_ = old;
    setenv("LC_ALL", value, 1);
  }
  ~locale_env() {
    // An empty old_ stands for a variable that was not set. One that was set but empty also ends
    // up unset, which POSIX locale lookup treats alike.
    if (old_.empty())
      unsetenv("LC_ALL");
    else
      setenv("LC_ALL", old_.c_str(), 1);
  }

 private:
  std::string old_;
};

TEST_F(CliRun, HelpGoesToStandardOutputInTheLocalesCharacterSet) {
  struct test_case {
    const char* locale;
    bool utf8;
  };
  // The same help text is expected twice, once for a plain locale and once in UTF-8. The
  // environment has to change before run, and env puts it back at the end of each pass.
  for (const test_case& c :
       {test_case{"C", false}, test_case{"C.UTF-8", true}}) {
    SCOPED_TRACE(c.locale);
    locale_env env(c.locale);
    fresh();
    EXPECT_EQ(run({"--help"}, sys_), exit_ok);
    EXPECT_EQ(sys_.stdout_text,
              platform::cp437_for_charset(help_text(), c.utf8));
    // No banner, no screen clearing, no key wait, nothing read.
    EXPECT_EQ(sys_.con.text, "");
    EXPECT_EQ(sys_.errors, "");
  }
}

// The counterpart of --help: the short option writes to the console, leaves standard output empty
// and stops for a key, which the recording console notes as <key>.
TEST_F(CliRun, DosUsageScreenStaysOnTheConsole) {
  EXPECT_EQ(run({"-h"}, sys_), exit_ok);
  EXPECT_EQ(sys_.stdout_text, "");
  EXPECT_NE(sys_.con.text.find("--- press any key to continue ---<key>\r"),
            std::string::npos);
}

// In a child process whose controlling terminal is a pseudo-terminal:
// runs `args` with the real system, standard output into a pipe. Gives
// the output and the exit code, or "<waiting>" when the run has not ended
// after `ms` milliseconds (the child is then killed).
std::string run_on_terminal(const std::vector<std::string>& args, int ms) {
  int master = -1, slave = -1;
  // Gives a connected pair: the child takes the slave end as its terminal, and the parent holds
  // the master open so that the terminal does not hang up during the run.
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
    return "<no pty>";
  int out[2];
  if (pipe(out) != 0) return "<no pipe>";
  pid_t pid = fork();
  if (pid == 0) {
    // The order matters: only a session leader without a controlling terminal can acquire one with
    // TIOCSCTTY, and setsid makes the child just that.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    // Only standard output goes to the pipe. The terminal stays reachable as the controlling one,
    // so a key wait remains possible although the output is redirected.
    dup2(out[1], 1);
    ::close(out[0]);
    ::close(master);
    // Declared outside the block so that the exit code outlives the system object, whose
    // destructor runs at the closing brace. _exit would not run it.
    int rc;
    {
      platform::posix_system sys;
      rc = run(args, sys);
    }
    // Not exit: the child is a copy of the test program, and a normal exit would run its exit
    // handlers and flush buffered output inherited from the parent a second time.
    _exit(rc);
  }
  ::close(out[1]);
  ::close(slave);
  // With the parent's copy of the write end closed, the end of the child closes the last one, and
  // read can report the end of the output.
  std::string text;
  pollfd p{out[0], POLLIN, 0};
  char buf[4096];
  int status = 0;
  // Timed by the clock: once the child has closed its output, poll reports
  // the hang-up at once and no longer waits.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // Cleared at the end of the output. The child may still be running then, so the outer loop goes
  // on until waitpid reports its end or the time is up.
  bool output_open = true;
  while (std::chrono::steady_clock::now() < deadline) {
    // Takes what is there and waits at most 10 ms for more; then control goes back to the outer
    // loop, which asks after the child. Reading during the run also keeps a long output from
    // filling the pipe and blocking the child.
    while (output_open && poll(&p, 1, 10) > 0) {
      ssize_t n = ::read(out[0], buf, sizeof buf);
      // Zero is the end of the output and a negative value an error; both stop the reading.
      if (n <= 0) {
        output_open = false;
        break;
      }
      text.append(buf, static_cast<std::size_t>(n));
    }
    // A poll without descriptors is just a sleep of 5 ms. Without it the loop would spin while it
    // waits for the child to end.
    if (!output_open) poll(nullptr, 0, 5);
    // WNOHANG returns 0 while the child runs, so the deadline is still looked at. Once the pid
    // comes back the child has been reaped and must not be killed or waited for again.
    if (waitpid(pid, &status, WNOHANG) == pid) {
      // What the child wrote after the last poll is still in the pipe.
      for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
      ::close(out[0]);
      ::close(master);
      // Output and exit code are joined by a bar so that one comparison checks both: a run that
      // prints x and returns 0 gives "x|0".
      return text + "|" + std::to_string(WEXITSTATUS(status));
    }
  }
  // The killed child still has to be waited for, or it would remain as a zombie. Output read so
  // far is dropped, as the caller only learns that the run was waiting.
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  ::close(out[0]);
  ::close(master);
  return "<waiting>";
}

TEST(HelpOnATerminal, NoKeyWaitEvenOnATerminal) {
  // Set before the fork, so the child inherits it and shows the help in the plain character set
  // that the expected text uses.
  locale_env env("C");
  // The 10000 ms are only an upper limit, as the call returns when the child ends. The 300 ms
  // below pass in full, because that run has to be seen still waiting.
  EXPECT_EQ(run_on_terminal({"--help"}, 10000),
            platform::cp437_for_charset(help_text(), false) + "|0");
  // The DOS screen does wait there, so the check above can see a wait.
  EXPECT_EQ(run_on_terminal({"-h"}, 300), "<waiting>");
}

// ---------------------------------------------------------------------------
// Long option errors: exit 64 before any file is read or written.

TEST_F(CliRun, LongOptionErrorsEndTheRunBeforeAnything) {
  struct test_case {
    std::vector<std::string> args;
    std::string message;
  };
  // The last two rows differ in what ends the options: a plain word, or a -split whose number
  // 99999999999 does not fit 32 bits. In both, a --dry-run that follows must be refused and not
  // skipped, as the reset before it would otherwise be real.
  const test_case cases[] = {
      {{"-resetall", "--dry-rum"}, "unknown option --dry-rum"},
      {{"--bogus", "-net"}, "unknown option --bogus"},
      {{"--format=xml"},
       "unknown report format 'xml' (text, csv, json, html or prom)"},
      {{"--format"}, "--format needs a value (--format=...)"},
      {{"--quiet=yes", "-resetall"}, "--quiet takes no value"},
      {{"-resetall", "now", "--dry-run"},
       "--dry-run comes after now, where the options end"},
      {{"-resetall", "-split99999999999", "--dry-run"},
       "--dry-run comes after -split99999999999, where the options end"},
  };
  // Taken once before the loop. As no row may change anything, the same contents and the same list
  // of names must hold after each of them.
  const std::string ar_before = dir_.read("imail.ar");
  const std::vector<std::string> names_before = names_in(dir_.path());
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.message);
    fresh();
    EXPECT_EQ(run(c.args, sys_), exit_usage);
    // The message is the entire console text: the run ends before the screen is cleared and the
    // banner shown.
    EXPECT_EQ(sys_.con.text, "vornel: " + c.message + "; see vornel --help\n");
    EXPECT_EQ(sys_.errors, "");
    EXPECT_EQ(sys_.stdout_text, "");
    EXPECT_EQ(dir_.read("imail.ar"), ar_before);
    EXPECT_EQ(names_in(dir_.path()), names_before);
  }
}

// This combination is noticed later than a misspelt option, so the banner is already on the
// console. The refusal still comes before the report and the netmail are written.
TEST_F(CliRun, DryRunWithoutAResetIsRefused) {
  const std::string ar_before = dir_.read("imail.ar");
  EXPECT_EQ(run({"-net", "--dry-run"}, sys_), exit_usage);
  EXPECT_EQ(sys_.con.text, banner +
                               "\nvornel: --dry-run works with -resetall, "
                               "-resetalld and --areafix only; "
                               "see vornel --help\n");
  EXPECT_FALSE(dir_.has("areastat.lst"));
  EXPECT_TRUE(names_in(dir_.path("net")).empty());
  EXPECT_EQ(dir_.read("imail.ar"), ar_before);
}

// Uses two areas, one with counters and one without. -resetall counts only the first, which gives
// "1 of 2", while -resetalld counts both, which gives "2 of 2".
TEST_F(CliRun, DryRunTellsTheCountAndChangesNothing) {
  area_spec idle;
  idle.tag = "IDLE";
  areas_.push_back(idle);
  // SetUp wrote imail.ar with one area, so the file has to be written again before the second one
  // exists for the run.
  write_system();
  const std::string ar_before = dir_.read("imail.ar");
  for (const char* reset : {"-resetall", "-resetalld"}) {
    SCOPED_TRACE(reset);
    fresh();
    EXPECT_EQ(run({reset, "--dry-run"}, sys_), exit_ok);
    EXPECT_EQ(sys_.con.text,
              banner + sep +
                  "\r\n\n\rchecking counters in imail.ar...  \n\rdry run: " +
                  (std::string(reset) == "-resetall" ? "1" : "2") +
                  " of 2 records would be reset; nothing written.\n");
    EXPECT_EQ(dir_.read("imail.ar"), ar_before);
  }
}

// ---------------------------------------------------------------------------
// Ignored arguments are told; the scan does what it always did.

TEST_F(CliRun, IgnoredArgumentsAreToldAfterTheBanner) {
  // The blank after -dest makes the address an argument of its own. It starts with neither - nor
  // /, so the options end there and -net after it no longer counts.
  EXPECT_EQ(run({"-tw", "-dest", "2:246/1", "-net"}, sys_), exit_ok);
  EXPECT_EQ(sys_.con.text.substr(0, banner.size()), banner);
  const std::string rest = sys_.con.text.substr(banner.size());
  EXPECT_EQ(rest.substr(0, 2), "\n\r");
  // A find that returns 0 means the text stands at the very start: both warnings come straight
  // after the banner, and the separator follows them with nothing between.
  EXPECT_EQ(
      rest.find("\n\rwarning! 2:246/1 ignored: it begins with neither - nor /, "
                "so the options end here (a value follows its option without "
                "a blank: -dest2:246/1).\n\rwarning! -net ignored: it comes "
                "after the end of the options.\r\n" +
                sep),
      0u);
  // -net was ignored, as it always was.
  EXPECT_TRUE(names_in(dir_.path("net")).empty());
  // Being ignored does not stop a plain report: the -tw before the end of the options is still
  // carried out.
  EXPECT_TRUE(dir_.has("areastat.lst"));
}

TEST_F(CliRun, UnknownOptionsOfTheOptionFileAreTold) {
  // Four kinds of line: a comment, a valid option, an unknown one, and a word without a dash. Only
  // the unknown option is answered on the console.
  dir_.write("weekly.opt", "; weekly\r\n-tw\r\n-sxm\r\nnet\r\n");
  EXPECT_EQ(run({"-@weekly.opt"}, sys_), exit_ok);
  // The warning is 55 characters long with its leading \n\r and closing \r\n. The separator begins
  // right after them, which shows that the line "net" drew no warning.
  EXPECT_EQ(sys_.con.text.substr(0, banner.size() + 55),
            banner + "\n\rwarning! unknown option -sxm in weekly.opt ignored." +
                "\r\n");
  EXPECT_EQ(sys_.con.text.substr(banner.size() + 55, sep.size()), sep);
  // Shows that the valid -tw in the same file took effect despite the unknown option beside it.
  EXPECT_NE(dir_.read("areastat.lst").find("for this week"), std::string::npos);
}

// ---------------------------------------------------------------------------
// --quiet

TEST_F(CliRun, QuietRunThatGoesWellShowsNothing) {
  // Order counts: the real reset stands before its dry run, which is recognised below by its last
  // argument. The fourth and fifth rows differ in whether the selection matches an area.
  const std::vector<std::string> runs[] = {
      {"--quiet", "-tw"},
      {"--quiet", "-tw", "-net", "-pktSTATS", "-fq.lst"},
      {"--quiet", "-gs"},
      {"--quiet", "-da1"},
      {"--quiet", "-da1", "-bNONE*"},  // nothing dead
      {"--quiet", "-resetall"},
      {"--quiet", "-resetall", "--dry-run"},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(args.back());
    fresh();
    // Restores the counters. Without it the dry run would follow the real -resetall of the row
    // before, and its count of 1 would depend on what that reset left behind.
    write_system();
    const int rc = run(args, sys_);
    if (args.back() == "--dry-run") {
      // The count is what a dry run is for.
      EXPECT_EQ(sys_.con.text,
                "dry run: 1 of 1 records would be reset; nothing written.\n");
    } else {
      EXPECT_EQ(sys_.con.text, "");
    }
    EXPECT_EQ(rc, exit_ok);
    EXPECT_EQ(sys_.errors, "");
  }
  // Of the seven runs only the second has -net, so one message is expected in total. The directory
  // is not emptied between the passes.
  EXPECT_EQ(names_in(dir_.path("net")).size(), 1u);
}

TEST_F(CliRun, QuietRunStillShowsWarningsAndErrors) {
  // With the netmail directory gone, the first run shows that a report which posts nothing does
  // not need it.
  std::filesystem::remove_all(dir_.path("net"));
  // A report alone goes on after its warnings.
  EXPECT_EQ(run({"--quiet", "-tw", "-link2", "x"}, sys_), exit_ok);
  // Two separate warnings: x ends the options, and 2 alone is no link address. The report is still
  // made and the exit code stays exit_ok.
  EXPECT_EQ(sys_.con.text,
            "warning! x ignored: it begins with neither - nor /, so the "
            "options end here.\n\r\awarning! invalid link address specified. "
            "ignored.\n");
  EXPECT_TRUE(dir_.has("areastat.lst"));
  // A posting that fails is told.
  fresh();
  std::filesystem::remove_all(dir_.path("net"));
  // Two postings are asked for and only one can work. The run tells the failed netmail in its exit
  // code, yet goes on to write the packet, as the last check shows.
  EXPECT_EQ(run({"--quiet", "-tw", "-net", "-pktSTATS"}, sys_),
            exit_posting_failed);
  EXPECT_EQ(sys_.con.text, "unable to write " + dir_.path("net") +
                               "/2.msg: " + std::strerror(ENOENT) + "\n");
  EXPECT_EQ(names_in(dir_.path("pkt")).size(), 1u);
}

// What the quiet run of a selection that matches nothing says: the
// statistics say so (silence would look like a report made), the dead area
// report stays silent (nothing dead is good news).
TEST_F(CliRun, QuietRunTellsThatNothingMatched) {
  // Each row pairs the arguments with the whole console text expected, where an empty text means
  // silence. All rows end with exit_ok: a selection without a match is no error.
  struct row {
    std::vector<std::string> args;
    std::string console;
  };
  const row rows[] = {
      {{"--quiet", "-bNONE*"},
       "no matching areas found, areastat.lst not created\n"},
      {{"--quiet", "-gs", "-bNONE*"},
       "no matching areas found, areastat.lst not created\n"},
      {{"--quiet", "-da1", "-bNONE*"}, ""},
  };
  for (const row& r : rows) {
    // The first argument is --quiet in each row, so the second one names the row in a failure
    // message.
    SCOPED_TRACE(r.args[1]);
    fresh();
    write_system();
    EXPECT_EQ(run(r.args, sys_), exit_ok);
    EXPECT_EQ(sys_.con.text, r.console);
    EXPECT_EQ(sys_.errors, "");
  }
}

// ---------------------------------------------------------------------------
// The report on standard output, a pipe or a device.

std::string without_footer_crlf_to_cr(std::string text) {
  // Turns each CR LF pair into a single CR, the line end used in the posted messages, so that
  // report text can be searched for in them. A CR or LF on its own stays: "a\r\nb\n" becomes
  // "a\rb\n". Nothing else is removed.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The length is tested before the next character is read, so a CR at the very end is copied as
    // it is.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out.push_back('\r');
      // Steps over the LF; the loop's own increment then moves past the pair.
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

TEST_F(CliRun, ReportOnStandardOutputIsTheReportFilesBytes) {
  // Builds the options -f- and -f+-. Appending has no meaning for standard output, so both must
  // give the same bytes.
  for (const char* append : {"", "+"}) {
    SCOPED_TRACE(append);
    fresh();
    // The same report written to a file first serves as the reference. fresh() before the second
    // run restores the clock, so the two can be equal to the byte.
    ASSERT_EQ(run({"-tw", "-fref.lst"}, sys_), exit_ok);
    const std::string reference = dir_.read("ref.lst");
    ASSERT_NE(reference.find("Echomail Flow Report for this week\r\n"),
              std::string::npos);
    fresh();
    EXPECT_EQ(run({"-tw", std::string("-f") + append + "-"}, sys_), exit_ok);
    EXPECT_EQ(sys_.stdout_text, reference);
    // The dash must be taken as standard output and not as the name of a file in the current
    // directory.
    EXPECT_FALSE(dir_.has("-"));
    EXPECT_NE(sys_.con.text.find("\n\rwriting standard output  \n\rdone!\n"),
              std::string::npos);
  }
}

TEST_F(CliRun, ReportOnStandardOutputIsPostedFromTheTextWritten) {
  EXPECT_EQ(run({"-tw", "-f-", "-net", "-pktSTATS"}, sys_), exit_ok);
  EXPECT_EQ(sys_.errors, "");
  // An assertion, not an expectation: the next line reads this file, and the packet's name further
  // down is taken from a listing that must not be empty.
  ASSERT_EQ(names_in(dir_.path("net")), std::vector<std::string>{"2.msg"});
  const std::string msg = dir_.read("net/2.msg");
  const std::string body = without_footer_crlf_to_cr(sys_.stdout_text);
  // The two postings end differently: the netmail has two more CRs between the report and the tear
  // line, while in the packet the tear line follows directly.
  EXPECT_NE(msg.find(body + "\r\r--- \r"), std::string::npos);
  ASSERT_EQ(names_in(dir_.path("pkt")).size(), 1u);
  const std::string pkt =
      dir_.read("pkt/" + names_in(dir_.path("pkt")).front());
  EXPECT_NE(pkt.find(body + "--- \r"), std::string::npos);
}

// A UTF-8 report on standard output: the postings carry the same CP437
// bytes as those of the CP437 report.
TEST_F(CliRun, Utf8ReportOnStandardOutputIsPostedAsCp437) {
  // First the CP437 run, whose message and packet are kept as the reference for the UTF-8 run
  // below.
  ASSERT_EQ(run({"-tw", "-f-", "-net", "-pktSTATS"}, sys_), exit_ok);
  const std::string cp437_msg = dir_.read("net/2.msg");
  ASSERT_EQ(names_in(dir_.path("pkt")).size(), 1u);
  const std::string pkt_name = names_in(dir_.path("pkt")).front();
  const std::string cp437_pkt = dir_.read("pkt/" + pkt_name);
  // Makes sure the reference holds a rule of 76 line characters, byte C4. Without such a byte both
  // character sets would give the same text and the test would prove nothing.
  ASSERT_NE(cp437_msg.find(std::string(76, '\xC4') + "\r"), std::string::npos);
  // The old files go, so the second run uses the same names again: 2.msg, and the same packet name
  // as the clock is set back too.
  std::filesystem::remove(dir_.path("net/2.msg"));
  std::filesystem::remove(dir_.path("pkt/" + pkt_name));
  fresh();
  EXPECT_EQ(run({"--charset=utf-8", "-tw", "-f-", "-net", "-pktSTATS"}, sys_),
            exit_ok);
  EXPECT_EQ(sys_.errors, "");
  // E2 94 80 is the UTF-8 form of U+2500, the character CP437 has at C4. It is followed by a bare
  // LF, and the next check shows that no CR is left anywhere.
  EXPECT_NE(sys_.stdout_text.find("\xE2\x94\x80\xE2\x94\x80\n"),
            std::string::npos);
  EXPECT_EQ(sys_.stdout_text.find('\r'), std::string::npos);
  // Equality of the whole files covers the headers as well as the text, so the character set of
  // standard output must not reach the postings at all.
  EXPECT_EQ(dir_.read("net/2.msg"), cp437_msg);
  EXPECT_EQ(dir_.read("pkt/" + pkt_name), cp437_pkt);
}

// -f- on a terminal: the text report as the console shows text, in the
// locale's character set with LF line ends; the postings keep CP437 and the
// UTF-8 formats their own bytes.
TEST_F(CliRun, ReportOnATerminalIsShownInTheLocalesCharacterSet) {
  fresh();
  // The run without a terminal gives the plain CP437 bytes, from which the text expected on a
  // terminal is worked out below.
  ASSERT_EQ(run({"-tw", "-f-", "-net", "-pktSTATS"}, sys_), exit_ok);
  const std::string reference = sys_.stdout_text;
  ASSERT_NE(reference.find(std::string(76, '\xC4') + "\r\n"),
            std::string::npos);
  // Outside ASCII only C4 may occur. The conversion in the loop replaces just this byte, so any
  // other would make the expected text wrong.
  for (char c : reference)
    ASSERT_TRUE(static_cast<unsigned char>(c) < 0x80 || c == '\xC4');
  const std::string piped_msg = dir_.read("net/2.msg");
  ASSERT_EQ(names_in(dir_.path("pkt")).size(), 1u);
  const std::string pkt_name = names_in(dir_.path("pkt")).front();
  const std::string piped_pkt = dir_.read("pkt/" + pkt_name);
  struct test_case {
    const char* locale;
    std::string line_character;
  };
  // In UTF-8 the line character becomes three bytes. The C locale cannot show it and gets a minus
  // sign.
  const test_case cases[] = {{"C.UTF-8", "\xE2\x94\x80"}, {"C", "-"}};
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.locale);
    locale_env env(c.locale);
    std::string expected;
    // Does by hand what a terminal run should do: the CR of a CR LF pair is left out and C4 is
    // replaced. In the C locale "\xC4\r\n" becomes "-\n".
    for (std::size_t i = 0; i < reference.size(); ++i) {
      if (reference[i] == '\r' && i + 1 < reference.size() &&
          reference[i + 1] == '\n')
        continue;
      if (reference[i] == '\xC4')
        expected += c.line_character;
      else
        expected += reference[i];
    }
    std::filesystem::remove(dir_.path("net/2.msg"));
    std::filesystem::remove(dir_.path("pkt/" + pkt_name));
    fresh();
    // Has to come after fresh(), which clears this flag.
    sys_.stdout_terminal = true;
    EXPECT_EQ(run({"-tw", "-f-", "-net", "-pktSTATS"}, sys_), exit_ok);
    EXPECT_EQ(sys_.errors, "");
    EXPECT_EQ(sys_.stdout_text, expected);
    EXPECT_EQ(dir_.read("net/2.msg"), piped_msg);
    EXPECT_EQ(dir_.read("pkt/" + pkt_name), piped_pkt);
  }
  // The UTF-8 formats reach the terminal as they are.
  fresh();
  // The HTML report written to a file is the reference; on a terminal the same bytes are expected,
  // with no conversion to the locale's character set or line ends.
  ASSERT_EQ(run({"--format=html", "-tw", "-fref.html"}, sys_), exit_ok);
  fresh();
  sys_.stdout_terminal = true;
  EXPECT_EQ(run({"--format=html", "-tw", "-f-"}, sys_), exit_ok);
  EXPECT_EQ(sys_.stdout_text, dir_.read("ref.html"));
}

TEST_F(CliRun, StandardOutputThatFailsIsExitFiveAndNothingIsPosted) {
  // Makes writing to standard output fail with EPIPE, the error a program gets when the reader of
  // its pipe has gone.
  sys_.stdout_fails = EPIPE;
  EXPECT_EQ(run({"-tw", "-f-", "-net"}, sys_), exit_report_open);
  EXPECT_EQ(sys_.errors,
            std::string("standard output: ") + std::strerror(EPIPE) + "\n");
  // The report comes before the posting, so its failure must stop the run before a message is
  // written.
  EXPECT_TRUE(names_in(dir_.path("net")).empty());
}

TEST_F(CliRun, ReportIntoAPipeIsWrittenWithoutSeekingAndPosted) {
  // A posted report has no footer: the reference is posted too.
  ASSERT_EQ(run({"-tw", "-f-", "-net"}, sys_), exit_ok);
  const std::string expected = sys_.stdout_text;
  // Frees the name 2.msg, which the run into the pipe is expected to use again.
  std::filesystem::remove(dir_.path("net/2.msg"));
  ASSERT_EQ(mkfifo(dir_.path("fifo").c_str(), 0600), 0);
  // The reader is there before the run: a pipe without one is refused.
  // The report fits the pipe's buffer and is read once the run is over.
  const int fd = ::open(dir_.path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  // O_NONBLOCK lets the open return although nobody writes yet; a blocking one would wait for
  // ever, as the writer is this same thread further down.
  ASSERT_GE(fd, 0);
  fresh();
  const int rc = run({"-tw", "-f" + dir_.path("fifo"), "-net"}, sys_);
  std::string got;
  char buf[1024];
  ssize_t n;
  // The writer has closed the pipe by now, so read gives the buffered bytes and then 0. Should a
  // writer still be open, the non-blocking read would fail with EAGAIN and end the loop as well.
  while ((n = ::read(fd, buf, sizeof buf)) > 0)
    got.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  EXPECT_EQ(rc, exit_ok);
  EXPECT_EQ(sys_.errors, "");
  EXPECT_EQ(got, expected);
  // Guards against a report that is written under another name and renamed over the target, which
  // would leave an ordinary file here.
  struct stat st;
  ASSERT_EQ(stat(dir_.path("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe stays a pipe";
  EXPECT_NE(sys_.con.text.find("\n\rwriting " + dir_.path("fifo") + "  "),
            std::string::npos);
  ASSERT_EQ(names_in(dir_.path("net")), std::vector<std::string>{"2.msg"});
  EXPECT_NE(dir_.read("net/2.msg").find(without_footer_crlf_to_cr(expected)),
            std::string::npos);
}

TEST_F(CliRun, ReportIntoACharacterDevice) {
  // /dev/null cannot be truncated or read back: it is written as a stream.
  EXPECT_EQ(run({"-tw", "-f/dev/null", "-net"}, sys_), exit_ok);
  EXPECT_EQ(sys_.errors, "");
  // Since nothing can be read back from the device, a message with the report in it shows that the
  // posting uses text kept during the run.
  EXPECT_EQ(names_in(dir_.path("net")), std::vector<std::string>{"2.msg"});
  EXPECT_NE(dir_.read("net/2.msg").find("Echomail Flow Report"),
            std::string::npos);
}

// ---------------------------------------------------------------------------
// Hints after a failure.

TEST_F(CliRun, HintsNameWhatToSet) {
  struct test_case {
    const char* name;
    // Empty means that the variable is removed, which is not the same as setting it to an empty
    // text.
    std::optional<std::string> imail;
    std::string error;
    std::string hint;
  };
  // The error goes to the error text and the hint to the console. The second row shows the DOS
  // path with its backslash turned round, C:/IMAIL, and the last one expects no hint, as IMAIL
  // names a directory that exists.
  const test_case cases[] = {
      {"IMAIL not set", std::nullopt,
       std::string("imail.cf: ") + std::strerror(ENOENT) + "\n",
       "\n\rIMAIL is not set, so IMAIL's files are looked for in the current "
       "directory: set IMAIL to the IMAIL directory\r\n"},
      {"IMAIL on a drive without its variable", "C:\\IMAIL",
       std::string("C:/IMAIL/imail.cf: ") + std::strerror(ENOENT) + "\n",
       "\n\rC: is a DOS drive: set VORNEL_DRIVE_C to the directory that stands "
       "for it\r\n"},
      {"IMAIL set, directory empty", dir_.path("net"),
       dir_.path("net") + "/imail.cf: " + std::strerror(ENOENT) + "\n", ""},
  };
  // No imail.cf in the current directory either.
  std::filesystem::current_path(dir_.path("pkt"));
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    // The earlier row's value has to go first, because fresh() keeps the variables and the first
    // row relies on IMAIL being absent.
    sys_.vars.erase("IMAIL");
    if (c.imail) sys_.vars["IMAIL"] = *c.imail;
    EXPECT_EQ(run({"-tw"}, sys_), exit_config_open);
    EXPECT_EQ(sys_.errors, c.error);
    EXPECT_EQ(sys_.con.text, banner + c.hint);
  }
  std::filesystem::current_path(dir_.path());
}

// ---------------------------------------------------------------------------
// The configuration file and its jobs

class ConfigRun : public CliRun {
 protected:
  // The base set-up sets IMAIL in the environment, which would win over the configuration file. It
  // is removed so that the imail line written by config() is what the runs use.
  void SetUp() override {
    CliRun::SetUp();
    sys_.vars.erase("IMAIL");
  }
  // Writes vornel.toml (mode 0600) with `text` after the line imail =
  // the system's directory; returns the --config option.
  std::string config(const std::string& text, bool with_imail = true) {
    const std::string body =
        (with_imail ? "imail = \"" + dir_.path() + "\"\n" : std::string()) +
        text;
    dir_.write("vornel.toml", body);
    // A new file's mode depends on the umask. Group or others could often read it then, and a file
    // with a password would be refused.
    chmod(dir_.path("vornel.toml").c_str(), 0600);
    return "--config=" + dir_.path("vornel.toml");
  }
  // Maps each packet's name to its bytes, so comparing two maps checks the names, the number and
  // the contents of the packets together.
  std::map<std::string, std::string> packets() {
    std::map<std::string, std::string> out;
    for (const std::string& name : names_in(dir_.path("pkt")))
      out[name] = dir_.read("pkt/" + name);
    return out;
  }
};

TEST_F(ConfigRun, JobsAreListedByNameOneALine) {
  const std::string cfg = config(
      "[job.weekly]\nargs = [\"-lw\"]\n[job.daily]\nargs = [\"-td\"]\n"
      "[job.a-b]\nquiet = true\n");
  // The file has the jobs in another order, with a-b last, so the output shows that they are
  // sorted. A job without args is listed like the others.
  EXPECT_EQ(run({cfg, "--jobs"}, sys_), exit_ok);
  EXPECT_EQ(sys_.stdout_text, "a-b\ndaily\nweekly\n");
  EXPECT_EQ(sys_.con.text, "");
  fresh();
  // No configuration file at all: no jobs, no fault.
  sys_.vars["XDG_CONFIG_HOME"] = dir_.path("none");
  // XDG_CONFIG_HOME points to a directory that does not exist and there is no --config, so no file
  // can be found, not even one belonging to the user who runs the test.
  EXPECT_EQ(run({"--jobs"}, sys_), exit_ok);
  EXPECT_EQ(sys_.stdout_text, "");
}

// The README's weekly cron line and the same options as a job give the
// same report file, packet and console, byte for byte.
TEST_F(ConfigRun, CronLineAsAJobGivesTheSameOutput) {
  const std::vector<std::string> cron = {"--quiet",
                                         "-lw",
                                         "-sdm",
                                         "-f" + dir_.path("weekly.lst"),
                                         "-pktSYSOP.STATS",
                                         "-subjweekly_stats"};
  // The cron run uses no configuration file and therefore needs IMAIL in the environment; it is
  // taken away again before the job runs.
  sys_.vars["IMAIL"] = dir_.path();
  ASSERT_EQ(run(cron, sys_), exit_ok);
  const std::string report = dir_.read("weekly.lst");
  const std::map<std::string, std::string> pkt = packets();
  const std::string console = sys_.con.text;
  // One packet is required before comparing: two empty maps would be equal too and show nothing.
  ASSERT_EQ(pkt.size(), 1u);
  EXPECT_NE(report.find("Echomail Flow Report for last week"),
            std::string::npos);

  // Report and packet are removed so that what is read after the job run can only come from that
  // run.
  std::filesystem::remove(dir_.path("weekly.lst"));
  for (const auto& [name, bytes] : pkt)
    std::filesystem::remove(dir_.path("pkt/" + name));
  fresh();
  sys_.vars.erase("IMAIL");
  // The same options as above in the same order, with quiet = true in place of --quiet.
  const std::string cfg =
      config("[job.weekly]\nargs = [\"-lw\", \"-sdm\", \"-f" +
             dir_.path("weekly.lst") +
             "\", \"-pktSYSOP.STATS\", \"-subjweekly_stats\"]\nquiet = true\n");
  ASSERT_EQ(run({cfg, "--job=weekly"}, sys_), exit_ok);
  EXPECT_EQ(dir_.read("weekly.lst"), report);
  EXPECT_EQ(packets(), pkt);
  EXPECT_EQ(sys_.con.text, console);
  EXPECT_EQ(sys_.errors, "");
}

// The file's metrics-dir takes the metrics of a --format=prom run without
// -f; --metrics-dir and -f win over it.
TEST_F(ConfigRun, MetricsDirOfTheFileTakesThePromFile) {
  // Both directories exist from the start, so each run could write to either one, and the checks
  // show which was chosen.
  std::filesystem::create_directories(dir_.path("file-dir"));
  std::filesystem::create_directories(dir_.path("line-dir"));
  const std::string cfg =
      config("metrics-dir = \"" + dir_.path("file-dir") + "\"\n");
  ASSERT_EQ(run({cfg, "--quiet", "--format=prom"}, sys_), exit_ok)
      << sys_.con.text;
  const std::string from_file = dir_.read("file-dir/vornel.prom");
  // rfind with position 0 looks at the start of the text only, so this is a test for a prefix.
  EXPECT_EQ(from_file.rfind("# HELP vornel_build_info ", 0), 0u);
  // The metrics directory replaces the default report file; the run must not write both.
  EXPECT_FALSE(std::filesystem::exists(dir_.path("areastat.lst")));
  fresh();
  // No --format here: naming a metrics directory on the command line is enough to get the same
  // metrics file.
  ASSERT_EQ(
      run({cfg, "--quiet", "--metrics-dir=" + dir_.path("line-dir")}, sys_),
      exit_ok);
  EXPECT_EQ(dir_.read("line-dir/vornel.prom"), from_file);
  fresh();
  ASSERT_EQ(
      run({cfg, "--quiet", "--format=prom", "-f" + dir_.path("x.prom")}, sys_),
      exit_ok);
  // The three files can be equal because fresh() sets the clock back before each run and a quiet
  // metrics run leaves the system's counters alone.
  EXPECT_EQ(dir_.read("x.prom"), from_file);
}

// Faults of the file, unknown jobs and refused jobs: exit 64, the file,
// line and key named, nothing read or written.
TEST_F(ConfigRun, FaultsAreExit64NamingFileLineAndKey) {
  const std::string path = dir_.path("vornel.toml");
  struct row {
    std::string name;
    std::string file;  // after the imail line
    std::vector<std::string> args;
    std::string console;
    // Only the last row sets another mode, 0640, to give the group read access to a file with a
    // password.
    int mode = 0600;
  };
  const row rows[] = {
      {"unknown key",
       "colour = \"red\"\n",
       {"-tw"},
       "vornel: " + path + ":2: colour: unknown key; see vornel --help\n"},
      {"wrong type",
       "wait = \"long\"\n",
       {"-tw"},
       "vornel: " + path +
           ":2: wait: must be a number of seconds from 0 to 86400; see "
           "vornel --help\n"},
      {"unknown job key",
       "[job.w]\nformat = \"csv\"\nloud = true\n",
       {"--job=w"},
       "vornel: " + path +
           ":4: job.w.loud: unknown key (not a long option of vornel); see "
           "vornel --help\n"},
      {"unknown job",
       "[job.weekly]\nargs = [\"-lw\"]\n",
       {"--job=monthly"},
       "vornel: " + path +
           ": job.monthly: no such job (the jobs: weekly); see vornel "
           "--help\n"},
      {"value a job's option refuses",
       "[job.w]\nformat = \"xml\"\n",
       {"--job=w"},
       "vornel: " + path +
           ":2: job.w: unknown report format 'xml' (text, csv, json, html "
           "or prom); see vornel --help\n"},
      {"password others may read",
       "[[uplink]]\naddress = \"2:246/1\"\npassword = \"secret\"\n",
       {"-tw"},
       "vornel: " + path +
           ": holds a password but group or others may read it; chmod 600 " +
           path + "; see vornel --help\n",
       0640},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fresh();
    sys_.vars.erase("IMAIL");
    std::vector<std::string> args = {config(r.file)};
    // Must follow config(), which writes the file and sets 0600 itself.
    chmod(path.c_str(), static_cast<mode_t>(r.mode));
    args.insert(args.end(), r.args.begin(), r.args.end());
    EXPECT_EQ(run(args, sys_), exit_usage);
    EXPECT_EQ(sys_.con.text, r.console);
    // Most rows ask for a report with -tw or a job; its absence shows that the fault was found
    // before the run began.
    EXPECT_FALSE(dir_.has("areastat.lst"));
  }
  fresh();
  // A file named with --config has to exist. That differs from a search that finds no file, which
  // is no fault.
  EXPECT_EQ(run({"--config=" + dir_.path("missing.toml"), "-tw"}, sys_),
            exit_usage);
  EXPECT_EQ(sys_.con.text, "vornel: " + dir_.path("missing.toml") + ": " +
                               std::strerror(ENOENT) + "; see vornel --help\n");
}

// A job is always checked: a warning stops it, even a plain report.
TEST_F(ConfigRun, AJobThatDrawsAWarningDoesNothing) {
  // On the command line, -tw with an unknown option would warn and still write the report. As a
  // job, the same arguments end with exit_usage and no report.
  const std::string cfg = config("[job.w]\nargs = [\"-tw\", \"-x\"]\n");
  EXPECT_EQ(run({cfg, "--job=w"}, sys_), exit_usage);
  EXPECT_EQ(sys_.con.text,
            banner +
                "\n\rwarning! unknown option -x ignored.\r\nvornel: job w: "
                "nothing done, as an argument drew the warning above\n");
  EXPECT_FALSE(dir_.has("areastat.lst"));
}

// Command line over environment over file: IMAIL from the file unless
// the environment has it; a job's values give way to the command line's.
TEST_F(ConfigRun, CommandLineOverEnvironmentOverFile) {
  const std::string cfg = config(
      "db = \"/f/history.db\"\nwait = 7\n[drives]\nc = \"/f/c\"\n"
      "[job.w]\nargs = [\"-tw\", \"-fjob.lst\"]\nformat = \"csv\"\n");
  // The file's IMAIL is used when the environment has none.
  EXPECT_EQ(run({cfg, "--quiet", "-tw"}, sys_), exit_ok);
  EXPECT_TRUE(dir_.has("areastat.lst"));
  fresh();
  // A directory without imail.cf: the run fails there, which shows that the environment wins
  // although the file's value would have worked.
  sys_.vars["IMAIL"] = dir_.path("none");
  EXPECT_EQ(run({cfg, "--quiet", "-tw"}, sys_), exit_config_open);
  EXPECT_EQ(sys_.errors,
            dir_.path("none") + "/imail.cf: " + std::strerror(ENOENT) + "\n");

  fresh();
  sys_.vars.erase("IMAIL");
  sys_.vars["VORNEL_DB"] = "/e/history.db";
  // Each value competes with another: -fcli.lst with -fjob.lst, text with csv, 3 seconds with 7,
  // and the environment's database with the file's. --show prints the outcome in place of a run.
  EXPECT_EQ(
      run({cfg, "--job=w", "-fcli.lst", "--format=text", "--wait=3", "--show"},
          sys_),
      exit_ok);
  const std::string expected =
      "configuration file: " + dir_.path("vornel.toml") + "\n" + "job: w (" +
      dir_.path("vornel.toml") + ":6)\n" +
      "arguments: --format=csv -tw -fjob.lst " + cfg +
      " --job=w -fcli.lst --format=text --wait=3 --show\n"
      "run: report\n"
      "IMAIL: " +
      dir_.path() +
      " (configuration file)\n"
      "drive C: /f/c (configuration file)\n"
      "history database: /e/history.db (environment VORNEL_DB)\n"
      "wait: 3 s (--wait)\n"
      "period: this week\n"
      "report: echomail flow\n"
      "sort: by name\n"
      "include empty areas: no\n"
      "groups included: all\n"
      "groups excluded: none\n"
      "area tags: all\n"
      "status included: all\n"
      "status excluded: none\n"
      "types excluded: none\n"
      "link: any\n"
      "report file: cli.lst\n"
      "format: text\n"
      "charset: cp437\n"
      "netmail: no\n"
      "echomail area: none\n"
      "subject: echomail stats\n"
      "origin line: another fine area stat report\n"
      "destination: the main address\n"
      "origin: the main address\n"
      "split: 16 Kb\n"
      "chrs kludge: no\n"
      "record a snapshot: no\n"
      "quiet: no\n";
  EXPECT_EQ(sys_.stdout_text, expected);
  EXPECT_EQ(sys_.con.text, "");
  // Neither the report file that won nor the one that lost may exist, as --show only tells what
  // would be done.
  EXPECT_FALSE(dir_.has("cli.lst"));
  EXPECT_FALSE(dir_.has("job.lst"));
}

// --show reads none of IMAIL's files, and says when the run would be
// refused.
TEST_F(ConfigRun, ShowReadsNothingAndTellsARefusal) {
  // Written without the imail line, so the environment is the only source of IMAIL here. The
  // directory it names does not exist, and the run must not notice.
  const std::string cfg =
      config("[job.p]\nargs = [\"-net\", \"-zz\"]\n", false);
  sys_.vars["IMAIL"] = dir_.path("none");
  // --show returns the code the run itself would end with, here that of a job stopped by a
  // warning, and still prints the settings.
  EXPECT_EQ(run({cfg, "--job=p", "--show"}, sys_), exit_usage);
  const std::string& out = sys_.stdout_text;
  EXPECT_NE(
      out.find("\nIMAIL: " + dir_.path("none") + " (environment IMAIL)\n"),
      std::string::npos);
  EXPECT_NE(out.find("\nnetmail: yes\n"), std::string::npos);
  const std::string end =
      "warning: warning! unknown option -zz ignored.\n"
      "refused: job p: nothing done, as an argument drew the warning above\n";
  // Needed before the substr below: with a shorter output the unsigned difference would wrap to a
  // huge position and substr would throw.
  ASSERT_GE(out.size(), end.size());
  EXPECT_EQ(out.substr(out.size() - end.size()), end);
  EXPECT_EQ(sys_.errors, "");
}

// A lock another program holds is tried again for --wait seconds (or the
// file's wait), then the run fails as it would at once.
class lock_holding_system : public test_system {
 public:
  // The base class counts the sleep first, so the test against release_after_ms includes the sleep
  // just made. Clearing fail_open drops all failures set there, and the next attempt to open the
  // file succeeds.
  void sleep_ms(int ms) override {
    test_system::sleep_ms(ms);
    if (release_after_ms >= 0 && slept_ms >= release_after_ms)
      fail_open.clear();
  }
  // A negative value means that the lock is never released.
  int release_after_ms = -1;
};

TEST_F(ConfigRun, WaitRetriesALockedFile) {
  struct row {
    std::string name;
    std::vector<std::string> args;
    std::string file;
    int release_after_ms;
    int rc;
    int slept_ms;
  };
  // Seconds become milliseconds slept: --wait=2 gives 2000 and wait = 1 gives 1000. --wait=0 beats
  // the file's 5 seconds and sleeps not at all. In the last row the lock goes after 1500 ms, so
  // the run must go on then and not use up its 60 seconds.
  const row rows[] = {
      {"no wait: at once", {"-tw"}, "", -1, exit_area_open, 0},
      {"--wait gives up", {"--wait=2", "-tw"}, "", -1, exit_area_open, 2000},
      {"the file's wait", {"-tw"}, "wait = 1\n", -1, exit_area_open, 1000},
      {"--wait over the file's",
       {"--wait=0", "-tw"},
       "wait = 5\n",
       -1,
       exit_area_open,
       0},
      {"released while waiting", {"--wait=60", "-tw"}, "", 1500, exit_ok, 1500},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row has a system of its own in place of sys_, so slept_ms starts afresh. IMAIL is not
    // set in it, and the directory comes from the configuration file.
    lock_holding_system sys;
    sys.con = testkit::recording_console(false);
    sys.clock = {march_15_1995, 0};
    std::vector<std::string> args = {config(r.file)};
    args.insert(args.end(), r.args.begin(), r.args.end());
    args.emplace_back("--quiet");
    // EWOULDBLOCK is what a non-blocking lock attempt reports when another holds the lock. A
    // failure that counts as a lock is what makes the run try again.
    sys.fail_open[dir_.path("imail.ar")] = EWOULDBLOCK;
    sys.release_after_ms = r.release_after_ms;
    EXPECT_EQ(run(args, sys), r.rc);
    EXPECT_EQ(sys.slept_ms, r.slept_ms);
    if (r.rc == exit_area_open) {
      // The error appears once, however many attempts were made, and reads as it would without
      // waiting.
      EXPECT_EQ(sys.errors, dir_.path("imail.ar") + ": " +
                                std::strerror(EWOULDBLOCK) + "\n");
    }
  }
}

// -f takes a path as long as the system allows: the report lands under
// the name given, not one cut to 79 characters.
TEST_F(CliRun, ReportFileTakesALongPath) {
  // The length is split over a directory of 90 characters and a file name of 104, because file
  // systems commonly limit a single name to 255 bytes.
  const std::string sub = dir_.path(std::string(90, 'd'));
  std::filesystem::create_directories(sub);
  const std::string name = sub + "/" + std::string(100, 'r') + ".lst";
  // 90 and 104 characters with two slashes make 196 before the scratch directory's own path is
  // added, far beyond a cut at 79.
  ASSERT_GT(name.size(), 190u);
  EXPECT_EQ(run({"--quiet", "-tw", "-f" + name}, sys_), exit_ok);
  EXPECT_TRUE(std::filesystem::exists(name));
  EXPECT_EQ(sys_.con.text, "");
}

// The mistakes of a posting run: nothing is posted or written, exit 64,
// and every message is on a line of its own (a quiet console ends a line
// with a line feed).
TEST_F(CliRun, MistakesNeverPost) {
  // The closing line shared by the rows that are stopped by a warning. It follows the warning and
  // tells that nothing was carried out.
  const std::string refusal =
      "vornel: nothing posted, reset or recorded, as an argument drew the "
      "warning above\n";
  struct row {
    std::string name;
    std::vector<std::string> args;
    std::string console;
    std::string errors;
  };
  // Where the words go differs: warnings are on the console, while the missing option file is
  // reported in the error text and leaves only the refusal on the console. The last row is stopped
  // by the refused format, whose message takes the place of the shared one.
  const row rows[] = {
      {"a blank ends the scan",
       {"--quiet", "-pktSYSOP.STATS", "-subj", "weekly", "stats", "-fw.lst"},
       "warning! weekly ignored: it begins with neither - nor /, so the "
       "options end here (a value follows its option without a blank: "
       "-subjweekly).\n\rwarning! stats ignored: it comes after the end of "
       "the options.\n\rwarning! -fw.lst ignored: it comes after the end of "
       "the options.\n" +
           refusal,
       ""},
      {"a missing option file",
       {"--quiet", "-@missing.opt", "-pktSYSOP.STATS"},
       refusal,
       "missing.opt: " + std::string(std::strerror(ENOENT)) + "\n"},
      {"an unusable destination",
       {"--quiet", "-tw", "-net", "-destfoo"},
       "\awarning! invalid destination address specified. using main.\n" +
           refusal,
       ""},
      {"an unknown option and a refused format",
       {"--quiet", "-zz", "--format=csv", "-net"},
       "warning! unknown option -zz ignored.\nvornel: --format=csv reports "
       "cannot be posted: -net and -pkt post the text report only; see "
       "vornel --help\n",
       ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fresh();
    // Each row asks for a posting with -net or -pkt. The same kind of warning in a plain report
    // would let the run go on and end with exit_ok.
    EXPECT_EQ(run(r.args, sys_), exit_usage);
    EXPECT_EQ(sys_.con.text, r.console);
    EXPECT_EQ(sys_.errors, r.errors);
    EXPECT_TRUE(names_in(dir_.path("net")).empty());
    EXPECT_TRUE(names_in(dir_.path("pkt")).empty());
    EXPECT_FALSE(dir_.has("areastat.lst"));
    // Named only in the first row, where -fw.lst comes after the end of the options; for the other
    // rows this check holds anyway.
    EXPECT_FALSE(dir_.has("w.lst"));
  }
}

}  // namespace
}  // namespace vornel
