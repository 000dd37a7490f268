// The kind of run that an argument list asks for, and the refusals found
// while it is read.
#include "driver/run_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vornel {
namespace {

// Each row goes through the whole reading of arguments, so the order of the tests in run_kind_of
// is checked as well: --history=FIDO* with -resetall sets both fields, and the reset is asked
// about first.
TEST(RunRequest, ArgumentsGiveTheKindOfRun) {
  struct case_row {
    std::vector<std::string> args;
    run_kind kind;
  };
  const case_row cases[] = {
      {{}, run_kind::report},
      {{"-tw", "-sdm"}, run_kind::report},
      {{"--since=2026-01-01"}, run_kind::report},
      {{"-da30"}, run_kind::report},
      {{"-resetall"}, run_kind::counter_reset},
      {{"-resetalld"}, run_kind::counter_reset},
      {{"--dry-run", "-resetall"}, run_kind::counter_reset},
      {{"--record", "-resetall"}, run_kind::counter_reset},
      {{"--record-only"}, run_kind::snapshot},
      // Refused later as a conflict, but a snapshot is what it asks for.
      {{"--record-only", "-resetall"}, run_kind::snapshot},
      {{"--history=FIDO*"}, run_kind::history_query},
      {{"--history=FIDO*", "-resetall"}, run_kind::counter_reset},
      {{"-h"}, run_kind::usage_screen},
      {{"-?"}, run_kind::usage_screen},
      {{"-tw", "-HELP"}, run_kind::usage_screen},  // the prefix "h" matches
      {{"stats"}, run_kind::usage_screen},
      {{""}, run_kind::usage_screen},
      {{"--help"}, run_kind::help},
      {{"--help", "-h"}, run_kind::help},
      {{"--version"}, run_kind::version},
      {{"--version", "--help", "-resetall"}, run_kind::version},
  };
  for (const case_row& c : cases) {
    std::string trace;
    // The brackets keep an empty argument visible: {""} is traced as [], while no arguments at all
    // leave the trace empty.
    for (const std::string& a : c.args) trace += "[" + a + "]";
    SCOPED_TRACE(trace);
    const run_request req = request_from_arguments(c.args);
    // A row with an error would be refused whatever its kind, so the rows hold accepted arguments
    // only.
    EXPECT_EQ(req.error, "");
    EXPECT_EQ(req.kind, c.kind);
    EXPECT_EQ(req.args, c.args);
  }
}

// The stop is the index of the first argument the scan did not take, or the number of arguments
// when it took them all: "-tw stats -sdm" gives 1, "-tw -sdm" gives 2. A refused long option still
// counts as passed, so --colour alone also gives 1.
TEST(RunRequest, TheScanStopAndTheRefusalsAreKept) {
  struct case_row {
    std::vector<std::string> args;
    std::size_t stop;
    std::string error;
  };
  const case_row cases[] = {
      {{"-tw", "-sdm"}, 2, ""},
      {{"-tw", "stats", "-sdm"}, 1, ""},
      {{"-tw", "stats", "--quiet"},
       1,
       "--quiet comes after stats, where the options end"},
      {{"--colour"}, 1, "unknown option --colour"},
      {{"--format=pdf"},
       1,
       "unknown report format 'pdf' (text, csv, json or html)"},
      {{"--quiet=yes"}, 1, "--quiet takes no value"},
  };
  for (const case_row& c : cases) {
    // back() needs at least one argument in the row; an empty list cannot be added here.
    SCOPED_TRACE(c.args.back());
    const run_request req = request_from_arguments(c.args);
    EXPECT_EQ(req.scan_stop, c.stop);
    EXPECT_EQ(req.error, c.error);
  }
}

// Values are joined to their option, as in -fout.csv. No opts.txt has to exist for this test,
// because building the request opens no file.
TEST(RunRequest, SettingsOfTheArgumentsAreInTheRequest) {
  const run_request req = request_from_arguments(
      {"--format=csv", "--quiet", "-tw", "-fout.csv", "-@opts.txt"});
  EXPECT_EQ(req.settings.layout.format, report_format::csv);
  EXPECT_TRUE(req.settings.quiet);
  EXPECT_TRUE(req.settings.layout.period_flags[this_week]);
  EXPECT_EQ(req.settings.output.report_file, "out.csv");
  // The option file is named, not read.
  EXPECT_EQ(req.settings.option_file, "opts.txt");
}

}  // namespace
}  // namespace vornel
