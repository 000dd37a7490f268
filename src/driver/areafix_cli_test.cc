// --areafix as a whole run: the uplinks from the configuration file, the
// request beside the dead area report, the refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver/run.h"
#include "imail/builder.h"
#include "testkit/fido_files.h"
#include "testkit/scratch_dir.h"
#include "testkit/test_system.h"
#include "vocab/exit_status.h"

namespace vornel {
namespace {

using namespace testkit;

constexpr std::uint32_t day = 86400;
constexpr fido_addr uplink{2, 246, 1, 0};
constexpr fido_addr other{2, 246, 7, 0};

std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Runs the whole program on a scratch IMAIL directory with a fixed clock and six areas, each of
// which is kept or dropped for a reason of its own. A test adds the configuration file it needs,
// because SetUp only makes the directory for it.
class AreafixRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both variables point into the scratch directory, so a run finds imail.cf, imail.ar and
    // vornel.toml there and not in the settings of whoever runs the tests.
    sys_.vars["IMAIL"] = dir_.path();
    sys_.vars["XDG_CONFIG_HOME"] = dir_.path("cfg");
    sys_.clock = {nov_14_2023, 0};
    imail_.akas[0] = {2, 246, 100, 0};
    imail_.netmail_dir = dir_.path("net");
    imail_.packet_dir = dir_.path("pkt");
    dir_.make_dir("net");
    dir_.make_dir("pkt");
    dir_.make_dir("cfg");
    dir_.make_dir("cfg/vornel");
    // The same moment as the clock above. The area times are counted back from it, so idle and age
    // days come out exact.
    const auto now = static_cast<std::uint32_t>(nov_14_2023);
    auto area = [&](const char* tag, std::uint32_t idle_days,
                    std::uint32_t age_days, std::vector<fido_addr> links) {
      area_spec a;
      a.tag = tag;
      a.last_traffic = now - idle_days * day;
      a.recorded_since = now - age_days * day;
      a.links = std::move(links);
      return a;
    };
    // In tag order, as the dead area report lists them by default.
    const std::vector<area_spec> areas = {
        area("ALIVE", 2, 400, {uplink}),
        area("DEAD.A", 90, 400, {other, uplink}),
        area("DEAD.B", 90, 400, {other}),
        area("DEAD.C", 60, 20, {uplink}),  // younger than the grace period
        area("FIDO.DEAD", 90, 400, {uplink}),
        area("ZED.DEAD", 45, 400, {uplink}),
    };
    dir_.write("imail.cf", text_of(build_config(imail_)));
    dir_.write("imail.ar", text_of(build_area_file(areas)));
    // The tests pass the relative name -fdead.lst, which has to land in the scratch directory. The
    // working directory belongs to the whole process, so TearDown puts the old one back for the
    // tests that follow.
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override { std::filesystem::current_path(old_cwd_); }

  void write_config(const std::string& text, mode_t mode) {
    const std::string path = dir_.path("cfg/vornel/vornel.toml");
    dir_.write("cfg/vornel/vornel.toml", text);
    // The mode is set explicitly after writing, because the umask would otherwise decide it, and a
    // file with a password is refused when group or others may read it.
    chmod(path.c_str(), mode);
  }

