#include "maint/counter_reset.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "imail/area_record.h"
#include "imail/builder.h"
#include "platform/child_process.h"
#include "platform/coding.h"
#include "platform/posix_system.h"
#include "platform/temp_dir.h"
#include "platform/test_system.h"
#include "vocab/exit_status.h"
#include "vocab/progress.h"

namespace vornel {
namespace {

using bytes = std::vector<std::uint8_t>;

constexpr char start_text[] = "\n\rresetting counters in imail.ar... ";
constexpr char done_text[] = "\n\rdone!\n";
constexpr std::uint32_t clock_seconds = 0x6553F100;  // 2023-11-14 22:13:20

// A record whose every byte is noise, so that a byte written where it
// should not be shows; every counter byte is non-zero.
imail_area noisy_record(std::mt19937& rng) {
  imail_area r;
  for (auto& b : r) b = static_cast<std::uint8_t>(rng());
  for (std::size_t i = 0; i < area_counters_size; ++i)
    r[area_msgs_offset + i] = static_cast<std::uint8_t>(rng() % 255 + 1);
  return r;
}

// The record as a reset must leave it: counters zero, and the
// recorded-since time `since` when given.
imail_area reset_record(imail_area r, std::optional<std::uint32_t> since) {
  for (int k = 0; k < 8; ++k) {
    put_le32(r.data() + area_msgs_offset + 4 * k, 0);
    put_le32(r.data() + area_bytes_offset + 4 * k, 0);
  }
  if (since) put_le32(r.data() + area_recorded_since_offset, *since);
  return r;
}

void append(bytes& out, const imail_area& r) {
  out.insert(out.end(), r.begin(), r.end());
}

void write_file(const std::string& path, const bytes& b) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()),
            static_cast<std::streamsize>(b.size()));
}

bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  bytes b(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(b.data()),
          static_cast<std::streamsize>(b.size()));
  return b;
}

class CounterReset : public ::testing::Test {
 protected:
  CounterReset() { sys_.clock.seconds = clock_seconds; }

  int reset(bool dates) {
    return reset_area_counters(sys_, path_, dates, prog_);
  }

  platform::temp_dir dir_;
  std::string path_ = dir_.path() + "/imail.ar";
  std::mt19937 rng_{20240607};
  platform::test_system sys_;
  progress prog_{sys_.con};
};

TEST_F(CounterReset, EmptyFileStaysEmpty) {
  write_file(path_, {});
  EXPECT_EQ(reset(true), exit_ok);
  EXPECT_EQ(sys_.con.text, std::string(start_text) + " " + done_text);
  EXPECT_EQ(sys_.errors, "");
  EXPECT_TRUE(read_file(path_).empty());
}

TEST_F(CounterReset, ResetsWholeRecordsAndLeavesTrailingPart) {
  imail_area full = noisy_record(rng_);  // largest counter values
  for (int k = 0; k < 8; ++k) {
    put_le32(full.data() + area_msgs_offset + 4 * k, 0xFFFFFFFF);
    put_le32(full.data() + area_bytes_offset + 4 * k, 0xFFFFFFFF);
  }
  put_le32(full.data() + area_last_traffic_offset, 0x65000000);
  const std::vector<imail_area> records = {full, noisy_record(rng_),
                                           noisy_record(rng_)};
  bytes tail(100);
  for (auto& b : tail) b = static_cast<std::uint8_t>(rng_());
  bytes original;
  for (const auto& r : records) append(original, r);
  original.insert(original.end(), tail.begin(), tail.end());

  for (bool dates : {false, true}) {
    SCOPED_TRACE(dates ? "-resetalld" : "-resetall");
    write_file(path_, original);
    sys_.clock = {clock_seconds, 0};
    sys_.clock_step_hundredths = 100;  // one second per reading
    sys_.con.text.clear();

    EXPECT_EQ(reset(dates), exit_ok);

    bytes expected;
    for (std::uint32_t i = 0; i < records.size(); ++i) {
      std::optional<std::uint32_t> since;
      if (dates) since = clock_seconds + i;  // the clock read per record
      append(expected, reset_record(records[i], since));
    }
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(read_file(path_), expected);
    EXPECT_EQ(sys_.con.text, std::string(start_text) + " " + done_text);
    EXPECT_EQ(sys_.errors, "");
  }
}

TEST_F(CounterReset, SpinnerTurnsEveryTenRecordsOfTheSharedCounter) {
  struct test_case {
    std::uint64_t counted_before;
    int records;
    int ticks;
  };
  const test_case cases[] = {
      {0, 9, 0},
      {0, 25, 2},      // at 10 and 20
      {5, 25, 3},      // at 10, 20 and 30
      {65530, 15, 1},  // 65531 ... 65535, then 0 after the wrap
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.counted_before << " before, " << c.records << " records");
    bytes original;
    for (int i = 0; i < c.records; ++i) append(original, noisy_record(rng_));
    write_file(path_, original);
    progress prog(sys_.con);
    prog.steps(c.counted_before, 65535);
    int calls_before = sys_.con.spinner_calls;

    EXPECT_EQ(reset_area_counters(sys_, path_, false, prog), exit_ok);
    EXPECT_EQ(sys_.con.spinner_calls - calls_before, c.ticks);
    EXPECT_EQ(prog.count(),
              static_cast<std::uint16_t>(c.counted_before + c.records));
  }
}

