// Checks on a settings record filled from arbitrary options, shared by
// the option fuzz targets.
#ifndef VORNEL_FUZZ_SETTINGS_CHECK_H_
#define VORNEL_FUZZ_SETTINGS_CHECK_H_

#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/options.h"
#include "vocab/report_opts.h"

namespace vornel::fuzzing {

[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "broken: %s %.*s\n", what,
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// Every text option within its longest kept length, no NUL byte in any
// (a text is a C string wherever it is used), and the period one of the
// eight values.
inline void check_limits(report_opts& opts) {
  for (const option_row& row : option_table()) {
    if (row.kind != option_kind::text) continue;
    const std::string& t = row.text(opts);
    if (t.size() > row.max) fail("text longer than its limit", row.keyword);
    if (t.find('\0') != std::string::npos) fail("NUL in a text", row.keyword);
  }
  std::uint8_t p = fold_period(opts);
  if (p == 0 || (p & (p - 1)) != 0) fail("period is not a single bit");
}

// Whether two records hold the same value for every option.
inline bool same_settings(report_opts& a, report_opts& b) {
  if (!(a.order.sort == b.order.sort)) return false;
  for (const option_row& row : option_table()) {
    switch (row.kind) {
      case option_kind::flag:
        if (row.flag(a) != row.flag(b)) return false;
        break;
      case option_kind::sort:
        break;
      case option_kind::number:
        if (row.number(a) != row.number(b)) return false;
        break;
      case option_kind::text:
        if (row.text(a) != row.text(b)) return false;
        break;
    }
  }
  return true;
}

}  // namespace vornel::fuzzing

#endif  // VORNEL_FUZZ_SETTINGS_CHECK_H_
