// Whole runs against faults of the disk and of other processes, and against
// IMAIL files at the edges of their formats: the exit code, the console
// text and the files left behind.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "driver/run.h"
#include "imail/builder.h"
#include "platform/child_process.h"
#include "platform/posix_system.h"
#include "testkit/expected_text.h"
#include "testkit/scratch_dir.h"
#include "testkit/test_system.h"
#include "vocab/exit_status.h"
#include "vocab/texts.h"

namespace vornel {
namespace {

using testkit::scratch_dir;
using testkit::test_system;

using testkit::blanks;
using testkit::crlf;

// 15 March 1995, 14:30:45 UTC.
constexpr std::time_t march_15_1995 = 795277845;
constexpr std::uint32_t day = 86400;

const std::string sep(separator_line);
// The console of a run up to the mode, without a terminal (no spinner).
const std::string start =
    "<clear>" + sep + "\r\n         vornel v.1.70b\r\n" + sep + "\r\n";

std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::string packet_name_of(std::uint32_t time_value) {
  char name[16];
  std::snprintf(name, sizeof name, "%08x.PKT", time_value);
  return name;
}

std::string error_text(const std::string& path, int err) {
  return path + ": " +
         (err == platform::not_regular_file ? "Not a regular file"
                                            : std::strerror(err)) +
         "\n";
}

class FaultRun : public ::testing::Test {
 protected:
  void SetUp() override {
    sys_.vars["IMAIL"] = dir_.path();
    sys_.clock = {march_15_1995, 0};
    sys_.clock_step_hundredths = 1;
    sys_.con = testkit::recording_console(false);
    config_.akas[0] = {2, 246, 100, 0};
    config_.netmail_dir = dir_.path("net");
    config_.packet_dir = dir_.path("pkt");
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override { std::filesystem::current_path(old_cwd_); }

  void write_system() {
    dir_.write("imail.cf", text_of(build_config(config_)));
    dir_.write("imail.ar", text_of(build_area_file(areas_)));
  }
  static area_spec area(const std::string& tag, std::uint32_t msgs_today) {
    area_spec a;
    a.tag = tag;
    a.msgs[0] = msgs_today;
    a.bytes[0] = msgs_today * 1024;
    a.last_traffic = static_cast<std::uint32_t>(march_15_1995 - 10 * day);
    return a;
  }
  std::string reading() const {
    return "\n\rreading " + dir_.path("imail.ar") + "  ";
  }

  testkit::scratch_dir dir_;
  testkit::test_system sys_;
  config_spec config_;
  // One area with traffic today, one dead for ten days.
  std::vector<area_spec> areas_ = {area("FIDO.SYSOP", 3), area("OLD.AREA", 0)};
  std::filesystem::path old_cwd_;
};

// ---------------------------------------------------------------------------
// Directories that are missing or cannot be written.

// Runs `body` in a child process without the rights of root, so that
// directory permissions hold; "<child failed>" when the child failed.
std::string as_unprivileged(const std::function<std::string()>& body) {
  return platform::output_of_child([&]() -> std::string {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 ||
                           setuid(65534) != 0))
      return "<cannot drop root>";
    return body();
  });
}

TEST_F(FaultRun, MissingReportDirectoryIsExitFive) {
  write_system();
  EXPECT_EQ(run({"-fno/such/dir.lst"}, sys_), exit_report_open);
  EXPECT_EQ(sys_.con.text, start + reading() + "\n\rsorting areas  \n");
  EXPECT_EQ(sys_.errors, error_text("no/such/dir.lst", ENOENT));
}

TEST_F(FaultRun, MissingReportDirectoryInTheDeadAreaReportIsExitTen) {
  write_system();
  EXPECT_EQ(run({"-da1", "-fno/such/dir.lst"}, sys_), exit_dead_report_open);
  EXPECT_EQ(sys_.con.text, start + reading() + "\n\rsorting areas  \n");
  EXPECT_EQ(sys_.errors, error_text("no/such/dir.lst", ENOENT));
}

TEST_F(FaultRun, UnwritableDirectories) {
  struct test_case {
    const char* name;
    std::vector<std::string> args;
    int rc;
    std::string console_tail;  // after "reading"
    std::string errors;
  };
  write_system();
  for (const char* d : {"ro", "net", "pkt"}) {
    dir_.make_dir(d);
    ASSERT_EQ(chmod(dir_.path(d).c_str(), 0555), 0);
  }
  // The child runs as another user: the directory and its files must be
  // open to it.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
  const std::string pkt_name = dir_.path("pkt") + "/2f66fa15.PKT";
  const test_case cases[] = {
      {"report",
       {"-fro/r.lst"},
       exit_report_open,
       "\n\rsorting areas  \n",
       error_text("ro/r.lst", EACCES)},
      {"dead area report",
       {"-da1", "-fro/r.lst"},
       exit_dead_report_open,
       "\n\rsorting areas  \n",
       error_text("ro/r.lst", EACCES)},
      {"netmail",
       {"-net", "-fnet.lst"},
       exit_posting_failed,
       "\n\rsorting areas  \n\rcreating net.lst  \n\rcreating netmail "
       "\n\runable to write " +
           dir_.path("net") + "/2.msg: " + std::strerror(EACCES) +
           " \n\rdone!\n",
       ""},
      {"packet",
       {"-pktTEST", "-fpkt.lst"},
       exit_posting_failed,
       "\n\rsorting areas  \n\rcreating pkt.lst  \n\runable to write " +
           pkt_name + ": " + std::strerror(EACCES) + "\n\rdone!\n",
       ""},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string outcome = as_unprivileged([&] {
      testkit::test_system sys;
      sys.vars = sys_.vars;
      sys.clock = sys_.clock;
      sys.clock_step_hundredths = 1;
      sys.con = testkit::recording_console(false);
      int rc = run(c.args, sys);
      return std::to_string(rc) + "|" + sys.con.text + "|" + sys.errors;
    });
    EXPECT_EQ(outcome, std::to_string(c.rc) + "|" + start + reading() +
                           c.console_tail + "|" + c.errors);
  }
  for (const char* d : {"ro", "net", "pkt"})
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path(d))) << d;
  // The report that was posted is there.
  EXPECT_TRUE(dir_.has("net.lst"));
  EXPECT_TRUE(dir_.has("pkt.lst"));
}

