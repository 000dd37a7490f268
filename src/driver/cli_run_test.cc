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
#include <string>
#include <thread>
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

const std::string sep(separator_line);
const std::string banner = "<clear>" + sep + "\r\n         vornel v.1.70b\r\n";

std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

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
    a.bytes = {3072, 0, 9216, 0, 0, 0, 0, 0};
    a.last_traffic = static_cast<std::uint32_t>(march_15_1995 - 86400);
    areas_ = {a};
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    write_system();
  }
  void TearDown() override { std::filesystem::current_path(old_cwd_); }

  void write_system() {
    dir_.write("imail.cf", text_of(build_config(config_)));
    dir_.write("imail.ar", text_of(build_area_file(areas_)));
  }
  // A fresh system with the fixture's settings.
  void fresh() {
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
  explicit locale_env(const char* value) {
    if (const char* old = std::getenv("LC_ALL")) old_ = old;
    setenv("LC_ALL", value, 1);
  }
  ~locale_env() {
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
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
    return "<no pty>";
  int out[2];
  if (pipe(out) != 0) return "<no pipe>";
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(out[1], 1);
    ::close(out[0]);
    ::close(master);
    int rc;
    {
      platform::posix_system sys;
      rc = run(args, sys);
    }
    _exit(rc);
  }
  ::close(out[1]);
  ::close(slave);
  std::string text;
  pollfd p{out[0], POLLIN, 0};
  char buf[4096];
  int status = 0;
  // Timed by the clock: once the child has closed its output, poll reports
  // the hang-up at once and no longer waits.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  bool output_open = true;
  while (std::chrono::steady_clock::now() < deadline) {
    while (output_open && poll(&p, 1, 10) > 0) {
      ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) {
        output_open = false;
        break;
      }
      text.append(buf, static_cast<std::size_t>(n));
    }
    if (!output_open) poll(nullptr, 0, 5);
    if (waitpid(pid, &status, WNOHANG) == pid) {
      // What the child wrote after the last poll is still in the pipe.
      for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
      ::close(out[0]);
      ::close(master);
      return text + "|" + std::to_string(WEXITSTATUS(status));
    }
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  ::close(out[0]);
  ::close(master);
  return "<waiting>";
}

TEST(HelpOnATerminal, NoKeyWaitEvenOnATerminal) {
  locale_env env("C");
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
  const test_case cases[] = {
      {{"-resetall", "--dry-rum"}, "unknown option --dry-rum"},
      {{"--bogus", "-net"}, "unknown option --bogus"},
      {{"--format=xml"},
       "unknown report format 'xml' (text, csv, json or html)"},
      {{"--format"}, "--format needs a value (--format=...)"},
      {{"--quiet=yes", "-resetall"}, "--quiet takes no value"},
      {{"-resetall", "now", "--dry-run"},
       "--dry-run comes after now, where the options end"},
      {{"-resetall", "-split99999999999", "--dry-run"},
       "--dry-run comes after -split99999999999, where the options end"},
  };
  const std::string ar_before = dir_.read("imail.ar");
  const std::vector<std::string> names_before = names_in(dir_.path());
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.message);
    fresh();
    EXPECT_EQ(run(c.args, sys_), exit_usage);
    EXPECT_EQ(sys_.con.text, "vornel: " + c.message + "; see vornel --help\n");
    EXPECT_EQ(sys_.errors, "");
    EXPECT_EQ(sys_.stdout_text, "");
    EXPECT_EQ(dir_.read("imail.ar"), ar_before);
    EXPECT_EQ(names_in(dir_.path()), names_before);
  }
}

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

TEST_F(CliRun, DryRunTellsTheCountAndChangesNothing) {
  area_spec idle;
  idle.tag = "IDLE";
  areas_.push_back(idle);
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
  EXPECT_EQ(run({"-tw", "-dest", "2:246/1", "-net"}, sys_), exit_ok);
  EXPECT_EQ(sys_.con.text.substr(0, banner.size()), banner);
  const std::string rest = sys_.con.text.substr(banner.size());
  EXPECT_EQ(rest.substr(0, 2), "\n\r");
  EXPECT_EQ(
      rest.find("\n\rwarning! 2:246/1 ignored: it begins with neither - nor /, "
                "so the options end here (a value follows its option without "
                "a blank: -dest2:246/1).\n\rwarning! -net ignored: it comes "
                "after the end of the options." +
                sep),
      0u);
  // -net was ignored, as it always was.
  EXPECT_TRUE(names_in(dir_.path("net")).empty());
  EXPECT_TRUE(dir_.has("areastat.lst"));
}

TEST_F(CliRun, UnknownOptionsOfTheOptionFileAreTold) {
  dir_.write("weekly.opt", "; weekly\r\n-tw\r\n-sxm\r\nnet\r\n");
  EXPECT_EQ(run({"-@weekly.opt"}, sys_), exit_ok);
  EXPECT_EQ(sys_.con.text.substr(0, banner.size() + 55),
            banner + "\n\rwarning! unknown option -sxm in weekly.opt ignored." +
                sep.substr(0, 2));
  EXPECT_NE(dir_.read("areastat.lst").find("for this week"), std::string::npos);
}

