/*
 * These tests check that bulk work on the progress counter gives the same count and the same
 * spinner bytes as the same work done one unit at a time. Most of them feed progress objects with
 * a recording console and compare its text and its number of spinner calls; where two objects are
 * compared, both are first brought to the same count and spinner position. The last two write
 * through a posix_console into a real file, and flush it before looking at the write calls and the
 * bytes.
 */
#include "vocab/progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/console_sink.h"
#include "testkit/recording_console.h"
#include "testkit/scratch_dir.h"

namespace vornel {
namespace {

using testkit::recording_console;
using testkit::scratch_dir;

// The fifth tick wraps the position from 3 back to 0, so the expected text ends with the first
// character again.
TEST(Progress, TickCyclesThroughFourCharactersWithBackspace) {
  testkit::recording_console con;
  progress p(con);
  for (int i = 0; i < 5; ++i) p.tick();
  EXPECT_EQ(con.text, "|\b/\b-\b\\\b|\b");
}

// The first tick moves the position to 1, so the bulk run starts in mid-cycle. Its 10001 ticks go
// out as slices of 4096, 4096 and 1809, three calls, and the two single ticks bring the limit to
// 5. The closing tick shows that both objects stand at the same position afterwards.
TEST(Progress, ManyTicksAreTheBytesOfSingleTicksInFewCalls) {
  testkit::recording_console bulk_con, single_con;
  progress bulk(bulk_con), single(single_con);
  bulk.tick();
  single.tick();
  bulk.ticks(10001);
  for (int i = 0; i < 10001; ++i) single.tick();
  bulk.tick();
  single.tick();
  EXPECT_EQ(bulk_con.text, single_con.text);
  EXPECT_EQ(bulk_con.text.size(), 2u * 10003);
  EXPECT_LE(bulk_con.spinner_calls, 5);
}

// A console without a terminal shows no spinner: no spinner bytes are
// made for it, and the counter runs as with one.
TEST(Progress, NoSpinnerBytesForAConsoleThatShowsNone) {
  testkit::recording_console shown(true), hidden(false);
  progress on(shown), off(hidden);
  EXPECT_TRUE(on.shown());
  EXPECT_FALSE(off.shown());
  for (progress* p : {&on, &off}) {
    for (int i = 0; i < 25; ++i) p->step(10);
    p->steps(1000, 15);
    p->ticks(3);
  }
  EXPECT_EQ(hidden.spinner_calls, 0);
  EXPECT_GT(shown.spinner_calls, 0);
  EXPECT_EQ(off.count(), on.count());
  // 25 single steps and 1000 bulk steps make 1025; ticks(3) turns the spinner without counting as
  // work.
  EXPECT_EQ(off.count(), 1025);
}

TEST(Progress, StepTicksAtMultiplesOfTheInterval) {
  testkit::recording_console con;
  progress p(con);
  for (int i = 0; i < 9; ++i) p.step(10);
  EXPECT_EQ(con.spinner_calls, 0);
  p.step(10);
  EXPECT_EQ(con.spinner_calls, 1);
  EXPECT_EQ(p.count(), 10);
}

// 65535 leaves remainder 1 when divided by 7, so the next tick comes from the wrap to 0 and not
// from the spacing of the multiples.
TEST(Progress, CounterWrapsAt65536AndZeroIsAMultiple) {
  testkit::recording_console con;
  progress p(con);
  p.steps(65535, 7);
  int before = con.spinner_calls;
  EXPECT_EQ(p.count(), 65535);
  p.step(7);  // wraps to 0, a multiple of every interval
  EXPECT_EQ(p.count(), 0);
  EXPECT_EQ(con.spinner_calls, before + 1);
}

// steps(n) must tick exactly as n single steps would, from any start.
TEST(Progress, StepsMatchesSingleSteps) {
  struct row {
    std::uint64_t start, n;
    std::uint16_t interval;
  };
  // The rows cover no work, a stop just before and on a multiple, starts near the wrap, and whole
  // turns with and without a rest. From 65530, 20 steps at interval 15 pass 65535 and then 0, both
  // multiples, so two ticks are due.
  const row rows[] = {
      {0, 0, 15},      {0, 14, 15},          {0, 15, 15},       {3, 100, 15},
      {65530, 20, 15}, {65530, 200000, 15},  {7, 12497500, 15}, {1, 65536, 10},
      {65535, 1, 30},  {100, 131072 + 5, 40}};
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.start) + "+" + std::to_string(r.n) + "/" +
                 std::to_string(r.interval));
    testkit::recording_console bulk_con, single_con;
    progress bulk(bulk_con), single(single_con);
    // Interval 1 ticks on every step, so reaching the start value also moves the spinner, equally
    // for both objects.
    bulk.steps(r.start, 1);
    single.steps(r.start, 1);
    // The calls spent on reaching the start are taken off, so only the measured steps are
    // compared.
    int bulk_before = bulk_con.spinner_calls;
    int single_before = single_con.spinner_calls;
    bulk.steps(r.n, r.interval);
    for (std::uint64_t i = 0; i < r.n; ++i) single.step(r.interval);
    EXPECT_EQ(bulk.count(), single.count());
    EXPECT_EQ(bulk_con.text, single_con.text);
    EXPECT_LE(bulk_con.spinner_calls - bulk_before,
              single_con.spinner_calls - single_before);
  }
}

