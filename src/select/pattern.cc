#include "select/pattern.h"

#include <algorithm>

namespace vornel {
namespace {

using byte = unsigned char;

match_result match_from(const byte* p, const byte* t, std::uint64_t& steps);

// Reads one class member at p (a byte, an escaped byte, or a range of
// either) and leaves p behind it. False when the member is malformed: a
// `\` or a range end missing at the pattern's end, or a range end `]`.
bool read_member(const byte*& p, byte& low, byte& high) {
  if (*p == '\\') ++p;
  if (*p == 0) return false;
  byte start = *p++;
  byte end = start;
  if (*p == '-') {
    ++p;
    if (*p == 0 || *p == ']') return false;
    if (*p == '\\') {
      ++p;
      if (*p == 0) return false;
    }
    end = *p++;
  }
  low = std::min(start, end);
  high = std::max(start, end);
  return true;
}

// The class at p (on its `[`) against the text byte c. On match_ok, p is
// left behind the closing `]`.
match_result match_class(const byte*& p, byte c) {
  ++p;
  bool inverted = false;
  if (*p == '!' || *p == '^') {
    inverted = true;
    ++p;
  }
  if (*p == ']') return match_result::match_bad_pattern;
  bool accepted = false;
  while (!accepted && *p != ']') {
    byte low, high;
    if (!read_member(p, low, high)) return match_result::match_bad_pattern;
    accepted = low <= c && c <= high;
  }
  if (inverted == accepted) return match_result::match_class_failed;
  // The members behind the accepting one are read by the same rules, so
  // a malformed range there is reported as well.
  while (*p != ']') {
    byte low, high;
    if (!read_member(p, low, high)) return match_result::match_bad_pattern;
  }
  ++p;
  return match_result::match_ok;
}

// The continuation for p on a `*`: the run of `*` and `?` there, then
// every text position where the pattern behind the run may start.
match_result match_after_star(const byte* p, const byte* t,
                              std::uint64_t& steps) {
  for (; *p == '*' || *p == '?'; ++p) {
    ++steps;
    if (*p == '?') {
      if (*t == 0) return match_result::match_text_ended;
      ++t;
    }
  }
  if (*p == 0) return match_result::match_ok;
  byte next = *p;
  if (next == '\\') {
    next = p[1];
    if (next == 0) return match_result::match_bad_pattern;
  }
  for (;;) {
    ++steps;
    bool have_result = false;
    match_result result = match_result::match_ok;
    if (next == *t || next == '[') {
      result = match_from(p, t, steps);
      have_result = true;
    }
    if (*t == 0) {
      result = match_result::match_text_ended;
      have_result = true;
    } else {
      ++t;
    }
    if (have_result && (result == match_result::match_ok ||
                        result == match_result::match_text_ended ||
                        result == match_result::match_bad_pattern))
      return result;
  }
}

match_result match_from(const byte* p, const byte* t, std::uint64_t& steps) {
  while (*p != 0) {
    ++steps;
    if (*t == 0)
      return p[0] == '*' && p[1] == 0 ? match_result::match_ok
                                      : match_result::match_text_ended;
    switch (*p) {
      case '?':
        ++p;
        ++t;
        break;
      case '*':
        return match_after_star(p, t, steps);
      case '[': {
        match_result r = match_class(p, *t);
        if (r != match_result::match_ok) return r;
        ++t;
        break;
      }
      case '\\':
        if (p[1] == 0) return match_result::match_bad_pattern;
        ++p;
        [[fallthrough]];
      default:
        if (*p != *t) return match_result::match_char_differs;
        ++p;
        ++t;
        break;
    }
  }
  return *t == 0 ? match_result::match_ok : match_result::match_text_left;
}

}  // namespace

bool has_wildcards(std::string_view text) {
  return text.find_first_of("*?[\\") != std::string_view::npos;
}

match_result match_pattern(const char* pattern, const char* text,
                           std::uint64_t* steps) {
  std::uint64_t count = 0;
  match_result r = match_from(reinterpret_cast<const byte*>(pattern),
                              reinterpret_cast<const byte*>(text), count);
  if (steps != nullptr) *steps += count;
  return r;
}

match_result match_pattern(const char* pattern, const char* text) {
  return match_pattern(pattern, text, nullptr);
}

}  // namespace vornel