  scratch_dir dir_;
  test_system sys_;
  config_spec imail_;
  std::filesystem::path old_cwd_;
};

// The pattern is in lower case while the area is FIDO.DEAD, so the tests also show that exclusion
// ignores case.
const char uplink_config[] =
    "[[uplink]]\n"
    "address = \"2:246/1\"\n"
    "password = \"se_cret\"\n"
    "exclude = [\"fido.*\"]\n";

// Of the six areas only DEAD.A and ZED.DEAD qualify. ALIVE was idle for 2 days, less than the 30
// asked for; DEAD.B is linked to the other node only; DEAD.C has been recorded for just 20 days;
// FIDO.DEAD is excluded by the configuration.
TEST_F(AreafixRun, RequestsTheDeadAreasOfTheUplinkBesideTheReport) {
  write_config(uplink_config, 0600);
  ASSERT_EQ(run({"-da30", "--areafix", "-fdead.lst"}, sys_), exit_ok)
      << sys_.con.text;
  EXPECT_TRUE(dir_.has("dead.lst"));
  // The first message written to an empty netmail directory gets the number 2.
  ASSERT_EQ(names_in(dir_.path("net")), std::vector<std::string>{"2.msg"});
  const std::string msg = read_file(dir_.path("net/2.msg"));
  netmail_fields m;
  m.from = "Sysop";
  m.to = "AreaFix";
  m.subject = "se_cret";
  m.date = "14 Nov 23  22:13:20";
  m.dest = uplink;
  // The fixed header of a stored message takes 190 bytes and the text follows. Asserting the size
  // first keeps substr(190) from throwing on a short file.
  ASSERT_GT(msg.size(), 190u);
  EXPECT_EQ(msg.substr(0, 190), stored_message(m).substr(0, 190));
  const std::string text = msg.substr(190);
  const std::size_t body = text.find("\x01PID: vornel v.1.70b\r");
  ASSERT_NE(body, std::string::npos);
  // 21 is the length of the PID line searched for above, its leading \x01 and closing CR included.
  // The final NUL is added as a separate character because a string built from a literal stops at
  // the first NUL.
  EXPECT_EQ(text.substr(body + 21),
            std::string("-DEAD.A\r-ZED.DEAD\r---\r\r\r--- \r") + '\0');
  EXPECT_EQ(sys_.stdout_text, "");
}

// Days ascending (-sad): the request keeps the report's order.
TEST_F(AreafixRun, TheGracePeriodIsAnOption) {
  write_config(uplink_config, 0600);
  // With a grace of 10 days DEAD.C, recorded for 20, is old enough to be dropped. Ascending idle
  // days then give ZED.DEAD (45), DEAD.C (60), DEAD.A (90), which differs from tag order and so
  // shows whose order is kept.
  ASSERT_EQ(run({"-da30", "-sad", "--areafix", "--areafix-grace=10",
                 "--dry-run", "-fdead.lst"},
                sys_),
            exit_ok)
      << sys_.con.text;
  EXPECT_TRUE(names_in(dir_.path("net")).empty());
  EXPECT_EQ(sys_.stdout_text,
            "AreaFix request to AreaFix at 2:246/1 from Sysop at 2:246/100\n"
            "Subject: (the uplink's password, not shown)\n"
            "-ZED.DEAD\n-DEAD.C\n-DEAD.A\n---\n\n");
}

// --config names the file the uplinks come from, in place of the default
// places.
TEST_F(AreafixRun, ConfigNamesTheFileOfTheUplinks) {
  // No file is written to the default place in this test, so the run can get the uplink only
  // through --config.
  dir_.write("elsewhere.toml", uplink_config);
  chmod(dir_.path("elsewhere.toml").c_str(), 0600);
  ASSERT_EQ(run({"--config=" + dir_.path("elsewhere.toml"), "-da30",
                 "--areafix", "--dry-run", "-fdead.lst"},
                sys_),
            exit_ok)
      << sys_.con.text;
  // Without --areafix-grace the default applies again and DEAD.C stays out; without -sad the order
  // is by tag.
  EXPECT_EQ(sys_.stdout_text,
            "AreaFix request to AreaFix at 2:246/1 from Sysop at 2:246/100\n"
            "Subject: (the uplink's password, not shown)\n"
            "-DEAD.A\n-ZED.DEAD\n---\n\n");
}

struct refusal_case {
  const char* name;
  std::vector<std::string> args;
  const char* config;  // null: no file
  mode_t mode;
  std::string message;  // a part of the console text
};

TEST_F(AreafixRun, RefusalsReadAndWriteNothing) {
  const std::string cfg = dir_.path("cfg/vornel/vornel.toml");
  // Each message is only a part of the console text. "password missing" is followed by more words
  // in the real message, and the ":1:" before it is the line of the [[uplink]] table in that file.
  const refusal_case cases[] = {
      {"a password file that others may read",
       {"-da30", "--areafix"},
       uplink_config,
       0644,
       cfg + ": holds a password but group or others may read it; chmod 600 " +
           cfg},
      {"a password file that the group may read",
       {"-da30", "--areafix"},
       uplink_config,
       0640,
       "group or others may read it"},
      {"no configuration file",
       {"-da30", "--areafix"},
       nullptr,
       0600,
       "--areafix takes the uplinks from the configuration file"},
      {"no uplink",
       {"-da30", "--areafix"},
       "imail = \"/x\"\n",
       0600,
       cfg + ": no [[uplink]] table for --areafix"},
      {"an uplink without a password",
       {"-da30", "--areafix"},
       "[[uplink]]\naddress = \"2:246/1\"\n",
       0600,
       cfg + ":1: uplink: password missing"},
      {"without -da",
       {"--areafix"},
       uplink_config,
       0600,
       "--areafix works with the dead area report (-da<n>) only"},
      {"with the link report",
       {"-da30", "--areafix", "--links"},
       uplink_config,
       0600,
       "--links writes the link report of imail.ar"},
      {"a grace that is no number",
       {"-da30", "--areafix", "--areafix-grace=10d"},
       uplink_config,
       0600,
       "--areafix-grace=10d: not a number of days (0 to 9999)"},
  };
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file of the case before must go, or the case with no configuration file would still find
    // one. Removing a file that is not there is no error, so the first round passes too.
    std::filesystem::remove(cfg);
    if (c.config) write_config(c.config, c.mode);
    // The console text is shared by all the rounds; without clearing it, a message from an earlier
    // case could satisfy a later one.
    sys_.con.text.clear();
    std::vector<std::string> args = c.args;
    // The report gets a file name in every case, so the check below that dead.lst is missing shows
    // that the run stopped before writing it.
    args.emplace_back("-fdead.lst");
    EXPECT_EQ(run(args, sys_), exit_usage);
    EXPECT_NE(sys_.con.text.find(c.message), std::string::npos)
        << sys_.con.text;
    // A refusal must not repeat the password, even when the complaint is about the file that holds
    // it.
    EXPECT_EQ(sys_.con.text.find("se_cret"), std::string::npos);
    EXPECT_FALSE(dir_.has("dead.lst"));
    EXPECT_TRUE(names_in(dir_.path("net")).empty());
  }
}

}  // namespace
}  // namespace vornel
