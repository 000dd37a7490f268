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

std::string fixed(double x, int width, int decimals) {
  std::string s;
  append_fixed(s, x, width, decimals);
  return s;
}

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
    std::uint32_t a = static_cast<std::uint32_t>(rng());
    std::uint32_t b = static_cast<std::uint32_t>(rng() % 1000000 + 1);
    // The share and Kb computations of a report line.
    double share = 100.0 / static_cast<double>(b) * (a % (b + 1));
    double kb = static_cast<double>(a) / 1024.0;
    ASSERT_EQ(fixed(share, 5, 2), string_format("%5.2f", share)) << share;
    ASSERT_EQ(fixed(kb, 8, 1), string_format("%8.1f", kb)) << kb;
  }
}

TEST(NumberText, IntegersLikePrintf) {
  for (unsigned long v : {0ul, 7ul, 1234567ul, 12345678ul, 4294967295ul}) {
    std::string s;
    append_unsigned(s, v, 7);
    EXPECT_EQ(s, string_format("%7lu", v));
  }
  for (int v : {0, 5, 255, 1000, -3, -1000}) {
    std::string s;
    append_int(s, v, 3);
    EXPECT_EQ(s, string_format("%3d", v));
  }
}

}  // namespace
}  // namespace vornel
