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

class CounterReset : public ::testing::Test {
 protected:
  CounterReset() { sys_.clock.seconds = clock_seconds; }

  int reset(bool dates) {
    return reset_area_counters(sys_, path_, dates, prog_);
  }

  testkit::scratch_dir dir_;
  std::string path_ = dir_.path() + "/imail.ar";
  std::mt19937 rng_{20240607};
  testkit::test_system sys_;
  progress prog_{sys_.con};
};

TEST_F(CounterReset, EmptyFileStaysEmpty) {
  write_bytes(path_, {});
  EXPECT_EQ(reset(true), exit_ok);
  EXPECT_EQ(sys_.con.text, std::string(start_text) + " " + done_text);
  EXPECT_EQ(sys_.errors, "");
  EXPECT_TRUE(read_bytes(path_).empty());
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
    write_bytes(path_, original);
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
    EXPECT_EQ(read_bytes(path_), expected);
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
    write_bytes(path_, original);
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
  write_bytes(path_, original);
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
  write_bytes(path_, original);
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
    EXPECT_EQ(read_bytes(path_), original);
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
  EXPECT_EQ(read_bytes(path_), expected);
}

// A file that passes everything through to a real one; the n-th write of
// the file it wraps writes only its first `cut` bytes and then either
// fails (EIO) or ends the process there, as a kill would in the middle of
// the kernel's copy.
struct cut_write {
  int nth = 0;  // 1-based; 0 for none
  std::size_t cut = 0;
  bool die = false;
};

class cutting_file : public platform::file {
 public:
  cutting_file(std::unique_ptr<platform::file> inner, cut_write plan)
      : inner_(std::move(inner)), plan_(plan) {}

  std::size_t read(std::span<std::uint8_t> out) override {
    return inner_->read(out);
  }
  bool write(std::span<const std::uint8_t> b) override {
    if (++writes_ != plan_.nth) return inner_->write(b);
    inner_->write(b.first(std::min(plan_.cut, b.size())));
    inner_->flush();
    if (plan_.die) _exit(137);
    error_ = EIO;
    return false;
  }
  using platform::file::write;
  bool seek(std::uint64_t offset) override { return inner_->seek(offset); }
  std::uint64_t tell() const override { return inner_->tell(); }
  std::uint64_t size() override { return inner_->size(); }
  bool flush(bool durable) override {
    return error_ == 0 && inner_->flush(durable);
  }
  bool close() override { return inner_->close() && error_ == 0; }
  int error() const override { return error_ != 0 ? error_ : inner_->error(); }

 private:
  std::unique_ptr<platform::file> inner_;
  cut_write plan_;
  int writes_ = 0;
  int error_ = 0;
};

// Cuts the writes of the first handle opened for update of the file whose
// name ends in `name` (the reset's own handle).
class cutting_system : public testkit::test_system {
 public:
  cutting_system(std::string name, cut_write plan)
      : name_(std::move(name)), plan_(plan) {}
  std::unique_ptr<platform::file> open(const std::string& path,
                                       platform::open_mode mode,
                                       platform::share lock,
                                       int* err) override {
    auto f = test_system::open(path, mode, lock, err);
    if (!f || used_ || mode == platform::open_mode::read ||
        path.size() < name_.size() ||
        path.compare(path.size() - name_.size(), name_.size(), name_) != 0)
      return f;
    used_ = true;
    return std::make_unique<cutting_file>(std::move(f), plan_);
  }

 private:
  std::string name_;
  cut_write plan_;
  bool used_ = false;
};

constexpr std::size_t batch = 256;  // records per batch of the reset

// An area file of `count` noisy records, and the same reset.
struct area_images {
  bytes original, reset;
};

area_images make_images(std::size_t count, std::uint32_t seed,
                        std::optional<std::uint32_t> since) {
  std::mt19937 rng(seed);
  area_images im;
  for (std::size_t i = 0; i < count; ++i) {
    imail_area r = noisy_record(rng);
    append(im.original, r);
    append(im.reset, reset_record(r, since));
  }
  return im;
}

// The file as a reset cut at byte `at` of the file leaves it, once the
// torn record (if any) is put back: whole records before `at` reset,
// the others as they were.
bytes cut_image(const area_images& im, std::size_t at, bool dates) {
  bytes out = im.original;
  const std::size_t in_record = at % imail_area_size;
  const std::size_t reset_records =
      at / imail_area_size +
      (in_record >= area_msgs_offset + (dates ? 68 : 64) ? 1 : 0);
  std::copy_n(im.reset.begin(), reset_records * imail_area_size, out.begin());
  return out;
}

