#include "driver/ignored_args.h"

#include <string_view>

#include "driver/long_options.h"
#include "driver/options.h"
#include "platform/ascii.h"
#include "platform/format.h"

namespace vornel {
namespace {

bool keyword_matches(std::string_view keyword, std::string_view word) {
  return keyword.size() <= word.size() &&
         equal_ignoring_case(keyword, word.substr(0, keyword.size()));
}

bool is_option(const std::string& arg) {
  return !arg.empty() && (arg[0] == '-' || arg[0] == '/');
}

// Adds the warnings of the values that one option word cuts, and returns
// whether any keyword matches it. `bare_keyword`, when given, is set to
// the keyword of a text or number option that came without its value.
bool option_word_warnings(const std::string& arg, std::vector<std::string>& out,
                          std::string* bare_keyword) {
  const std::string_view word = std::string_view(arg).substr(1);
  bool matched = false;
  if (bare_keyword != nullptr) bare_keyword->clear();
  for (const option_row& row : option_table()) {
    if (!keyword_matches(row.keyword, word)) continue;
    matched = true;
    const std::string_view value = word.substr(row.keyword.size());
    if (row.kind == option_kind::flag || row.kind == option_kind::sort)
      continue;
    std::string keyword(1, arg[0]);
    keyword += row.keyword;
    if (value.empty()) {
      if (bare_keyword != nullptr) *bare_keyword = keyword;
    } else if (row.kind == option_kind::text && value.size() > row.max) {
      out.push_back(string_format(value_cut_format, keyword.c_str(), row.max));
    }
  }
  return matched;
}

// An argument as a warning names it: an empty one as "" (a shell's ""
// or an unset "$VAR" in quotes), which would otherwise leave a gap.
std::string shown_word(const std::string& arg) {
  return arg.empty() ? std::string("\"\"") : arg;
}

}  // namespace

std::vector<std::string> ignored_option_file_warnings(
    const std::vector<std::string>& words, const std::string& file) {
  std::vector<std::string> out;
  for (const std::string& word : words)
    if (!option_word_warnings(word, out, nullptr))
      out.push_back(
          string_format(unknown_in_file_format, word.c_str(), file.c_str()));
  return out;
}

std::vector<std::string> ignored_argument_warnings(
    const std::vector<std::string>& args, std::size_t stop) {
  std::vector<std::string> out;
  // The keyword of a text or number option given without a value, when
  // it is the argument before the current one.
  std::string bare_keyword;
  for (std::size_t i = 0; i < args.size() && i < stop; ++i) {
    const std::string& arg = args[i];
    bare_keyword.clear();
    if (is_long_option(arg)) continue;
    if (!option_word_warnings(arg, out, &bare_keyword))
      out.push_back(string_format(unknown_option_format, arg.c_str()));
  }
  if (stop >= args.size()) return out;

  const std::string& end = args[stop];
  if (is_option(end)) {
    out.push_back(string_format(number_too_large_format, end.c_str()));
  } else {
    std::string text =
        string_format(not_an_option_format, shown_word(end).c_str());
    if (!bare_keyword.empty() && !end.empty()) {
      // "-dest 2:246/1": the value was meant for the option before it.
      text.insert(
          text.size() - 1,
          string_format(value_glued_format, bare_keyword.c_str(), end.c_str()));
    }
    out.push_back(text);
  }
  for (std::size_t i = stop + 1; i < args.size(); ++i)
    out.push_back(
        string_format(after_the_end_format, shown_word(args[i]).c_str()));
  return out;
}

}  // namespace vornel
