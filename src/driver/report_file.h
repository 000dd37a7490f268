// The report file of the statistics and dead-area reports: its name, its
// mode (create or append) and the console message of the open.
#ifndef VORNEL_DRIVER_REPORT_FILE_H_
#define VORNEL_DRIVER_REPORT_FILE_H_

#include <memory>
#include <string>

#include "platform/system.h"

namespace vornel {

inline constexpr char append_marker = '+';
inline constexpr char creating_format[] = "\n\rcreating %s ";
inline constexpr char appending_format[] = "\n\rappending %s ";

// Resolves a report file name in place and returns its open mode: a name
// beginning with "+" loses the "+" and is appended to ("areastat.lst" when
// nothing is left); any other name, an empty one too, is created anew.
platform::open_mode resolve_report_file(std::string& name);

// Opens `name` with `mode` (create or append) and the sharing `lock`, and
// writes "\n\rcreating %s " or "\n\rappending %s " on the console. On
// failure writes the system error report for the name, on a line of its
// own, and returns null.
std::unique_ptr<platform::file> open_report_file(platform::system& sys,
                                                 const std::string& name,
                                                 platform::open_mode mode,
                                                 platform::share lock);

// Both steps: resolves `name` in place, then opens it.
std::unique_ptr<platform::file> open_report_file(platform::system& sys,
                                                 std::string& name,
                                                 platform::share lock);

}  // namespace vornel

#endif  // VORNEL_DRIVER_REPORT_FILE_H_