TEST(CounterResetInterrupted, NextRunPutsATornRecordBackAsItWas) {
  // Where the reset's n-th write (journal and area file counted apart)
  // stops: `file` "imail.ar" is the area file, "-journal" the journal.
  struct test_case {
    const char* what;
    std::size_t records;
    bool dates;
    const char* file;
    int nth;
    std::size_t cut;        // bytes of that write that are made
    std::size_t cut_at;     // where that is in the area file
    unsigned torn_records;  // put back by the next run
  };
  constexpr std::size_t r = imail_area_size;
  constexpr std::size_t c = area_msgs_offset;
  const test_case cases[] = {
      {"inside the second record's counters", 3, false, "imail.ar", 1, r + 30,
       r + c + 30, 1},
      {"inside the recorded-since time", 3, true, "imail.ar", 1, 2 * r + 66,
       2 * r + c + 66, 1},
      {"between two records", 3, false, "imail.ar", 1, r, r + c, 0},
      {"before the first byte", 3, false, "imail.ar", 1, 0, c, 0},
      // 4096 * 160 is 11 bytes into the counters of record 294.
      {"second batch, page boundary", 300, true, "imail.ar", 2,
       4096 * 160 - batch * r - c, 4096 * 160, 1},
      {"inside the journal", 300, false, "-journal", 2, 100, batch * r + c, 0},
  };
  for (const test_case& t : cases) {
    SCOPED_TRACE(t.what);
    testkit::scratch_dir dir;
    const std::string path = dir.path() + "/imail.ar";
    const std::string journal = reset_journal_path(path);
    std::optional<std::uint32_t> since;
    if (t.dates) since = clock_seconds;
    const area_images im = make_images(t.records, 3, since);
    write_bytes(path, im.original);

    const int status = platform::status_of_child([&] {
      cutting_system sys(t.file, {t.nth, t.cut, true});
      sys.clock.seconds = clock_seconds;
      progress prog(sys.con);
      return reset_area_counters(sys, path, t.dates, prog);
    });
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 137);
    ASSERT_TRUE(std::filesystem::exists(journal));
    const bytes killed = read_bytes(path);
    ASSERT_EQ(killed.size(), im.original.size());

    testkit::test_system sys;
    ASSERT_EQ(recover_interrupted_reset(sys, path), exit_ok);
    EXPECT_EQ(read_bytes(path), cut_image(im, t.cut_at, t.dates));
    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_EQ(
        sys.con.text,
        "\n\rthe last counter reset of " + path +
            " was interrupted: " + std::to_string(t.torn_records) +
            (t.torn_records == 1 ? " torn record put back as it was "
                                 : " torn records put back as they were "));
    EXPECT_EQ(sys.errors, "");
    // Once mended, nothing is left to do.
    sys.con.text.clear();
    EXPECT_EQ(recover_interrupted_reset(sys, path), exit_ok);
    EXPECT_EQ(sys.con.text, "");
  }
}

TEST(CounterResetInterrupted, RecordChangedSinceByAnotherProgramIsLeftAlone) {
  testkit::scratch_dir dir;
  const std::string path = dir.path() + "/imail.ar";
  const area_images im = make_images(3, 5, std::nullopt);
  write_bytes(path, im.original);
  constexpr std::size_t second = imail_area_size + area_msgs_offset;
  ASSERT_EQ(platform::status_of_child([&] {
              cutting_system sys("imail.ar", {1, imail_area_size + 40, true});
              progress prog(sys.con);
              return reset_area_counters(sys, path, false, prog);
            }),
            137 << 8);
  // IMAIL counts a message in the torn record before vornel runs again,
  // and in the first one, which was reset.
  bytes changed = read_bytes(path);
  changed[second] = static_cast<std::uint8_t>(im.original[second] == 1 ? 2 : 1);
  changed[area_msgs_offset] = 1;
  write_bytes(path, changed);

  testkit::test_system sys;
  EXPECT_EQ(recover_interrupted_reset(sys, path), exit_ok);
  EXPECT_EQ(read_bytes(path), changed);
  EXPECT_FALSE(std::filesystem::exists(reset_journal_path(path)));
}

