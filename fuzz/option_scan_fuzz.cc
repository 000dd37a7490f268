// The command-line scan on arbitrary arguments: the input is the argument
// list, one argument per line (an argument ends at a NUL byte, as in a
// real argument vector). Checks the limits of every text, and the scan
// against the rules it follows: a flag is set exactly when some scanned
// argument begins with its keyword; a text or number holds the value after
// the keyword of the last such argument, a text cut to its limit, a number
// as its low 16 bits; the scan stops at the first argument that is no
// option or whose number does not fit in 32 bits.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "driver/options.h"
#include "fuzz/settings_check.h"

namespace {

using namespace vornel;

bool prefix_blind(std::string_view kw, std::string_view word) {
  if (kw.size() > word.size()) return false;
  for (std::size_t i = 0; i < kw.size(); ++i) {
    char a = kw[i], b = word[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
    if (a != b) return false;
  }
  return true;
}

// The number after a keyword: blanks skipped, decimal digits up to the
// first other byte. False when it does not fit in 32 bits.
bool number_of(std::string_view v, std::uint32_t& out) {
  std::size_t i = 0;
  while (i < v.size() &&
         std::string_view(" \t\n\v\f\r").find(v[i]) != std::string_view::npos)
    ++i;
  std::uint64_t n = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
    n = n * 10 + static_cast<unsigned>(v[i] - '0');
    if (n > 0xFFFFFFFFu) return false;
  }
  out = static_cast<std::uint32_t>(n);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  while (!in.empty() && args.size() < 64) {
    std::size_t nl = in.find('\n');
    std::string_view line = in.substr(0, nl);
    args.emplace_back(line.substr(0, line.find('\0')));
    if (nl == std::string_view::npos) break;
    in.remove_prefix(nl + 1);
  }

  report_opts opts;
  std::size_t stop = parse_options(args, opts);
  if (stop > args.size()) fuzzing::fail("scan stopped beyond the arguments");
  fuzzing::check_limits(opts);

  // The expected record, from the rules.
  report_opts want;
  std::size_t want_stop = args.size();
  for (std::size_t i = 0; i < args.size() && want_stop == args.size(); ++i) {
    const std::string& a = args[i];
    if (a.empty() || (a[0] != '-' && a[0] != '/')) {
      want_stop = i;
      break;
    }
    std::string_view word = std::string_view(a).substr(1);
    for (const option_row& row : option_table()) {
      if (!prefix_blind(row.keyword, word)) continue;
      std::string_view value = word.substr(row.keyword.size());
      if (row.kind == option_kind::flag) {
        row.flag(want) = true;
      } else if (row.kind == option_kind::sort) {
        want.order.sort.add(row.sort);
      } else if (row.kind == option_kind::text) {
        row.text(want) = std::string(value.substr(0, row.max));
      } else {
        std::uint32_t n = 0;
        if (!number_of(value, n)) {
          want_stop = i;
          break;
        }
        row.number(want) = static_cast<std::uint16_t>(n);
      }
    }
  }
  if (stop != want_stop) fuzzing::fail("scan stopped at the wrong argument");
  if (!fuzzing::same_settings(opts, want))
    fuzzing::fail("settings differ from the rules");
  return 0;
}
