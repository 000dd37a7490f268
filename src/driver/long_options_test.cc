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
    SCOPED_TRACE(testing::PrintToString(c.args));
    report_opts opts;
    EXPECT_EQ(apply_long_options(c.args, opts), c.error);
    EXPECT_EQ(opts.charset, c.charset);
    EXPECT_EQ(opts.chrs, c.chrs);
  }
}

}  // namespace
}  // namespace vornel