// A console writing into a real file, so the bytes can be read back.
class ProgressOnConsole : public ::testing::Test {
 protected:
  ProgressOnConsole() {
    fd =
        ::open(dir.path("console").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  // The descriptor is closed here, before the member dir is destroyed.
  ~ProgressOnConsole() override { ::close(fd); }
  std::string written() const { return dir.read("console"); }

  testkit::scratch_dir dir;
  int fd = -1;
};

TEST_F(ProgressOnConsole, SpinnerOutputIsCoalesced) {
  const int ticks = 100000;
  auto start = std::chrono::steady_clock::now();
  long calls;
  {
    platform::posix_console con(fd, true, platform::console_charset::cp437);
    progress p(con);
    for (int i = 0; i < ticks; ++i) p.tick();
    // The last tick may still be held back, so it is flushed before the calls are counted.
    con.flush();
    calls = con.write_calls();
  }
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  // At most one tick per write-out (one per 50 ms and the last), and the
  // screen ends as after every tick: the last one's character.
  const long outs = static_cast<long>(elapsed.count() / 50) + 2;
  const std::string shown = written();
  EXPECT_LE(calls, outs) << "in " << elapsed.count() << " ms";
  EXPECT_LE(shown.size(), static_cast<std::size_t>(2 * outs));
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown.size() % 2, 0u);
  for (std::size_t i = 0; i < shown.size(); i += 2) {
    EXPECT_NE(std::string_view("|/-\\").find(shown[i]), std::string::npos);
    EXPECT_EQ(shown[i + 1], '\b');
  }
  // Ticks are numbered from 0 here, and 99999 % 4 = 3 selects the backslash.
  EXPECT_EQ(shown.substr(shown.size() - 2), "\\\b");  // tick 99999
}

TEST_F(ProgressOnConsole, SpinnerWithoutTerminalWritesNothing) {
  platform::posix_console con(fd, false, platform::console_charset::cp437,
                              std::chrono::milliseconds(0));
  progress p(con);
  // The counter passes 10000 multiples of 10 on the way, the wrap to 0 included, yet no write may
  // result. It ends at 100000 - 65536 = 34464.
  for (int i = 0; i < 100000; ++i) p.step(10);
  con.flush();
  EXPECT_EQ(con.write_calls(), 0);
  EXPECT_EQ(p.count(), static_cast<std::uint16_t>(100000 % 65536));
  EXPECT_EQ(written(), "");
}

}  // namespace
}  // namespace vornel