TEST_F(FaultRun, MissingNetmailAndPacketDirectories) {
  config_.netmail_dir = dir_.path("gone/net");
  config_.packet_dir = dir_.path("gone/pkt");
  write_system();
  EXPECT_EQ(run({"-net", "-pktTEST"}, sys_), exit_posting_failed);
  const std::string gone = std::string(": ") + std::strerror(ENOENT);
  EXPECT_EQ(sys_.con.text, start + reading() +
                               "\n\rsorting areas  \n\rcreating areastat.lst  "
                               "\n\rcreating netmail \n\runable to write " +
                               dir_.path("gone/net") + "/2.msg" + gone +
                               " \n\runable to write " + dir_.path("gone/pkt") +
                               "/2f66fa15.PKT" + gone + "\n\rdone!\n");
  EXPECT_EQ(sys_.errors, "");
  EXPECT_FALSE(dir_.has("gone"));
}

// A posting that fails for any reason ends the run with exit code 7; the
// report and the other posting are still made, and the console line names
// the system's error.
TEST_F(FaultRun, FailedPostingIsExitSeven) {
  dir_.make_dir("net");
  dir_.make_dir("pkt");
  write_system();
  // The report and the packet of a run that goes well, for the sizes.
  ASSERT_EQ(run({"-net", "-pktTEST"}, sys_), exit_ok);
  const std::string report = dir_.read("areastat.lst");
  ASSERT_FALSE(report.empty());
  const std::string pkt_name = "2f66fa15.PKT";
  ASSERT_TRUE(dir_.has("pkt/" + pkt_name));

  struct test_case {
    const char* name;
    std::function<void()> prepare;
    bool unprivileged;
    rlim_t file_size_limit;  // 0: none
    std::string console_has;
    bool netmail_made;
    bool packet_made;
  };
  const test_case cases[] = {
      {"netmail directory missing",
       [&] { std::filesystem::remove_all(dir_.path("net")); }, false, 0,
       "\n\runable to write " + dir_.path("net") +
           "/2.msg: " + std::strerror(ENOENT) + " ",
       false, true},
      {"netmail directory read-only",
       [&] { ASSERT_EQ(chmod(dir_.path("net").c_str(), 0555), 0); }, true, 0,
       "\n\runable to write " + dir_.path("net") +
           "/2.msg: " + std::strerror(EACCES) + " ",
       false, true},
      {"no free packet name",
       [&] {
         for (std::uint32_t k = 0; k < 256; ++k)
           dir_.write("pkt/" + packet_name_of(0x2f66fa15 + k), "");
       },
       false, 0,
       "\n\rno free packet name in " + dir_.path("pkt") +
           ", echomail not posted ",
       true, false},
      {"disk full for messages", [] {}, false, report.size() + 16,
       "\n\runable to write " + dir_.path("net") +
           "/2.msg: " + std::strerror(EFBIG) +
           " \n\rcreating pkt \n\runable to write " + dir_.path("pkt") + "/" +
           pkt_name + ": " + std::strerror(EFBIG) + " \n\rdone!\n",
       false, false},
  };
  ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* d : {"net", "pkt"}) {
      if (dir_.has(d)) chmod(dir_.path(d).c_str(), 0777);
      std::filesystem::remove_all(dir_.path(d));
      dir_.make_dir(d);
      ASSERT_EQ(chmod(dir_.path(d).c_str(), 0777), 0);
    }
    std::filesystem::remove(dir_.path("areastat.lst"));
    c.prepare();
    const std::size_t packets_before =
        std::distance(std::filesystem::directory_iterator(dir_.path("pkt")),
                      std::filesystem::directory_iterator());
    auto body = [&]() -> std::string {
      if (c.file_size_limit != 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{c.file_size_limit, c.file_size_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      testkit::test_system sys;
      sys.vars = sys_.vars;
      sys.clock = sys_.clock;
      sys.clock_step_hundredths = 1;
      sys.con = testkit::recording_console(false);
      int rc = run({"-net", "-pktTEST"}, sys);
      return std::to_string(rc) + "|" + sys.con.text + "|" + sys.errors;
    };
    const std::string outcome = c.unprivileged
                                    ? as_unprivileged(body)
                                    : platform::output_of_child(body);
    EXPECT_EQ(outcome.substr(0, 2), "7|");
    EXPECT_NE(outcome.find(c.console_has), std::string::npos) << outcome;
    EXPECT_NE(outcome.find("\n\rdone!\n|"), std::string::npos);
    EXPECT_EQ(outcome.substr(outcome.size() - 1), "|") << "no error report";
    EXPECT_EQ(dir_.read("areastat.lst"), report);
    EXPECT_EQ(dir_.has("net/2.msg"), c.netmail_made);
    if (c.packet_made) {
      EXPECT_TRUE(dir_.has("pkt/" + pkt_name));
    } else {
      // Nothing half-written is left in the packet directory.
      EXPECT_EQ(static_cast<std::size_t>(std::distance(
                    std::filesystem::directory_iterator(dir_.path("pkt")),
                    std::filesystem::directory_iterator())),
                packets_before);
    }
  }
  chmod(dir_.path("net").c_str(), 0777);
}