// ---------------------------------------------------------------------------
// --quiet

TEST_F(CliRun, QuietRunThatGoesWellShowsNothing) {
  const std::vector<std::string> runs[] = {
      {"--quiet", "-tw"},
      {"--quiet", "-tw", "-net", "-pktSTATS", "-fq.lst"},
      {"--quiet", "-gs"},
      {"--quiet", "-da1"},
      {"--quiet", "-bNONE*"},  // no matching area
      {"--quiet", "-resetall"},
      {"--quiet", "-resetall", "--dry-run"},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(args.back());
    fresh();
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
  EXPECT_EQ(names_in(dir_.path("net")).size(), 1u);
}

TEST_F(CliRun, QuietRunStillShowsWarningsAndErrors) {
  std::filesystem::remove_all(dir_.path("net"));
  EXPECT_EQ(run({"--quiet", "-tw", "-link2", "-net", "-pktSTATS", "x"}, sys_),
            exit_posting_failed);
  EXPECT_EQ(sys_.con.text,
            "warning! x ignored: it begins with neither - nor /, so the "
            "options end here.\n\r\awarning! invalid link address specified. "
            "ignored.\n\runable to write " +
                dir_.path("net") + "/2.msg: " + std::strerror(ENOENT) + "\n");
  EXPECT_EQ(names_in(dir_.path("pkt")).size(), 1u);
}

// ---------------------------------------------------------------------------
// The report on standard output, a pipe or a device.

std::string without_footer_crlf_to_cr(std::string text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out.push_back('\r');
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

TEST_F(CliRun, ReportOnStandardOutputIsTheReportFilesBytes) {
  for (const char* append : {"", "+"}) {
    SCOPED_TRACE(append);
    fresh();
    ASSERT_EQ(run({"-tw", "-fref.lst"}, sys_), exit_ok);
    const std::string reference = dir_.read("ref.lst");
    ASSERT_NE(reference.find("Echomail Flow Report for this week\r\n"),
              std::string::npos);
    fresh();
    EXPECT_EQ(run({"-tw", std::string("-f") + append + "-"}, sys_), exit_ok);
    EXPECT_EQ(sys_.stdout_text, reference);
    EXPECT_FALSE(dir_.has("-"));
    EXPECT_NE(sys_.con.text.find("\n\rwriting standard output  \n\rdone!\n"),
              std::string::npos);
  }
}

TEST_F(CliRun, ReportOnStandardOutputIsPostedFromTheTextWritten) {
  EXPECT_EQ(run({"-tw", "-f-", "-net", "-pktSTATS"}, sys_), exit_ok);
  EXPECT_EQ(sys_.errors, "");
  ASSERT_EQ(names_in(dir_.path("net")), std::vector<std::string>{"2.msg"});
  const std::string msg = dir_.read("net/2.msg");
  const std::string body = without_footer_crlf_to_cr(sys_.stdout_text);
  EXPECT_NE(msg.find(body + "\r\r--- \r"), std::string::npos);
  ASSERT_EQ(names_in(dir_.path("pkt")).size(), 1u);
  const std::string pkt =
      dir_.read("pkt/" + names_in(dir_.path("pkt")).front());
  EXPECT_NE(pkt.find(body + "--- \r"), std::string::npos);
}

// A UTF-8 report on standard output: the postings carry the same CP437
// bytes as those of the CP437 report.
TEST_F(CliRun, Utf8ReportOnStandardOutputIsPostedAsCp437) {
  ASSERT_EQ(run({"-tw", "-f-", "-net", "-pktSTATS"}, sys_), exit_ok);
  const std::string cp437_msg = dir_.read("net/2.msg");
  ASSERT_EQ(names_in(dir_.path("pkt")).size(), 1u);
  const std::string pkt_name = names_in(dir_.path("pkt")).front();
  const std::string cp437_pkt = dir_.read("pkt/" + pkt_name);
  ASSERT_NE(cp437_msg.find(std::string(76, '\xC4') + "\r"), std::string::npos);
  std::filesystem::remove(dir_.path("net/2.msg"));
  std::filesystem::remove(dir_.path("pkt/" + pkt_name));
  fresh();
  EXPECT_EQ(run({"--charset=utf-8", "-tw", "-f-", "-net", "-pktSTATS"}, sys_),
            exit_ok);
  EXPECT_EQ(sys_.errors, "");
  EXPECT_NE(sys_.stdout_text.find("\xE2\x94\x80\xE2\x94\x80\n"),
            std::string::npos);
  EXPECT_EQ(sys_.stdout_text.find('\r'), std::string::npos);
  EXPECT_EQ(dir_.read("net/2.msg"), cp437_msg);
  EXPECT_EQ(dir_.read("pkt/" + pkt_name), cp437_pkt);
}

// -f- on a terminal: the text report as the console shows text, in the
// locale's character set with LF line ends; the postings keep CP437 and the
// UTF-8 formats their own bytes.
TEST_F(CliRun, ReportOnATerminalIsShownInTheLocalesCharacterSet) {
  fresh();
  ASSERT_EQ(run({"-tw", "-f-", "-net", "-pktSTATS"}, sys_), exit_ok);
  const std::string reference = sys_.stdout_text;
  ASSERT_NE(reference.find(std::string(76, '\xC4') + "\r\n"),
            std::string::npos);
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
  const test_case cases[] = {{"C.UTF-8", "\xE2\x94\x80"}, {"C", "-"}};
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.locale);
    locale_env env(c.locale);
    std::string expected;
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
    sys_.stdout_terminal = true;
    EXPECT_EQ(run({"-tw", "-f-", "-net", "-pktSTATS"}, sys_), exit_ok);
    EXPECT_EQ(sys_.errors, "");
    EXPECT_EQ(sys_.stdout_text, expected);
    EXPECT_EQ(dir_.read("net/2.msg"), piped_msg);
    EXPECT_EQ(dir_.read("pkt/" + pkt_name), piped_pkt);
  }
  // The UTF-8 formats reach the terminal as they are.
  fresh();
  ASSERT_EQ(run({"--format=html", "-tw", "-fref.html"}, sys_), exit_ok);
  fresh();
  sys_.stdout_terminal = true;
  EXPECT_EQ(run({"--format=html", "-tw", "-f-"}, sys_), exit_ok);
  EXPECT_EQ(sys_.stdout_text, dir_.read("ref.html"));
}

