/*
 * Compares the spinner's bulk calls with the single ticks and steps they replace. Each test drives
 * a `progress` on a recording console and checks the bytes, the number of spinner calls and the
 * 16-bit counter. Where two objects are compared, both are first brought to the same state.
 */
#include "driver/progress.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/recording_console.h"

namespace vornel {
namespace {

TEST(Progress, TickCyclesThroughFourCharactersWithBackspace) {
  platform::recording_console con;
  progress p(con);
  for (int i = 0; i < 5; ++i) p.tick();
  EXPECT_EQ(con.text, "|\b/\b-\b\\\b|\b");
}

TEST(Progress, ManyTicksAreTheBytesOfSingleTicksInFewCalls) {
  platform::recording_console bulk_con, single_con;
  progress bulk(bulk_con), single(single_con);
  // One tick first, so that the bulk call starts inside the cycle, at '/'. As 10001 is 4 * 2500 +
  // 1, the tick after it shows whether the position moved on by one.
  bulk.tick();
  single.tick();
  bulk.ticks(10001);
  for (int i = 0; i < 10001; ++i) single.tick();
  bulk.tick();
  single.tick();
  EXPECT_EQ(bulk_con.text, single_con.text);
  EXPECT_EQ(bulk_con.text.size(), 2u * 10003);
  // Two of the calls are the single ticks, which leaves three at most for the 10001.
  EXPECT_LE(bulk_con.spinner_calls, 5);
}

TEST(Progress, StepTicksAtMultiplesOfTheInterval) {
  platform::recording_console con;
  progress p(con);
  for (int i = 0; i < 9; ++i) p.step(10);
  EXPECT_EQ(con.spinner_calls, 0);
  p.step(10);
  EXPECT_EQ(con.spinner_calls, 1);
  EXPECT_EQ(p.count(), 10);
}

TEST(Progress, CounterWrapsAt65536AndZeroIsAMultiple) {
  platform::recording_console con;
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
  // For {65530, 20, 15} the counter passes 65535, a multiple of 15, then wraps to 0, another: two
  // ticks, and it ends at 14.
  const row rows[] = {
      {0, 0, 15},      {0, 14, 15},          {0, 15, 15},       {3, 100, 15},
      {65530, 20, 15}, {65530, 200000, 15},  {7, 12497500, 15}, {1, 65536, 10},
      {65535, 1, 30},  {100, 131072 + 5, 40}};
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.start) + "+" + std::to_string(r.n) + "/" +
                 std::to_string(r.interval));
    platform::recording_console bulk_con, single_con;
    progress bulk(bulk_con), single(single_con);
    // Interval 1 ticks at each step, so this sets the counter to `start` and moves the cycle along
    // equally on both sides.
    bulk.steps(r.start, 1);
    single.steps(r.start, 1);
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

}  // namespace
}  // namespace vornel
