#include "driver/posting.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fidonet/test_files.h"
#include "imail/builder.h"
#include "platform/test_system.h"

namespace vornel {
namespace {

using namespace testing_files;

class PostingTest : public ::testing::Test {
 protected:
  PostingTest() {
    sys_.clock = {nov_14_2023, 0};
    sys_.vars["VORNEL_DRIVE_C"] = dir_.path();
    // IMAIL's DOS paths; the directories on disk are in lower case.
    spec_.netmail_dir = "C:\\MAIL\\NETMAIL";
    spec_.packet_dir = "C:\\MAIL\\OUT";
    std::filesystem::create_directories(dir_ / "mail/netmail");
    std::filesystem::create_directories(dir_ / "mail/out");
    std::filesystem::create_directories(dir_ / "mail/pref");
    opts_.dest_addr = {2, 246, 1, 0};
    opts_.orig_addr = {2, 246, 100, 0};
    write_file(report_, "the report\r\n");
  }

  void post() {
    std::vector<std::uint8_t> raw = build_config(spec_);
    std::copy(raw.begin(), raw.end(), config_.raw.begin());
    post_report(sys_, opts_, config_, prog_, report_);
  }

  scratch_dir dir_;
  std::string report_ = dir_ / "areastat.lst";
  sleeping_clock_system sys_;
  progress prog_{sys_.console()};
  config_spec spec_;
  imail_config config_;
  report_opts opts_;
};

TEST_F(PostingTest, NetmailThenEchomailWithThePostingValues) {
  opts_.post_netmail = true;
  opts_.pkt_area = "stats";
  opts_.attrib_letters = "hid";
  opts_.subject = "area_stats";
  opts_.origin_text = "my_bbs";
  post();

  netmail_fields n;
  n.subject = "area stats";
  n.attribute = 0x0301;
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
  const test_case cases[] = {
      {"C:\\MAIL\\PREF", "mail/pref"},
      {"", "mail/out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.used);
    spec_.preferred_packet_dir = c.preferred;
    opts_.pkt_area = "stats";
    post();
    EXPECT_EQ(names_in(dir_ / c.used),
              std::vector<std::string>{"6553f100.PKT"});
    std::filesystem::remove(dir_ / (c.used + "/6553f100.PKT"));
  }
}

TEST_F(PostingTest, OnlyWhatWasAskedFor) {
  opts_.post_netmail = false;
  opts_.pkt_area = "";
  post();
  EXPECT_EQ(sys_.con.text, "");
  EXPECT_TRUE(names_in(dir_ / "mail/netmail").empty());
  EXPECT_TRUE(names_in(dir_ / "mail/out").empty());

  opts_.pkt_area = "stats";
  post();
  EXPECT_EQ(sys_.con.text, "\n\rcreating pkt  ");
  EXPECT_TRUE(names_in(dir_ / "mail/netmail").empty());
}

TEST_F(PostingTest, ReportThatCannotBeOpenedSkipsThePosting) {
  opts_.post_netmail = true;
  opts_.pkt_area = "stats";
  sys_.fail_open[report_] = EACCES;
  post();
  std::string line = report_ + ": " + std::strerror(EACCES) + "\n";
  EXPECT_EQ(sys_.errors, line + line);
  EXPECT_EQ(sys_.con.text, "");
  EXPECT_TRUE(names_in(dir_ / "mail/netmail").empty());
  EXPECT_TRUE(names_in(dir_ / "mail/out").empty());
}

TEST_F(PostingTest, FailedNetmailStillPostsEchomail) {
  opts_.post_netmail = true;
  opts_.pkt_area = "stats";
  spec_.netmail_dir = "C:\\MAIL\\GONE";
  post();
  EXPECT_EQ(sys_.con.text, "\n\rcreating netmail \n\runable to write " +
                               dir_.path() +
                               "/MAIL/GONE/2.msg \n\rcreating pkt  ");
  EXPECT_EQ(names_in(dir_ / "mail/out"),
            std::vector<std::string>{"6553f100.PKT"});
}

TEST_F(PostingTest, NoPacketWithoutAWritableDirectory) {
  opts_.pkt_area = "stats";
  spec_.packet_dir = "C:\\MAIL\\GONE";
  post();
  // The lost echomail is told, naming the translated path.
  EXPECT_EQ(sys_.con.text.rfind("\n\runable to write ", 0), 0u);
  EXPECT_NE(sys_.con.text.find("/MAIL/GONE/"), std::string::npos);
  EXPECT_EQ(sys_.errors, "");
}

}  // namespace
}  // namespace vornel