TEST(CounterResetInterrupted, JournalOfALockedFileStaysForALaterRun) {
  testkit::scratch_dir dir;
  const std::string path = dir.path() + "/imail.ar";
  const area_images im = make_images(3, 7, std::nullopt);
  write_bytes(path, im.original);
  ASSERT_EQ(platform::status_of_child([&] {
              cutting_system sys("imail.ar", {1, imail_area_size + 40, true});
              progress prog(sys.con);
              return reset_area_counters(sys, path, false, prog);
            }),
            137 << 8);
  const bytes killed = read_bytes(path);
  {
    platform::holding_child other([&] {
      platform::posix_system s;
      int err = 0;
      return s.open(path, platform::open_mode::read, platform::share::shared,
                    &err)
                 .release() != nullptr;
    });
    ASSERT_TRUE(other.ok());
    testkit::test_system sys;
    EXPECT_EQ(recover_interrupted_reset(sys, path), exit_area_open);
    EXPECT_EQ(sys.errors, path + ": " + std::strerror(EAGAIN) + "\n");
    EXPECT_EQ(read_bytes(path), killed);
    EXPECT_TRUE(std::filesystem::exists(reset_journal_path(path)));
  }
  {
    // A reset is refused as long as the journal is there.
    testkit::test_system sys;
    progress prog(sys.con);
    EXPECT_EQ(reset_area_counters(sys, path, false, prog), exit_reset_write);
    EXPECT_EQ(sys.errors,
              reset_journal_path(path) + ": " + std::strerror(EEXIST) + "\n");
    EXPECT_EQ(read_bytes(path), killed);
  }
  testkit::test_system sys;
  EXPECT_EQ(recover_interrupted_reset(sys, path), exit_ok);
  EXPECT_EQ(read_bytes(path), cut_image(im, imail_area_size + 40, false));
}

TEST(CounterResetWrites, FailedWriteIsReportedAndTheTornRecordPutBack) {
  testkit::scratch_dir dir;
  const std::string path = dir.path() + "/imail.ar";
  const area_images im = make_images(300, 11, clock_seconds);
  write_bytes(path, im.original);
  // The second batch's write stops 20 bytes into record 260's counters.
  const std::size_t cut_at = 260 * imail_area_size + area_msgs_offset + 20;
  cutting_system sys(
      "imail.ar",
      {2, cut_at - batch * imail_area_size - area_msgs_offset, false});
  sys.clock.seconds = clock_seconds;
  progress prog(sys.con);
  EXPECT_EQ(reset_area_counters(sys, path, true, prog), exit_reset_write);
  EXPECT_EQ(sys.errors, path + ": " + std::strerror(EIO) + "\n");
  EXPECT_EQ(sys.con.text.find("done"), std::string::npos);
  EXPECT_EQ(sys.con.text.back(), ' ');
  EXPECT_EQ(read_bytes(path), cut_image(im, cut_at, true));
  EXPECT_FALSE(std::filesystem::exists(reset_journal_path(path)));
}

TEST(CounterResetWrites, JournalThatCannotBeWrittenChangesNothing) {
  testkit::scratch_dir dir;
  const std::string path = dir.path() + "/imail.ar";
  const area_images im = make_images(3, 13, std::nullopt);
  write_bytes(path, im.original);
  cutting_system sys("-journal", {1, 10, false});
  progress prog(sys.con);
  EXPECT_EQ(reset_area_counters(sys, path, false, prog), exit_reset_write);
  EXPECT_EQ(sys.errors,
            reset_journal_path(path) + ": " + std::strerror(EIO) + "\n");
  EXPECT_EQ(read_bytes(path), im.original);
  EXPECT_FALSE(std::filesystem::exists(reset_journal_path(path)));
}

TEST(CounterResetJournal, HoldsEachBatchBeforeItIsWritten) {
  // The journal's bytes as the README gives them, for a reset killed right
  // after the journal of its second batch was written.
  testkit::scratch_dir dir;
  const std::string path = dir.path() + "/imail.ar";
  const area_images im = make_images(260, 17, clock_seconds);
  write_bytes(path, im.original);
  ASSERT_EQ(platform::status_of_child([&] {
              cutting_system sys("imail.ar", {2, 0, true});
              sys.clock.seconds = clock_seconds;
              progress prog(sys.con);
              return reset_area_counters(sys, path, true, prog);
            }),
            137 << 8);
  bytes expected = {'V', 'N', 'R', 'E', 'S', 'E', 'T', '1'};
  auto le32 = [&expected](std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      expected.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  le32(2228);
  le32(317);
  le32(68);
  le32(batch * 2228);
  le32(0);
  le32(4);
  for (std::size_t i = batch; i < 260; ++i) {
    const std::size_t at = i * imail_area_size + area_msgs_offset;
    expected.insert(expected.end(), im.original.begin() + at,
                    im.original.begin() + at + 68);
    expected.insert(expected.end(), im.reset.begin() + at,
                    im.reset.begin() + at + 68);
  }
  // CRC-32 (the one of zlib and PNG), bit by bit.
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::uint8_t b : expected) {
    crc ^= b;
    for (int k = 0; k < 8; ++k)
      crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
  }
  le32(~crc);
  // Rewritten from its start for each batch: what follows the check is
  // left from the longer first batch and means nothing.
  bytes journal = read_bytes(reset_journal_path(path));
  ASSERT_GE(journal.size(), expected.size());
  journal.resize(expected.size());
  EXPECT_EQ(journal, expected);
  // The first batch is reset, the second not yet touched.
  EXPECT_EQ(read_bytes(path), cut_image(im, batch * imail_area_size, true));
}

}  // namespace
}  // namespace vornel
