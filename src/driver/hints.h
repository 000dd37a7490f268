// Console lines that tell a user what to do about a failure: which
// variable to set, which file and version were found. Each begins a line
// of its own and comes after the message of the failure itself.
#ifndef VORNEL_DRIVER_HINTS_H_
#define VORNEL_DRIVER_HINTS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/system.h"

namespace vornel {

inline constexpr char missing_drive_format[] =
    "\n\r%c: is a DOS drive: set %s to the directory that stands for it";
inline constexpr char imail_unset_text[] =
    "\n\rIMAIL is not set, so IMAIL's files are looked for in the current "
    "directory: set IMAIL to the IMAIL directory";

// The system error report for `name`, on a line of its own: the console
// line in progress is ended first.
void report_error_on_own_line(platform::system& sys, const std::string& name,
                              int err);

// After a failure on a path made from `dos_path`: names VORNEL_DRIVE_X
// when the path begins with a drive "X:" that has no such variable.
void hint_missing_drive(platform::system& sys, std::string_view dos_path);

// After "imail.cf" could not be opened: says what IMAIL is for when it is
// not set and the file does not exist; names the drive variable when the
// IMAIL value begins with a drive that has none.
void hint_config_not_found(platform::system& sys, int err);

}  // namespace vornel

#endif  // VORNEL_DRIVER_HINTS_H_
