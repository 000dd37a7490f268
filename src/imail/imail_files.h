// Where IMAIL's files are, and reading its configuration record.
#ifndef VORNEL_IMAIL_IMAIL_FILES_H_
#define VORNEL_IMAIL_IMAIL_FILES_H_

#include <memory>
#include <string>

#include "imail/config.h"
#include "platform/system.h"

namespace vornel {

struct imail_paths {
  std::string config;
  std::string areas;
  std::string groups;
};

// The IMAIL files: in the directory named by "IMAIL" (a DOS path is
// translated), else in the current directory.
imail_paths find_imail_files(const platform::system& sys);

// That directory itself: "." when "IMAIL" is not set.
std::string imail_directory(const platform::system& sys);

// The console line after "\n\rwrong IMAIL version!".
inline constexpr char version_found_format[] =
    "\n\r%s has version %u; vornel reads version 5";

// Reads the whole configuration record. Returns exit_ok or the exit code
// after its message: exit_config_open after the system error report (the
// errno in *open_err), exit_config_bad for a short file or another IMAIL
// version.
// Opens the area file for reading, shared with IMAIL; null after the
// error report (the caller's exit code is exit_area_open).
std::unique_ptr<platform::file> open_area_file(platform::system& sys,
                                               const std::string& path);

int read_config(platform::system& sys, const std::string& path,
                imail_config& config, int* open_err);

}  // namespace vornel

#endif  // VORNEL_IMAIL_IMAIL_FILES_H_
