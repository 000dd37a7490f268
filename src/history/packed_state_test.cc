#include "history/packed_state.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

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

// A state written whole reads back by the reader for states from zeros as
// by the general one, and both refuse the same bytes.
TEST(PackedState, WholeStatesReadAsFromZeros) {
  std::mt19937 rng(11);
  area_state s{};
  for (int step = 0; step < 300; ++step) {
    SCOPED_TRACE(step);
    s = next_state(rng, s);
    std::string blob;
    put_state(blob, area_state{}, s);
    blob += '\x7f';
    std::string_view in = blob;
    area_state got{};
    ASSERT_TRUE(get_whole_state(in, got));
    EXPECT_EQ(got, s);
    EXPECT_EQ(in, "\x7f");
    // Any byte changed: the two readers agree on whether and what.
    for (std::size_t at = 0; at + 1 < blob.size(); ++at) {
      std::string bad = blob;
      bad[at] = static_cast<char>(rng());
      std::string_view a = bad;
      std::string_view b = bad;
      area_state x{};
      area_state y{};
      const bool ok = get_whole_state(a, x);
      ASSERT_EQ(ok, get_state(b, area_state{}, y)) << at;
      if (ok) {
        EXPECT_EQ(x, y) << at;
        EXPECT_EQ(a.size(), b.size()) << at;
      }
    }
  }
}

// Checking a progress without reading it refuses exactly what reading it
// refuses and ends where reading it ends: for progress cut short, with a
// byte changed, with a number of more than 32 bits in a state, and with a
// number written longer than it needs.
TEST(PackedState, CheckingAProgressRefusesWhatReadingItRefuses) {
  std::mt19937 rng(4);
  const std::time_t taken = 1790000000;
  std::vector<std::string> blobs;
  for (int round = 0; round < 40; ++round) {
    area_state s{};
    for (int k = 0; k <= round % 5; ++k) s = next_state(rng, s);
    area_progress a;
    a.present = round % 2 == 0;
    a.has_state = round % 7 != 3;
    if (a.has_state) a.state = s;
    a.curve.has_before = round % 3 == 0;
    if (a.curve.has_before)
      a.curve.before = sample_of(next_state(rng, s), 0, 0);
    a.curve.msgs = rng() % 100000;
    a.curve.bytes = 1000ull * a.curve.msgs;
    a.has_point = round % 4 != 1;
    if (a.has_point) a.last = {taken - 3600, a.curve.msgs / 2, 77};
    std::string blob;
    put_progress(blob, a, taken);
    blobs.push_back(blob);
  }
  // The flags of a state, then a mask of one number: in five bytes, of
  // more than 32 bits; and 0 written in six bytes.
  blobs.emplace_back("\x02\x01\x80\x80\x80\x80\x10\x00\x00", 9);
  blobs.emplace_back("\x02\x01\x80\x80\x80\x80\x80\x00\x00\x00", 10);
  auto agree = [taken](std::string_view bytes) {
    std::string_view read = bytes;
    std::string_view check = bytes;
    area_progress p;
    bool present = false;
    bool has_state = false;
    const bool ok = get_progress(read, taken, p);
    EXPECT_EQ(check_progress(check, present, has_state), ok);
    if (!ok) return;
    EXPECT_EQ(check.size(), read.size());
    EXPECT_EQ(present, p.present);
    EXPECT_EQ(has_state, p.has_state);
  };
  for (std::size_t b = 0; b < blobs.size(); ++b) {
    SCOPED_TRACE(b);
    const std::string& blob = blobs[b];
    agree(blob);
    for (std::size_t n = 0; n < blob.size(); ++n) {
      SCOPED_TRACE(n);
      agree(std::string_view(blob.data(), n));
      for (const unsigned v :
           {0x00u, 0x7fu, 0x80u, 0xffu, static_cast<unsigned>(rng() & 0xff)}) {
        std::string bad = blob;
        bad[n] = static_cast<char>(v);
        agree(bad);
      }
    }
  }
  std::string_view refused = blobs[blobs.size() - 2];
  bool present = false;
  bool has_state = false;
  EXPECT_FALSE(check_progress(refused, present, has_state));
  std::string_view long_zero = blobs.back();
  EXPECT_TRUE(check_progress(long_zero, present, has_state));
  EXPECT_TRUE(long_zero.empty());
}

