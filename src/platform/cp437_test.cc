/*
 * The cases check the conversions between CP437 bytes, code points, UTF-8 and plain ASCII. Tables
 * of hand-written byte pairs pin single characters and awkward input, while loops over byte ranges
 * check what a few samples cannot: that no two codes collide and that look-alikes are printable.
 * The round trip through cp437_to_utf8 and utf8_to_cp437 ties both directions together.
 * SCOPED_TRACE names the row or byte in a failure, since many share one assertion.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vornel::platform {
namespace {

std::string shown(std::string_view text) { return cp437_to_utf8(text); }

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
    // Plain char may be signed, and '\xC4' would then be traced as -60; going through unsigned
    // char gives 196.
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.byte)));
    EXPECT_EQ(shown(std::string(1, c.byte)), c.utf8);
  }
}

TEST(Cp437, WholeString) {
  // Control bytes must come out as themselves, although CP437 also has pictures for them. The 15
  // bytes grow to 24: three lines and one bar take three bytes each, and the a umlaut takes two.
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
    // U+00A0, the code of byte 0xFF, is the lowest allowed, so no upper byte may land on ASCII or
    // on the control codes 0x80 to 0x9F.
    EXPECT_GE(cp, 0xA0u);
    // insert gives false in second when the code point is already in the set. Without this
    // one-to-one rule the way back from UTF-8 would be ambiguous.
    EXPECT_TRUE(seen.insert(cp).second) << "code point used twice";
  }
  // The lower half is the identity, control codes and 0x7F included.
  for (int b = 0; b < 0x80; ++b)
    EXPECT_EQ(cp437_code_point(static_cast<std::uint8_t>(b)),
              static_cast<char32_t>(b));
}

TEST(Cp437, MixedTextKeepsItsUtf8) {
  struct test_case {
    const char* name;
    std::string in;
    std::string out;
  };
  // A well-formed UTF-8 sequence is kept, and a high byte outside one is read as CP437. In "both",
  // C4 is followed by a space, so it becomes a line, while E2 82 AC passes untouched. In "cut
  // sequence" the third byte is missing, so E2 and 82 are converted one by one.
  const test_case cases[] = {
      {"separator", std::string(3, '\xC4'),
       "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80"},
      {"utf-8 file name", "\n\rreading /home/j\xC3\xB6rg/imail.ar ",
       "\n\rreading /home/j\xC3\xB6rg/imail.ar "},
      {"both", "\xC4 /srv/\xE2\x82\xAC/x \x84",
       "\xE2\x94\x80 /srv/\xE2\x82\xAC/x \xC3\xA4"},
      {"cut sequence", "a\xE2\x82", "a\xCE\x93\xC3\xA9"},  // CP437 E2, 82
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    append_mixed_as_utf8(out, c.in);
    EXPECT_EQ(out, c.out);
  }
}

TEST(Cp437, AsciiLookAlikes) {
  struct test_case {
    char byte;
    char ascii;
  };
  // Single and double lines differ ('-' and '='), but both kinds of upright become '|'. Bytes
  // below 0x80 come back unchanged, even the control code 0x7F.
  const test_case cases[] = {
      {'\xC4', '-'}, {'\xCD', '='}, {'\xB3', '|'},    {'\xBA', '|'},
      {'\xDA', '+'}, {'\xC5', '+'}, {'\xCE', '+'},    {'\xB0', '#'},
      {'\xDB', '#'}, {'\x80', 'C'}, {'\x84', 'a'},    {'\x99', 'O'},
      {'\x9A', 'U'}, {'\xA4', 'n'}, {'\xE1', 's'},    {'\xF8', 'o'},
      {'\xFF', ' '}, {'A', 'A'},    {'\x7F', '\x7F'}, {'\n', '\n'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.byte)));
    EXPECT_EQ(cp437_look_alike(static_cast<std::uint8_t>(c.byte)), c.ascii);
  }
  for (int b = 0x80; b <= 0xFF; ++b) {
    SCOPED_TRACE(b);
    char a = cp437_look_alike(static_cast<std::uint8_t>(b));
    // From ' ' to '~' is printable ASCII, so a drawing or letter byte cannot turn into a control
    // code. Where char is signed, a byte left above 0x7F is negative and fails here; where it is
    // unsigned, it fails the next check.
    EXPECT_GE(a, ' ');
    EXPECT_LE(a, '~');
  }
}

TEST(Cp437, AsciiKeepsEveryColumn) {
  // One byte out for each byte in keeps a rule of 76 characters at 76 columns and 76 bytes; in
  // UTF-8 it would take 228 bytes.
  std::string in = "\n\r" + std::string(76, '\xC4') + "\n\rK\x84se \xB3\b";
  EXPECT_EQ(cp437_to_ascii(in), "\n\r" + std::string(76, '-') + "\n\rKase |\b");
}

TEST(Cp437, Utf8BackToCp437) {
  std::string every;
  for (int b = 0; b <= 0xFF; ++b) every.push_back(static_cast<char>(b));
  // All 256 values go there and back, NUL included, because std::string carries its length.
  EXPECT_EQ(utf8_to_cp437(cp437_to_utf8(every)), every);

  struct test_case {
    const char* name;
    std::string utf8;
    std::string cp437;
  };
  // A well-formed character that CP437 lacks gives one "?" for the whole sequence, so the four
  // bytes of the astral case shrink to one. Overlong forms and surrogates are not well-formed, and
  // their bytes stay. The literal with the stray continuation is split because the escape \xBF
  // would otherwise take the letter a as another hex digit.
  const test_case cases[] = {
      {"ascii", "Grp T Area\r\n", "Grp T Area\r\n"},
      {"outside cp437", "\xE2\x82\xAC x \xC3\xA3", "? x ?"},  // euro, a tilde
      {"astral", "\xF0\x9F\x98\x80!", "?!"},
      // Bytes that begin no well-formed sequence are CP437 already.
      {"cp437 line", "\xC4\xC4 K\x84se \xB3", "\xC4\xC4 K\x84se \xB3"},
      {"stray continuation",
       "\x80\xBF"
       "a",
       "\x80\xBF"
       "a"},
      {"cut short", "a\xE2\x94", "a\xE2\x94"},
      {"overlong", "\xC0\xAF\xE0\x80\xAF", "\xC0\xAF\xE0\x80\xAF"},
      {"surrogate", "\xED\xA0\x80", "\xED\xA0\x80"},
      {"mixed", "\xE2\x94\x80\xC4", "\xC4\xC4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf8_to_cp437(c.utf8), c.cp437);
  }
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
    // Starting from the result itself leaves bytes outside the drawing ranges unconstrained; only
    // the conditions below demand a certain character. Byte 0xC9, for example, is U+2554 and must
    // give '+'.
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
  // The count starts at 1, so index i holds byte i + 1, and the first 0x7F characters are exactly
  // the ASCII ones compared below.
  for (int b = 1; b <= 0xFF; ++b) all.push_back(static_cast<char>(b));
  const std::string ascii = cp437_for_charset(all, false);
  ASSERT_EQ(ascii.size(), all.size());
  EXPECT_EQ(ascii.substr(0, 0x7F), all.substr(0, 0x7F));
  for (char c : ascii) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
  EXPECT_EQ(cp437_for_charset(all, true), shown(all));
}

}  // namespace
}  // namespace vornel::platform
