#include "history/packed_state.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

namespace vornel::history {
namespace {

// A state that follows `prev` as IMAIL's counters do: "this year" grows,
// and each of day, week and month either grows with it or rolls over
// (its "last" counter then takes what it had); now and then anything
// else changes too.
area_state next_state(std::mt19937& rng, const area_state& prev) {
  area_state s = prev;
  std::uniform_int_distribution<std::uint32_t> small(0, 300);
  std::uniform_int_distribution<int> pick(0, 9);
  for (std::size_t base : {state_msgs, state_bytes}) {
    const std::uint32_t grown = pick(rng) < 3 ? 0 : small(rng);
    s[base + 6] = prev[base + 6] + grown;
    for (std::size_t k = 0; k < 6; k += 2) {
      if (pick(rng) < 8) {
        s[base + k] = prev[base + k] + grown;
      } else {
        s[base + k + 1] = prev[base + k];
        s[base + k] = grown / 2;
      }
    }
    if (pick(rng) == 0) {  // a year roll-over or a reset
      s[base + 7] = s[base + 6];
      s[base + 6] = small(rng);
    }
  }
  if (pick(rng) < 6) s[state_last_traffic] = prev[state_last_traffic] + 86400;
  for (std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{2},
                        state_recorded_since, state_list})
    if (pick(rng) == 0) s[i] = static_cast<std::uint32_t>(rng());
  if (pick(rng) == 0)
    s[static_cast<std::size_t>(pick(rng)) % state_values] =
        static_cast<std::uint32_t>(rng());
  return s;
}

// Every state written as the difference from the one before reads back
// as itself, and passing over it ends where reading it does.
TEST(PackedState, StatesReadBackAsWritten) {
  std::mt19937 rng(7);
  for (int chain = 0; chain < 200; ++chain) {
    SCOPED_TRACE(chain);
    area_state prev{};
    for (int step = 0; step < 50; ++step) {
      const area_state cur =
          step == 0 ? next_state(rng, area_state{}) : next_state(rng, prev);
      std::string blob;
      put_state(blob, prev, cur);
      blob += "\x7f";  // what follows the state
      std::string_view in = blob;
      area_state got{};
      ASSERT_TRUE(get_state(in, prev, got));
      EXPECT_EQ(got, cur);
      EXPECT_EQ(in, "\x7f");
      std::string_view skipped = blob;
      ASSERT_TRUE(skip_state(skipped));
      EXPECT_EQ(skipped, "\x7f");
      prev = cur;
    }
  }
}

// A state cut short, or with a mask of more numbers than a state has, is
// refused by reading and by passing over alike.
TEST(PackedState, DamagedStatesAreRefused) {
  area_state prev{};
  area_state cur{};
  cur[state_msgs + 6] = 1000;
  cur[state_last_traffic] = 123456789;
  std::string blob;
  put_state(blob, prev, cur);
  for (std::size_t n = 0; n < blob.size(); ++n) {
    SCOPED_TRACE(n);
    std::string_view in(blob.data(), n);
    area_state got{};
    EXPECT_FALSE(get_state(in, prev, got));
    std::string_view skip(blob.data(), n);
    EXPECT_FALSE(skip_state(skip));
  }
  const std::string wide = "\x80\x80\x80\x08";  // bit 24 of the mask
  std::string_view in = wide;
  area_state got{};
  EXPECT_FALSE(get_state(in, prev, got));
  std::string_view skip = wide;
  EXPECT_FALSE(skip_state(skip));
}

// Reading a progress without its states gives its flags, curve and last
// point as reading it whole does, ends where that does, and refuses what
// that refuses.
TEST(PackedState, ProgressPointIsTheProgressWithoutItsStates) {
  std::mt19937 rng(25);
  const std::time_t taken = 1790000000;
  area_state s{};
  for (int round = 0; round < 4; ++round) s = next_state(rng, s);
  struct flags {
    bool present;
    bool has_state;
    bool has_before;
    bool has_point;
  };
  const flags cases[] = {{true, true, true, true},
                         {true, true, false, true},
                         {false, true, false, false},
                         {false, false, false, true},
                         {false, false, false, false}};
  for (const flags& f : cases) {
    SCOPED_TRACE(testing::Message()
                 << f.present << f.has_state << f.has_before << f.has_point);
    area_progress a;
    a.present = f.present;
    a.has_state = f.has_state;
    if (f.has_state) a.state = s;
    a.curve.has_before = f.has_before;
    if (f.has_before) a.curve.before = sample_of(next_state(rng, s), 0, 0);
    a.curve.msgs = 70000 + rng() % 1000;
    a.curve.bytes = 9000000000ull;
    a.has_point = f.has_point;
    if (f.has_point) a.last = {taken - 86400, a.curve.msgs - 300, 12345};
    std::string blob;
    put_progress(blob, a, taken);
    blob += '\x7f';  // what follows in a row
    std::string_view whole = blob;
    area_progress w;
    ASSERT_TRUE(get_progress(whole, taken, w));
    std::string_view point = blob;
    area_progress got;
    ASSERT_TRUE(get_progress_point(point, taken, got));
    EXPECT_EQ(point.size(), 1u);
    EXPECT_EQ(whole.size(), 1u);
    EXPECT_EQ(got.present, f.present);
    EXPECT_EQ(got.has_state, f.has_state);
    EXPECT_EQ(got.curve.has_before, f.has_before);
    EXPECT_EQ(got.has_point, f.has_point);
    EXPECT_EQ(got.curve.msgs, a.curve.msgs);
    EXPECT_EQ(got.curve.bytes, a.curve.bytes);
    EXPECT_EQ(got.curve.msgs, w.curve.msgs);
    if (f.has_point) {
      EXPECT_EQ(got.last.at, a.last.at);
      EXPECT_EQ(got.last.msgs, a.last.msgs);
      EXPECT_EQ(got.last.bytes, a.last.bytes);
    }
    for (std::size_t n = 0; n + 1 < blob.size(); ++n) {
      SCOPED_TRACE(n);
      std::string_view cut(blob.data(), n);
      area_progress p;
      EXPECT_FALSE(get_progress_point(cut, taken, p));
      std::string_view cut_whole(blob.data(), n);
      EXPECT_FALSE(get_progress(cut_whole, taken, p));
    }
  }
}

}  // namespace
}  // namespace vornel::history
