/*
 * Exercises the posting of a finished report as a netmail message and as an echomail packet. The
 * fixture holds a scratch directory, a system with a set clock and the options; a test changes
 * `opts_` and `spec_`, calls `post()`, then compares the stored bytes, the names in the
 * directories, the console text and the error text. Netmail is posted before echomail, and tests
 * show that the failure of one leaves the other made. The last test leaves the fixture: it forks
 * whole runs on the real clock into shared directories and looks for message ids that occur twice.
 */
#include "driver/posting.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "driver/run.h"
#include "fidonet/packet_writer.h"
#include "imail/builder.h"
#include "testkit/fido_files.h"
#include "testkit/test_system.h"
#include "vocab/exit_status.h"

namespace vornel {
namespace {

using namespace testkit;

class PostingTest : public ::testing::Test {
 protected:
  PostingTest() {
    // The set clock makes the results predictable: the packet name 6553f100.PKT and the MSGID
    // serials expected below hold only for this time.
    sys_.clock = {nov_14_2023, 0};
    // Stands in for drive C:, so C:\MAIL\OUT is looked up below the scratch directory, where it
    // has to be found as mail/out.
    sys_.vars["VORNEL_DRIVE_C"] = dir_.path();
    // IMAIL's DOS paths; the directories on disk are in lower case.
    spec_.netmail_dir = "C:\\MAIL\\NETMAIL";
    spec_.packet_dir = "C:\\MAIL\\OUT";
    std::filesystem::create_directories(dir_ / "mail/netmail");
    std::filesystem::create_directories(dir_ / "mail/out");
    std::filesystem::create_directories(dir_ / "mail/pref");
    // The destination comes first in the INTL line the tests expect: "2:246/1 2:246/100".
    opts_.posting.dest_addr = {2, 246, 1, 0};
    opts_.posting.orig_addr = {2, 246, 100, 0};
    write_file(report_, "the report\r\n");
  }

  // Posts with the present `opts_` and `spec_` and gives the exit status. With null the text is
  // read from `report_`; otherwise the given text is posted and the file is not opened.
  int post(const std::string* written_text = nullptr) {
    // The configuration is built anew on each call, so a test may change `spec_` between two
    // posts.
    std::vector<std::uint8_t> raw = build_config(spec_);
    // std::copy checks no bounds: `config_.raw` must hold at least as many bytes as build_config
    // makes.
    std::copy(raw.begin(), raw.end(), config_.raw.begin());
    return post_report(sys_, opts_.posting, opts_.output.charset, config_,
                       prog_, report_, written_text);
  }