// A file size limit below the end of "imail.ar": the writes of the reset
// fail from the limit on, as on a disk that has no room.
TEST_F(FaultRun, ReportOnAFullDiskLeavesTheOldReportAsItWas) {
  // A file size limit below the report's size: the writes fail as on a
  // full disk. Formerly the old report was cut (or emptied) under its
  // name, and an append left a fragment behind the earlier reports.
  struct test_case {
    std::vector<std::string> args;
    bool old_report;
    int rc;
  };
  const test_case cases[] = {
      {{"-fr.lst"}, true, exit_report_open},
      {{"-fr.lst"}, false, exit_report_open},
      {{"-f+r.lst"}, true, exit_report_open},
      {{"-da1", "-fr.lst"}, true, exit_dead_report_open},
      {{"-da1", "-f+r.lst"}, true, exit_dead_report_open},
  };
  const std::string old = "earlier report\r\n";
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.args.back() + (c.old_report ? ", old report" : ""));
    write_system();
    std::filesystem::remove(dir_.path("r.lst"));
    if (c.old_report) dir_.write("r.lst", old);
    std::string outcome = platform::output_of_child([&] {
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{200, 200};
      setrlimit(RLIMIT_FSIZE, &limit);
      return std::to_string(run(c.args, sys_)) + "|" + sys_.errors;
    });
    EXPECT_EQ(outcome, std::to_string(c.rc) + "|" + error_text("r.lst", EFBIG));
    if (c.old_report) {
      EXPECT_EQ(dir_.read("r.lst"), old);
    } else {
      EXPECT_FALSE(dir_.has("r.lst"));
    }
    EXPECT_FALSE(dir_.has("net")) << "nothing posted";
  }
}

TEST_F(FaultRun, ReportThatCannotBeWrittenWholeIsRefusedWithTheModesCode) {
  // Where the report cannot go into a temporary that is renamed over it,
  // the run refuses it (the old report as it was) or writes it whole
  // elsewhere; never a cut report under its name. Run without root's
  // rights, on a disk that is full after 200 bytes.
  struct test_case {
    const char* what;
    std::vector<std::string> args;
    int rc;
    std::string errors;
    const char* old;  // the report file's bytes before and after; null: none
  };
  write_system();
  dir_.make_dir("ro");
  dir_.write("ro/r.lst", "earlier report\r\n");
  ASSERT_EQ(chmod(dir_.path("ro/r.lst").c_str(), 0666), 0);
  ASSERT_EQ(chmod(dir_.path("ro").c_str(), 0555), 0);
  ASSERT_EQ(mkfifo(dir_.path("fifo").c_str(), 0666), 0);
  ASSERT_EQ(chmod(dir_.path("fifo").c_str(), 0666), 0);
  dir_.make_dir("out");
  ASSERT_EQ(chmod(dir_.path("out").c_str(), 0777), 0);
  std::filesystem::create_symlink("out/new.lst", dir_.path("link.lst"));
  ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
  const std::string whole =
      "Permission denied: the directory takes no new file, and a report is "
      "only ever replaced whole";
  const test_case cases[] = {
      {"report in a directory that takes no new file",
       {"-fro/r.lst"},
       exit_report_open,
       "ro/r.lst: " + whole + "\n",
       "earlier report\r\n"},
      {"the same, dead area report",
       {"-da1", "-fro/r.lst"},
       exit_dead_report_open,
       "ro/r.lst: " + whole + "\n",
       "earlier report\r\n"},
      {"a FIFO that no process reads",
       {"-ffifo"},
       exit_report_open,
       "fifo: no reader\n",
       nullptr},
      {"the same, dead area report",
       {"-da1", "-ffifo"},
       exit_dead_report_open,
       "fifo: no reader\n",
       nullptr},
      {"a dangling link on a full disk",
       {"-flink.lst"},
       exit_report_open,
       "link.lst: File too large\n",
       nullptr},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string outcome = as_unprivileged([&] {
      alarm(20);  // an open that blocks ends the child, and the check fails
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{200, 200};
      setrlimit(RLIMIT_FSIZE, &limit);
      testkit::test_system sys;
      sys.vars = sys_.vars;
      sys.clock = sys_.clock;
      sys.con = testkit::recording_console(false);
      return std::to_string(run(c.args, sys)) + "|" + sys.errors;
    });
    EXPECT_EQ(outcome, std::to_string(c.rc) + "|" + c.errors);
    if (c.old != nullptr) {
      EXPECT_EQ(dir_.read("ro/r.lst"), c.old);
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path("out")))
      << "nothing where the link points";
  EXPECT_TRUE(std::filesystem::is_symlink(dir_.path("link.lst")));
  EXPECT_FALSE(dir_.has("net")) << "nothing posted";
  ASSERT_EQ(chmod(dir_.path("ro").c_str(), 0755), 0);
}

