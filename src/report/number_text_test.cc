/*
 * Compares line_text with printf formatting: a value goes through a put method and through
 * string_format with the matching format, and the two texts must agree byte for byte. Hand-picked
 * values sit on rounding ties, sign changes and range limits, while seeded random values fill the
 * ground between. The last test joins many pieces in one object to exercise growth and reuse of
 * its buffer.
 */
#include "report/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/format.h"

namespace vornel {
namespace {

// Copies the view into a string because the view points into t's buffer, which is gone once the
// function returns.
std::string fixed(double x, int width, int decimals) {
  line_text t;
  t.put_fixed(x, width, decimals);
  return std::string(t.view());
}

// The ties depend on the binary value. 0.125 is exact, so two decimals round to even and give
// 0.12, while 2.675 is stored slightly below the tie and gives 2.67. 4194303.9990234375 is
// 4294967295 / 1024, the largest 32-bit counter in Kb.
TEST(NumberText, FixedRoundsLikePrintfAtTheEdges) {
  const std::vector<double> values = {0.0,
                                      0.005,
                                      0.015,
                                      0.125,
                                      0.375,
                                      2.675,
                                      1.005,
                                      99.995,
                                      99.9949,
                                      99.99499999999999,
                                      100.0,
                                      0.05,
                                      0.25,
                                      0.35,
                                      0.45,
                                      1e-9,
                                      4194303.9990234375,
                                      4194304.0,
                                      12345678.95,
                                      0.9999999,
                                      -0.0,
                                      -1.25,
                                      1e16,
                                      std::nan(""),
                                      INFINITY};
  for (double x : values) {
    for (int decimals : {1, 2}) {
      for (int width : {5, 8, 0}) {
        SCOPED_TRACE(string_format("%.17g %d.%d", x, width, decimals));
        EXPECT_EQ(fixed(x, width, decimals),
                  string_format("%*.*f", width, decimals, x));
      }
    }
  }
}

TEST(NumberText, FixedMatchesPrintfOnRandomShares) {
  std::mt19937_64 rng(42);
  for (int i = 0; i < 200000; ++i) {
    auto a = static_cast<std::uint32_t>(rng());
    // The + 1 keeps the divisor from being 0. Since a % (b + 1) lies in 0..b, the share runs from
    // 0 to about 100: b = 4 with remainder 3 gives 75.
    auto b = static_cast<std::uint32_t>(rng() % 1000000 + 1);
    // The share and Kb computations of a report line.
    double share = 100.0 / static_cast<double>(b) * (a % (b + 1));
    double kb = static_cast<double>(a) / 1024.0;
    ASSERT_EQ(fixed(share, 5, 2), string_format("%5.2f", share)) << share;
    ASSERT_EQ(fixed(kb, 8, 1), string_format("%8.1f", kb)) << kb;
  }
}

TEST(NumberText, IntegersLikePrintf) {
  const unsigned long unsigned_values[] = {
      0ul,       7ul,        99ul,         100ul,
      1234567ul, 12345678ul, 4294967295ul, 18446744073709551615ul};
  for (unsigned long v : unsigned_values) {
    // Widths up to 16 with a 32-bit value take put_small; width 25, or the 64-bit maximum, takes
    // digits(). Width 0 shows that a number is never cut.
    for (int width : {0, 1, 3, 7, 12, 25}) {
      line_text t;
      t.put_unsigned(v, width);
      EXPECT_EQ(t.view(), string_format("%*lu", width, v));
    }
  }
  const int int_values[] = {
      0, 5, 9, 10, 255, 1000, -3, -10, -1000, 2147483647, -2147483647 - 1};
  for (int v : int_values) {
    // For negative values the zeros belong after the sign: -3 in width 6 is -00003.
    for (int width : {0, 2, 3, 6, 14}) {
      SCOPED_TRACE(string_format("%d %d", v, width));
      line_text t;
      t.put_int(v, width);
      EXPECT_EQ(t.view(), string_format("%*d", width, v));
      line_text z;
      z.put_zero_padded(v, width);
      EXPECT_EQ(z.view(), string_format("%0*d", width, v));
    }
  }
}

TEST(NumberText, KbLikePrintfOfTheQuotient) {
  // Up to the sum of 5000 areas' 32-bit counters, as the folded "other
  // areas" line has it.
  std::vector<std::uint64_t> values = {0,
                                       1,
                                       51,
                                       52,
                                       256,
                                       768,
                                       1023,
                                       1024,
                                       1075,
                                       1126,
                                       2560,
                                       4095,
                                       4096,
                                       65535,
                                       0xFFFFFFFFu,
                                       0x100000000u,
                                       5000ull * 0xFFFFFFFFu};
  std::mt19937 rng(3);
  for (int i = 0; i < 100000; ++i) values.push_back(rng());
  std::mt19937_64 wide(4);
  // 5000 * 2^32 is below 2^53, so the conversion to double and the division by 1024 are exact and
  // the expected text has no error of its own.
  for (int i = 0; i < 10000; ++i) values.push_back(wide() % (5000ull << 32));
  for (std::uint64_t b : values) {
    for (int width : {8, 0}) {
      line_text t;
      t.put_kb(b, width);
      ASSERT_EQ(t.view(),
                string_format("%*.1f", width, static_cast<double>(b) / 1024.0))
          << b;
    }
  }
}

// The pieces of a line follow one another, and a line longer than the
// first buffer grows it; clear() starts the next line.
TEST(NumberText, LinesOfPieces) {
  line_text t;
  std::string expected;
  // Each pass adds 25 to 28 characters, 2650 in all, so the first 256 bytes are outgrown several
  // times over.
  for (int i = 0; i < 100; ++i) {
    t.put_int(i, 3);
    t.put(' ');
    t.put("Kb");
    t.blanks(i % 4);
    t.put_fixed(i / 8.0, 8, 1);
    // A negative count must add nothing, so the expected text has no counterpart for this call.
    t.blanks(-2);
    t.put_unsigned(static_cast<unsigned>(i) * 1000003u, 11);
    expected += string_format("%3d Kb%*s%8.1f%11u", i, i % 4, "", i / 8.0,
                              static_cast<unsigned>(i) * 1000003u);
  }
  EXPECT_EQ(t.view(), expected);
  t.clear();
  t.put('x');
  EXPECT_EQ(t.view(), "x");
}

}  // namespace
}  // namespace vornel