  scratch_dir dir_;
  // Initialized from `dir_`, so it must stay declared after it; `prog_` depends on `sys_` in the
  // same way.
  std::string report_ = dir_ / "areastat.lst";
  sleeping_clock_system sys_;
  progress prog_{sys_.console()};
  config_spec spec_;
  imail_config config_;
  report_opts opts_;
};

TEST_F(PostingTest, NetmailThenEchomailWithThePostingValues) {
  opts_.posting.post_netmail = true;
  opts_.posting.pkt_area = "stats";
  // The letters show up in the attribute word and in the FLAGS line; a post without letters has no
  // FLAGS line, as WrittenTextIsPostedWithoutOpeningTheReport expects.
  opts_.posting.attrib_letters = "hid";
  // Underscores stand for blanks: "area_stats" is posted as "area stats", and the origin "my_bbs"
  // as "my bbs".
  opts_.posting.subject = "area_stats";
  opts_.posting.origin_text = "my_bbs";
  post();

  netmail_fields n;
  n.subject = "area stats";
  n.attribute = 0x0301;
  // The literal is split before FLAGS because a hex escape takes in the hex digits that follow it:
  // "\x01F" would be the single character 0x1F. The report's "\r\n" is stored as "\r" alone.
  n.text =
      "\x01INTL 2:246/1 2:246/100\r\x01"
      "FLAGS DIR IMM\r"
      "\x01MSGID: 2:246/100.0 00a1b675\r\x01PID: vornel v.1.70b\r"
      "the report\r\r\r--- \r";
  EXPECT_EQ(read_file(dir_ / "mail/netmail/2.msg"), stored_message(n));

  // The echomail serial comes after the netmail's: one hundredth later.
  echomail_fields e;
  e.subject = "area stats";
  e.origin = "my bbs";
  e.serial = nov_14_2023_serial | 1u << 25;
  e.body = "the report\r";
  EXPECT_EQ(read_file(dir_ / "mail/out/6553f100.PKT"),
            packet_header_bytes({}) + packed_message(e) + end_mark);

  EXPECT_EQ(sys_.con.text, "\n\rcreating netmail  \n\rcreating pkt  ");
  EXPECT_EQ(sys_.errors, "");
  EXPECT_EQ(names_in(dir_ / "mail/netmail"), std::vector<std::string>{"2.msg"});
  EXPECT_EQ(names_in(dir_ / "mail/out"),
            std::vector<std::string>{"6553f100.PKT"});
}

TEST_F(PostingTest, PreferredPacketDirectoryWins) {
  struct test_case {
    std::string preferred;
    std::string used;
  };
  // The ordinary packet directory stays valid in both cases, so the first shows that the preferred
  // one takes precedence, the second that an empty one falls back to it.
  const test_case cases[] = {
      {"C:\\MAIL\\PREF", "mail/pref"},
      {"", "mail/out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.used);
    spec_.preferred_packet_dir = c.preferred;
    opts_.posting.pkt_area = "stats";
    post();
    EXPECT_EQ(names_in(dir_ / c.used),
              std::vector<std::string>{"6553f100.PKT"});
    std::filesystem::remove(dir_ / (c.used + "/6553f100.PKT"));
  }
}

TEST_F(PostingTest, OnlyWhatWasAskedFor) {
  opts_.posting.post_netmail = false;
  opts_.posting.pkt_area = "";
  post();
  EXPECT_EQ(sys_.con.text, "");
  EXPECT_TRUE(names_in(dir_ / "mail/netmail").empty());
  EXPECT_TRUE(names_in(dir_ / "mail/out").empty());

  // The netmail switch is still off from above, so this asks for the packet alone.
  opts_.posting.pkt_area = "stats";
  post();
  EXPECT_EQ(sys_.con.text, "\n\rcreating pkt  ");
  EXPECT_TRUE(names_in(dir_ / "mail/netmail").empty());
}

TEST_F(PostingTest, ReportThatCannotBeOpenedFailsBothPostings) {
  opts_.posting.post_netmail = true;
  opts_.posting.pkt_area = "stats";
  // Makes the open fail although the constructor wrote the file.
  sys_.fail_open[report_] = EACCES;
  EXPECT_EQ(post(), exit_posting_failed);
  std::string line = report_ + ": " + std::strerror(EACCES) + "\n";
  // The line comes twice because each of the two postings fails on the report for itself.
  EXPECT_EQ(sys_.errors, line + line);
  // Each error report begins a line of its own.
  EXPECT_EQ(sys_.con.text, "\n\n");
  EXPECT_TRUE(names_in(dir_ / "mail/netmail").empty());
  EXPECT_TRUE(names_in(dir_ / "mail/out").empty());
}

// Every way a posting can fail gives exit_posting_failed, names the error
// on the console, and leaves the other posting made.
TEST_F(PostingTest, FailedPostingIsExitSevenAndTheOtherIsStillMade) {
  struct test_case {
    const char* name;
    std::string netmail_dir;
    std::string packet_dir;
    // Runs after the directories are made afresh and before the post.
    std::function<void()> prepare;
    std::string console;
    const char* made;  // the directory that gets its posting
  };
  const std::string root = dir_.path();
  const test_case cases[] = {
      {"netmail directory missing", "C:\\MAIL\\GONE", "C:\\MAIL\\OUT", [] {},
       "\n\rcreating netmail \n\runable to write " + root +
           "/MAIL/GONE/2.msg: " + std::strerror(ENOENT) + " \n\rcreating pkt  ",
       "mail/out"},
      {"packet directory missing", "C:\\MAIL\\NETMAIL", "C:\\MAIL\\GONE", [] {},
       "\n\rcreating netmail  \n\runable to write " + root +
           "/MAIL/GONE/6553f100.PKT: " + std::strerror(ENOENT),
       "mail/netmail"},
      {"no free packet name", "C:\\MAIL\\NETMAIL", "C:\\MAIL\\OUT",
       [&] {
         // Takes the names from 6553f100 upward, as many as the posting tries, so that its search
         // finds none free.
         for (std::uint32_t k = 0; k < packet_name_tries; ++k)
           write_file(dir_ / ("mail/out/" + packet_name(0x6553f100 + k)), "");
       },
       "\n\rcreating netmail  \n\rno free packet name in " + root +
           "/MAIL/OUT, echomail not posted ",
       "mail/netmail"},
      {"drive without its variable", "D:\\NETMAIL", "C:\\MAIL\\OUT", [] {},
       "\n\rcreating netmail \n\runable to write D:/NETMAIL/2.msg: " +
           std::string(std::strerror(ENOENT)) +
           "\n\rD: is a DOS drive: set VORNEL_DRIVE_D to the directory that "
           "stands for it \n\rcreating pkt  ",
       "mail/out"},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.name);
    // A 2.msg or a packet left by the case before would upset the exact lists of names below.
    std::filesystem::remove_all(dir_ / "mail");
    for (const char* d : {"mail/netmail", "mail/out"})
      std::filesystem::create_directories(dir_ / d);
    c.prepare();
    // Counted after `prepare`, so that the files which use up the packet names are not taken for a
    // posting.
    const std::size_t before = names_in(dir_ / "mail/out").size();
    sys_.con.text.clear();
    spec_.netmail_dir = c.netmail_dir;
    spec_.packet_dir = c.packet_dir;
    opts_.posting.post_netmail = true;
    opts_.posting.pkt_area = "stats";
    EXPECT_EQ(post(), exit_posting_failed);
    EXPECT_EQ(sys_.con.text, c.console);
    // `made` is a char pointer; the std::string makes this compare the text and not the addresses.
    if (std::string(c.made) == "mail/out") {
      EXPECT_EQ(names_in(dir_ / "mail/out"),
                std::vector<std::string>{"6553f100.PKT"});
    } else {
      EXPECT_EQ(names_in(dir_ / "mail/netmail"),
                std::vector<std::string>{"2.msg"});
      EXPECT_EQ(names_in(dir_ / "mail/out").size(), before);
    }
  }
}

TEST_F(PostingTest, WrittenTextIsPostedWithoutOpeningTheReport) {
  // A report written to a stream: the file is not there to be read.
  opts_.posting.post_netmail = true;
  opts_.posting.pkt_area = "stats";
  sys_.fail_open[report_] = EACCES;
  const std::string text = "the report\r\n";
  // With the open set to fail, exit_ok and the empty error text show that the report was not
  // opened.
  EXPECT_EQ(post(&text), exit_ok);
  EXPECT_EQ(sys_.errors, "");

  netmail_fields n;
  n.text =
      "\x01INTL 2:246/1 2:246/100\r"
      "\x01MSGID: 2:246/100.0 00a1b675\r\x01PID: vornel v.1.70b\r"
      "the report\r\r\r--- \r";
  EXPECT_EQ(read_file(dir_ / "mail/netmail/2.msg"), stored_message(n));
  echomail_fields e;
  e.serial = nov_14_2023_serial | 1u << 25;
  e.body = "the report\r";
  EXPECT_EQ(read_file(dir_ / "mail/out/6553f100.PKT"),
            packet_header_bytes({}) + packed_message(e) + end_mark);
}

TEST_F(PostingTest, NoPacketWithoutAWritableDirectory) {
  opts_.posting.pkt_area = "stats";
  spec_.packet_dir = "C:\\MAIL\\GONE";
  EXPECT_EQ(post(), exit_posting_failed);
  // The lost echomail is told, naming the translated path.
  EXPECT_EQ(sys_.con.text.rfind("\n\runable to write ", 0), 0u);
  // The directory is named as the configuration spells it, in capitals, below the path that stands
  // for C:.
  EXPECT_NE(sys_.con.text.find("/MAIL/GONE/"), std::string::npos);
  EXPECT_EQ(sys_.errors, "");
}

// The real clock, and real waits, with the test system's files and
// environment.
class real_clock_system : public testkit::test_system {
 public:
  // NOLINTBEGIN(bugprone-parent-virtual-call): past the test system's
  // fixed clock to the real one.
  platform::clock_reading now() override {
    // The qualified name calls that very version; a plain now() would call this function again
    // without end.
    return platform::posix_system::now();
  }
  void sleep_ms(int ms) override { platform::posix_system::sleep_ms(ms); }
  // NOLINTEND(bugprone-parent-virtual-call)
};

// Every "\x01MSGID: " line in `bytes`, without its kludge mark.
void collect_msgids(const std::string& bytes, std::vector<std::string>& out) {
  // The text kept starts after the 0x01 byte and stops before the carriage return: with the mark
  // at 10 and the return at 40 it is the 29 bytes from 11 to 39.
  const std::string mark = "\x01MSGID: ";
  for (std::size_t at = bytes.find(mark); at != std::string::npos;
       at = bytes.find(mark, at + 1))
    out.push_back(bytes.substr(at + 1, bytes.find('\r', at) - at - 1));
}

TEST(PostingAcrossRuns, EightRunsAtOnceShareNoMsgid) {
  scratch_dir dir;
  config_spec config;
  config.akas[0] = {2, 246, 100, 0};
  config.netmail_dir = dir / "net";
  config.packet_dir = dir / "pkt";
  std::filesystem::create_directories(dir / "net");
  std::filesystem::create_directories(dir / "pkt");
  std::filesystem::create_directories(dir / "imail");
  std::vector<std::uint8_t> cf = build_config(config);
  write_file(dir / "imail/imail.cf", std::string(cf.begin(), cf.end()));
  // Enough areas for a report of several 1 Kb parts.
  std::vector<area_spec> areas(60);
  for (std::size_t i = 0; i < areas.size(); ++i) {
    areas[i].tag = "AREA." + std::to_string(i);
    // Fills the counters with i + 1, so that even area 0 has traffic whichever period the report
    // takes.
    areas[i].msgs.fill(static_cast<std::uint32_t>(i + 1));
  }
  std::vector<std::uint8_t> ar = build_area_file(areas);
  write_file(dir / "imail/imail.ar", std::string(ar.begin(), ar.end()));

  constexpr int runs = 8;
  std::vector<pid_t> children;
  for (int r = 0; r < runs; ++r) {
    pid_t pid = fork();
    if (pid == 0) {
      real_clock_system sys;
      sys.vars["IMAIL"] = dir / "imail";
      // Each child writes a report of its own; the message and packet directories are what the
      // runs compete for.
      const std::string report = dir / ("r" + std::to_string(r) + ".lst");
      // _exit ends the child here: it neither goes on with the parent's test nor runs the exit
      // handlers it inherited.
      _exit(run({"-net", "-pktSTATS", "-split1", "-f" + report}, sys));
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal fails this too, since WIFEXITED is then false.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<std::string> msgids;
  for (const char* sub : {"net", "pkt"})
    for (const std::string& name : names_in(dir / sub))
      collect_msgids(read_file(dir / sub + "/" + name), msgids);
  // Each run posts its report twice, in several parts each time.
  EXPECT_GE(msgids.size(), static_cast<std::size_t>(runs * 2 * 3));
  // Sorting brings equal ids together, so comparing neighbours is enough; an id found three times
  // is listed twice.
  std::vector<std::string> sorted = msgids;
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> shared;
  for (std::size_t i = 1; i < sorted.size(); ++i)
    if (sorted[i] == sorted[i - 1]) shared.push_back(sorted[i]);
  EXPECT_EQ(shared, std::vector<std::string>{}) << msgids.size() << " MSGIDs";
}

}  // namespace
}  // namespace vornel
