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
  put_le16(b.data(), 0xFFFE);
  EXPECT_EQ(b, (std::array<std::uint8_t, 3>{0xFE, 0xFF, 0xEE}));
}

TEST(Coding, PutLe32WritesFourBytesLowFirst) {
  struct test_case {
    std::uint32_t value;
    bytes4 bytes;
  };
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

TEST(Coding, GetLeReadsHighBytesWithoutSignExtension) {
  const bytes4 b{0x81, 0xFF, 0x00, 0x90};
  EXPECT_EQ(get_le16(b.data()), 0xFF81);
  EXPECT_EQ(get_le16(b.data() + 2), 0x9000);
  EXPECT_EQ(get_le32(b.data()), 0x9000FF81u);
}

TEST(Coding, FixedStringStopsAtNulOrWidth) {
  struct test_case {
    std::string field;  // bytes of the field and what follows it
    std::size_t max;
    std::string text;
  };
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
  put_fixed_string(b.data(), 5, "AB");
  EXPECT_EQ(b, (std::array<std::uint8_t, 6>{'A', 'B', 0, 0, 0, 0xEE}));
  put_fixed_string(b.data(), 5, "ABCDEFG");
  EXPECT_EQ(b, (std::array<std::uint8_t, 6>{'A', 'B', 'C', 'D', 'E', 0xEE}));
}

}  // namespace
}  // namespace vornel
