// Shell-style wildcard patterns for area tags and group numbers: `?`, `*`,
// character classes `[...]` (inverted with `!` or `^`, ranges either way
// round) and `\` to take the next byte literally. A pattern matches the
// whole text; bytes compare exactly (no case folding).
#ifndef VORNEL_SELECT_PATTERN_H_
#define VORNEL_SELECT_PATTERN_H_

#include <cstdint>
#include <string_view>

namespace vornel {

enum class match_result {
  match_ok = 1,        // the whole text matches the whole pattern
  match_text_left,     // the pattern is used up but text remains
  match_text_ended,    // the text is used up but pattern remains
  match_class_failed,  // a character class did not accept the text byte
  match_char_differs,  // a literal pattern byte differs from the text byte
  match_bad_pattern,   // the pattern is malformed at the point reached
};

// True when `text` holds one of the pattern bytes `*`, `?`, `[` or `\`.
bool has_wildcards(std::string_view text);

// Matches NUL-terminated `text` against NUL-terminated `pattern`. Works in
// place and allocates nothing. Only match_ok is a match.
match_result match_pattern(const char* pattern, const char* text);

// The same; adds to *steps one per pattern item examined and one per text
// position a star run tries, so tests can bound the work done.
match_result match_pattern(const char* pattern, const char* text,
                           std::uint64_t* steps);

}  // namespace vornel

#endif  // VORNEL_SELECT_PATTERN_H_
