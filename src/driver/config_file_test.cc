/*
 * Tests the configuration parser on text in memory, and the search and load functions on files in
 * a scratch directory. The in-memory tests go through one helper with a fixed path and a small
 * option table, and compare either the filled config_file or the exact message. The on-disk tests
 * share a fixture that points HOME into the scratch directory, so that the outcome does not hang
 * on the user's own files. The system-wide path is the one place outside it that the search may
 * still find.
 */
#include "driver/config_file.h"

#include <sys/stat.h>

#include <array>

#include "gtest/gtest.h"
#include "testkit/scratch_dir.h"
#include "testkit/test_system.h"

namespace vornel {
namespace {

// The long options a job may use in these tests, with flags and options that take a value. They
// are not in name order, so the sorted arguments expected below come from the parser and not from
// this table.
constexpr std::array<config_option, 5> options = {{
    {"quiet", false},
    {"format", true},
    {"wait", true},
    {"chrs", false},
    {"db", true},
}};

// The path serves only as the prefix of messages and as c.path; no such file is opened.
std::string parse(std::string_view text, config_file& out) {
  return parse_config(text, "/etc/vornel/vornel.toml", options, out);
}

TEST(ConfigFile, ReadsEveryKeyOfTheExample) {
  config_file c;
  ASSERT_EQ(parse(R"(imail = "/srv/fido/imail"
db = "/var/lib/vornel/history.db"
wait = 60
metrics-dir = "/var/lib/prometheus/node-exporter"
prune-before = "2025-01-01"
[drives]
C = "/srv/dos/c"
d = "/srv/dos/d"
[[uplink]]
address = "2:246/1"
password = "secret"
exclude = ["FIDO.*", "R24.SYSOP"]
[[uplink]]
address = "2:246/2"
areafix = "AreaMgr"
[job.weekly]
args = ["-lw", "-sdm", "-pktSYSOP.STATS", "-subjweekly stats"]
quiet = true
chrs = false
format = "text"
wait = 30
)",
                  c),
            "");
  EXPECT_EQ(c.path, "/etc/vornel/vornel.toml");
  EXPECT_EQ(c.imail, "/srv/fido/imail");
  EXPECT_EQ(c.db, "/var/lib/vornel/history.db");
  // The top-level wait, not the 30 of the job, which shows up only among the job's arguments.
  EXPECT_EQ(c.wait, 60);
  EXPECT_EQ(c.metrics_dir, "/var/lib/prometheus/node-exporter");
  EXPECT_EQ(c.prune_before, "2025-01-01");
  // The key d in the text is lower-case and must be stored under 'D'.
  EXPECT_EQ(c.drives, (std::map<char, std::string>{{'C', "/srv/dos/c"},
                                                   {'D', "/srv/dos/d"}}));
  // An assertion that stops the test, since the lines below index the vector.
  ASSERT_EQ(c.uplinks.size(), 2u);
  EXPECT_EQ(c.uplinks[0].address, "2:246/1");
  // The first uplink gives no areafix and so keeps the default; the second one replaces it.
  EXPECT_EQ(c.uplinks[0].areafix, "AreaFix");
  EXPECT_EQ(c.uplinks[0].password, "secret");
  EXPECT_EQ(c.uplinks[0].exclude,
            (std::vector<std::string>{"FIDO.*", "R24.SYSOP"}));
  // The line of the [[uplink]] header, not of its first key.
  EXPECT_EQ(c.uplinks[0].line, 9);
  EXPECT_EQ(c.uplinks[1].areafix, "AreaMgr");
  EXPECT_EQ(c.uplinks[1].password, "");
  // Must come before jobs["weekly"] is used: operator[] would add an empty job under a missing
  // name.
  ASSERT_EQ(c.jobs.count("weekly"), 1u);
  // Long options first, in name order (a false flag gives none), then the
  // arguments as written.
  EXPECT_EQ(c.jobs["weekly"].args,
            (std::vector<std::string>{"--format=text", "--quiet", "--wait=30",
                                      "-lw", "-sdm", "-pktSYSOP.STATS",
                                      "-subjweekly stats"}));
  EXPECT_EQ(c.jobs["weekly"].line, 16);
}

TEST(ConfigFile, AnEmptyFileSetsNothing) {
  config_file c;
  // A comment is valid TOML with an empty root table, so the parse succeeds and each field keeps
  // its default.
  ASSERT_EQ(parse("# nothing here\n", c), "");
  EXPECT_FALSE(c.imail);
  EXPECT_FALSE(c.db);
  EXPECT_FALSE(c.wait);
  EXPECT_TRUE(c.drives.empty());
  EXPECT_TRUE(c.uplinks.empty());
  EXPECT_TRUE(c.jobs.empty());
}

// prune-before is a day written as a string or as a TOML date.
TEST(ConfigFile, PruneBeforeIsAStringOrATomlDate) {
  // The quoted form reaches the field as it stands, the bare one is formatted from its year, month
  // and day; both must end as the same text.
  for (const char* text :
       {"prune-before = \"2026-01-31\"\n", "prune-before = 2026-01-31\n"}) {
    SCOPED_TRACE(text);
    config_file c;
    ASSERT_EQ(parse(text, c), "");
    EXPECT_EQ(c.prune_before, "2026-01-31");
  }
}

// Compares whole messages, so a change of wording in the parser has to be made here too. Each text
// holds a single fault, because the parser stops at the first.
TEST(ConfigFile, FaultsNameTheFileLineAndKey) {
  struct fault {
    const char* text;
    const char* message;
  };
  // Some rows look nearly right: 1.5e1 equals 15 but is a float, and "2026-1-31" lacks a digit in
  // the month. A fault inside a table names the dotted key, as in drives.CD, and a missing address
  // is reported at the line of the table's header.
  const fault faults[] = {
      {"imail = 5\n", "/etc/vornel/vornel.toml:1: imail: must be a string"},
      {"\n\nimial = \"/x\"\n", "/etc/vornel/vornel.toml:3: imial: unknown key"},
      {"wait = \"60\"\n",
       "/etc/vornel/vornel.toml:1: wait: must be a number of seconds from 0 "
       "to 86400"},
      {"wait = -1\n",
       "/etc/vornel/vornel.toml:1: wait: must be a number of seconds from 0 "
       "to 86400"},
      {"wait = 1.5e1\n",
       "/etc/vornel/vornel.toml:1: wait: must be a number of seconds from 0 "
       "to 86400"},
      {"prune-before = \"2026-1-31\"\n",
       "/etc/vornel/vornel.toml:1: prune-before: must be a day (YYYY-MM-DD, "
       "for example 2026-01-31)"},
      {"prune-before = 20260131\n",
       "/etc/vornel/vornel.toml:1: prune-before: must be a day (YYYY-MM-DD, "
       "for example 2026-01-31)"},
      {"[drives]\nCD = \"/x\"\n",
       "/etc/vornel/vornel.toml:2: drives.CD: a drive is one letter from A to "
       "Z"},
      {"[drives]\nC = 1\n",
       "/etc/vornel/vornel.toml:2: drives.C: must be a string"},
      {"[[uplink]]\npassword = \"x\"\n",
       "/etc/vornel/vornel.toml:1: uplink: needs an address"},
      {"[[uplink]]\naddress = \"2:1/1\"\npasswd = \"x\"\n",
       "/etc/vornel/vornel.toml:3: uplink.passwd: unknown key"},
      {"[[uplink]]\naddress = \"2:1/1\"\nexclude = \"FIDO\"\n",
       "/etc/vornel/vornel.toml:3: uplink.exclude: must be a list of "
       "strings"},
      {"uplink = 1\n",
       "/etc/vornel/vornel.toml:1: uplink: must be tables ([[uplink]])"},
      {"[job.weekly]\nargs = \"-lw\"\n",
       "/etc/vornel/vornel.toml:2: job.weekly.args: must be a list of "
       "strings"},
      {"[job.weekly]\nargs = [\"-lw\", 3]\n",
       "/etc/vornel/vornel.toml:2: job.weekly.args: must be a string"},
      {"[job.weekly]\nquite = true\n",
       "/etc/vornel/vornel.toml:2: job.weekly.quite: unknown key (not a long "
       "option of vornel)"},
      {"[job.weekly]\nquiet = \"yes\"\n",
       "/etc/vornel/vornel.toml:2: job.weekly.quiet: must be true or false"},
      {"[job.weekly]\nformat = true\n",
       "/etc/vornel/vornel.toml:2: job.weekly.format: must be a string or a "
       "number"},
      {"[job]\nweekly = 1\n",
       "/etc/vornel/vornel.toml:2: job.weekly: must be a table ([job.weekly])"},
  };
  for (const fault& f : faults) {
    SCOPED_TRACE(f.text);
    config_file c;
    EXPECT_EQ(parse(f.text, c), f.message);
  }
}

TEST(ConfigFile, ASyntaxErrorNamesTheLine) {
  const char* const texts[] = {
      "imail = \"/x\"\n\nwait = = 3\n",
      "imail = \"/x\"\n\nwait = 1e999\n",  // no double holds it
      "imail = \"/x\"\n\nwait = 1.e5\n",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    config_file c;
    const std::string e = parse(text, c);
    // rfind with position 0 can match only at the start, so this tests the prefix. The rest is the
    // TOML library's own wording and is left open; it is printed on failure.
    EXPECT_EQ(e.rfind("/etc/vornel/vornel.toml:3: ", 0), 0u) << e;
  }
}

// GoogleTest builds a new fixture for each test, so files and variables set in one do not reach
// the next.
class ConfigFileOnDisk : public ::testing::Test {
 protected:
  // Makes the directories but no configuration file, so each test starts with nothing to find in
  // the scratch directory. XDG_CONFIG_HOME is left for the test to set.
  void SetUp() override {
    sys.vars["HOME"] = dir.path("home");
    std::filesystem::create_directories(dir.path("home/.config/vornel"));
    std::filesystem::create_directories(dir.path("xdg/vornel"));
  }
  testkit::scratch_dir dir;
  testkit::test_system sys;
};

TEST_F(ConfigFileOnDisk, FindsTheFirstPlaceThatExists) {
  // Nothing under HOME: the system-wide file (when this machine has one)
  // or none.
  const std::string none = find_config_path(sys, "");
  EXPECT_TRUE(none.empty() || none == "/etc/vornel/vornel.toml") << none;
  // No such file is needed: a path that was asked for comes back unchecked.
  EXPECT_EQ(find_config_path(sys, "/some/where.toml"), "/some/where.toml");
  // An empty file is enough, as the search asks only whether the place exists.
  dir.write("home/.config/vornel/vornel.toml", "");
  EXPECT_EQ(find_config_path(sys, ""),
            dir.path("home/.config/vornel/vornel.toml"));
  // XDG_CONFIG_HOME replaces ~/.config; a file there wins.
  sys.vars["XDG_CONFIG_HOME"] = dir.path("xdg");
  // The file under HOME still exists at this point. That it is not returned shows that
  // XDG_CONFIG_HOME replaces that place and does not merely come before it.
  const std::string xdg_none = find_config_path(sys, "");
  EXPECT_TRUE(xdg_none.empty() || xdg_none == "/etc/vornel/vornel.toml")
      << xdg_none;
  dir.write("xdg/vornel/vornel.toml", "");
  EXPECT_EQ(find_config_path(sys, ""), dir.path("xdg/vornel/vornel.toml"));
}

TEST_F(ConfigFileOnDisk, APasswordOthersCanReadIsRefused) {
  const std::string path = dir.path("vornel.toml");
  struct row {
    mode_t mode;
    const char* text;
    bool refused;
  };
  // The refused modes each open one bit to group or others: 0640 gives 040, 0604 gives 004 and
  // 0620 gives 020, so write access alone is enough. 0400 passes because the owner's bits are not
  // looked at.
  const row rows[] = {
      {0600, "[[uplink]]\naddress = \"2:246/1\"\npassword = \"secret\"\n",
       false},
      {0400, "[[uplink]]\naddress = \"2:246/1\"\npassword = \"secret\"\n",
       false},
      {0640, "[[uplink]]\naddress = \"2:246/1\"\npassword = \"secret\"\n",
       true},
      {0604, "[[uplink]]\naddress = \"2:246/1\"\npassword = \"secret\"\n",
       true},
      {0620, "[[uplink]]\naddress = \"2:246/1\"\npassword = \"secret\"\n",
       true},
      // Without a password the file may be read by anyone.
      {0644, "[[uplink]]\naddress = \"2:246/1\"\n", false},
      {0644, "imail = \"/srv/fido\"\n", false},
  };
  for (const row& r : rows) {
    // The mode is printed in decimal, so a failure in a 0600 row shows 384.
    SCOPED_TRACE(std::to_string(r.mode) + " " + r.text);
    dir.write("vornel.toml", r.text);
    // Follows the write so that load_config meets the mode of the row. If chmod fails the row
    // would prove nothing, so the test stops.
    ASSERT_EQ(chmod(path.c_str(), r.mode), 0);
    config_file c;
    const std::string e = load_config(sys, path, options, c);
    if (r.refused)
      EXPECT_EQ(e, path +
                       ": holds a password but group or others may read it; "
                       "chmod 600 " +
                       path);
    else
      EXPECT_EQ(e, "");
  }
}

TEST_F(ConfigFileOnDisk, AMissingFileIsNamed) {
  config_file c;
  // The open fails before anything is parsed, so the message is the path and the system's error
  // text, with no line number.
  EXPECT_EQ(load_config(sys, dir.path("none.toml"), options, c),
            dir.path("none.toml") + ": No such file or directory");
}

}  // namespace
}  // namespace vornel
