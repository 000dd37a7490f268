/*
 * Checks how the uplink entries of a configuration become AreaFix requests in a netmail directory.
 * The first test feeds single entries to areafix_uplinks and compares the returned message, where
 * an empty one means the entry was taken. The fixture's tests share one plan, one list of dead
 * areas and a scratch directory; they change these first, then call send() and compare the stored
 * messages byte for byte with text built here. Clock and serial are fixed, which makes such a
 * comparison possible.
 */
#include "driver/areafix_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testkit/fido_files.h"
#include "testkit/scratch_dir.h"
#include "vocab/exit_status.h"

namespace vornel {
namespace {

using namespace testkit;

constexpr fido_addr ours{2, 246, 100, 0};
constexpr fido_addr hub{2, 246, 1, 0};
// The one address with a point, so requests to it need the TOPT kludge that those to hub do
// without.
constexpr fido_addr other{1, 2, 3, 4};

struct uplinks_case {
  const char* name;
  config_uplink uplink;
  std::string message;  // "" when it is taken
};

TEST(AreafixUplinks, TakesWholeAddressesWithPasswords) {
  // The refusals carry the entry's own line number, the last value of each uplink: 7, 9 or 4. The
  // password of 72 characters is one over the limit of 71.
  const uplinks_case cases[] = {
      {"an address without its point", {"2:246/1", "AreaFix", "pw", {}, 3}, ""},
      {"an address with its point", {"1:2/3.4", "AreaMgr", "pw", {}, 3}, ""},
      {"a typing error",
       {"2:246/1x", "AreaFix", "pw", {}, 7},
       "/etc/vornel.toml:7: uplink: address is no FidoNet address"},
      {"no address",
       {"", "AreaFix", "pw", {}, 7},
       "/etc/vornel.toml:7: uplink: address is no FidoNet address"},
      {"zone 0",
       {"0:246/1", "AreaFix", "pw", {}, 7},
       "/etc/vornel.toml:7: uplink: address is no FidoNet address"},
      {"no password",
       {"2:246/1", "AreaFix", "", {}, 9},
       "/etc/vornel.toml:9: uplink: password missing (the robot needs it)"},
      {"a password longer than the subject field",
       {"2:246/1", "AreaFix", std::string(72, 'p'), {}, 9},
       "/etc/vornel.toml:9: uplink: password longer than 71 characters"},
      {"the example's placeholder",
       {"2:246/1", "AreaFix", "CHANGE-ME", {}, 9},
       "/etc/vornel.toml:9: uplink: password is the example's placeholder "
       "CHANGE-ME"},
      {"no robot",
       {"2:246/1", "", "pw", {}, 4},
       "/etc/vornel.toml:4: uplink: areafix name empty"},
  };
  for (const uplinks_case& c : cases) {
    SCOPED_TRACE(c.name);
    config_file file;
    file.path = "/etc/vornel.toml";
    file.uplinks = {c.uplink};
    std::vector<areafix_uplink> out;
    EXPECT_EQ(areafix_uplinks(file, out), c.message);
    if (c.message.empty()) {
      ASSERT_EQ(out.size(), 1u);
      // With when_set a point of 0 is left out, so 2:246/1 comes back as written and not as
      // 2:246/1.0, while 1:2/3.4 keeps its point.
      EXPECT_EQ(fido_addr_text(out[0].addr, point_part::when_set),
                c.uplink.address);
      EXPECT_EQ(out[0].robot, c.uplink.areafix);
      EXPECT_EQ(out[0].password, c.uplink.password);
    }
  }
}

class AreafixRequestTest : public ::testing::Test {
 protected:
  AreafixRequestTest() {
    sys_.clock = {nov_14_2023, 0};
    std::filesystem::create_directories(netmail_);
    settings_.orig = ours;
    // The underscore in pass_word matters: the tests look for it unchanged in the subject, so a
    // conversion of underscores to blanks would show.
    settings_.uplinks = {{hub, "AreaFix", "pass_word", {"KEEP.*"}},
                         {other, "AreaMgr", "other pw", {}}};
  }
  int send() {
    return send_areafix_requests(sys_, prog_, netmail_, dead_, settings_,
                                 nov_14_2023);
  }

