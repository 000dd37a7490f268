/*
 * Pins down how command-line words become option values. Most of the work is done by a table of
 * argument lists, each with a check that parsed runs against fresh options. Further tests fix the
 * defaults, the index at which the scan stops, the order of the option table and the two ways of
 * treating a number that is too large.
 */
#include "driver/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vornel {
namespace {

report_opts parsed(const std::vector<std::string>& args,
                   std::size_t* stop = nullptr) {
  // Fresh options for each call, so no case sees what another has set.
  report_opts o;
  std::size_t at = parse_options(args, o);
  if (stop) *stop = at;
  // parse_options leaves the period unfolded. Folding it here lets the cases check one number: -lw
  // with -ld gives 2 in either order, and -td with -ly gives 128.
  o.layout.period = fold_period(o);
  return o;
}

struct option_case {
  std::vector<std::string> args;
  // The check gets the options after folding and may test several fields, including those that
  // must stay unset.
  std::function<void(const report_opts&)> check;
};

TEST(ParseOptions, TableOfCases) {
  // Several cases rest on matching by prefix: "-tyrannosaurus" counts as ty and gives 64, and
  // "-help" counts as h. Numbers skip leading white space and stop at the first other character,
  // so "-split 20" gives 20, "-split12abc" gives 12 and a bare "-split" gives 0.
  const std::vector<option_case> cases = {
      {{"-LONG"},
       [](const report_opts& o) { EXPECT_TRUE(o.layout.long_format); }},
      {{"/long"},
       [](const report_opts& o) { EXPECT_TRUE(o.layout.long_format); }},
      {{"-eonly"},
       [](const report_opts& o) {
         // "e" begins "eonly", so both rows apply; the next case shows that the shorter word does
         // not set the longer option.
         EXPECT_TRUE(o.selection.include_empty);
         EXPECT_TRUE(o.selection.only_empty);
       }},
      {{"-e"},
       [](const report_opts& o) {
         EXPECT_TRUE(o.selection.include_empty);
         EXPECT_FALSE(o.selection.only_empty);
       }},
      {{"-gsa"},
       [](const report_opts& o) {
         // "gs" begins "gsa", so asking for all groups also turns the summary on.
         EXPECT_TRUE(o.layout.group_summary);
         EXPECT_TRUE(o.layout.group_summary_all);
       }},
      {{"-gs"},
       [](const report_opts& o) {
         EXPECT_TRUE(o.layout.group_summary);
         EXPECT_FALSE(o.layout.group_summary_all);
       }},
      {{"-resetalld"},
       [](const report_opts& o) {
         // The longer word resets the dates and, through "resetall", the counters too.
         EXPECT_TRUE(o.reset.reset_counters);
         EXPECT_TRUE(o.reset.reset_dates);
       }},
      {{"-resetall"},
       [](const report_opts& o) {
         EXPECT_TRUE(o.reset.reset_counters);
         EXPECT_FALSE(o.reset.reset_dates);
       }},
      {{"-split"},
       [](const report_opts& o) { EXPECT_EQ(o.posting.split_kb, 0); }},
      {{"-split65537"},
       [](const report_opts& o) { EXPECT_EQ(o.posting.split_kb, 1); }},
      {{"-split 20"},
       [](const report_opts& o) { EXPECT_EQ(o.posting.split_kb, 20); }},
      {{"-split12abc"},
       [](const report_opts& o) { EXPECT_EQ(o.posting.split_kb, 12); }},
      {{"-split4294967295"},
       [](const report_opts& o) { EXPECT_EQ(o.posting.split_kb, 65535); }},
      {{"-xtfhjsp"},
       [](const report_opts& o) {
         // At most four letters are kept, so the p is cut off.
         EXPECT_EQ(o.selection.exclude_types, "fhjs");
       }},
      {{"-ol" + std::string(60, 'x')},
       [](const report_opts& o) {
         EXPECT_EQ(o.posting.origin_text, std::string(50, 'x'));
       }},
      {{"-ig" + std::string(250, '1')},
       [](const report_opts& o) {
         // 250 digits are given and 199 kept; group lists have the longest limit in the table.
         EXPECT_EQ(o.selection.include_groups.size(), 199u);
       }},
      {{"-f" + std::string(100, 'n')},
       [](const report_opts& o) {
         EXPECT_EQ(o.output.report_file, std::string(79, 'n'));
       }},
      {{"-subjA_b", "-subjC"},
       [](const report_opts& o) { EXPECT_EQ(o.posting.subject, "C"); }},
      {{"-lw", "-ld"},
       [](const report_opts& o) { EXPECT_EQ(o.layout.period, 2); }},
      {{"-ld", "-lw"},
       [](const report_opts& o) { EXPECT_EQ(o.layout.period, 2); }},
      {{"-td", "-ly"},
       [](const report_opts& o) { EXPECT_EQ(o.layout.period, 128); }},
      {{"-td"}, [](const report_opts& o) { EXPECT_EQ(o.layout.period, 1); }},
      {{}, [](const report_opts& o) { EXPECT_EQ(o.layout.period, 1); }},
      {{"-tm"}, [](const report_opts& o) { EXPECT_EQ(o.layout.period, 16); }},
      {{"-tyrannosaurus"},
       [](const report_opts& o) { EXPECT_EQ(o.layout.period, 64); }},
      {{"-f+"},
       [](const report_opts& o) { EXPECT_EQ(o.output.report_file, "+"); }},
      {{"-f+my.lst"},
       [](const report_opts& o) {
         // The plus sign stays part of the stored name; the scan gives it no meaning of its own.
         EXPECT_EQ(o.output.report_file, "+my.lst");
       }},
      {{"-fmy.lst"},
       [](const report_opts& o) { EXPECT_EQ(o.output.report_file, "my.lst"); }},
      {{"-f"},
       [](const report_opts& o) { EXPECT_EQ(o.output.report_file, ""); }},
      {{"-help"}, [](const report_opts& o) { EXPECT_TRUE(o.show_usage); }},
      {{"-?"}, [](const report_opts& o) { EXPECT_TRUE(o.show_usage); }},
      {{"-origabc"},
       [](const report_opts& o) { EXPECT_EQ(o.posting.orig_text, "abc"); }},
      {{"-dest2"},
       [](const report_opts& o) { EXPECT_EQ(o.posting.dest_text, "2"); }},
      {{"-link2:240/1"},
       [](const report_opts& o) {
         EXPECT_EQ(o.selection.link_text, "2:240/1");
       }},
      {{"-Da30"},
       [](const report_opts& o) { EXPECT_EQ(o.selection.dead_days, 30); }},
      {{"-attribCK"},
       [](const report_opts& o) { EXPECT_EQ(o.posting.attrib_letters, "CK"); }},
      {{"-@opts.txt"},
       [](const report_opts& o) { EXPECT_EQ(o.option_file, "opts.txt"); }},
      {{"-pktR24.SYSOP"},
       [](const report_opts& o) {
         EXPECT_EQ(o.posting.pkt_area, "R24.SYSOP");
       }},
      {{"-xsIH", "-isA"},
       [](const report_opts& o) {
         EXPECT_EQ(o.selection.exclude_status, "IH");
         EXPECT_EQ(o.selection.include_status, "A");
       }},
      {{"-bfido*"},
       [](const report_opts& o) {
         EXPECT_EQ(o.selection.tag_pattern, "fido*");
       }},
      {{"-sdm", "-SAG"},
       [](const report_opts& o) {
         // Both sort words are kept, as each adds to the request, and the capitals of "-SAG" make
         // no difference.
         EXPECT_TRUE(o.order.sort.has(sort_word::msgs_desc));
         EXPECT_TRUE(o.order.sort.has(sort_word::group_asc));
         EXPECT_FALSE(o.order.sort.has(sort_word::msgs_asc));
       }},
      {{"-nonsense", "--long"},
       [](const report_opts& o) { EXPECT_FALSE(o.layout.long_format); }},
      // The scan stops at the first argument that is no option.
      {{"-long", "foo", "-net"},
       [](const report_opts& o) {
         // "foo" ends the scan, so "-long" before it counts and "-net" after it does not.
         EXPECT_TRUE(o.layout.long_format);
         EXPECT_FALSE(o.posting.post_netmail);
         EXPECT_FALSE(o.show_usage);
       }},
      // A number beyond 32 bits ends the scan there; it is not stored.
      {{"-split20", "-split4294967296", "-net"},
       [](const report_opts& o) {
         // 4294967296 is one more than 32 bits can hold. The 20 from the argument before it stays,
         // and "-net" is not reached.
         EXPECT_EQ(o.posting.split_kb, 20);
         EXPECT_FALSE(o.posting.post_netmail);
       }},
  };
  for (const option_case& c : cases) {
    std::string name;
    for (const std::string& a : c.args) name += a + " ";
    // The arguments name the case in a failure message, since all the cases share one test.
    SCOPED_TRACE(name);
    c.check(parsed(c.args));
  }
}

TEST(ParseOptions, DefaultsAreTheDocumentedOnes) {
  report_opts o = parsed({});
  // These values come from report_opts itself: with no arguments the scan changes nothing.
  EXPECT_EQ(o.output.report_file, "areastat.lst");
  EXPECT_EQ(o.posting.split_kb, 16);
  EXPECT_EQ(o.posting.origin_text, "another fine area stat report");
  EXPECT_EQ(o.posting.subject, "echomail stats");
  EXPECT_EQ(o.selection.dead_days, 0);
}

TEST(ParseOptions, ReturnsWhereTheScanStopped) {
  std::size_t stop = 0;
  parsed({"-long", "foo", "-net"}, &stop);
  // The index points at the argument that was not taken, here "foo".
  EXPECT_EQ(stop, 1u);
  parsed({"-long", "-net"}, &stop);
  // When all arguments are taken, the index equals their number.
  EXPECT_EQ(stop, 2u);
  parsed({"-split99999999999", "-net"}, &stop);
  // An overflow in the first argument gives 0, the index of the argument that failed, not of the
  // one after it.
  EXPECT_EQ(stop, 0u);
}

TEST(OptionTable, KeywordsInTableOrder) {
  // The order is compared as well as the names, because it is the order in which the rows matching
  // a word are applied.
  const std::vector<std::string_view> expected = {
      "long", "td",     "ld",    "tw",  "lw",  "tm",    "lm",       "ty",
      "ly",   "e",      "eonly", "xg",  "ig",  "b",     "resetall", "resetalld",
      "sag",  "sdg",    "san",   "sdn", "sam", "sdm",   "sak",      "sdk",
      "sad",  "sdd",    "h",     "f",   "net", "split", "dest",     "link",
      "pkt",  "gs",     "gsa",   "?",   "xs",  "is",    "xt",       "orig",
      "da",   "attrib", "@",     "ol",  "subj"};
  std::vector<std::string_view> got;
  for (const option_row& row : option_table()) got.push_back(row.keyword);
  EXPECT_EQ(got, expected);
}

TEST(ApplyOption, OptionFileOverflowStoresLowBitsAndGoesOn) {
  report_opts o;
  // Under keep_going the call reports success although the value was held at the 32-bit limit, of
  // which 65535 remains.
  EXPECT_TRUE(apply_option("split99999999999", o, overflow_rule::keep_going));
  EXPECT_EQ(o.posting.split_kb, 65535);
  EXPECT_FALSE(apply_option("da99999999999", o, overflow_rule::end_scan));
  // The field still has its default, since end_scan returns before the value is stored.
  EXPECT_EQ(o.selection.dead_days, 0);
}

}  // namespace
}  // namespace vornel
