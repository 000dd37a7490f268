/*
 * Checks the warnings about arguments that a run passes over, both from the command line and from
 * an option file. Command lines go through parse_options first, and its result tells
 * ignored_argument_warnings what the scan made of them; option file lines are handed over directly
 * with the name of the file. The expected lists are compared whole, so the order, the wording and
 * the absence of further warnings count too.
 */
#include "driver/ignored_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/options.h"
#include "vocab/report_opts.h"

namespace vornel {
namespace {

// The same args go to the parser and to the warnings, so that the parse result fits the list it is
// read against. The options filled in on the way are dropped.
std::vector<std::string> warnings_for(const std::vector<std::string>& args) {
  report_opts opts;
  return ignored_argument_warnings(args, parse_options(args, opts));
}

TEST(IgnoredArguments, OneWarningPerIgnoredArgument) {
  struct test_case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> warnings;
  };
  // Six characters more than the 79 that -f keeps.
  const std::string long_name(85, 'x');
  // Once the options have ended, the rest of the line gets a warning argument by argument, even
  // where it would be a good option: in "-tw foo -h" the -h is reported. An unknown option does
  // not end them, so in "-x -tw /zz -" the scan goes on to the last argument. The two -split rows
  // stand on both sides of the 32-bit limit: 4294967295 is taken, 4294967296 ends the options.
  const test_case cases[] = {
      {"all taken", {"-tw", "-sdm", "/NET", "-fweekly.lst", "--quiet"}, {}},
      {"prefix rule takes odd words",
       {"-eonly", "-help", "-tyx", "-resetalld"},
       {}},
      {"unknown options",
       {"-x", "-tw", "/zz", "-"},
       {"\n\rwarning! unknown option -x ignored.",
        "\n\rwarning! unknown option /zz ignored.",
        "\n\rwarning! unknown option - ignored."}},
      {"value given apart from its option",
       {"-dest", "2:246/1", "-net"},
       {"\n\rwarning! 2:246/1 ignored: it begins with neither - nor /, so the "
        "options end here (a value follows its option without a blank: "
        "-dest2:246/1).",
        "\n\rwarning! -net ignored: it comes after the end of the options."}},
      {"bare word after a flag",
       {"-tw", "foo", "-h"},
       {"\n\rwarning! foo ignored: it begins with neither - nor /, so the "
        "options end here.",
        "\n\rwarning! -h ignored: it comes after the end of the options."}},
      {"number too large",
       {"-tw", "-split4294967296", "-net", "x"},
       {"\n\rwarning! -split4294967296 ignored: the number does not fit in 32 "
        "bits, and the options end here.",
        "\n\rwarning! -net ignored: it comes after the end of the options.",
        "\n\rwarning! x ignored: it comes after the end of the options."}},
      {"empty arguments are named as \"\"",
       {"-tw", "", "-net", ""},
       {"\n\rwarning! \"\" ignored: it begins with neither - nor /, so the "
        "options end here.",
        "\n\rwarning! -net ignored: it comes after the end of the options.",
        "\n\rwarning! \"\" ignored: it comes after the end of the options."}},
      {"an empty value apart from its option is no glued value",
       {"-dest", ""},
       {"\n\rwarning! \"\" ignored: it begins with neither - nor /, so the "
        "options end here."}},
      {"largest number still fits", {"-split4294967295"}, {}},
      {"value longer than its option keeps",
       {"-f" + long_name, "-subj" + std::string(50, 's'),
        "/b" + std::string(51, 'b')},
       {"\n\rwarning! -f: only the first 79 characters of the value are used.",
        "\n\rwarning! /b: only the first 50 characters of the value are "
        "used."}},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(warnings_for(c.args), c.warnings);
  }
}

TEST(IgnoredArguments, OptionFileLinesThatMatchNothing) {
  // The file name appears in the warning for an unknown option but not in the one for a value cut
  // short. Here -f has 80 characters, one above its limit.
  EXPECT_EQ(ignored_option_file_warnings({"-lw", "-sxm", "/pktSTATS",
                                          "-f" + std::string(80, 'f'), "--x"},
                                         "weekly.opt"),
            (std::vector<std::string>{
                "\n\rwarning! unknown option -sxm in weekly.opt ignored.",
                "\n\rwarning! -f: only the first 79 characters of the value "
                "are used.",
                "\n\rwarning! unknown option --x in weekly.opt ignored."}));
}

}  // namespace
}  // namespace vornel