  scratch_dir dir_;
  std::string netmail_ = dir_ / "netmail";
  sleeping_clock_system sys_;
  progress prog_{sys_.console()};
  areafix_plan settings_;
  // B.DEAD stands before A.DEAD on purpose of the order check: requests keep this order and do not
  // sort. KEEP.ME matches the hub's KEEP.* pattern and must not appear in a request.
  std::vector<areafix_area> dead_ = {
      {"B.DEAD", 1, {hub, other}},
      {"KEEP.ME", 1, {hub}},
      {"A.DEAD", 1, {hub}},
  };
};

// Builds the control lines expected at the start of a message. The second argument is the count of
// messages written before this one in the run, as each takes the next hundredth in its serial.
std::string kludges(const fido_addr& dest, unsigned hundredth) {
  char serial[16];
  // The shift binds tighter than the or: hundredth 1 sets 0x02000000, hundredth 0 leaves the
  // serial as it is. Eight hex digits and the end mark fit the 16 bytes.
  snprintf(serial, sizeof serial, "%08x", nov_14_2023_serial | hundredth << 25);
  std::string k = "\x01INTL " + std::to_string(dest.zone) + ":" +
                  std::to_string(dest.net) + "/" + std::to_string(dest.node) +
                  " 2:246/100\r";
  if (dest.point != 0) k += "\x01TOPT " + std::to_string(dest.point) + "\r";
  return k + "\x01MSGID: 2:246/100.0 " + serial + "\r\x01PID: vornel v.1.70b\r";
}

TEST_F(AreafixRequestTest, OneMessagePerUplinkToItsRobot) {
  ASSERT_EQ(send(), exit_ok);
  EXPECT_EQ(names_in(netmail_), (std::vector<std::string>{"2.msg", "3.msg"}));
  netmail_fields to_hub;
  to_hub.from = "Sysop";
  to_hub.to = "AreaFix";
  to_hub.subject = "pass_word";  // exactly: a password
  to_hub.dest = hub;
  to_hub.text = kludges(hub, 0) + "-B.DEAD\r-A.DEAD\r---\r\r\r--- \r";
  EXPECT_EQ(read_file(netmail_ + "/2.msg"), stored_message(to_hub));
  // Only the sender is kept from the copy; robot, password, destination and text are replaced
  // below.
  netmail_fields to_other = to_hub;
  to_other.to = "AreaMgr";
  to_other.subject = "other pw";
  to_other.dest = other;
  to_other.text = kludges(other, 1) + "-B.DEAD\r---\r\r\r--- \r";
  EXPECT_EQ(read_file(netmail_ + "/3.msg"), stored_message(to_other));
  EXPECT_EQ(sys_.stdout_text, "");
}

TEST_F(AreafixRequestTest, ALongRequestIsSeveralWholeRequests) {
  settings_.split_kb = 0;  // a message per line
  // Drops the second uplink, so both messages must come from splitting the hub's two lines.
  settings_.uplinks.resize(1);
  ASSERT_EQ(send(), exit_ok);
  ASSERT_EQ(names_in(netmail_), (std::vector<std::string>{"2.msg", "3.msg"}));
  netmail_fields m;
  m.from = "Sysop";
  m.to = "AreaFix";
  m.subject = "pass_word";
  m.text = kludges(hub, 0) + "-B.DEAD\r---\r\r\r--- \r";
  EXPECT_EQ(read_file(netmail_ + "/2.msg"), stored_message(m));
  m.text = kludges(hub, 1) + "-A.DEAD\r---\r\r\r--- \r";
  EXPECT_EQ(read_file(netmail_ + "/3.msg"), stored_message(m));
}

// Splitting is on as well, so the hub's heading counts "message 1 of 2" while the single request
// to the other uplink has no count.
TEST_F(AreafixRequestTest, ADryRunShowsTheRequestsWithoutThePassword) {
  settings_.dry_run = true;
  settings_.split_kb = 0;
  ASSERT_EQ(send(), exit_ok);
  EXPECT_TRUE(names_in(netmail_).empty());
  EXPECT_EQ(sys_.stdout_text,
            "AreaFix request to AreaFix at 2:246/1 from Sysop at 2:246/100, "
            "message 1 of 2\n"
            "Subject: (the uplink's password, not shown)\n"
            "-B.DEAD\n---\n\n"
            "AreaFix request to AreaFix at 2:246/1 from Sysop at 2:246/100, "
            "message 2 of 2\n"
            "Subject: (the uplink's password, not shown)\n"
            "-A.DEAD\n---\n\n"
            "AreaFix request to AreaMgr at 1:2/3.4 from Sysop at 2:246/100\n"
            "Subject: (the uplink's password, not shown)\n"
            "-B.DEAD\n---\n\n");
  // The form with a blank catches a password shown after its underscore was converted. Both
  // standard output and the console are searched.
  for (const char* secret : {"pass_word", "pass word", "other pw"}) {
    SCOPED_TRACE(secret);
    EXPECT_EQ(sys_.stdout_text.find(secret), std::string::npos);
    EXPECT_EQ(sys_.con.text.find(secret), std::string::npos);
  }
}

TEST_F(AreafixRequestTest, AnUplinkWithNothingToDropGetsNoMessage) {
  // The hub's only dead area is one it keeps, and the other uplink is not linked to it, so no
  // request has a line left.
  dead_ = {{"KEEP.ME", 1, {hub}}};
  ASSERT_EQ(send(), exit_ok);
  EXPECT_TRUE(names_in(netmail_).empty());
  EXPECT_NE(sys_.con.text.find(
                "\n\rno AreaFix request for 2:246/1: no dead area to drop"),
            std::string::npos);
}

TEST_F(AreafixRequestTest, AMissingNetmailDirectoryIsAFailure) {
  // This remove takes a directory only when it is empty, which holds here because nothing has been
  // sent yet.
  std::filesystem::remove(netmail_);
  EXPECT_EQ(send(), exit_posting_failed);
  EXPECT_NE(sys_.con.text.find("unable to write"), std::string::npos);
}

}  // namespace
}  // namespace vornel
