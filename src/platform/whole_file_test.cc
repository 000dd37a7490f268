#include "platform/whole_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/posix_system.h"
#include "testkit/recording_console.h"
#include "testkit/scratch_dir.h"

namespace vornel::platform {
namespace {

using testkit::recording_console;
using testkit::scratch_dir;

std::vector<std::string> names_in(const scratch_dir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The descriptors in the directory `fds` (as /proc/self/fd) that hold the
// file once named `path`, now without a name.
int holders_in(const std::filesystem::path& fds, const std::string& path) {
  const std::string gone = path + " (deleted)";
  int n = 0;
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator(fds, ec)) {
    std::error_code link_ec;
    if (std::filesystem::read_symlink(fd.path(), link_ec).string() == gone) ++n;
  }
  return n;
}

// The same over every process this user may see.
int holders_anywhere(const std::string& path) {
  int n = 0;
  std::error_code ec;
  for (const auto& p : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = p.path().filename().string();
    if (name.find_first_not_of("0123456789") == std::string::npos)
      n += holders_in(p.path() / "fd", path);
  }
  return n;
}

class WholeFile : public ::testing::Test {
 protected:
  std::unique_ptr<file> open(const std::string& name, open_mode mode) {
    int err = 0;
    auto f = sys_.open(dir_.path(name), mode, share::exclusive, &err);
    EXPECT_NE(f, nullptr) << std::strerror(err);
    return f;
  }

  scratch_dir dir_;
  posix_system sys_{std::make_unique<recording_console>()};
};

TEST_F(WholeFile, NewReportTakesTheOldOnesPlaceOnlyAtClose) {
  dir_.write("areastat.lst", "old report\r\n");
  ASSERT_EQ(chmod(dir_.path("areastat.lst").c_str(), 0640), 0);
  auto f = open("areastat.lst", open_mode::create);
  ASSERT_TRUE(f->write("new report\r\n"));
  ASSERT_TRUE(f->flush(false));
  EXPECT_EQ(dir_.read("areastat.lst"), "old report\r\n");
  ASSERT_TRUE(f->close());
  EXPECT_EQ(dir_.read("areastat.lst"), "new report\r\n");
  struct stat st;
  ASSERT_EQ(stat(dir_.path("areastat.lst").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"areastat.lst"});
}

// The old file of a replaced report is freed when its last handle goes;
// that handle is kept to the end of the process (one at a time) and let go
// by a helper that ends by itself.
TEST_F(WholeFile, ReplacedReportIsLetGoAtExitByAHelperThatEnds) {
  const std::string path = dir_.path("areastat.lst");
  dir_.write("areastat.lst", std::string(200000, 'o'));
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int code = 0;
    for (const char* text : {"first new report", "second new report"}) {
      int err = 0;
      auto f = sys_.open(path, open_mode::create, share::exclusive, &err);
      if (!f || !f->write(text) || !f->close()) std::_Exit(10);
      // Only the file just replaced is held, by this process alone.
      if (dir_.read("areastat.lst") != text) code = 11;
      if (holders_in("/proc/self/fd", path) != 1) code = 12;
      if (holders_anywhere(path) != 1) code = 13;
    }
    std::exit(code);  // the exit handlers run
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(dir_.read("areastat.lst"), "second new report");
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (holders_anywhere(path) != 0 &&
         std::chrono::steady_clock::now() < deadline)
    usleep(10000);
  EXPECT_EQ(holders_anywhere(path), 0)
      << "the replaced report is still held after the run";
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"areastat.lst"});
}

TEST_F(WholeFile, ReportNotClosedLeavesTheOldOneAndNoTrace) {
  // A run unwound by an error (out of memory) never closes its report.
  for (bool old : {true, false}) {
    SCOPED_TRACE(old ? "an old report" : "none");
    std::filesystem::remove(dir_.path("r.lst"));
    if (old) dir_.write("r.lst", "old\r\n");
    {
      auto f = open("r.lst", open_mode::create);
      ASSERT_TRUE(f->write(std::string(100000, 'x')));
    }
    EXPECT_EQ(names_in(dir_), old ? std::vector<std::string>{"r.lst"}
                                  : std::vector<std::string>{});
    if (old) {
      EXPECT_EQ(dir_.read("r.lst"), "old\r\n");
    }
  }
}

