#include "platform/whole_file.h"

#include <fcntl.h>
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
#include <utility>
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

// A published file (metrics for node-exporter) is readable by others
// whatever the umask and the old file's mode, appears whole under its name
// only at close(), and replaces a symbolic link instead of writing through
// it.
TEST_F(WholeFile, PublishedFileIsReadableByAllAndWholeAtClose) {
  struct test_case {
    const char* name;
    mode_t umask_value;
    const char* old;  // null: no file before
    mode_t old_mode;
  };
  const test_case cases[] = {
      {"no old file, umask 077", 077, nullptr, 0},
      {"no old file, umask 022", 022, nullptr, 0},
      {"private old file", 077, "old 1\n", 0600},
      {"executable old file", 0, "old 2\n", 0777},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_.path("vornel.prom"));
    if (c.old != nullptr) {
      dir_.write("vornel.prom", c.old);
      ASSERT_EQ(chmod(dir_.path("vornel.prom").c_str(), c.old_mode), 0);
    }
    const mode_t before = umask(c.umask_value);
    auto f = open("vornel.prom", open_mode::publish);
    umask(before);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->write("vornel_build_info 1\n"));
    ASSERT_TRUE(f->flush(false));
    EXPECT_EQ(dir_.read("vornel.prom"), c.old != nullptr ? c.old : "");
    ASSERT_TRUE(f->close());
    EXPECT_EQ(dir_.read("vornel.prom"), "vornel_build_info 1\n");
    struct stat st;
    ASSERT_EQ(stat(dir_.path("vornel.prom").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"vornel.prom"});
  }

  // Not closed: nothing new under the name, no temporary left.
  {
    auto f = open("vornel.prom", open_mode::publish);
    ASSERT_TRUE(f->write(std::string(100000, 'x')));
  }
  EXPECT_EQ(dir_.read("vornel.prom"), "vornel_build_info 1\n");
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"vornel.prom"});

  // A symbolic link is replaced; what it pointed to stays as it was.
  std::filesystem::remove(dir_.path("vornel.prom"));
  dir_.write("elsewhere", "kept\n");
  std::filesystem::create_symlink("elsewhere", dir_.path("vornel.prom"));
  auto f = open("vornel.prom", open_mode::publish);
  ASSERT_TRUE(f->write("new\n"));
  ASSERT_TRUE(f->close());
  EXPECT_FALSE(std::filesystem::is_symlink(dir_.path("vornel.prom")));
  EXPECT_EQ(dir_.read("vornel.prom"), "new\n");
  EXPECT_EQ(dir_.read("elsewhere"), "kept\n");
}

TEST_F(WholeFile, PublishingIntoAMissingDirectoryFails) {
  int err = 0;
  EXPECT_EQ(sys_.open(dir_.path("no/vornel.prom"), open_mode::publish,
                      share::none, &err),
            nullptr);
  EXPECT_EQ(err, ENOENT);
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

TEST_F(WholeFile, ReportThroughADanglingLinkIsMadeWholeBesideItsTarget) {
  // The link's target does not exist yet. The report goes into a
  // temporary beside the target and takes its name only when whole: on a
  // full disk nothing is left at the target.
  struct test_case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // name, to
    const char* target;  // where the report lands; null: nowhere
    int err;             // of the open, 0 when it opens
  };
  const test_case cases[] = {
      {"a relative link", {{"r.lst", "reports/new.lst"}}, "reports/new.lst", 0},
      {"an absolute link",
       {{"r.lst", "@/reports/new.lst"}},
       "reports/new.lst",
       0},
      {"a chain of links",
       {{"r.lst", "reports/step"}, {"reports/step", "new.lst"}},
       "reports/new.lst",
       0},
      {"a target in a missing directory",
       {{"r.lst", "gone/new.lst"}},
       nullptr,
       ENOENT},
      {"a loop", {{"r.lst", "r2.lst"}, {"r2.lst", "r.lst"}}, nullptr, ELOOP},
  };
  for (bool full : {false, true}) {
    for (const test_case& t : cases) {
      SCOPED_TRACE(std::string(t.what) + (full ? ", full disk" : ""));
      scratch_dir dir;
      dir.make_dir("reports");
      for (const auto& [name, to] : t.links)
        std::filesystem::create_symlink(
            to[0] == '@' ? dir.path() + to.substr(1) : to, dir.path(name));
      const std::vector<std::string> before = [&] {
        std::vector<std::string> n;
        for (const auto& e :
             std::filesystem::recursive_directory_iterator(dir.path()))
          n.push_back(e.path().string());
        std::sort(n.begin(), n.end());
        return n;
      }();
      const std::string path = dir.path("r.lst");
      const std::string result =
          with_file_size_limit(full ? 1000 : RLIM_INFINITY, [&] {
            posix_system child{std::make_unique<recording_console>()};
            int err = 0;
            auto f =
                child.open(path, open_mode::create, share::exclusive, &err);
            if (!f) return "open " + std::to_string(err);
            f->write(std::string(5000, 'x'));
            return "close " + std::to_string(f->close());
          });
      if (t.err != 0) {
        EXPECT_EQ(result, "open " + std::to_string(t.err));
      } else {
        EXPECT_EQ(result, full ? "close 0" : "close 1");
      }
      for (const auto& [name, to] : t.links)
        EXPECT_TRUE(std::filesystem::is_symlink(dir.path(name))) << name;
      std::vector<std::string> after;
      for (const auto& e :
           std::filesystem::recursive_directory_iterator(dir.path()))
        after.push_back(e.path().string());
      std::sort(after.begin(), after.end());
      if (t.target != nullptr && !full) {
        EXPECT_EQ(dir.read(t.target), std::string(5000, 'x'));
        after.erase(std::find(after.begin(), after.end(), dir.path(t.target)));
      }
      EXPECT_EQ(after, before) << "nothing else made, no cut report";
    }
  }
}

