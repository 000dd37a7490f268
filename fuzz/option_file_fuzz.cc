// The option file on arbitrary bytes. Checks the limits of every text, that
// the file is read only (never changed), that nothing is reported for a
// file that exists, and, when every line is one option word that fits one
// read, that the file gives exactly the settings of the same words on the
// command line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/option_file.h"
#include "driver/options.h"
#include "fuzz/sandbox.h"
#include "fuzz/settings_check.h"

namespace {

using namespace vornel;

fuzzing::sandbox_system& sandbox() {
  static fuzzing::sandbox_system* sys = new fuzzing::sandbox_system;
  return *sys;
}

bool is_space(char c) {
  return std::string_view(" \t\n\v\f\r").find(c) != std::string_view::npos;
}

// The lines as command-line arguments, when each is a single option word
// of at most one read; otherwise false.
bool as_arguments(std::string_view text, std::vector<std::string>& args) {
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.empty() || line.size() > option_line_max) return false;
    if (line[0] != '-' && line[0] != '/') return false;
    for (char c : line)
      if (is_space(c) || c == '\0') return false;
    args.emplace_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  fuzzing::sandbox_system& sys = sandbox();
  sys.reset();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  sys.write("opts", text);

  report_opts opts;
  opts.option_file = "opts";
  if (read_option_file(sys, opts) != 0 || !sys.errors.empty())
    fuzzing::fail("existing option file reported", sys.errors);
  fuzzing::check_limits(opts);
  if (sys.read("opts") != text) fuzzing::fail("option file changed");
  if (sys.refused != 0) fuzzing::fail("reached outside the scratch directory");

  std::vector<std::string> args;
  if (as_arguments(text, args)) {
    report_opts cmd;
    cmd.option_file = "opts";
    // A number too large for 32 bits ends the command-line scan but not the
    // file: compare only when the scan took every argument.
    if (parse_options(args, cmd) == args.size() &&
        !fuzzing::same_settings(opts, cmd))
      fuzzing::fail("option file and command line differ");
  }
  return 0;
}