TEST_F(WholeFile, SymlinkedReportIsWrittenWhereItPoints) {
  dir_.make_dir("reports");
  dir_.write("reports/weekly.lst", "old\r\n");
  std::filesystem::create_symlink("reports/weekly.lst", dir_.path("link.lst"));
  auto f = open("link.lst", open_mode::create);
  ASSERT_TRUE(f->write("new\r\n"));
  ASSERT_TRUE(f->close());
  EXPECT_TRUE(std::filesystem::is_symlink(dir_.path("link.lst")));
  EXPECT_EQ(dir_.read("reports/weekly.lst"), "new\r\n");
}

// Runs `body` in a child whose files may not grow beyond `limit` bytes;
// writes beyond fail with EFBIG.
std::string with_file_size_limit(rlim_t limit,
                                 const std::function<std::string()>& body) {
  return output_of_child([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit rl{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return std::string("no limit");
    return body();
  });
}

TEST_F(WholeFile, FailedWriteLeavesTheFileAsItWas) {
  struct test_case {
    open_mode mode;
    const char* old;  // null: no file before
  };
  const test_case cases[] = {
      {open_mode::create, "old report\r\n"},
      {open_mode::create, nullptr},
      {open_mode::append, "earlier reports\r\n"},
      {open_mode::append, nullptr},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(
        std::string(c.mode == open_mode::create ? "create" : "append") +
        (c.old != nullptr ? ", old file" : ", no file"));
    std::filesystem::remove(dir_.path("r.lst"));
    if (c.old != nullptr) dir_.write("r.lst", c.old);
    const std::string path = dir_.path("r.lst");
    std::string result = with_file_size_limit(1000, [&] {
      posix_system child{std::make_unique<recording_console>()};
      int err = 0;
      auto f = child.open(path, c.mode, share::exclusive, &err);
      if (!f) return std::string("open failed");
      f->write(std::string(5000, 'x'));
      const bool closed = f->close();
      return std::to_string(closed) + " " + std::to_string(f->error());
    });
    EXPECT_EQ(result, "0 " + std::to_string(EFBIG));
    if (c.old != nullptr) {
      EXPECT_EQ(dir_.read("r.lst"), c.old);
    } else if (c.mode == open_mode::create) {
      EXPECT_FALSE(dir_.has("r.lst"));
    } else {
      EXPECT_EQ(dir_.read("r.lst"), "");  // made empty, as "at" makes it
    }
    EXPECT_LE(names_in(dir_).size(), 1u);
  }
}

TEST_F(WholeFile, TemporaryOfAKilledRunLeavesNothing) {
  const std::string dir = dir_.path();
  const int status = status_of_child([&] {
    int err = 0;
    auto f = create_posix_temp(dir, &err);
    if (!f || !f->write(std::string(70000, 'm')) || !f->flush(true)) return 1;
    _exit(9);  // killed before the message got its name
  });
  ASSERT_EQ(status, 9 << 8);
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{});
}

TEST_F(WholeFile, NamedTemporariesSkipStaleNamesAndLeaveNone) {
  // Where files without a name cannot be had: names of this process,
  // created exclusively; stale ones of the same number are skipped.
  for (int n = 0; n < 5; ++n)
    dir_.write(
        "vn" + std::to_string(getpid()) + "-" + std::to_string(n) + ".tmp",
        "stale");
  int err = 0;
  auto f = create_posix_temp(dir_.path(), &err, false);
  ASSERT_NE(f, nullptr) << std::strerror(err);
  ASSERT_TRUE(f->write("message"));
  ASSERT_EQ(link_posix_temp(*f, dir_.path("2.MSG")), 0);
  EXPECT_EQ(link_posix_temp(*f, dir_.path("3.MSG")), EINVAL)
      << "a temporary is named once";
  ASSERT_TRUE(f->close());
  EXPECT_EQ(dir_.read("2.MSG"), "message");
  EXPECT_EQ(names_in(dir_).size(), 6u);  // the stale five and 2.MSG

  auto g = create_posix_temp(dir_.path(), &err, false);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(link_posix_temp(*g, dir_.path("2.MSG")), EEXIST);
  g->close();
  EXPECT_EQ(names_in(dir_).size(), 6u) << "an unused temporary is removed";
}

}  // namespace
}  // namespace vornel::platform
