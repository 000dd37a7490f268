// The example configuration that the package ships in its examples reads
// with the program's own reader and long options, holds what it shows,
// and is taken once it is installed with mode 0600, as its comment says.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "driver/config_file.h"
#include "driver/long_options.h"
#include "gtest/gtest.h"
#include "testkit/scratch_dir.h"
#include "testkit/test_system.h"

namespace vornel {
namespace {

std::vector<config_option> program_options() {
  std::vector<config_option> out;
  for (const long_option_row& row : long_option_table())
    out.push_back({row.name, row.takes_value});
  return out;
}

TEST(ExampleConfig, ReadsWithTheProgramsKeysAndHoldsWhatItShows) {
  std::ifstream in(VORNEL_EXAMPLE_CONFIG, std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  ASSERT_FALSE(text.empty()) << VORNEL_EXAMPLE_CONFIG;
  const std::vector<config_option> options = program_options();
  config_file c;
  ASSERT_EQ(parse_config(text, "vornel.toml", options, c), "");
  EXPECT_EQ(c.imail, "/srv/fido/imail");
  EXPECT_EQ(c.db, "/var/lib/vornel/history.db");
  EXPECT_EQ(c.wait, 60);
  EXPECT_EQ(c.drives, (std::map<char, std::string>{{'C', "/srv/dos/c"}}));
  ASSERT_EQ(c.uplinks.size(), 1u);
  EXPECT_EQ(c.uplinks[0].address, "2:246/1");
  EXPECT_EQ(c.uplinks[0].areafix, "AreaFix");
  EXPECT_EQ(c.uplinks[0].password, "CHANGE-ME");  // a placeholder, no secret
  EXPECT_EQ(c.uplinks[0].exclude, std::vector<std::string>{"LOCAL.*"});
  ASSERT_EQ(c.jobs.size(), 1u);
  ASSERT_EQ(c.jobs.count("weekly"), 1u);
  EXPECT_EQ(c.jobs.at("weekly").args,
            (std::vector<std::string>{"--quiet", "-lw", "-sdm",
                                      "-f/srv/fido/weekly.lst",
                                      "-pktSYSOP.STATS", "-subjweekly stats"}));

  // As the package installs it (0644) it is refused for its password; a
  // copy with mode 0600 is taken.
  testkit::scratch_dir dir;
  testkit::test_system sys;
  const std::string copy = dir.path("vornel.toml");
  dir.write("vornel.toml", text);
  for (mode_t mode : {0644, 0600}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(chmod(copy.c_str(), mode), 0);
    config_file loaded;
    EXPECT_EQ(load_config(sys, copy, options, loaded),
              mode == 0600 ? ""
                           : copy +
                                 ": holds a password but group or "
                                 "others may read it; chmod 600 " +
                                 copy);
  }
}

}  // namespace
}  // namespace vornel