TEST_F(WholeFile, TemporaryLeftByAKilledRunIsRemovedByTheNext) {
  // A run killed between naming its temporary and renaming it over the
  // report leaves ".areastat.lst.vn<pid>-<n>.tmp", a whole copy of a
  // report. The next run removes such a file of a process that is gone;
  // anything else stays.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  waitpid(gone, nullptr, 0);
  const std::string g = std::to_string(gone);
  const std::string live = std::to_string(getpid());
  dir_.write("areastat.lst", "old report\r\n");
  dir_.write(".areastat.lst.vn" + g + "-0.tmp", "a report\r\n");
  dir_.write(".areastat.lst.vn" + g + "-12.tmp", "another\r\n");
  const std::vector<std::string> kept = {
      ".areastat.lst.vn" + live + "-0.tmp",  // of a run still going
      ".other.lst.vn" + g + "-0.tmp",        // of another report
      ".areastat.lst.vn" + g + "-0.tmp.old", ".areastat.lst.vn" + g + ".tmp",
      ".areastat.lst.vnx" + g + "-0.tmp",    "areastat.lst.vn" + g + "-0.tmp",
  };
  for (const std::string& k : kept) dir_.write(k, "kept");
  // A link by that name, and a directory: not a temporary of ours.
  std::filesystem::create_symlink("areastat.lst",
                                  dir_.path(".areastat.lst.vn" + g + "-1.tmp"));
  dir_.make_dir(".areastat.lst.vn" + g + "-2.tmp");
  // Another user's.
  const std::string others = ".areastat.lst.vn" + g + "-3.tmp";
  dir_.write(others, "kept");
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(dir_.path(others).c_str(), 65534, 65534), 0);
  }

  auto f = open("areastat.lst", open_mode::create);
  ASSERT_TRUE(f->write("new report\r\n"));
  ASSERT_TRUE(f->close());
  EXPECT_EQ(dir_.read("areastat.lst"), "new report\r\n");
  std::vector<std::string> expected = kept;
  expected.emplace_back("areastat.lst");
  expected.push_back(".areastat.lst.vn" + g + "-1.tmp");
  expected.push_back(".areastat.lst.vn" + g + "-2.tmp");
  if (root) expected.push_back(others);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(dir_), expected);
  for (const std::string& k : kept) EXPECT_EQ(dir_.read(k), "kept") << k;
}

TEST_F(WholeFile, ReportInADirectoryThatTakesNoNewFileIsRefused) {
  // A report that may be written, in a directory that may not: a report
  // written in place could be left cut, so the old one stays as it was.
  // An append (-f+) is written in place, and cut back on failure.
  dir_.make_dir("ro");
  dir_.write("ro/r.lst", "old report\r\n");
  ASSERT_EQ(chmod(dir_.path("ro/r.lst").c_str(), 0666), 0);
  ASSERT_EQ(chmod(dir_.path("ro").c_str(), 0555), 0);
  ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
  const std::string path = dir_.path("ro/r.lst");
  for (open_mode mode : {open_mode::create, open_mode::append}) {
    SCOPED_TRACE(mode == open_mode::create ? "create" : "append");
    const std::string result = output_of_child([&]() -> std::string {
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
        return "<cannot drop root>";
      posix_system child{std::make_unique<recording_console>()};
      int err = 0;
      auto f = child.open(path, mode, share::exclusive, &err);
      if (!f) return error_text(err);
      return f->write("added\r\n") && f->close() ? "written" : "failed";
    });
    if (mode == open_mode::create) {
      EXPECT_EQ(result,
                "Permission denied: the directory takes no new file, and a "
                "report is only ever replaced whole");
      EXPECT_EQ(dir_.read("ro/r.lst"), "old report\r\n");
    } else {
      EXPECT_EQ(result, "written");
      EXPECT_EQ(dir_.read("ro/r.lst"), "old report\r\nadded\r\n");
    }
  }
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"ro"});
  ASSERT_EQ(chmod(dir_.path("ro").c_str(), 0755), 0);
}

TEST_F(WholeFile, FifoWithoutAReaderIsRefusedAtOnce) {
  ASSERT_EQ(mkfifo(dir_.path("fifo").c_str(), 0600), 0);
  for (open_mode mode :
       {open_mode::stream, open_mode::create, open_mode::append}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const std::string path = dir_.path("fifo");
    const std::string result = output_of_child([&]() -> std::string {
      alarm(10);  // a blocking open ends the child, and the check fails
      posix_system child{std::make_unique<recording_console>()};
      int err = 0;
      auto f = child.open(path, mode, share::none, &err);
      return f ? std::string("opened") : error_text(err);
    });
    EXPECT_EQ(result, "no reader");
  }
  // With a reader it is written.
  const int fd = ::open(dir_.path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  int err = 0;
  auto f = sys_.open(dir_.path("fifo"), open_mode::stream, share::none, &err);
  ASSERT_NE(f, nullptr) << error_text(err);
  ASSERT_TRUE(f->write("report\r\n"));
  ASSERT_TRUE(f->close());
  char buf[64];
  EXPECT_EQ(::read(fd, buf, sizeof buf), 8);
  ::close(fd);
}

}  // namespace
}  // namespace vornel::platform