TEST_F(CliRun, StandardOutputThatFailsIsExitFiveAndNothingIsPosted) {
  sys_.stdout_fails = EPIPE;
  EXPECT_EQ(run({"-tw", "-f-", "-net"}, sys_), exit_report_open);
  EXPECT_EQ(sys_.errors,
            std::string("standard output: ") + std::strerror(EPIPE) + "\n");
  EXPECT_TRUE(names_in(dir_.path("net")).empty());
}

TEST_F(CliRun, ReportIntoAPipeIsWrittenWithoutSeekingAndPosted) {
  // A posted report has no footer: the reference is posted too.
  ASSERT_EQ(run({"-tw", "-f-", "-net"}, sys_), exit_ok);
  const std::string expected = sys_.stdout_text;
  std::filesystem::remove(dir_.path("net/2.msg"));
  ASSERT_EQ(mkfifo(dir_.path("fifo").c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] {
    int fd = ::open(dir_.path("fifo").c_str(), O_RDONLY);
    char buf[1024];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
      got.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
  });
  fresh();
  const int rc = run({"-tw", "-f" + dir_.path("fifo"), "-net"}, sys_);
  reader.join();
  EXPECT_EQ(rc, exit_ok);
  EXPECT_EQ(sys_.errors, "");
  EXPECT_EQ(got, expected);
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
  EXPECT_EQ(names_in(dir_.path("net")), std::vector<std::string>{"2.msg"});
  EXPECT_NE(dir_.read("net/2.msg").find("Echomail Flow Report"),
            std::string::npos);
}

// ---------------------------------------------------------------------------
// Hints after a failure.

TEST_F(CliRun, HintsNameWhatToSet) {
  struct test_case {
    const char* name;
    std::optional<std::string> imail;
    std::string error;
    std::string hint;
  };
  const test_case cases[] = {
      {"IMAIL not set", std::nullopt,
       std::string("imail.cf: ") + std::strerror(ENOENT) + "\n",
       "\n\rIMAIL is not set, so IMAIL's files are looked for in the current "
       "directory: set IMAIL to the IMAIL directory"},
      {"IMAIL on a drive without its variable", "C:\\IMAIL",
       std::string("C:/IMAIL/imail.cf: ") + std::strerror(ENOENT) + "\n",
       "\n\rC: is a DOS drive: set VORNEL_DRIVE_C to the directory that stands "
       "for it"},
      {"IMAIL set, directory empty", dir_.path("net"),
       dir_.path("net") + "/imail.cf: " + std::strerror(ENOENT) + "\n", ""},
  };
  // No imail.cf in the current directory either.
  std::filesystem::current_path(dir_.path("pkt"));
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    sys_.vars.erase("IMAIL");
    if (c.imail) sys_.vars["IMAIL"] = *c.imail;
    EXPECT_EQ(run({"-tw"}, sys_), exit_config_open);
    EXPECT_EQ(sys_.errors, c.error);
    EXPECT_EQ(sys_.con.text, banner + c.hint);
  }
  std::filesystem::current_path(dir_.path());
}

}  // namespace
}  // namespace vornel
