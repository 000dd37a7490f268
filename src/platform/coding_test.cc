/*
 * Checks the little-endian readers and writers and the fixed-width text fields against byte arrays
 * written out by hand. Writers run on buffers filled with 0xEE where a byte past the field is
 * watched, so an overrun shows as a changed guard byte. Readers get the expected bytes rather than
 * the writer's output, so matching mistakes in both cannot cancel out.
 */
#include "platform/coding.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace vornel {
namespace {

using bytes4 = std::array<std::uint8_t, 4>;

TEST(Coding, PutLe16WritesLowByteFirst) {
  std::array<std::uint8_t, 3> b{0xEE, 0xEE, 0xEE};
  put_le16(b.data(), 0x1234);
  EXPECT_EQ(b, (std::array<std::uint8_t, 3>{0x34, 0x12, 0xEE}));
  // Both bytes have the top bit set here, and the guard must survive a second write too.
  put_le16(b.data(), 0xFFFE);
  EXPECT_EQ(b, (std::array<std::uint8_t, 3>{0xFE, 0xFF, 0xEE}));
}

TEST(Coding, PutLe32WritesFourBytesLowFirst) {
  struct test_case {
    std::uint32_t value;
    bytes4 bytes;
  };
  // The values 1 and 0x80000000 put a single bit in the first and last byte, which exposes any
  // swapped half.
  const test_case cases[] = {
      {0x12345678, {0x78, 0x56, 0x34, 0x12}},
      {0x00000001, {0x01, 0x00, 0x00, 0x00}},
      {0x80000000, {0x00, 0x00, 0x00, 0x80}},
      {0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    bytes4 b{};
    put_le32(b.data(), c.value);
    EXPECT_EQ(b, c.bytes);
    EXPECT_EQ(get_le32(c.bytes.data()), c.value);
  }
}

TEST(Coding, PutLe64WritesEightBytesLowFirst) {
  using bytes9 = std::array<std::uint8_t, 9>;
  struct test_case {
    std::uint64_t value;
    bytes9 bytes;  // the eight written and one beyond that stays
  };
  // 0x0000000100000000 sets only the fifth byte, so it fails if the upper 32 bits are lost.
  const test_case cases[] = {
      {0x0123456789ABCDEFull,
       {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01, 0xEE}},
      {0x0000000000000001ull, {0x01, 0, 0, 0, 0, 0, 0, 0, 0xEE}},
      {0x0000000100000000ull, {0, 0, 0, 0, 0x01, 0, 0, 0, 0xEE}},
      {0x8000000000000000ull, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xEE}},
      {0xFFFFFFFFFFFFFFFFull,
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEE}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    bytes9 b;
    b.fill(0xEE);
    put_le64(b.data(), c.value);
    EXPECT_EQ(b, c.bytes);
    EXPECT_EQ(get_le64(c.bytes.data()), c.value);
  }
}

// Bytes of 0x80 and more must widen as unsigned: 0x81, 0xFF gives 0xFF81, and as the low half of
// 0x9000FF81 it must not disturb the 0x9000 above it.
TEST(Coding, GetLeReadsHighBytesWithoutSignExtension) {
  const bytes4 b{0x81, 0xFF, 0x00, 0x90};
  EXPECT_EQ(get_le16(b.data()), 0xFF81);
  EXPECT_EQ(get_le16(b.data() + 2), 0x9000);
  EXPECT_EQ(get_le32(b.data()), 0x9000FF81u);
  const std::array<std::uint8_t, 8> w{0x81, 0xFF, 0x00, 0x90,
                                      0xFE, 0x00, 0x7F, 0xC0};
  EXPECT_EQ(get_le64(w.data()), 0xC07F00FE9000FF81ull);
}

TEST(Coding, FixedStringStopsAtNulOrWidth) {
  struct test_case {
    std::string field;  // bytes of the field and what follows it
    std::size_t max;
    std::string text;
  };
  // The explicit lengths keep the embedded NULs in the test data.
  const test_case cases[] = {
      {std::string("AB\0CD", 5), 5, "AB"},
      {"ABCDE", 3, "ABC"},  // no NUL: exactly max bytes, nothing beyond
      {"ABCDE", 5, "ABCDE"},
      {std::string("\0BC", 3), 3, ""},
      {"A", 0, ""},
      {"\xC4\xB3", 2, "\xC4\xB3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(get_fixed_string(
                  reinterpret_cast<const std::uint8_t*>(c.field.data()), c.max),
              c.text);
  }
}

TEST(Coding, PutFixedStringCutsAndPads) {
  std::array<std::uint8_t, 6> b;
  b.fill(0xEE);
  // Width 5 leaves the sixth byte as guard: padding and cutting must both stop before it.
  put_fixed_string(b.data(), 5, "AB");
  EXPECT_EQ(b, (std::array<std::uint8_t, 6>{'A', 'B', 0, 0, 0, 0xEE}));
  put_fixed_string(b.data(), 5, "ABCDEFG");
  EXPECT_EQ(b, (std::array<std::uint8_t, 6>{'A', 'B', 'C', 'D', 'E', 0xEE}));
}

}  // namespace
}  // namespace vornel
