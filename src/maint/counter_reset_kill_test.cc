// The counter reset killed with SIGKILL at random moments, a thousand
// times and more, on tmpfs (where Linux ends a write that a fatal signal
// interrupts at a page boundary, inside a record) and on the ordinary
// disk. After each kill the next run mends the file; then every record
// must be as it was or fully reset, and every other byte as it was. With
// IMAIL rolling the day over in half of the records between the kill and
// the next run, those records must stay exactly as IMAIL left them, or,
// where the roll-over changed no byte of a torn record, be fully reset.
// Slow: these tests carry the CTest label "slow".
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "maint/counter_reset.h"
#include "testkit/reset_files.h"
#include "testkit/scratch_dir.h"
#include "testkit/test_system.h"
#include "vocab/exit_status.h"
#include "vocab/progress.h"

namespace vornel {
namespace {

using namespace testkit;

using testkit::scratch_dir;
using testkit::test_system;

// Runs the reset in a child process and kills it with SIGKILL after
// `delay`; a negative delay lets it finish. Returns the child's status.
int run_reset_child(const std::string& path, std::chrono::microseconds delay) {
  pid_t pid = fork();
  if (pid == 0) {
    test_system sys;
    sys.clock.seconds = clock_seconds;
    progress prog(sys.con);
    _exit(reset_area_counters(sys, path, true, prog));
  }
  if (delay.count() >= 0) {
    timespec ts{static_cast<time_t>(delay.count() / 1000000),
                static_cast<long>(delay.count() % 1000000) * 1000};
    nanosleep(&ts, nullptr);
    kill(pid, SIGKILL);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

bool on_tmpfs(const std::string& dir) {
  struct statfs fs;
  return statfs(dir.c_str(), &fs) == 0 && fs.f_type == TMPFS_MAGIC;
}

struct kill_figures {
  int kills = 0;
  int rolled = 0;  // records that IMAIL rolled over after a kill
  int inside = 0;  // the journal was there: the kill came during the reset
  int mended = 0;  // torn records reset in full by the next run
};

// IMAIL's roll-over of the day in the record at `at`: the last day's
// counters take this day's, and this day starts at 0.
void roll_day_over(bytes& file, std::size_t at) {
  for (std::size_t counters : {area_msgs_offset, area_bytes_offset}) {
    std::uint8_t* c = file.data() + at + counters;
    put_le32(c + 4, get_le32(c));
    put_le32(c, 0);
  }
}

// Kills resets of an area file in `base` until `wanted` kills have landed
// inside a reset, checking the file after each. With `rolls`, every area
// had no traffic today, and after each kill IMAIL rolls the day over in
// half of the records (its last-day counters become 0) before the next
// run.
kill_figures kill_resets(const std::string& base, int wanted,
                         bool rolls = false) {
  scratch_dir dir(base);
  const std::string path = dir.path() + "/imail.ar";
  const std::string journal = reset_journal_path(path);
  std::mt19937 rng(99);
  constexpr std::size_t count = 4000;  // 16 batches
  bytes original, reset_image;
  for (std::size_t i = 0; i < count; ++i) {
    imail_area r = noisy_record(rng);
    if (rolls) {
      put_le32(r.data() + area_msgs_offset, 0);
      put_le32(r.data() + area_bytes_offset, 0);
    }
    append(original, r);
    append(reset_image, reset_record(r, clock_seconds));
  }
  bytes tail(1500);
  for (auto& b : tail) b = static_cast<std::uint8_t>(rng());
  original.insert(original.end(), tail.begin(), tail.end());
  reset_image.insert(reset_image.end(), tail.begin(), tail.end());

  write_bytes(path, original);
  auto t0 = std::chrono::steady_clock::now();
  int status = run_reset_child(path, std::chrono::microseconds(-1));
  auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - t0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == exit_ok);
  EXPECT_EQ(read_bytes(path), reset_image);

  // The kill times are spread around an estimate of the run's length that
  // follows what the kills find, so that a machine slower or faster than
  // at the first run still gets kills inside runs in progress.
  double estimate_us = static_cast<double>(std::max<long>(whole.count(), 100));
  std::mt19937 kill_rng(5);
  kill_figures f;
  const int max_kills = 6 * wanted;
  for (; f.kills < max_kills && f.inside < wanted; ++f.kills) {
    write_bytes(path, original);
    const double share = (kill_rng() % 1000 + 1) / 1001.0;  // (0, 1)
    run_reset_child(path, std::chrono::microseconds(
                              static_cast<long>(estimate_us * share)));
    const bool inside = std::filesystem::exists(journal);
    if (inside) ++f.inside;
    std::vector<bool> rolled(count);
    bytes killed, imail_wrote;
    if (rolls && inside) {
      killed = read_bytes(path);
      imail_wrote = killed;
      for (std::size_t i = 0; i < count; ++i) {
        if (kill_rng() % 2 == 0) continue;
        rolled[i] = true;
        ++f.rolled;
        roll_day_over(imail_wrote, i * imail_area_size);
      }
      write_bytes(path, imail_wrote);
    }

    test_system next;
    if (recover_interrupted_reset(next, path) != exit_ok) {
      ADD_FAILURE() << "kill " << f.kills << ": " << next.errors;
      return f;
    }
    if (const auto at = next.con.text.find("interrupted: ");
        at != std::string::npos)
      f.mended += std::stoi(next.con.text.substr(at + 13));

    bytes now = read_bytes(path);
    if (now.size() != original.size()) {
      ADD_FAILURE() << "kill " << f.kills << ": size " << now.size();
      return f;
    }
    std::size_t reset_count = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = i * imail_area_size;
      if (rolled[i]) {
        // As IMAIL left it; or, where its roll-over changed no byte (a
        // record torn past both last-day counters), fully reset, which is
        // the reset finished and then rolled over.
        const bool as_imail_left =
            std::memcmp(now.data() + at, imail_wrote.data() + at,
                        imail_area_size) == 0;
        const bool unchanged_by_imail =
            std::memcmp(killed.data() + at, imail_wrote.data() + at,
                        imail_area_size) == 0;
        const bool fully_reset =
            std::memcmp(now.data() + at, reset_image.data() + at,
                        imail_area_size) == 0;
        if (!as_imail_left && !(unchanged_by_imail && fully_reset)) {
          ADD_FAILURE() << "kill " << f.kills << ": record " << i
                        << " is not as IMAIL left it";
          return f;
        }
        continue;
      }
      if (std::memcmp(now.data() + at, reset_image.data() + at,
                      imail_area_size) == 0) {
        ++reset_count;
      } else if (std::memcmp(now.data() + at, original.data() + at,
                             imail_area_size) != 0) {
        ADD_FAILURE() << "kill " << f.kills << ": record " << i
                      << " is neither as it was nor fully reset";
        return f;
      }
    }
    if (std::memcmp(now.data() + count * imail_area_size, tail.data(),
                    tail.size()) != 0) {
      ADD_FAILURE() << "kill " << f.kills << ": the tail changed";
      return f;
    }
    if (std::filesystem::exists(journal)) {
      ADD_FAILURE() << "kill " << f.kills << ": journal left";
      return f;
    }
    if (reset_count == count && share < 0.5)
      estimate_us *= 0.8;  // the run ended before an early kill: shorter
    else if (!inside && reset_count == 0 && share > 0.5)
      estimate_us *= 1.25;  // a late kill came before the reset: longer
  }
  EXPECT_GE(f.inside, wanted)
      << f.kills << " kills, first run " << whole.count() << " us";
  std::cout << "[          ] " << base << ": " << f.kills << " kills, "
            << f.inside << " inside the reset, " << f.mended
            << " torn records reset in full";
  if (rolls) std::cout << ", " << f.rolled << " records rolled over by IMAIL";
  std::cout << " (first run " << whole.count() << " us)\n";
  return f;
}

constexpr int wanted_kills = 1000;

TEST(CounterResetKill, ThousandKillsOnTmpfs) {
  if (!std::filesystem::is_directory("/dev/shm") || !on_tmpfs("/dev/shm"))
    GTEST_SKIP() << "no tmpfs at /dev/shm";
  kill_resets("/dev/shm", wanted_kills);
}

TEST(CounterResetKill, FiveHundredKillsWithIMAILRollingTheDayOver) {
  if (!std::filesystem::is_directory("/dev/shm") || !on_tmpfs("/dev/shm"))
    GTEST_SKIP() << "no tmpfs at /dev/shm";
  kill_resets("/dev/shm", 500, true);
}

TEST(CounterResetKill, ThousandKillsOnTheDisk) {
  // The build directory is on the ordinary disk, unlike /dev/shm and
  // (often) /tmp.
  const std::string base = std::filesystem::current_path().string();
  if (on_tmpfs(base)) GTEST_SKIP() << base << " is on tmpfs";
  kill_resets(base, wanted_kills);
}

}  // namespace
}  // namespace vornel
