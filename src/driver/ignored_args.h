// The arguments that the option scan ignores, told one by one. The scan
// itself stays as it is: this only looks at what it did.
#ifndef VORNEL_DRIVER_IGNORED_ARGS_H_
#define VORNEL_DRIVER_IGNORED_ARGS_H_

#include <cstddef>
#include <string>
#include <vector>

namespace vornel {

inline constexpr char unknown_option_format[] =
    "\n\rwarning! unknown option %s ignored.";
inline constexpr char number_too_large_format[] =
    "\n\rwarning! %s ignored: the number does not fit in 32 bits, and the "
    "options end here.";
inline constexpr char value_cut_format[] =
    "\n\rwarning! %s: only the first %zu characters of the value are used.";
inline constexpr char not_an_option_format[] =
    "\n\rwarning! %s ignored: it begins with neither - nor /, so the options "
    "end here.";
inline constexpr char value_glued_format[] =
    " (a value follows its option without a blank: %s%s)";
inline constexpr char unknown_in_file_format[] =
    "\n\rwarning! unknown option %s in %s ignored.";
inline constexpr char after_the_end_format[] =
    "\n\rwarning! %s ignored: it comes after the end of the options.";

// One console warning per argument that the scan of `args` (without the
// program name) ignores or cuts, in argument order: an option that
// matches no keyword, a text value longer than its option keeps, a number
// too large for 32 bits, the word that ends the scan, and every argument
// after the end. Long options (--name) are not the scan's business and
// give none. `stop` is what parse_options returned.
std::vector<std::string> ignored_argument_warnings(
    const std::vector<std::string>& args, std::size_t stop);

// The same for the option words of the option file `file` (each begins
// with "-" or "/"; the file's scan never ends early): unknown options and
// values cut.
std::vector<std::string> ignored_option_file_warnings(
    const std::vector<std::string>& words, const std::string& file);

}  // namespace vornel

#endif  // VORNEL_DRIVER_IGNORED_ARGS_H_
