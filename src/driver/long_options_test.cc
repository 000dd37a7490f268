/*
 * Feeds argument lists to apply_long_options and checks both what it returns and what it leaves in
 * report_opts. An empty string means that the options were taken; otherwise the exact message is
 * expected, and the field concerned must still hold its default.
 */
#include "driver/long_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vornel {
namespace {

TEST(LongOptions, CharsetAndChrs) {
  struct test_case {
    std::vector<std::string> args;
    report_charset charset;
    bool chrs;
    std::string error;
  };
  // Covers the default, both spellings and cases of the names, and a repeated option, where the
  // last one wins. The refused values expect cp437 because the setter leaves the field alone. In
  // the last row "report" ends the options, so --chrs has no effect and raises no error.
  const test_case cases[] = {
      {{}, report_charset::cp437, false, ""},
      {{"-tw"}, report_charset::cp437, false, ""},
      {{"--charset=utf-8"}, report_charset::utf8, false, ""},
      {{"--charset=UTF-8", "-tw"}, report_charset::utf8, false, ""},
      {{"-tw", "--charset=utf8"}, report_charset::utf8, false, ""},
      {{"--charset=utf-8", "--charset=cp437"},
       report_charset::cp437,
       false,
       ""},
      {{"--charset=CP437"}, report_charset::cp437, false, ""},
      {{"--charset=latin1"},
       report_charset::cp437,
       false,
       "unknown character set 'latin1' (cp437 or utf-8)"},
      {{"--charset="},
       report_charset::cp437,
       false,
       "unknown character set '' (cp437 or utf-8)"},
      {{"--chrs"}, report_charset::cp437, true, ""},
      {{"--chrs", "--charset=utf-8"}, report_charset::utf8, true, ""},
      // Only the leading options count.
      {{"-tw", "report", "--chrs"}, report_charset::cp437, false, ""},
  };
  for (const auto& c : cases) {
    // The rows have no names, so the arguments themselves mark a failure.
    SCOPED_TRACE(testing::PrintToString(c.args));
    // Fresh options for each row, or a value from the row before would hide a missing default.
    report_opts opts;
    EXPECT_EQ(apply_long_options(c.args, opts), c.error);
    EXPECT_EQ(opts.output.charset, c.charset);
    EXPECT_EQ(opts.posting.chrs, c.chrs);
  }
}

TEST(LongOptions, FormatValues) {
  struct row {
    const char* arg;
    report_format format;
  };
  const row rows[] = {{"--format=text", report_format::text},
                      {"--format=csv", report_format::csv},
                      {"--format=json", report_format::json},
                      {"--format=html", report_format::html}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.arg);
    report_opts opts;
    // The DOS option in front must be stepped over without stopping the walk.
    EXPECT_EQ(apply_long_options({"-tw", r.arg}, opts), "");
    EXPECT_EQ(opts.layout.format, r.format);
  }
}

TEST(LongOptions, RefusedWithAMessage) {
  struct row {
    std::vector<std::string> args;
    const char* message;
  };
  // Each kind of refusal: a value not in the list, an empty one, one left out, one given to an
  // option that takes none, and unknown names. Names are matched with their case, so --FORMAT is
  // unknown.
  const row rows[] = {
      {{"--format=xml"},
       "unknown report format 'xml' (text, csv, json or html)"},
      {{"--format="}, "unknown report format '' (text, csv, json or html)"},
      {{"--format"}, "--format needs a value (--format=...)"},
      {{"--version=2"}, "--version takes no value"},
      {{"-tw", "--formt=json"}, "unknown option --formt=json"},
      {{"--FORMAT=json"}, "unknown option --FORMAT=json"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.message);
    report_opts opts;
    EXPECT_EQ(apply_long_options(r.args, opts), r.message);
    // Text is the default format, so this shows that a refused argument changed nothing.
    EXPECT_EQ(opts.layout.format, report_format::text);
  }
}

// The unknown --bogus is the proof here: it would give a message if the walk went past "word".
TEST(LongOptions, OnlyTheLeadingArgumentsCount) {
  report_opts opts;
  // The scan ends at the first word that is no option, as the DOS scan does.
  EXPECT_EQ(
      apply_long_options({"-tw", "word", "--bogus", "--format=csv"}, opts), "");
  EXPECT_EQ(opts.layout.format, report_format::text);
  // "--" alone and DOS options are not long options.
  EXPECT_EQ(apply_long_options({"--", "-f-", "/tw"}, opts), "");
}

}  // namespace
}  // namespace vornel