// A state of one number (mask bit 0: "this year" of the messages, which
// foretells "this" day, week and month) in every form a varint can take
// near the edges of its lengths and of 32 bits, written short and long,
// followed by 0 to 9 more bytes and cut short: the state readers and the
// check of a progress read and refuse as the general varint reader
// foretells, and take as many bytes.
TEST(PackedState, NumbersAtVarintEdgesReadAsTheGeneralReader) {
  // Canonical forms.
  std::vector<std::string> forms;
  for (const std::uint64_t v :
       {0ull, 1ull, 0x7full, 0x80ull, 0x3fffull, 0x4000ull, 0x1fffffull,
        0x200000ull, 0xfffffffull, 0x10000000ull, 0xfffffffeull, 0xffffffffull,
        0x100000000ull, 0x7ffffffffull, 0x800000000ull}) {
    std::string b;
    put_varint(b, v);
    forms.push_back(b);
  }
  // Longer than needed: 0 in two to ten bytes, 1 and 0x7f in five and six.
  for (std::size_t n = 2; n <= 10; ++n) {
    std::string b(n - 1, '\x80');
    b += '\0';
    forms.push_back(b);
  }
  forms.emplace_back("\x81\x80\x80\x80\x00", 5);
  forms.emplace_back("\xff\x80\x80\x80\x80\x00", 6);
  // Five bytes whose last holds bit 32 or more, and eleven that never end.
  forms.emplace_back("\xff\xff\xff\xff\x10", 5);
  forms.emplace_back("\x80\x80\x80\x80\x7f", 5);
  forms.emplace_back(std::string(11, '\x80'));

  for (std::size_t f = 0; f < forms.size(); ++f) {
    for (std::size_t pad = 0; pad <= 9; ++pad) {
      const std::string whole = "\x01" + forms[f] + std::string(pad, '\x05');
      for (std::size_t n = 0; n <= whole.size(); ++n) {
        SCOPED_TRACE(testing::Message()
                     << "form " << f << " pad " << pad << " cut " << n);
        const std::string_view bytes(whole.data(), n);
        // What the general reader makes of it.
        std::string_view general = bytes;
        std::uint64_t mask = 0;
        std::uint64_t v = 0;
        const bool ok = get_varint(general, mask) && mask == 1 &&
                        get_varint(general, v) && v <= 0xffffffffull;
        const auto u = static_cast<std::uint32_t>(v);
        const std::uint32_t number = (u >> 1) ^ (0u - (u & 1u));
        area_state want{};
        for (std::size_t k : {0, 2, 4, 6}) want[state_msgs + k] = number;

        std::string_view whole_in = bytes;
        area_state got{};
        ASSERT_EQ(get_whole_state(whole_in, got), ok);
        if (ok) {
          EXPECT_EQ(got, want);
          EXPECT_EQ(whole_in.size(), general.size());
        }
        area_state prev{};
        prev[state_msgs + 6] = 5;
        prev[state_list] = 9;
        // "this year" grew by the number from 5, and so each "this".
        area_state want_from = want;
        want_from[state_msgs + 6] += 5;
        want_from[state_list] = 9;
        std::string_view from_in = bytes;
        ASSERT_EQ(get_state(from_in, prev, got), ok);
        if (ok) {
          EXPECT_EQ(got, want_from);
          EXPECT_EQ(from_in.size(), general.size());
        }
        // The same state in a progress of a state and no point (two
        // numbers of its curve after it).
        const std::string progress =
            "\x02" + std::string(bytes) + std::string("\x03\x04", 2);
        std::string_view read = progress;
        std::string_view check = progress;
        area_progress p;
        bool present = true;
        bool has_state = false;
        ASSERT_EQ(check_progress(check, present, has_state), ok);
        ASSERT_EQ(get_progress(read, 0, p), ok);
        if (ok) {
          EXPECT_EQ(check.size(), read.size());
          EXPECT_EQ(p.state, want);
          EXPECT_FALSE(present);
          EXPECT_TRUE(has_state);
        }
      }
    }
  }
}

}  // namespace
}  // namespace vornel::history
