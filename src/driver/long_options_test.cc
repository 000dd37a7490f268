#include "driver/long_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vornel {
namespace {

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
    EXPECT_EQ(apply_long_options({"-tw", r.arg}, opts), "");
    EXPECT_EQ(opts.format, r.format);
  }
}

TEST(LongOptions, RefusedWithAMessage) {
  struct row {
    std::vector<std::string> args;
    const char* message;
  };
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
    EXPECT_EQ(opts.format, report_format::text);
  }
}

TEST(LongOptions, OnlyTheLeadingArgumentsCount) {
  report_opts opts;
  // The scan ends at the first word that is no option, as the DOS scan does.
  EXPECT_EQ(
      apply_long_options({"-tw", "word", "--bogus", "--format=csv"}, opts), "");
  EXPECT_EQ(opts.format, report_format::text);
  // "--" alone and DOS options are not long options.
  EXPECT_EQ(apply_long_options({"--", "-f-", "/tw"}, opts), "");
}

}  // namespace
}  // namespace vornel
