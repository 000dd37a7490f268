// Letter case and white space of ASCII bytes, whatever the locale: IMAIL's
// names, tags and option words are compared this way.
#ifndef VORNEL_PLATFORM_ASCII_H_
#define VORNEL_PLATFORM_ASCII_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace vornel {

constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The letters a to z turned into A to Z; every other byte unchanged.
inline std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

constexpr bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// Blank, tab, line feed, vertical tab, form feed, carriage return: the
// white space of C's isspace in the "C" locale.
constexpr bool is_c_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

}  // namespace vornel

#endif  // VORNEL_PLATFORM_ASCII_H_
