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

TEST(Cp437Ascii, SpotChecks) {
  struct test_case {
    char byte;
    char ascii;
  };
  const test_case cases[] = {
      {'\xC4', '-'}, {'\xCD', '='}, {'\xB3', '|'}, {'\xBA', '|'}, {'\xDA', '+'},
      {'\xC5', '+'}, {'\xDB', '#'}, {'\xB0', '#'}, {'\x84', 'a'}, {'\x81', 'u'},
      {'\x9A', 'U'}, {'\xE1', 's'}, {'\xFF', ' '}, {'A', 'A'},    {'\n', '\n'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.byte)));
    EXPECT_EQ(cp437_look_alike(static_cast<std::uint8_t>(c.byte)), c.ascii);
  }
}

// The look-alikes agree with the code points: every box-drawing character
// becomes a line, a corner or a block, and nothing stays above ASCII.
TEST(Cp437Ascii, LookAlikesAgreeWithTheCodePoints) {
  for (int b = 0x80; b <= 0xFF; ++b) {
    SCOPED_TRACE(b);
    const auto byte = static_cast<std::uint8_t>(b);
    const char32_t cp = cp437_code_point(byte);
    const char a = cp437_look_alike(byte);
    EXPECT_GE(a, ' ');
    EXPECT_LE(a, '~');
    char expected = a;
    if (cp == 0x2500) expected = '-';
    if (cp == 0x2550) expected = '=';
    if (cp == 0x2502 || cp == 0x2551) expected = '|';
    if (cp > 0x2502 && cp <= 0x257F && cp != 0x2550 && cp != 0x2551)
      expected = '+';
    if (cp >= 0x2580 && cp <= 0x25A0) expected = '#';
    EXPECT_EQ(a, expected);
  }
}

TEST(Cp437Ascii, OneByteForOneAndNeverRawBytes) {
  std::string all;
  for (int b = 1; b <= 0xFF; ++b) all.push_back(static_cast<char>(b));
  const std::string ascii = cp437_for_charset(all, false);
  ASSERT_EQ(ascii.size(), all.size());
  EXPECT_EQ(ascii.substr(0, 0x7F), all.substr(0, 0x7F));
  for (char c : ascii) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
  EXPECT_EQ(cp437_for_charset(all, true), shown(all));
}

}  // namespace
}  // namespace vornel::platform
