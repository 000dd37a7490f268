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

}  // namespace
}  // namespace vornel::history
