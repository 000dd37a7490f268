/*
 * Checks how a database path is chosen, normalised and given its directory, using real files and
 * links in scratch directories. The directory tests go through a system object that logs each
 * request and can be told to fail at a given path, so they can check both the requests and the
 * resulting disk state. The path tests compare strings in tables of cases, and the last test feeds
 * a state directory through the environment and checks whether the default place is accepted. A
 * new scratch directory per case keeps one injected failure from affecting the next.
 */
#include "history/db_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
  // The request is logged before the failure lookup, so refused paths appear in `asked` too. Paths
  // without an entry in `fail` go on to the base class, which is why the tests can look for the
  // directories on disk.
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
  // Parents have to be requested before their children, so the deepest directory is the last
  // entry.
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

// The message must name the level that failed: with "state" failing it ends in "state", not
// "state/vornel", so the work has to stop at the first error.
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
  // Here a plain file occupies a parent's name. The expected error names the level below it, where
  // creating a directory under a file gives ENOTDIR, and the file must keep its content.
  testkit::scratch_dir dir;
  directory_system sys;
  dir.write("state", "a file");
  const db_place place{dir.path("state/vornel/history.db"), false, ""};
  EXPECT_EQ(make_db_dir(sys, place),
            dir.path("state/vornel") + ": " + std::strerror(ENOTDIR));
  EXPECT_EQ(dir.read("state"), "a file");
}

TEST(DbPathParts, ParentOfAPath) {
  // A trailing slash ends an empty last part, so "a/b/" loses only the slash, while doubled
  // slashes count as one. The root is its own parent, so code that climbs upwards must stop there.
  const std::pair<std::string, std::string> cases[] = {
      {"a/b", "a"}, {"a/b/", "a/b"}, {"a//b", "a"},
      {"/a", "/"},  {"//a", "/"},    {"/", "/"},
      {"a", ""},    {"", ""},        {"/x/y/z.db", "/x/y"},
  };
  for (const auto& [path, parent] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(parent_of(path), parent);
  }
}

// Links are resolved as far as the path exists; the rest is taken by its
// names.
TEST(DbPathParts, AbsolutePathResolvesWhatExists) {
  testkit::scratch_dir dir;
  ASSERT_EQ(mkdir(dir.path("real").c_str(), 0700), 0);
  ASSERT_EQ(symlink(dir.path("real").c_str(), dir.path("link").c_str()), 0);
  // The scratch directory may itself be reached through a link, so expectations start from its
  // resolved name. realpath allocates the result when given a null buffer, hence the copy and the
  // free.
  char* top = realpath(dir.path().c_str(), nullptr);
  ASSERT_NE(top, nullptr);
  const std::string real = top;
  free(top);
  // In "new/../../up" the first ".." cancels "new" and the second removes the scratch directory's
  // own name, so /t/s would give /t/up.
  const std::pair<std::string, std::string> cases[] = {
      {dir.path("link"), real + "/real"},
      {dir.path("link/"), real + "/real"},
      {dir.path("link/./new/x.db"), real + "/real/new/x.db"},
      {dir.path("link/new/../x.db"), real + "/real/x.db"},
      // After a part that does not exist, ".." is taken by its name.
      {dir.path("gone/../link/y"), real + "/link/y"},
      {dir.path("new/../../up"), real.substr(0, real.rfind('/')) + "/up"},
      {"/", "/"},
  };
  for (const auto& [path, absolute] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(absolute_path(path), absolute);
  }
}

// A default place below one of IMAIL's directories is refused, also when
// a link leads there.
TEST(FindDbPath, RefusesADefaultPlaceInsideImailsDirectories) {
  testkit::scratch_dir dir;
  ASSERT_EQ(mkdir(dir.path("imail").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(dir.path("other").c_str(), 0700), 0);
  ASSERT_EQ(symlink(dir.path("imail").c_str(), dir.path("state").c_str()), 0);
  struct test_case {
    std::string state_home;
    std::string imail_dir;
    bool refused;
  };
  // "imailx" shares its leading text with "imail" but is a different directory, so comparison must
  // respect whole path parts. "imail/deep" does not exist, yet must still be refused.
  const test_case cases[] = {
      {dir.path("state"), dir.path("imail"), true},
      {dir.path("state"), dir.path("imail/"), true},
      {dir.path("imail/deep"), dir.path("./imail"), true},
      {dir.path("other"), dir.path("imail"), false},
      {dir.path("imailx"), dir.path("imail"), false},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.state_home + " against " + c.imail_dir);
    testkit::test_system sys;
    sys.vars["XDG_STATE_HOME"] = c.state_home;
    const db_place place = find_db_path(sys, "", {c.imail_dir});
    EXPECT_EQ(place.path.empty(), c.refused) << place.error;
    if (!c.refused) {
      EXPECT_EQ(place.path, c.state_home + "/vornel/history.db");
    }
  }
}

}  // namespace
}  // namespace vornel::history
