#include "maint/counter_reset.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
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
#include <functional>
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

  scratch_dir dir_;
  std::string path_ = dir_.path() + "/imail.ar";
  std::mt19937 rng_{20240607};
  test_system sys_;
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
  identity id() override { return inner_->id(); }

 private:
  std::unique_ptr<platform::file> inner_;
  cut_write plan_;
  int writes_ = 0;
  int error_ = 0;
};

// Cuts the writes of the first handle opened for update of the file whose
// name ends in `name` (the reset's own handle).
class cutting_system : public test_system {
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
// torn record (if any) is mended. `finished`: the torn record reset in
// full, as the next run leaves it; else put back as it was, as the reset
// itself leaves it after a failed write. Whole records before `at` are
// reset, the others as they were.
bytes cut_image(const area_images& im, std::size_t at, bool dates,
                bool finished) {
  bytes out = im.original;
  const std::size_t in_record = at % imail_area_size;
  const std::size_t patch_end = area_msgs_offset + (dates ? 68 : 64);
  const bool torn_reset =
      finished ? in_record > area_msgs_offset : in_record >= patch_end;
  const std::size_t reset_records = at / imail_area_size + (torn_reset ? 1 : 0);
  std::copy_n(im.reset.begin(), reset_records * imail_area_size, out.begin());
  return out;
}

TEST(CounterResetInterrupted, NextRunFinishesTheResetOfATornRecord) {
  // Where the reset's n-th write (journal and area file counted apart)
  // stops: `file` "imail.ar" is the area file, "-journal" the journal. A
  // kill ends a write at a multiple of 512 bytes in the file (Linux copies
  // whole pages); a record torn anywhere else is no kill's doing and is
  // left as it is.
  struct test_case {
    const char* what;
    std::size_t records;
    bool dates;
    const char* file;
    int nth;
    std::size_t cut;        // bytes of that write that are made
    std::size_t cut_at;     // where that is in the area file
    unsigned torn_records;  // reset in full by the next run
  };
  constexpr std::size_t r = imail_area_size;
  constexpr std::size_t c = area_msgs_offset;
  const test_case cases[] = {
      // 2560 is 5 * 512, 15 bytes into the second record's counters.
      {"inside the second record's counters", 3, false, "imail.ar", 1, 2560 - c,
       2560, 1},
      // 71680 is 140 * 512, 3 bytes into record 32's recorded-since time.
      {"inside the recorded-since time", 40, true, "imail.ar", 1, 71680 - c,
       71680, 1},
      {"between two records", 3, false, "imail.ar", 1, r, r + c, 0},
      {"before the first byte", 3, false, "imail.ar", 1, 0, c, 0},
      // 4096 * 160 is 11 bytes into the counters of record 294.
      {"second batch, page boundary", 300, true, "imail.ar", 2,
       4096 * 160 - batch * r - c, 4096 * 160, 1},
      // Each journal is three writes: "VNRESETX", the rest, "VNRESET3".
      {"inside the second journal", 300, false, "-journal", 5, 100,
       batch * r + c, 0},
      {"inside the first journal", 3, false, "-journal", 2, 40, c, 0},
      {"before the first journal is whole", 3, false, "-journal", 3, 0, c, 0},
  };
  for (const test_case& t : cases) {
    SCOPED_TRACE(t.what);
    scratch_dir dir;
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

    test_system sys;
    ASSERT_EQ(recover_interrupted_reset(sys, path), exit_ok) << sys.con.text;
    EXPECT_EQ(read_bytes(path), cut_image(im, t.cut_at, t.dates, true));
    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_EQ(sys.con.text,
              "\n\rthe last counter reset of " + path +
                  " was interrupted: " + std::to_string(t.torn_records) +
                  (t.torn_records == 1 ? " torn record reset in full "
                                       : " torn records reset in full "));
    EXPECT_EQ(sys.errors, "");
    // Once mended, nothing is left to do.
    sys.con.text.clear();
    EXPECT_EQ(recover_interrupted_reset(sys, path), exit_ok);
    EXPECT_EQ(sys.con.text, "");
  }
}

TEST(CounterResetInterrupted, RecordTornWhereNoKillEndsAWriteIsLeftAlone) {
  // Cut 30 bytes into the second record's counters (file offset 2575, no
  // multiple of 512) and 1 byte past a page boundary: no kill ends a write
  // there, so the bytes are not the reset's half-done work.
  for (std::size_t cut_at :
       {imail_area_size + area_msgs_offset + 30, std::size_t{2561}}) {
    SCOPED_TRACE(cut_at);
    scratch_dir dir;
    const std::string path = dir.path() + "/imail.ar";
    const area_images im = make_images(3, 3, std::nullopt);
    write_bytes(path, im.original);
    ASSERT_EQ(
        platform::status_of_child([&] {
          cutting_system sys("imail.ar", {1, cut_at - area_msgs_offset, true});
          progress prog(sys.con);
          return reset_area_counters(sys, path, false, prog);
        }),
        137 << 8);
    const bytes killed = read_bytes(path);
    ASSERT_NE(killed, cut_image(im, cut_at, false, true));

    test_system sys;
    EXPECT_EQ(recover_interrupted_reset(sys, path), exit_ok);
    EXPECT_EQ(read_bytes(path), killed);
    EXPECT_EQ(sys.con.text, "\n\rthe last counter reset of " + path +
                                " was interrupted: 0 torn records reset in "
                                "full ");
    EXPECT_FALSE(std::filesystem::exists(reset_journal_path(path)));
  }
}

TEST(CounterResetInterrupted, RecordChangedSinceByAnotherProgramIsLeftAlone) {
  // A kill 15 bytes into the second record's counters (2560 = 5 * 512);
  // then IMAIL changes the torn record before vornel runs again.
  constexpr std::size_t second = imail_area_size;
  struct test_case {
    const char* what;
    std::size_t at;  // the byte of the area file that IMAIL changes
  };
  const test_case cases[] = {
      {"a counter the reset had zeroed", second + area_msgs_offset},
      {"a counter the reset had not reached yet",
       second + area_bytes_offset + 20},
      {"the last-traffic time", second + area_last_traffic_offset},
      {"a byte of the tag", second + area_tag_offset + 3},
  };
  for (const test_case& t : cases) {
    SCOPED_TRACE(t.what);
    scratch_dir dir;
    const std::string path = dir.path() + "/imail.ar";
    const area_images im = make_images(3, 5, std::nullopt);
    write_bytes(path, im.original);
    ASSERT_EQ(
        platform::status_of_child([&] {
          cutting_system sys("imail.ar", {1, 2560 - area_msgs_offset, true});
          progress prog(sys.con);
          return reset_area_counters(sys, path, false, prog);
        }),
        137 << 8);
    // ... and in the first record, which was reset.
    bytes changed = read_bytes(path);
    changed[t.at] = static_cast<std::uint8_t>(changed[t.at] + 1);
    changed[area_msgs_offset] = 1;
    write_bytes(path, changed);

    test_system sys;
    EXPECT_EQ(recover_interrupted_reset(sys, path), exit_ok);
    EXPECT_EQ(read_bytes(path), changed);
    EXPECT_FALSE(std::filesystem::exists(reset_journal_path(path)));
  }
}

TEST(CounterResetInterrupted, JournalOfALockedFileStaysForALaterRun) {
  scratch_dir dir;
  const std::string path = dir.path() + "/imail.ar";
  const area_images im = make_images(3, 7, std::nullopt);
  write_bytes(path, im.original);
  ASSERT_EQ(
      platform::status_of_child([&] {
        cutting_system sys("imail.ar", {1, 2560 - area_msgs_offset, true});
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
    test_system sys;
    EXPECT_EQ(recover_interrupted_reset(sys, path), exit_area_open);
    EXPECT_EQ(sys.errors, path + ": " + std::strerror(EAGAIN) + "\n");
    EXPECT_EQ(read_bytes(path), killed);
    EXPECT_TRUE(std::filesystem::exists(reset_journal_path(path)));
  }
  {
    // A reset is refused as long as the journal is there.
    test_system sys;
    progress prog(sys.con);
    EXPECT_EQ(reset_area_counters(sys, path, false, prog), exit_reset_write);
    EXPECT_EQ(sys.errors,
              reset_journal_path(path) + ": " + std::strerror(EEXIST) + "\n");
    EXPECT_EQ(read_bytes(path), killed);
  }
  test_system sys;
  EXPECT_EQ(recover_interrupted_reset(sys, path), exit_ok);
  EXPECT_EQ(read_bytes(path), cut_image(im, 2560, false, true));
}

TEST(CounterResetWrites, FailedWriteIsReportedAndTheTornRecordPutBack) {
  scratch_dir dir;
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
  EXPECT_EQ(read_bytes(path), cut_image(im, cut_at, true, false));
  EXPECT_FALSE(std::filesystem::exists(reset_journal_path(path)));
}

TEST(CounterResetWrites, JournalThatCannotBeWrittenChangesNothing) {
  scratch_dir dir;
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
  // The journal's bytes, for a reset killed right after the journal of
  // its second batch was written.
  scratch_dir dir;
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
  const bytes expected =
      encode(journal_of(path, im.original, batch, 4, clock_seconds));
  ASSERT_EQ(expected.size(), 56 + 4 * (8 + 2 * 68) + 4u);
  // Written over the first from its start: what follows the check is left
  // from the longer first batch and means nothing.
  bytes journal = read_bytes(reset_journal_path(path));
  ASSERT_GT(journal.size(), expected.size());
  journal.resize(expected.size());
  EXPECT_EQ(journal, expected);
  // The first batch is reset, the second not yet touched.
  EXPECT_EQ(read_bytes(path),
            cut_image(im, batch * imail_area_size, true, true));
}

// A record whose counters of this day are 0 (no traffic today) and of the
// last day not, as IMAIL leaves it before the day rolls over.
imail_area quiet_today(std::mt19937& rng) {
  imail_area r = noisy_record(rng);
  put_le32(r.data() + area_msgs_offset, 0);
  put_le32(r.data() + area_bytes_offset, 0);
  return r;
}

// IMAIL's roll-over of the day in the record at `at`: the last day's
// counters take this day's, and this day starts at 0.
void roll_day_over(bytes& file, std::size_t at) {
  for (std::size_t counters : {area_msgs_offset, area_bytes_offset}) {
    std::uint8_t* c = file.data() + at + counters;
    put_le32(c + 4, get_le32(c));
    put_le32(c, 0);
  }
}

TEST(CounterResetJournal, ForgedAndStaleJournalsNeverWriteTheAreaFile) {
  // Twenty records whose this-day counters are 0. The reset was killed
  // before its batch was written (or, with `torn`, 15 bytes into the
  // second record's counters, at 2560 = 5 * 512); then something changed
  // the area file or the journal before the next run.
  struct test_case {
    const char* what;
    bool torn;
    std::function<void(bytes& area, journal_fields& j)> change;
    std::function<void(bytes& journal)> edit;  // of the encoded journal
    const char* refusal;                       // "" when the journal is used
    int finished;  // the record whose reset the next run finishes, or -1
  };
  constexpr std::size_t r = imail_area_size;
  auto none = [](bytes&) {};
  const test_case cases[] = {
      {"IMAIL rolls the day over in every record", false,
       [](bytes& a, journal_fields&) {
         for (std::size_t i = 0; i < 20; ++i) roll_day_over(a, i * r);
       },
       none, "", -1},
      {"IMAIL rolls the day over in the torn record", true,
       [](bytes& a, journal_fields&) { roll_day_over(a, r); }, none, "", -1},
      {"a kill 55 bytes into record 15, then IMAIL rolls the day over in "
       "every record, changing no byte of record 15",
       false,
       [](bytes& a, journal_fields&) {
         // One write from record 0's counters, cut at 33792 = 66 * 512,
         // past both last-day counters of record 15.
         for (std::size_t i = 0; i <= 15; ++i)
           for (std::size_t k = 0; k < area_counters_size; ++k)
             if (i * r + area_msgs_offset + k < 33792)
               a[i * r + area_msgs_offset + k] = 0;
         for (std::size_t i = 0; i < 20; ++i) roll_day_over(a, i * r);
       },
       none, "", 15},
      {"IMAIL counts a message in the torn record", true,
       [](bytes& a, journal_fields&) { a[r + area_msgs_offset + 40] ^= 1; },
       none, "", -1},
      // The record's hash covers every byte: its first, one at the end of
      // a 16-byte pair, and its last 4.
      {"the torn record's first byte changed since", true,
       [](bytes& a, journal_fields&) { a[r] ^= 0x20; }, none, "", -1},
      {"a byte at the end of a pair of the torn record changed since", true,
       [](bytes& a, journal_fields&) { a[r + 1023] ^= 0x80; }, none, "", -1},
      {"the torn record's last byte changed since", true,
       [](bytes& a, journal_fields&) { a[2 * r - 1] ^= 1; }, none, "", -1},
      {"the torn record, nothing changed since", true,
       [](bytes&, journal_fields&) {}, none, "", 1},
      {"old counters made up: the record's hash does not fit them", true,
       [](bytes&, journal_fields& j) { j.entries[1].old_bytes[40] ^= 1; }, none,
       "", -1},
      {"batch offset 100", false,
       [](bytes&, journal_fields& j) { j.first = 100; }, none,
       "its batch does not begin at a record", -1},
      {"batch past the end of the file", false,
       [](bytes&, journal_fields& j) { j.first = 2 * r; }, none,
       "it reaches past the end of the file", -1},
      {"new bytes that are not zeros", true,
       [](bytes&, journal_fields& j) { j.entries[2].new_bytes[7] = 9; }, none,
       "it holds counters that no reset writes", -1},
      {"the journal of another file", false,
       [](bytes&, journal_fields& j) { ++j.inode; }, none,
       "it belongs to another file", -1},
      {"of another device", false,
       [](bytes&, journal_fields& j) { ++j.device; }, none,
       "it belongs to another file", -1},
      {"IMAIL added an area since", false,
       [](bytes& a, journal_fields&) {
         a.insert(a.end(), a.begin(), a.begin() + r);
       },
       none, "the file has changed its size since", -1},
      {"check that fails", false, [](bytes&, journal_fields&) {},
       [](bytes& b) { b[60] ^= 1; }, "its check fails", -1},
      {"bytes after the check, left from a longer batch", false,
       [](bytes&, journal_fields&) {}, [](bytes& b) { b.push_back(0); }, "",
       -1},
      {"the format of an older vornel", false,
       [](bytes&, journal_fields& j) { j.magic = "VNRESET1"; }, none,
       "it is not the journal of a counter reset", -1},
      {"the format of the vornel before, with its other record hash", false,
       [](bytes&, journal_fields& j) { j.magic = "VNRESET2"; }, none,
       "it is not the journal of a counter reset", -1},
      {"no journal at all", false, [](bytes&, journal_fields&) {},
       [](bytes& b) {
         b.assign({'#', '!', '/', 'b', 'i', 'n'});
       },
       "it is not the journal of a counter reset", -1},
      {"a record size other than IMAIL's", false,
       [](bytes&, journal_fields& j) { j.record_size = 2227; }, none,
       "it is not the journal of a counter reset", -1},
      {"no records", false,
       [](bytes&, journal_fields& j) { j.entries.clear(); }, none,
       "it is not the journal of a counter reset", -1},
      {"two torn records", true,
       [](bytes& a, journal_fields&) {
         // Record 18 as if a write had also ended at 40448 = 79 * 512, 27
         // bytes into its counters: one write cut once tears one record.
         for (std::size_t k = 18 * r + area_msgs_offset; k < 40448; ++k)
           a[k] = 0;
       },
       none,
       "it would mend 2 records, and a reset that is cut short "
       "tears one",
       0},
      // Whole journals are never shorter: only one still being written is.
      {"shorter than its head", false, [](bytes&, journal_fields&) {},
       [](bytes& b) { b.resize(30); }, "it is shorter than its records", -1},
      {"shorter than its records", false, [](bytes&, journal_fields&) {},
       [](bytes& b) { b.erase(b.end() - 5, b.end()); },
       "it is shorter than its records", -1},
      {"still being written", true, [](bytes&, journal_fields&) {},
       [](bytes& b) {
         std::copy_n("VNRESETX", 8, b.begin());
         b.erase(b.begin() + 1000, b.end());
       },
       "", -1},
      {"empty", false, [](bytes&, journal_fields&) {},
       [](bytes& b) { b.clear(); }, "", -1},
  };
  for (const test_case& t : cases) {
    SCOPED_TRACE(t.what);
    scratch_dir dir;
    const std::string path = dir.path() + "/imail.ar";
    const std::string journal_path = reset_journal_path(path);
    std::mt19937 rng(23);
    bytes original;
    for (int i = 0; i < 20; ++i) append(original, quiet_today(rng));
    write_bytes(path, original);
    journal_fields j = journal_of(path, original, 0, 20, std::nullopt);
    bytes area = original;
    if (t.torn) {  // the reset's one write, cut at 2560
      for (std::size_t k = 0; k < area_counters_size; ++k)
        area[area_msgs_offset + k] = 0;
      for (std::size_t k = r + area_msgs_offset; k < 2560; ++k) area[k] = 0;
    }
    t.change(area, j);
    bytes image = encode(j);
    t.edit(image);
    write_bytes(path, area);
    write_bytes(journal_path, image);

    test_system sys;
    const int rc = recover_interrupted_reset(sys, path);
    if (*t.refusal != '\0') {
      EXPECT_EQ(rc, exit_reset_journal);
      EXPECT_EQ(sys.con.text, "\n\rthe journal " + journal_path +
                                  " does not fit " + path +
                                  " as it is now: " + t.refusal +
                                  ". Both are left as they are; remove the "
                                  "journal once the counters in " +
                                  path + " are right. ");
      EXPECT_EQ(read_bytes(path), area);
      EXPECT_EQ(read_bytes(journal_path), image);
      continue;
    }
    EXPECT_EQ(rc, exit_ok);
    EXPECT_EQ(sys.con.text,
              "\n\rthe last counter reset of " + path + " was interrupted: " +
                  (t.finished >= 0 ? "1 torn record" : "0 torn records") +
                  " reset in full ");
    // The torn record's counters zeroed, as the reset writes them; every
    // other byte as the kill and IMAIL left it.
    bytes expected = area;
    if (t.finished >= 0)
      std::fill_n(
          expected.begin() +
              static_cast<long>(static_cast<std::size_t>(t.finished) * r +
                                area_msgs_offset),
          area_counters_size, 0);
    EXPECT_EQ(read_bytes(path), expected);
    EXPECT_FALSE(std::filesystem::exists(journal_path));
  }
}

}  // namespace
}  // namespace vornel
