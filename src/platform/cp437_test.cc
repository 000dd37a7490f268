#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vornel::platform {
namespace {

std::string shown(std::string_view text) {
  std::string out;
  append_cp437_as_utf8(out, text);
  return out;
}

TEST(Cp437, SpotChecks) {
  struct test_case {
    char byte;
    std::string utf8;
  };
  const test_case cases[] = {
      {'\x80', "\xC3\x87"},      // U+00C7 C cedilla
      {'\x9E', "\xE2\x82\xA7"},  // U+20A7 peseta sign
      {'\x9F', "\xC6\x92"},      // U+0192 f hook
      {'\xB0', "\xE2\x96\x91"},  // U+2591 light shade
      {'\xB3', "\xE2\x94\x82"},  // U+2502 vertical line
      {'\xC4', "\xE2\x94\x80"},  // U+2500 horizontal line
      {'\xC9', "\xE2\x95\x94"},  // U+2554 double down and right
      {'\xDB', "\xE2\x96\x88"},  // U+2588 full block
      {'\xE1', "\xC3\x9F"},      // U+00DF sharp s
      {'\xE6', "\xC2\xB5"},      // U+00B5 micro sign
      {'\xF9', "\xE2\x88\x99"},  // U+2219 bullet operator
      {'\xFA', "\xC2\xB7"},      // U+00B7 middle dot
      {'\xFE', "\xE2\x96\xA0"},  // U+25A0 black square
      {'\xFF', "\xC2\xA0"},      // U+00A0 no-break space
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.byte)));
    EXPECT_EQ(shown(std::string(1, c.byte)), c.utf8);
  }
}

TEST(Cp437, WholeString) {
  std::string in = "\n\r" + std::string(3, '\xC4') + " K\x84se \xB3\a\b\x01";
  EXPECT_EQ(shown(in),
            "\n\r\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80 K\xC3\xA4se "
            "\xE2\x94\x82\a\b\x01");
}

TEST(Cp437, UpperHalfIsOneToOneAboveAscii) {
  std::set<char32_t> seen;
  for (int b = 0x80; b <= 0xFF; ++b) {
    char32_t cp = cp437_code_point(static_cast<std::uint8_t>(b));
    SCOPED_TRACE(b);
    EXPECT_GE(cp, 0xA0u);
    EXPECT_TRUE(seen.insert(cp).second) << "code point used twice";
  }
  for (int b = 0; b < 0x80; ++b)
    EXPECT_EQ(cp437_code_point(static_cast<std::uint8_t>(b)),
              static_cast<char32_t>(b));
}

}  // namespace
}  // namespace vornel::platform
