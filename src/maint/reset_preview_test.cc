/*
 * Runs the dry run on real files in a scratch directory, with a fixed clock and a recorded
 * console. One test checks the counts, the unchanged file and the lock; the other checks a missing
 * file. The lock has to be observed while the call is still running, so a console that reacts to
 * the result text does the probing from inside write().
 */
#include "maint/reset_preview.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "imail/builder.h"
#include "platform/child_process.h"
#include "platform/posix_system.h"
#include "testkit/scratch_dir.h"
#include "testkit/test_system.h"
#include "vocab/exit_status.h"
#include "vocab/progress.h"

namespace vornel {
namespace {

using testkit::recording_console;
using testkit::scratch_dir;
using testkit::test_system;

constexpr std::uint32_t clock_seconds = 0x6553F100;  // 2023-11-14 22:13:20

std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Whether another process can have `path` with a shared lock now.
bool other_process_can_lock(const std::string& path) {
  // The open is tried in a forked child, so the lock is seen from a separate process. A child that
  // fails yields neither word and counts as unable to lock.
  return platform::output_of_child([&] {
           platform::posix_system other;
           int err = 0;
           return std::string(other.open(path, platform::open_mode::read,
                                         platform::share::shared, &err)
                                  ? "free"
                                  : "held");
         }) == "free";
}

// Checks the lock on imail.ar at the moment the count is told.
class lock_probe_system : public testkit::test_system {
 public:
  explicit lock_probe_system(std::string path) : path_(std::move(path)) {}
  platform::console& console() override { return probe_; }

  class probe_console : public testkit::recording_console {
   public:
    explicit probe_console(lock_probe_system& sys) : sys_(sys) {}
    void write(std::string_view bytes) override {
      // The prefix is exactly 10 bytes, counting \n and \r as one each. The probe runs before the
      // text is recorded, while preview_counter_reset still has the file open.
      if (bytes.substr(0, 10) == "\n\rdry run:")
        sys_.held_while_running = !other_process_can_lock(sys_.path_);
      recording_console::write(bytes);
    }

   private:
    lock_probe_system& sys_;
  };

  std::string path_;
  probe_console probe_{*this};
  bool held_while_running = false;
};

TEST(ResetPreview, CountsWhatWouldChangeAndWritesNothing) {
  testkit::scratch_dir dir;
  const std::string path = dir.path("imail.ar");
  area_spec busy;
  busy.tag = "BUSY";
  busy.msgs[7] = 1;  // only last year's count
  busy.recorded_since = clock_seconds;
  area_spec idle;  // counters zero
  idle.tag = "IDLE";
  idle.recorded_since = 1000;
  area_spec fresh;  // counters zero, counting since now
  fresh.tag = "FRESH";
  fresh.recorded_since = clock_seconds;
  area_spec bytes_only;
  bytes_only.tag = "BYTES";
  // 256 has a zero low byte, so a check of only the low byte of each counter would miss this
  // record.
  bytes_only.bytes[0] = 256;
  bytes_only.recorded_since = clock_seconds;
  // The four extra bytes are less than a record and must not raise the total above 4.
  std::string file =
      text_of(build_area_file({busy, idle, fresh, bytes_only})) + "tail";

  struct test_case {
    bool reset_dates;
    const char* result;
  };
  // Without dates, BUSY and BYTES change. With dates IDLE joins them, since 1000 differs from the
  // clock, while FRESH already has the clock's time and stays out.
  const test_case cases[] = {
      {false, "\n\rdry run: 2 of 4 records would be reset; nothing written.\n"},
      {true, "\n\rdry run: 3 of 4 records would be reset; nothing written.\n"},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.reset_dates);
    dir.write("imail.ar", file);
    lock_probe_system sys(path);
    sys.clock.seconds = clock_seconds;
    progress prog(sys.console());
    EXPECT_EQ(preview_counter_reset(sys, path, c.reset_dates, prog), exit_ok);
    // Of the two blanks after the dots, one ends the start text and the other is written just
    // before the result.
    EXPECT_EQ(sys.probe_.text,
              std::string("\n\rchecking counters in imail.ar...  ") + c.result);
    EXPECT_EQ(dir.read("imail.ar"), file);
    EXPECT_TRUE(sys.held_while_running)
        << "imail.ar is locked as the reset locks it";
    EXPECT_TRUE(other_process_can_lock(path)) << "and let go afterwards";
  }
}

// The system's reason must reach the error report, and the failed open must not leave a new file
// behind.
TEST(ResetPreview, FileThatCannotBeOpenedIsExitThree) {
  testkit::scratch_dir dir;
  testkit::test_system sys;
  progress prog(sys.console());
  EXPECT_EQ(preview_counter_reset(sys, dir.path("imail.ar"), false, prog),
            exit_area_open);
  EXPECT_EQ(sys.errors,
            dir.path("imail.ar") + ": " + std::strerror(ENOENT) + "\n");
  EXPECT_FALSE(dir.has("imail.ar"));
}

}  // namespace
}  // namespace vornel