TEST_F(FaultRun, ResetStopsAtAFullDisk) {
  areas_.clear();
  for (int i = 0; i < 3; ++i) {
    area_spec a = area("AREA." + std::to_string(i), 100 + i);
    a.recorded_since = 1000;
    a.msgs.fill(0xFFFFFFFF);
    a.bytes.fill(0xFFFFFFFF);
    areas_.push_back(a);
  }
  write_system();
  const std::string before = dir_.read("imail.ar");
  // The file size limit falls where the counters of the third record begin,
  // or inside the bytes the reset writes, so that a write is cut short.
  struct row {
    const char* option;
    rlim_t at;
  };
  const row rows[] = {{"-resetall", 2 * 2228 + 317},
                      {"-resetall", 2 * 2228 + 317 + 10},
                      {"-resetalld", 2 * 2228 + 317 + 66}};
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.option) + " " + std::to_string(r.at));
    dir_.write("imail.ar", before);
    std::string outcome = platform::output_of_child([&] {
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{r.at, r.at};
      setrlimit(RLIMIT_FSIZE, &limit);
      int rc = run({r.option}, sys_);
      return std::to_string(rc) + "|" + sys_.con.text + "|" + sys_.errors;
    });
    EXPECT_EQ(outcome, std::to_string(exit_reset_write) + "|" + start +
                           "\n\rresetting counters in imail.ar...  \r\n|" +
                           error_text(dir_.path("imail.ar"), EFBIG));
    // The first two records are reset, the third is as it was.
    const std::string after = dir_.read("imail.ar");
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t rec = 0; rec < 2; ++rec)
      for (std::size_t b = 317; b < 381; ++b)
        EXPECT_EQ(after[rec * 2228 + b], 0) << rec << " " << b;
    EXPECT_EQ(after.substr(2 * 2228), before.substr(2 * 2228));
  }
}

// ---------------------------------------------------------------------------
// Files held by another process with a lock that excludes this run.

// Another process that holds `path` open for update with an exclusive
// lock, as a program writing it would.
std::unique_ptr<platform::holding_child> hold(const std::string& path) {
  return std::make_unique<platform::holding_child>([path] {
    platform::posix_system other;
    int err = 0;
    return other
               .open(path, platform::open_mode::update,
                     platform::share::exclusive, &err)
               .release() != nullptr;
  });
}

int lock_errno(const std::string& path) {
  platform::posix_system probe;
  int err = 0;
  EXPECT_EQ(probe.open(path, platform::open_mode::read, platform::share::shared,
                       &err),
            nullptr);
  return err;
}

TEST_F(FaultRun, LockedInputFiles) {
  struct test_case {
    const char* name;
    const char* file;
    std::vector<std::string> args;
    int rc;
    bool console_past_start;  // the run reached the mode
  };
  const test_case cases[] = {
      {"imail.cf", "imail.cf", {}, exit_config_open, false},
      {"imail.ar, statistics", "imail.ar", {}, exit_area_open, true},
      {"imail.ar, dead areas", "imail.ar", {"-da1"}, exit_area_open, true},
      {"imail.ar, reset", "imail.ar", {"-resetall"}, exit_area_open, true},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.name);
    write_system();
    const std::string path = dir_.path(c.file);
    const std::string before = dir_.read(c.file);
    sys_.con.text.clear();
    sys_.errors.clear();
    auto holder = hold(path);
    ASSERT_TRUE(holder->ok());
    const int err = lock_errno(path);
    EXPECT_EQ(run(c.args, sys_), c.rc);
    EXPECT_EQ(sys_.con.text,
              c.console_past_start
                  ? start
                  : start.substr(0, start.size() - sep.size() - 2));
    EXPECT_EQ(sys_.errors, error_text(path, err));
    EXPECT_EQ(dir_.read(c.file), before);
    EXPECT_FALSE(dir_.has("areastat.lst"));
  }
}

