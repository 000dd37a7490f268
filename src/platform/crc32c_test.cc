#include "platform/crc32c.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

namespace vornel::platform {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The check values of CRC-32C (RFC 3720, appendix B.4, and the catalogue's
// "123456789"), by the instruction and by the tables alike.
TEST(Crc32c, MatchesKnownValues) {
  const std::vector<std::uint8_t> zeros(32, 0x00), ones(32, 0xFF);
  std::vector<std::uint8_t> rising(32), falling(32);
  for (std::uint8_t i = 0; i < 32; ++i) {
    rising[i] = i;
    falling[i] = static_cast<std::uint8_t>(31 - i);
  }
  struct row {
    const char* name;
    std::span<const std::uint8_t> in;
    std::uint32_t crc;
  };
  const row rows[] = {
      {"nothing", {}, 0x00000000u},
      {"123456789", bytes_of("123456789"), 0xE3069283u},
      {"32 bytes of 0", zeros, 0x8A9136AAu},
      {"32 bytes of 0xFF", ones, 0x62A8AB43u},
      {"0 to 31", rising, 0x46DD794Eu},
      {"31 to 0", falling, 0x113FDB5Cu},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(crc32c(r.in), r.crc);
    EXPECT_EQ(crc32c_by_tables(r.in), r.crc);
  }
}

// Every length from 0 to 70 and every start within a word, against the
// definition bit by bit.
TEST(Crc32c, EveryLengthAndAlignmentAsBitByBit) {
  std::mt19937 rng(7);
  std::vector<std::uint8_t> data(80);
  for (std::uint8_t& b : data) b = static_cast<std::uint8_t>(rng());
  for (std::size_t start = 0; start < 8; ++start)
    for (std::size_t n = 0; start + n <= 78 && n <= 70; ++n) {
      SCOPED_TRACE(testing::Message() << start << " + " << n);
      std::uint32_t c = 0xFFFFFFFFu;
      for (std::size_t i = start; i < start + n; ++i) {
        c ^= data[i];
        for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ 0x82F63B78u : c >> 1;
      }
      const std::span<const std::uint8_t> in(data.data() + start, n);
      ASSERT_EQ(crc32c(in), ~c);
      ASSERT_EQ(crc32c_by_tables(in), ~c);
    }
}

}  // namespace
}  // namespace vornel::platform