TEST_F(CounterReset, ConsoleShowsSpinnerThenBlank) {
  bytes original;
  for (int i = 0; i < 20; ++i) append(original, noisy_record(rng_));
  write_file(path_, original);
  EXPECT_EQ(reset(false), exit_ok);
  EXPECT_EQ(sys_.con.text,
            std::string(start_text) + "|\b/\b" + " " + done_text);
}

TEST_F(CounterReset, MissingFileIsReportedAndNotCreated) {
  EXPECT_EQ(reset(true), exit_area_open);
  EXPECT_EQ(sys_.errors, path_ + ": " + std::strerror(ENOENT) + "\n");
  EXPECT_EQ(sys_.con.text, "");
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(CounterReset, FileLockedByAnotherProcessIsLeftAlone) {
  bytes original;
  for (int i = 0; i < 3; ++i) append(original, noisy_record(rng_));
  write_file(path_, original);
  {
    const std::string path = path_;
    std::unique_ptr<platform::file> held;
    platform::holding_child reader([&] {
      platform::posix_system other;
      int err = 0;
      held = other.open(path, platform::open_mode::read,
                        platform::share::shared, &err);
      return held != nullptr;
    });
    ASSERT_TRUE(reader.ok());

    EXPECT_EQ(reset(true), exit_area_open);
    EXPECT_EQ(sys_.errors, path_ + ": " + std::strerror(EAGAIN) + "\n");
    EXPECT_EQ(sys_.con.text, "");
    EXPECT_EQ(read_file(path_), original);
  }
  // Once the other program has let go, the same file can be reset.
  sys_.errors.clear();
  EXPECT_EQ(reset(false), exit_ok);
  bytes expected;
  for (std::size_t i = 0; i < 3; ++i) {
    imail_area r;
    std::copy_n(original.begin() + static_cast<long>(i * imail_area_size),
                imail_area_size, r.begin());
    append(expected, reset_record(r, std::nullopt));
  }
  EXPECT_EQ(read_file(path_), expected);
}

// A file that passes everything through to a real one and logs the writes;
// it can be made to fail one write.
struct write_call {
  std::uint64_t offset;
  std::size_t size;
  bool operator==(const write_call&) const = default;
};

struct write_log {
  std::vector<write_call> writes;
  bool unflushed_writes_seen = false;  // a write while another was pending
};

class spy_file : public platform::file {
 public:
  spy_file(std::unique_ptr<platform::file> inner, int fail_write,
           write_log& log)
      : inner_(std::move(inner)), fail_write_(fail_write), log_(log) {}

  std::size_t read(std::span<std::uint8_t> out) override {
    return inner_->read(out);
  }
  bool write(std::span<const std::uint8_t> b) override {
    if (++write_count_ == fail_write_) {
      error_ = EIO;
      return false;
    }
    if (unflushed_) log_.unflushed_writes_seen = true;
    log_.writes.push_back({inner_->tell(), b.size()});
    unflushed_ = true;
    return inner_->write(b);
  }
  using platform::file::write;
  bool seek(std::uint64_t offset) override { return inner_->seek(offset); }
  std::uint64_t tell() const override { return inner_->tell(); }
  std::uint64_t size() override { return inner_->size(); }
  bool flush(bool durable) override {
    unflushed_ = false;
    return inner_->flush(durable);
  }
  bool close() override { return inner_->close() && error_ == 0; }
  int error() const override { return error_ != 0 ? error_ : inner_->error(); }

 private:
  std::unique_ptr<platform::file> inner_;
  int fail_write_;
  int write_count_ = 0;
  int error_ = 0;
  bool unflushed_ = false;
  write_log& log_;
};

class spy_system : public platform::test_system {
 public:
  std::unique_ptr<platform::file> open(const std::string& path,
                                       platform::open_mode mode,
                                       platform::share lock,
                                       int* err) override {
    auto f = test_system::open(path, mode, lock, err);
    if (!f) return f;
    return std::make_unique<spy_file>(std::move(f), fail_write, log);
  }
  int fail_write = 0;  // 1-based; 0 for none
  write_log log;
};

TEST(CounterResetWrites, EachRecordGetsOneWriteOfItsChangedBytes) {
  platform::temp_dir dir;
  const std::string path = dir.path() + "/imail.ar";
  std::mt19937 rng(7);
  constexpr std::uint64_t count = 70;  // more than two read blocks
  bytes original;
  for (std::uint64_t i = 0; i < count; ++i) append(original, noisy_record(rng));
  original.resize(original.size() + 2000, 0x5A);

  for (bool dates : {false, true}) {
    SCOPED_TRACE(dates ? "-resetalld" : "-resetall");
    write_file(path, original);
    spy_system sys;
    progress prog(sys.con);
    ASSERT_EQ(reset_area_counters(sys, path, dates, prog), exit_ok);
    std::vector<write_call> expected;
    for (std::uint64_t i = 0; i < count; ++i)
      expected.push_back({i * imail_area_size + area_msgs_offset,
                          dates ? std::size_t{68} : std::size_t{64}});
    EXPECT_EQ(sys.log.writes, expected);
    EXPECT_FALSE(sys.log.unflushed_writes_seen);
  }
}

TEST(CounterResetWrites, FailedWriteIsReportedAndStopsTheReset) {
  platform::temp_dir dir;
  const std::string path = dir.path() + "/imail.ar";
  std::mt19937 rng(11);
  const std::vector<imail_area> records = {noisy_record(rng), noisy_record(rng),
                                           noisy_record(rng)};
  bytes original;
  for (const auto& r : records) append(original, r);
  write_file(path, original);

  spy_system sys;
  sys.clock.seconds = clock_seconds;
  sys.fail_write = 2;
  progress prog(sys.con);
  EXPECT_EQ(reset_area_counters(sys, path, true, prog), exit_reset_write);
  EXPECT_EQ(sys.errors, path + ": " + std::strerror(EIO) + "\n");
  EXPECT_EQ(sys.con.text, std::string(start_text) + " ");

  bytes expected;
  append(expected, reset_record(records[0], clock_seconds));
  append(expected, records[1]);
  append(expected, records[2]);
  EXPECT_EQ(read_file(path), expected);
}

// Runs the reset in a child process and kills it with SIGKILL after
// `delay`; a negative delay lets it finish. Returns the child's status.
int run_reset_child(const std::string& path, std::chrono::microseconds delay) {
  pid_t pid = fork();
  if (pid == 0) {
    platform::test_system sys;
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

TEST(CounterResetCrash, KilledRunLeavesEveryRecordAsItWasOrFullyReset) {
  platform::temp_dir dir;
  const std::string path = dir.path() + "/imail.ar";
  std::mt19937 rng(99);
  constexpr std::size_t count = 12000;
  bytes original, reset_image;
  for (std::size_t i = 0; i < count; ++i) {
    imail_area r = noisy_record(rng);
    append(original, r);
    append(reset_image, reset_record(r, clock_seconds));
  }
  bytes tail(1500);
  for (auto& b : tail) b = static_cast<std::uint8_t>(rng());
  original.insert(original.end(), tail.begin(), tail.end());
  reset_image.insert(reset_image.end(), tail.begin(), tail.end());

  // How long a whole run takes, as a first guess for where to kill.
  write_file(path, original);
  auto t0 = std::chrono::steady_clock::now();
  int status = run_reset_child(path, std::chrono::microseconds(-1));
  auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - t0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == exit_ok);
  ASSERT_EQ(read_file(path), reset_image);

  // The kill times are spread around an estimate of the run's length that
  // follows what the kills find, so that a machine slower or faster than
  // at the first run still gets kills inside runs in progress. Every kill,
  // wherever it lands, must leave each record whole.
  constexpr int min_kills = 60;
  constexpr int wanted_partial_runs = 15;
  constexpr int max_kills = 300;
  double estimate_us = static_cast<double>(std::max<long>(whole.count(), 100));
  std::mt19937 kill_rng(5);
  int kills = 0, partial_runs = 0;
  for (; kills < max_kills &&
         (kills < min_kills || partial_runs < wanted_partial_runs);
       ++kills) {
    const int k = kills;
    write_file(path, original);
    const double share = (kill_rng() % 1000 + 1) / 1001.0;  // (0, 1)
    run_reset_child(path, std::chrono::microseconds(
                              static_cast<long>(estimate_us * share)));

    bytes now = read_file(path);
    ASSERT_EQ(now.size(), original.size()) << "kill " << k;
    std::size_t reset_count = 0;
    for (std::size_t i = 0; i < count; ++i) {
      std::size_t at = i * imail_area_size;
      if (std::memcmp(now.data() + at, reset_image.data() + at,
                      imail_area_size) == 0) {
        ++reset_count;
      } else {
        ASSERT_EQ(
            std::memcmp(now.data() + at, original.data() + at, imail_area_size),
            0)
            << "kill " << k << ": record " << i
            << " is neither as it was nor fully reset";
      }
    }
    ASSERT_EQ(std::memcmp(now.data() + count * imail_area_size, tail.data(),
                          tail.size()),
              0)
        << "kill " << k;
    if (reset_count == count && share < 0.5)
      estimate_us *= 0.7;  // the run ended before an early kill: shorter
    else if (reset_count == 0 && share > 0.5)
      estimate_us *= 1.4;  // a late kill found nothing done: longer
    if (reset_count > 0 && reset_count < count) ++partial_runs;
  }
  // The kills must have hit runs in progress, or nothing was shown.
  EXPECT_GE(partial_runs, wanted_partial_runs)
      << kills << " kills, first run " << whole.count() << " us";
  std::cout << "[          ] " << partial_runs << " of " << kills
            << " kills hit a run in progress (first run " << whole.count()
            << " us, estimate at the end " << static_cast<long>(estimate_us)
            << " us)\n";
}

}  // namespace
}  // namespace vornel
