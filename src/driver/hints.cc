/*
 * Writes the console lines that follow a failure: hint_config_not_found passes a set IMAIL value
 * on to hint_missing_drive, which prints nothing when no drive variable is missing.
 */
#include "driver/hints.h"

#include <cerrno>

#include "platform/dos_path.h"
#include "platform/format.h"

namespace vornel {

void report_error_on_own_line(platform::system& sys, const std::string& name,
                              int err) {
  sys.console().write("\n");
  sys.error_report(name, err);
}

void hint_missing_drive(platform::system& sys, std::string_view dos_path) {
  const std::string variable = platform::missing_drive_variable(dos_path, sys);
  if (variable.empty()) return;
  // The variable's name ends in the drive letter, so back() supplies it: VORNEL_DRIVE_C gives 'C'.
  sys.console().write(
      string_format(missing_drive_format, variable.back(), variable.c_str()));
}

void hint_config_not_found(platform::system& sys, int err) {
  std::optional<std::string> imail = sys.env("IMAIL");
  if (!imail) {
    if (err == ENOENT) sys.console().write(imail_unset_text);
    return;
  }
  hint_missing_drive(sys, *imail);
}

}  // namespace vornel