TEST_F(FaultRun, LockedOptionFileIsReportedAndTheRunGoesOn) {
  write_system();
  dir_.make_dir("net");
  dir_.write("opts", "-net\n");
  auto holder = hold(dir_.path("opts"));
  ASSERT_TRUE(holder->ok());
  const int err = lock_errno(dir_.path("opts"));
  EXPECT_EQ(run({"-@opts", "-fr.lst"}, sys_), exit_ok);
  EXPECT_EQ(sys_.errors, error_text("opts", err));
  // The file's -net did not apply.
  EXPECT_EQ(sys_.con.text, start + reading() +
                               "\n\rsorting areas  \n\rcreating r.lst  "
                               "\n\rdone!\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path("net")));
}

TEST_F(FaultRun, InputsThatAreNotRegularFilesAreRefused) {
  // A FIFO would wait for a writer for ever, a device never end. Each run
  // is made in a child with an alarm, so that a hang fails the test.
  struct test_case {
    const char* file;
    std::vector<std::string> args;
    int rc;
  };
  const test_case cases[] = {
      {"imail.cf", {}, exit_config_open},
      {"imail.ar", {}, exit_area_open},
      {"imail.ar", {"-da1"}, exit_area_open},
      {"imail.ar", {"-resetall"}, exit_area_open},
      {"imail.gr", {"-gs"}, exit_group_file},
      {"opts", {"-@opts", "-gs"}, exit_ok},  // the run goes on without it
  };
  for (const char* kind : {"FIFO", "/dev/zero"}) {
    for (const test_case& c : cases) {
      SCOPED_TRACE(std::string(c.file) + " " + kind + " " +
                   (c.args.empty() ? "" : c.args[0]));
      write_system();
      const std::string path = dir_.path(c.file);
      std::filesystem::remove(path);
      if (std::string(kind) == "FIFO")
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
      else
        std::filesystem::create_symlink(kind, path);
      const std::string outcome = platform::output_of_child([&] {
        alarm(20);
        sys_.con.text.clear();
        sys_.errors.clear();
        return std::to_string(run(c.args, sys_)) + "|" + sys_.errors;
      });
      const std::string shown = std::string(c.file) == "opts" ? "opts" : path;
      EXPECT_EQ(outcome, std::to_string(c.rc) + "|" +
                             error_text(shown, platform::not_regular_file));
      std::filesystem::remove(path);
    }
  }
}

TEST_F(FaultRun, GroupFileThatCannotBeReadIsAnError) {
  // A group file that exists but cannot be opened or read: error report,
  // exit 8, and no report of groups without their names.
  struct test_case {
    const char* name;
    int err;
  };
  const test_case cases[] = {
      {"locked by another program", EAGAIN},
      {"read error", EIO},
      {"a directory", EISDIR},
      {"a FIFO", platform::not_regular_file},
  };
  areas_[0].group = 3;
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.name);
    write_system();
    std::filesystem::remove_all(dir_.path("imail.gr"));
    std::filesystem::remove(dir_.path("areastat.lst"));
    sys_.con.text.clear();
    sys_.errors.clear();
    std::unique_ptr<platform::holding_child> holder;
    switch (c.err) {
      case EAGAIN:
        dir_.write("imail.gr", text_of(build_group_file({"one", "two"})));
        holder = hold(dir_.path("imail.gr"));
        ASSERT_TRUE(holder->ok());
        break;
      case EIO:
        std::filesystem::create_symlink("/proc/self/mem",
                                        dir_.path("imail.gr"));
        break;
      case EISDIR:
        dir_.make_dir("imail.gr");
        break;
      default:
        ASSERT_EQ(mkfifo(dir_.path("imail.gr").c_str(), 0600), 0);
    }
    EXPECT_EQ(run({"-gs"}, sys_), exit_group_file);
    // The error report begins a line of its own.
    EXPECT_EQ(sys_.con.text, start + reading() + "\n");
    EXPECT_EQ(sys_.errors, error_text(dir_.path("imail.gr"), c.err));
    EXPECT_FALSE(dir_.has("areastat.lst"));
  }
}

TEST_F(FaultRun, LockedReportIsNotWritten) {
  struct test_case {
    const char* name;
    std::vector<std::string> args;
    int rc;
    std::string console_tail;
  };
  const test_case cases[] = {
      {"statistics, create", {}, exit_report_open, "\n\rsorting areas  \n"},
      {"statistics, append",
       {"-f+"},
       exit_report_open,
       "\n\rsorting areas  \n"},
      // Formerly an ordinary open that overwrote the file in use.
      {"dead area report",
       {"-da1"},
       exit_dead_report_open,
       "\n\rsorting areas  \n"},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.name);
    write_system();
    dir_.write("areastat.lst", "another program's report\r\n");
    sys_.con.text.clear();
    sys_.errors.clear();
    auto holder = hold(dir_.path("areastat.lst"));
    ASSERT_TRUE(holder->ok());
    // The report is opened for writing: the lock it meets is exclusive.
    EXPECT_EQ(run(c.args, sys_), c.rc);
    EXPECT_EQ(sys_.con.text, start + reading() + c.console_tail);
    EXPECT_EQ(sys_.errors.substr(0, 14), "areastat.lst: ");
    EXPECT_EQ(dir_.read("areastat.lst"), "another program's report\r\n");
  }
}

