// The wildcard matcher on arbitrary patterns and texts: the input is the
// pattern, a NUL, then the text (bytes after a second NUL are ignored).
// Besides the sanitizers it checks what the pattern language promises for
// any input: a pattern without pattern bytes matches only itself, every
// byte escaped with "\" matches exactly the text it spells, "*" matches
// everything, a run of "?" matches exactly the texts of its length, and
// the work done stays within a bound quadratic in the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "select/pattern.h"

namespace {

using vornel::match_pattern;
using vornel::match_result;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "pattern property broken: %s\n", what);
    std::abort();
  }
}

std::string escaped(std::string_view text) {
  std::string p;
  for (char c : text) {
    p.push_back('\\');
    p.push_back(c);
  }
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::size_t cut = in.find('\0');
  std::string pattern(in.substr(0, cut));
  std::string text;
  if (cut != std::string_view::npos) {
    std::string_view rest = in.substr(cut + 1);
    text = std::string(rest.substr(0, rest.find('\0')));
  }

  std::uint64_t steps = 0;
  match_result r = match_pattern(pattern.c_str(), text.c_str(), &steps);
  check(r >= match_result::match_ok && r <= match_result::match_bad_pattern,
        "result out of range");
  // Every step moves through the pattern or tries one text position of a
  // star run; each star run tries each text position at most once per
  // position it was entered from.
  const std::uint64_t bound = 4 * (pattern.size() + 1) * (text.size() + 1) + 4;
  if (steps > bound) {
    std::fprintf(stderr, "%llu steps for %zu pattern, %zu text bytes\n",
                 static_cast<unsigned long long>(steps), pattern.size(),
                 text.size());
    std::abort();
  }
  // The same call gives the same answer.
  check(match_pattern(pattern.c_str(), text.c_str()) == r, "not repeatable");

  if (!vornel::has_wildcards(pattern))
    check((r == match_result::match_ok) == (pattern == text),
          "plain pattern is not an exact comparison");

  check(match_pattern(escaped(text).c_str(), text.c_str()) ==
            match_result::match_ok,
        "escaped text does not match itself");
  if (pattern != text)
    check(match_pattern(escaped(pattern).c_str(), text.c_str()) !=
              match_result::match_ok,
          "escaped pattern matches another text");
  check(match_pattern("*", text.c_str()) == match_result::match_ok,
        "star does not match");
  check(match_pattern(std::string(text.size(), '?').c_str(), text.c_str()) ==
            match_result::match_ok,
        "question marks of the text's length do not match");
  check(match_pattern(std::string(text.size() + 1, '?').c_str(),
                      text.c_str()) != match_result::match_ok,
        "one question mark too many matches");
  return 0;
}
