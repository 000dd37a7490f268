// DOS paths as IMAIL writes them ("C:\IMAIL\NETMAIL"), turned into POSIX
// paths: backslashes become "/", and a drive "X:" is replaced by the value
// of VORNEL_DRIVE_X when that variable exists.
#ifndef VORNEL_PLATFORM_DOS_PATH_H_
#define VORNEL_PLATFORM_DOS_PATH_H_

#include <string>
#include <string_view>

#include "platform/system.h"

namespace vornel::platform {

std::string dos_to_posix(std::string_view dos_path, const system& sys);

// "VORNEL_DRIVE_X" when `dos_path` begins with the drive "X:" and that
// variable does not exist (the path then stays as written); else "".
std::string missing_drive_variable(std::string_view dos_path,
                                   const system& sys);

// dir + "/" + name, exactly (no separator is added or removed otherwise).
std::string join_path(std::string_view dir, std::string_view name);

}  // namespace vornel::platform

#endif  // VORNEL_PLATFORM_DOS_PATH_H_
