// The long options (--name, --name=value): the additions of this port,
// kept apart from the DOS option table and its prefix rules. Only the
// leading options count, as far as the DOS scan would go.
#ifndef VORNEL_DRIVER_LONG_OPTIONS_H_
#define VORNEL_DRIVER_LONG_OPTIONS_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vocab/report_opts.h"

namespace vornel {

// One long option. `apply` stores the value (empty for options without
// one) and returns false, with a message in `error`, for a value it
// refuses.
struct long_option_row {
  std::string_view name;  // without the leading "--"
  bool takes_value;
  bool (*apply)(report_opts& opts, std::string_view value, std::string& error);
  std::string_view help;  // one line for --help, "" to leave it out
};

std::span<const long_option_row> long_option_table();

// The longest --wait (and configuration wait): a day.
inline constexpr int max_wait_seconds = 86400;

// Whether an argument is a long option ("--" and at least one more byte).
bool is_long_option(std::string_view arg);

// Applies the long options among the leading arguments (up to the first
// one that begins with neither "-" nor "/"). Returns "" or the message of
// the first one that is unknown, lacks its value, has one it takes not, or
// whose value is refused.
std::string apply_long_options(const std::vector<std::string>& args,
                               report_opts& opts);

// A long option at or after `stop`, the argument where the option scan
// ended, would be ignored: "" when there is none, else the message.
std::string long_option_after_scan(const std::vector<std::string>& args,
                                   std::size_t stop);

// The console line for such a message: "vornel: <error>; see vornel
// --help" and a line end.
std::string long_option_message(std::string_view error);

}  // namespace vornel

#endif  // VORNEL_DRIVER_LONG_OPTIONS_H_
