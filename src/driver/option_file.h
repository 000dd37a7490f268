// Options read from the file named with -@: one option per line, the first
// word of the line, as on the command line.
#ifndef VORNEL_DRIVER_OPTION_FILE_H_
#define VORNEL_DRIVER_OPTION_FILE_H_

#include <string>
#include <vector>

#include "platform/system.h"
#include "vocab/report_opts.h"

namespace vornel {

// One read of the file takes at most this many characters of a line; the
// rest of a longer line is read as a line of its own.
inline constexpr std::size_t option_line_max = 248;

// Applies the options of opts.option_file. Returns 1 after the error report
// when the file cannot be opened, else 0. An -@ line in the file changes
// option_file but no further file is read. With `option_words`, the
// option words of the file (the lines that begin with "-" or "/") are
// added to it, in file order.
int read_option_file(platform::system& sys, report_opts& opts,
                     std::vector<std::string>* option_words = nullptr);

}  // namespace vornel

#endif  // VORNEL_DRIVER_OPTION_FILE_H_
