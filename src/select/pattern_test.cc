/*
 * Holds the wildcard matcher to tables of pattern, text and exact result, and has_wildcards to a
 * table of yes and no. The tables run through the plain two-argument match_pattern, while the last
 * test uses the overload that counts steps, to show that a pattern full of stars stays cheap both
 * when it fails and when it matches. Backslashes are doubled in the C++ strings, so the pattern
 * written "\\\\" is two bytes long.
 */
#include "select/pattern.h"

#include <gtest/gtest.h>

#include <string>

namespace vornel {
namespace {

// Names a result for the failure messages. The switch has no default, so a compiler can warn about
// an enumerator added without a name; the return behind it serves values outside the enum.
const char* result_name(match_result r) {
  switch (r) {
    case match_result::match_ok:
      return "match_ok";
    case match_result::match_text_left:
      return "match_text_left";
    case match_result::match_text_ended:
      return "match_text_ended";
    case match_result::match_class_failed:
      return "match_class_failed";
    case match_result::match_char_differs:
      return "match_char_differs";
    case match_result::match_bad_pattern:
      return "match_bad_pattern";
  }
  return "?";
}

TEST(Pattern, MatchTable) {
  using enum match_result;
  // The exact result is expected, not just match or no match, because match_after_star goes on
  // searching after some failures and stops at others.
  struct row {
    const char* pattern;
    const char* text;
    match_result expected;
  };
  // a** on a fails where a* matches: once the text is used up, only a single closing star is
  // accepted. *a on bab first takes the a at index 1, gets match_text_left for the b behind it,
  // searches on and ends with match_text_ended. [-1] holds two plain members, as a leading - opens
  // no range, while [a-] lacks its range end.
  const row rows[] = {
      // Stars and the empty pattern.
      {"*", "", match_ok},
      {"*", "anything", match_ok},
      {"", "", match_ok},
      {"", "a", match_text_left},
      {"a*", "a", match_ok},
      {"a*", "ab", match_ok},
      {"a**", "ab", match_ok},
      {"a**", "a", match_text_ended},
      {"*?", "", match_text_ended},
      {"*?", "a", match_ok},
      {"?*", "", match_text_ended},
      {"*a", "ba", match_ok},
      {"*a", "bab", match_text_ended},
      {"*b", "aaa", match_text_ended},
      {"x*", "y", match_char_differs},
      {"*[0-9]", "ab1", match_ok},
      {"*[0-9]", "abc", match_text_ended},
      {"*\\*", "ab*", match_ok},
      {"1*", "1", match_ok},
      {"1*", "100", match_ok},
      {"1*", "21", match_char_differs},
      // Question marks.
      {"?", "", match_text_ended},
      {"1?", "10", match_ok},
      {"1?", "1", match_text_ended},
      {"1?", "100", match_text_left},
      // Classes and ranges.
      {"[1-3]", "1", match_ok},
      {"[1-3]", "2", match_ok},
      {"[1-3]", "3", match_ok},
      {"[1-3]", "13", match_text_left},
      {"[1-3]", "4", match_class_failed},
      {"[3-1]", "1", match_ok},
      {"[3-1]", "2", match_ok},
      {"[3-1]", "3", match_ok},
      {"[3-1]", "13", match_text_left},
      {"[3-1]", "0", match_class_failed},
      {"[!1-3]", "4", match_ok},
      {"[!1-3]", "2", match_class_failed},
      {"[^1-3]", "4", match_ok},
      {"[^1-3]", "2", match_class_failed},
      {"[-1]", "-", match_ok},
      {"[-1]", "1", match_ok},
      {"[-1]", "0", match_class_failed},
      {"[a\\-z]", "a", match_ok},
      {"[a\\-z]", "-", match_ok},
      {"[a\\-z]", "z", match_ok},
      {"[a\\-z]", "b", match_class_failed},
      {"[\\]1]", "]", match_ok},
      {"[\\]1]", "1", match_ok},
      {"[\\]1]", "2", match_class_failed},
      {"[a-\\]]", "]", match_ok},
      {"[ab]c", "bc", match_ok},
      {"[ab]c", "bd", match_char_differs},
      {"[a-\xff]", "\xc4", match_ok},  // bytes compare unsigned
      {"[!a]", "\xc4", match_ok},
      // Escapes and ordinary bytes.
      {"a\\*", "a*", match_ok},
      {"a\\*", "ab", match_char_differs},
      {"a\\*", "a", match_text_ended},
      {"\\\\", "\\", match_ok},
      {"]", "]", match_ok},
      {"!^-", "!^-", match_ok},
      {"FIDO*", "fidotalk", match_char_differs},
      {"FIDO*", "FIDOTALK", match_ok},
      // Malformed patterns never match.
      {"a\\", "ab", match_bad_pattern},
      {"a\\", "a", match_text_ended},  // the text fails first
      {"*\\", "abc", match_bad_pattern},
      {"[]1]", "1", match_bad_pattern},
      {"[]1]", "]", match_bad_pattern},
      {"[]", "a", match_bad_pattern},
      {"[!]", "a", match_bad_pattern},
      {"[^]", "a", match_bad_pattern},
      {"[abc", "a", match_bad_pattern},
      {"[abc", "d", match_bad_pattern},
      {"[a\\", "b", match_bad_pattern},
      {"[a\\", "a", match_bad_pattern},
      {"[a-]", "a", match_bad_pattern},
      {"[a-", "a", match_bad_pattern},
      {"[a-\\", "a", match_bad_pattern},
      {"[ab-]", "b", match_bad_pattern},
      // The missing range end lies behind the accepting member.
      {"[ab-]", "a", match_bad_pattern},
      {"[xa-]]", "x]", match_bad_pattern},
      {"x[]", "y", match_char_differs},  // the text fails first
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string("pattern \"") + r.pattern + "\" text \"" + r.text +
                 "\"");
    match_result got = match_pattern(r.pattern, r.text);
    EXPECT_EQ(got, r.expected)
        << result_name(got) << " instead of " << result_name(r.expected);
  }
}

TEST(Pattern, HasWildcards) {
  struct row {
    const char* text;
    bool expected;
  };
  // `]`, `-`, `!` and `^` mean something only inside a class, so they do not count alone; a
  // backslash does, as it changes how the next byte is read.
  const row rows[] = {
      {"", false},       {"12", false},   {"1]", false}, {"a-b!^", false},
      {"1*", true},      {"?", true},     {"[1]", true}, {"a\\b", true},
      {"AREA.X", false}, {"FIDO*", true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(has_wildcards(r.text), r.expected);
  }
}

// A star search stops as soon as a sub-match runs out of text, so a pattern
// of many stars costs work in proportion to its length and the text's,
// where unlimited backtracking would try every way of placing the stars.
TEST(Pattern, StarSearchWorkIsBounded) {
  std::string pattern;
  for (int i = 0; i < 25; ++i) pattern += "*a";
  pattern += "b";
  // 50 letters for 25 stars leave many ways to place them, yet the search takes 176 steps: 4 per
  // star on the way in, 1 for the b, then 3 at each of the 25 further positions the last star
  // tries. The limit below is 4 * (51 + 50) = 404.
  const std::string text(50, 'a');
  std::uint64_t steps = 0;
  EXPECT_EQ(match_pattern(pattern.c_str(), text.c_str(), &steps),
            match_result::match_text_ended);
  // Without this, a count that never moved would pass the upper bound.
  EXPECT_GT(steps, 0u);
  EXPECT_LE(steps, 4 * (pattern.size() + text.size()));

  // The same pattern with a final byte that fits matches, as cheaply.
  std::string fits = text + "b";
  // match_pattern adds to the count it is given, so the second run has to start from zero.
  steps = 0;
  EXPECT_EQ(match_pattern(pattern.c_str(), fits.c_str(), &steps),
            match_result::match_ok);
  EXPECT_LE(steps, 4 * (pattern.size() + fits.size()));
}

}  // namespace
}  // namespace vornel
