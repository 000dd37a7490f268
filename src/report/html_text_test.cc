/*
 * Checks the HTML text functions against tables of inputs and expected bytes. One test covers the
 * escaping of UTF-8 text; the other covers CP437 text, and runs the unescaped conversion on the
 * same inputs where both forms must agree.
 */
#include "report/html_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vornel {
namespace {

// The brackets show that the function appends to what is there, and make an empty result visible
// as "[]".
std::string escaped(std::string_view text) {
  std::string out = "[";
  append_html_escaped(out, text);
  return out + "]";
}

std::string from_cp437(std::string_view text) {
  std::string out;
  append_html_cp437(out, text);
  return out;
}

TEST(HtmlText, EscapesEveryCharacterHtmlGivesAMeaningTo) {
  // Literals are split after some hex escapes because an escape takes in all hex digits that
  // follow: "\x01b" would be one character, not 0x01 and "b".
  struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"", "[]"},
      {"FIDO.SYSOP", "[FIDO.SYSOP]"},
      {"<script>", "[&lt;script&gt;]"},
      {"a&b", "[a&amp;b]"},
      {"\"q\" 'a'", "[&quot;q&quot; &#39;a&#39;]"},
      {"&amp;", "[&amp;amp;]"},          // no double meaning
      {"caf\xC3\xA9", "[caf\xC3\xA9]"},  // UTF-8 passes
      {"a\x01"
       "b\x7F"
       "c",
       "[a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"
       "c]"},
      {"tab\there\nline", "[tab\there\nline]"},
  };
  for (const auto& c : cases) {
    // Names the input in a failure message, since all cases share one EXPECT line.
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(escaped(c.in), c.out);
  }
}

TEST(HtmlText, Cp437TagsBecomeEscapedUtf8) {
  struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"R24.SYSOP", "R24.SYSOP"},
      {"M\x84NNER", "M\xC3\xA4NNER"},  // 0x84 a with diaeresis
      {"\x9B"
       "5",
       "\xC2\xA2"
       "5"},                                     // 0x9B cent sign
      {"\xC4\xC4", "\xE2\x94\x80\xE2\x94\x80"},  // box line
      {"A<B>&\"'", "A&lt;B&gt;&amp;&quot;&#39;"},
      {"\x01"
       "X",
       "\xE2\x98\xBA"
       "X"},  // 0x01 white smiley
      {"\x0A"
       "\x0D",
       "\xE2\x97\x99\xE2\x99\xAA"},  // no line breaks
      {"\x7F", "\xE2\x8C\x82"},      // house
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(from_cp437(c.in), c.out);
    // The unescaped form has the same characters, markup left as it is.
    if (c.in.find_first_of("<>&\"'") == std::string_view::npos) {
      EXPECT_EQ(cp437_glyphs_utf8(c.in), c.out);
    }
  }
  // The loop leaves out inputs with markup characters for the unescaped form, so this checks that
  // "<" stays as it is.
  EXPECT_EQ(cp437_glyphs_utf8("A<B"), "A<B");
}

}  // namespace
}  // namespace vornel