// Locks that other Linux tools hold: flock(1) of either kind and a lockf(3)
// record lock. The run refuses the file as any failed open: the system's
// text, the exit code, and the file as it was.
TEST_F(FaultRun, LockedByOtherTools) {
  if (std::system("flock -V >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "flock (util-linux) is not installed";
  struct test_case {
    const char* name;
    const char* held;  // "-x", "-s" (flock) or "lockf"
    const char* file;
    std::vector<std::string> args;
    int rc;
  };
  const test_case cases[] = {
      {"flock -x imail.cf", "-x", "imail.cf", {}, exit_config_open},
      {"flock -x imail.ar", "-x", "imail.ar", {}, exit_area_open},
      {"flock -s imail.ar, report", "-s", "imail.ar", {}, exit_ok},
      {"flock -s imail.ar, reset",
       "-s",
       "imail.ar",
       {"-resetall"},
       exit_area_open},
      {"lockf imail.ar, report", "lockf", "imail.ar", {}, exit_area_open},
      {"lockf imail.ar, reset",
       "lockf",
       "imail.ar",
       {"-resetall"},
       exit_area_open},
      {"flock -s report", "-s", "areastat.lst", {}, exit_report_open},
      {"flock -s report, append",
       "-s",
       "areastat.lst",
       {"-f+"},
       exit_report_open},
      {"flock -s dead area report",
       "-s",
       "areastat.lst",
       {"-da1"},
       exit_dead_report_open},
      {"lockf dead area report",
       "lockf",
       "areastat.lst",
       {"-da1"},
       exit_dead_report_open},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.name);
    write_system();
    dir_.write("areastat.lst", "another program's report\r\n");
    const std::string path = dir_.path(c.file);
    const std::string before = dir_.read(c.file);
    sys_.con.text.clear();
    sys_.errors.clear();
    std::unique_ptr<platform::running_program> tool;
    std::unique_ptr<platform::holding_child> child;
    if (std::string(c.held) == "lockf") {
      child = std::make_unique<platform::holding_child>([&] {
        int fd = ::open(path.c_str(), O_RDWR);
        return fd >= 0 && lockf(fd, F_TLOCK, 0) == 0;
      });
      ASSERT_TRUE(child->ok());
    } else {
      tool = std::make_unique<platform::running_program>(
          std::vector<std::string>{"flock", c.held, path, "sh", "-c",
                                   "echo ready; exec cat >/dev/null"});
      ASSERT_EQ(tool->first_line(), "ready");
    }
    EXPECT_EQ(run(c.args, sys_), c.rc);
    if (c.rc == exit_ok) {
      EXPECT_EQ(sys_.errors, "");
      continue;
    }
    const std::string shown =
        std::string(c.file) == "areastat.lst" ? "areastat.lst" : path;
    EXPECT_EQ(sys_.errors, shown + ": Resource temporarily unavailable\n");
    EXPECT_EQ(dir_.read(c.file), before);
  }
}

// A system on which another process locks the report just before the run
// opens it again for posting.
class report_grabbed_system : public testkit::test_system {
 public:
  std::unique_ptr<platform::file> open(const std::string& path,
                                       platform::open_mode mode,
                                       platform::share lock,
                                       int* err) override {
    if (path == "areastat.lst" && mode == platform::open_mode::read &&
        !holder) {
      holder = hold(std::filesystem::absolute(path).string());
      held_ok = holder->ok();
      lock_err = lock_errno(path);
    }
    return testkit::test_system::open(path, mode, lock, err);
  }
  std::unique_ptr<platform::holding_child> holder;
  bool held_ok = false;
  int lock_err = 0;
};

TEST_F(FaultRun, ReportLockedBeforePostingSkipsThePosting) {
  write_system();
  dir_.make_dir("net");
  report_grabbed_system sys;
  sys.vars = sys_.vars;
  sys.clock = sys_.clock;
  sys.clock_step_hundredths = 1;
  sys.con = testkit::recording_console(false);
  // A report that cannot be opened again for posting is a failed posting.
  EXPECT_EQ(run({"-net"}, sys), exit_posting_failed);
  ASSERT_TRUE(sys.held_ok);
  EXPECT_EQ(sys.errors, error_text("areastat.lst", sys.lock_err));
  EXPECT_EQ(sys.con.text, start + reading() +
                              "\n\rsorting areas  \n\rcreating areastat.lst  "
                              "\n\n\rdone!\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path("net")));
}

// ---------------------------------------------------------------------------
// IMAIL files at the edges of their formats.

TEST_F(FaultRun, OddSizedAndTruncatedFiles) {
  struct test_case {
    const char* name;
    std::string ar_tail;  // bytes after the one whole record
    bool whole_record;    // the record itself is there
    std::string cf_tail;  // bytes after the configuration
    std::string console_tail;
  };
  const std::string found =
      "\n\rsorting areas  \n\rcreating areastat.lst  \n\rdone!\n";
  const std::string none =
      "\n\rno matching areas found, areastat.lst not created\n\n\rdone!\n";
  const test_case cases[] = {
      {"area file with a part record", std::string(1000, '\x81'), true, "",
       found},
      {"area file one byte short of a record",
       text_of(build_area_file({area("X", 1)})).substr(0, 2227), false, "",
       none},
      {"empty area file", "", false, "", none},
      {"configuration longer than its record", "", true,
       std::string(500, '\xFF'), found},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_.path("areastat.lst"));
    sys_.con.text.clear();
    std::string ar = c.whole_record ? text_of(build_area_file(areas_)) : "";
    dir_.write("imail.ar", ar + c.ar_tail);
    dir_.write("imail.cf", text_of(build_config(config_)) + c.cf_tail);
    EXPECT_EQ(run({}, sys_), exit_ok);
    EXPECT_EQ(sys_.con.text, start + reading() + c.console_tail);
    EXPECT_EQ(sys_.errors, "");
    EXPECT_EQ(dir_.has("areastat.lst"), c.whole_record);
  }
}

// The report text up to and including the heading of the short list.
std::string short_head() {
  return "\n" + blanks(24) + "Echomail Flow Report for today\n\n" + blanks(27) +
         "Report Date: 15.Mar.1995\n\nGrp T Area " + blanks(25) +
         " Status    Msgs   %        Kb    %   Lnk\n" + sep + "\n";
}

const std::string footer = "report created by vornel v.1.70b\n\n";

TEST_F(FaultRun, ExtremeFieldsInTheShortList) {
  // Group 255, all 200 links, counters at their largest, last traffic at
  // the largest time; group 0; a tag field without a NUL.
  area_spec big = area("BIG", 0);
  big.group = 255;
  big.msgs[0] = 0xFFFFFFFFu;
  big.bytes[0] = 0xFFFFFFFFu;
  big.last_traffic = 0xFFFFFFFFu;
  for (std::uint16_t i = 1; i <= 200; ++i) big.links.push_back({2, 240, i, 0});
  area_spec zero = area("ZERO", 0);
  zero.group = 0;
  zero.last_traffic = 0;
  imail_area no_nul = build_area(area("", 0));
  std::memset(no_nul.data(), 'T', 176);
  areas_ = {zero, big};
  write_system();
  dir_.write("imail.ar",
             dir_.read("imail.ar") + std::string(no_nul.begin(), no_nul.end()));

  EXPECT_EQ(run({"-e"}, sys_), exit_ok);
  EXPECT_EQ(sys_.con.text,
            start + reading() +
                "\n\rsorting areas  \n\rcreating areastat.lst  \n\rdone!\n");
  EXPECT_EQ(dir_.read("areastat.lst"),
            crlf(short_head() + "255 F BIG" + blanks(27) +
                 "[      ]4294967295 100.0 4194304.0 100.0 200\n" + "  1 F " +
                 std::string(29, 'T') +
                 " [      ]      0  0.00      0.0  0.00   0\n" + "  0 F ZERO" +
                 blanks(26) + "[      ]      0  0.00      0.0  0.00   0\n" +
                 sep + "\n" + "       3 Areas" + blanks(25) +
                 "  4294967295 Msgs 4194304.0 Kb\n\n" + footer));
}

TEST_F(FaultRun, LinkBehindTheFirstEmptyEntryIsNotSeen) {
  area_spec all = area("ALL", 1);
  for (std::uint16_t i = 1; i <= 200; ++i) all.links.push_back({2, 240, i, 0});
  // A link entry after one whose zone is 0.
  imail_area gap = build_area(area("GAP", 1));
  std::uint8_t* second = gap.data() + 428 + 9;
  second[0] = 2;  // zone 2 of 2:240/200.0
  second[2] = 240;
  second[4] = 200;
  areas_ = {all};
  write_system();
  dir_.write("imail.ar",
             dir_.read("imail.ar") + std::string(gap.begin(), gap.end()));
  EXPECT_EQ(run({"-link2:240/200"}, sys_), exit_ok);
  EXPECT_EQ(
      dir_.read("areastat.lst"),
      crlf("\n" + blanks(24) + "Echomail Flow Report for today\n" + blanks(15) +
           "including areas 2:240/200 currently is connected to\n\n" +
           blanks(27) + "Report Date: 15.Mar.1995\n\nGrp T Area " + blanks(25) +
           " Status    Msgs   %        Kb    %   Lnk\n" + sep + "\n" +
           "  1 F ALL" + blanks(27) +
           "[      ]      1 100.0      1.0 100.0 200\n" + sep + "\n" +
           "       1 Area " + blanks(25) +
           "           1 Msg        1.0 Kb\n\n" + footer));
}

TEST_F(FaultRun, GroupsZeroAndLastWithADescriptionWithoutNul) {
  area_spec last = area("LAST", 7);
  last.group = 255;
  area_spec zero = area("ZERO", 5);
  zero.group = 0;
  areas_ = {last, zero};
  write_system();
  std::vector<std::string> descriptions(254, "");
  descriptions.emplace_back(215, 'D');  // group 255, no NUL
  dir_.write("imail.gr", text_of(build_group_file(descriptions)));
  EXPECT_EQ(run({"-gs"}, sys_), exit_ok);
  EXPECT_EQ(sys_.con.text,
            start + reading() + "\n\rcreating areastat.lst \n\rdone!\n");
  // Group 0 is never listed; a description of 215 characters runs the
  // line wider (215 - 34 blanks before the count).
  EXPECT_EQ(
      dir_.read("areastat.lst"),
      crlf("\n" + blanks(24) + "Group Summary Report for today\n\n" +
           blanks(27) + "Report Date: 15.Mar.1995\n\n" + "Grp Description" +
           blanks(35) + "Msgs            Kb   Areas\n" + sep + "\n" + "255 " +
           std::string(215, 'D') + blanks(181) +
           "           7           7.0       1\n" + sep + "\n" + "total: " +
           blanks(35) + "           7           7.0       1\n\n" + footer));
}

TEST_F(FaultRun, ConfigurationDirectoryWithoutNul) {
  std::vector<std::uint8_t> cf = build_config(config_);
  // The netmail directory field and everything up to the packet directory.
  std::memset(cf.data() + 9001, 'n', 9161 - 9001);
  write_system();
  dir_.write("imail.cf", text_of(cf));
  EXPECT_EQ(run({"-net"}, sys_), exit_posting_failed);
  EXPECT_EQ(sys_.con.text, start + reading() +
                               "\n\rsorting areas  \n\rcreating areastat.lst  "
                               "\n\rcreating netmail \n\runable to write " +
                               std::string(80, 'n') + "/2.msg: " +
                               std::strerror(ENOENT) + " \n\rdone!\n");
}

TEST_F(FaultRun, TimesZeroAndLargest) {
  area_spec early = area("EARLY", 0);
  early.recorded_since = 0;
  early.last_traffic = 0;
  area_spec late = area("LATE", 0);
  late.recorded_since = 0xFFFFFFFFu;
  late.last_traffic = 0xFFFFFFFFu;
  area_spec dead = area("DEAD", 0);
  dead.last_traffic = static_cast<std::uint32_t>(march_15_1995 - 3 * day);
  areas_ = {early, late, dead};
  write_system();

  // Dead areas: never any traffic (0) is not dead, nor is traffic after
  // the end of today (the largest time).
  EXPECT_EQ(run({"-da1"}, sys_), exit_ok);
  EXPECT_EQ(sys_.con.text, start + reading() +
                               "\n\rsorting areas  \n\rcreating "
                               "areastat.lst  \n\rdone!");
  EXPECT_EQ(dir_.read("areastat.lst"),
            crlf("\n" + blanks(31) + "Dead Area Report\n\n" + blanks(28) +
                 "Report Date: 15.Mar.1995\n\nGrp T Area " + blanks(33) +
                 "      Status  last traffic  days\n" + sep + "\n" +
                 "  1 F DEAD" + blanks(39) + "[      ]  11.Mar.1995    4 \n" +
                 sep + "\n" + blanks(15) +
                 "1 area without traffic for more than 1 day\n\n" + footer));

  // The long list shows both times as dates.
  sys_.con.text.clear();
  EXPECT_EQ(run({"-long", "-flong.lst"}, sys_), exit_ok);
  const std::string report = dir_.read("long.lst");
  EXPECT_NE(report.find("      recorded since 01.Jan.70"), std::string::npos);
  EXPECT_NE(report.find("      recorded since 07.Feb.06"), std::string::npos);
  EXPECT_NE(report.find("      Last traffic:  6.Feb.06"), std::string::npos);
  EXPECT_NE(report.find(blanks(36) + " Kb  last"), std::string::npos);
}

TEST_F(FaultRun, AreaCountsAroundTheTableLimit) {
  struct test_case {
    std::size_t records;
    std::vector<std::string> args;
    int rc;
    std::string console_tail;  // after "reading <path> "
  };
  const std::string done =
      " \n\rsorting areas  \n\rcreating areastat.lst  \n\rdone!";
  // The run ends at once, without the blank after the spinner; the line
  // of the failure is ended.
  const std::string full =
      "\n\rtoo many areas!\ntry again with fewer areas selected!\r\n";
  const test_case cases[] = {
      {4999, {}, exit_ok, done + "\n"},        {5000, {}, exit_ok, done + "\n"},
      {5001, {}, exit_table_full, full},       {5000, {"-da1"}, exit_ok, done},
      {5001, {"-da1"}, exit_table_full, full},
  };
  std::vector<area_spec> areas;
  for (std::size_t i = 0; i < 5001; ++i) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "AREA.%04zu", i);
    areas.push_back(area(tag, 0));
  }
  for (const test_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.records) + (c.args.empty() ? "" : " -da1"));
    areas_.assign(areas.begin(), areas.begin() + static_cast<long>(c.records));
    write_system();
    std::filesystem::remove(dir_.path("areastat.lst"));
    sys_.con.text.clear();
    EXPECT_EQ(run(c.args, sys_), c.rc);
    EXPECT_EQ(sys_.con.text, start + "\n\rreading " + dir_.path("imail.ar") +
                                 " " + c.console_tail);
    EXPECT_EQ(dir_.has("areastat.lst"), c.rc == exit_ok);
  }
}

}  // namespace
}  // namespace vornel
