// --help: the usage text for standard output, as every Linux tool has it,
// with the long options and the exit codes.
#ifndef VORNEL_DRIVER_HELP_H_
#define VORNEL_DRIVER_HELP_H_

#include <span>
#include <string>

namespace vornel {

struct exit_code_row {
  int code;
  const char* meaning;
};

// The exit codes of the program, in the order they are documented.
std::span<const exit_code_row> exit_code_table();

// The help text in CP437 with LF line ends: the program name over a
// separator line, both usage pages, the long options and the exit codes.
std::string help_text();

}  // namespace vornel

#endif  // VORNEL_DRIVER_HELP_H_
