// The descriptions of the area groups, read from "imail.gr".
#ifndef VORNEL_IMAIL_GROUP_FILE_H_
#define VORNEL_IMAIL_GROUP_FILE_H_

#include <array>
#include <optional>
#include <string>

#include "platform/system.h"

namespace vornel {

inline constexpr int first_group = 1;
inline constexpr int last_group = 255;

// Indexed by group number; group 0 never has one.
using group_descriptions = std::array<std::string, 256>;

// Reads one 215-byte record per group 1 to 255 from `path`, shared; groups
// past the end of the file have an empty description. Nothing when the
// file cannot be opened.
std::optional<group_descriptions> read_group_descriptions(
    platform::system& sys, const std::string& path);

}  // namespace vornel

#endif  // VORNEL_IMAIL_GROUP_FILE_H_
