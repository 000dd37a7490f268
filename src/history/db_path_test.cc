#include "history/db_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "testkit/scratch_dir.h"
#include "testkit/test_system.h"

namespace vornel::history {
namespace {

// Records every directory asked for; a path named in `fail` fails with
// its errno instead of being made.
class directory_system : public testkit::test_system {
 public:
  int make_directory(const std::string& path) override {
    asked.push_back(path);
    auto it = fail.find(path);
    if (it != fail.end()) return it->second;
    return testkit::test_system::make_directory(path);
  }
  std::vector<std::string> asked;
  std::map<std::string, int> fail;
};

TEST(MakeDbDir, MakesTheMissingParentsOfADefaultPlaceOnly) {
  testkit::scratch_dir dir;
  directory_system sys;
  const db_place place{dir.path("state/vornel/history.db"), false, ""};
  EXPECT_EQ(make_db_dir(sys, place), "");
  struct stat st;
  ASSERT_EQ(stat(dir.path("state/vornel").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(sys.asked.back(), dir.path("state/vornel"));
  EXPECT_FALSE(dir.has("state/vornel/history.db"));

  sys.asked.clear();
  EXPECT_EQ(make_db_dir(sys, place), "") << "existing directories are fine";
  EXPECT_EQ(sys.asked.back(), dir.path("state/vornel"));

  sys.asked.clear();
  const db_place chosen{dir.path("chosen/history.db"), true, ""};
  EXPECT_EQ(make_db_dir(sys, chosen), "");
  EXPECT_TRUE(sys.asked.empty()) << "a place the sysop named is used as is";
  EXPECT_FALSE(dir.has("chosen"));
}

TEST(MakeDbDir, SaysWhichDirectoryCouldNotBeMade) {
  struct test_case {
    std::string failing;  // below the scratch directory
    int err;
  };
  const test_case cases[] = {
      {"state", EACCES},
      {"state/vornel", ENOSPC},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.failing);
    testkit::scratch_dir dir;
    directory_system sys;
    sys.fail[dir.path(c.failing)] = c.err;
    const db_place place{dir.path("state/vornel/history.db"), false, ""};
    EXPECT_EQ(make_db_dir(sys, place),
              dir.path(c.failing) + ": " + std::strerror(c.err));
    EXPECT_FALSE(dir.has(c.failing));
  }
  testkit::scratch_dir dir;
  directory_system sys;
  dir.write("state", "a file");
  const db_place place{dir.path("state/vornel/history.db"), false, ""};
  EXPECT_EQ(make_db_dir(sys, place),
            dir.path("state/vornel") + ": " + std::strerror(ENOTDIR));
  EXPECT_EQ(dir.read("state"), "a file");
}

}  // namespace
}  // namespace vornel::history
