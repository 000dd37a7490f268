/*
 * Rebuilds both usage pages from rows of option and text and compares them with what the screen
 * function sends to a recording console. Padding and line ends come from one helper, so a
 * description in the wrong column or a wrong line end in the real pages shows up as a difference.
 */
#include "driver/usage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/recording_console.h"

namespace vornel {
namespace {

using testkit::recording_console;

// Option column (22 wide) and text, joined with the screen's line ends.
std::string page(const std::vector<std::pair<std::string, std::string>>& rows) {
  // A row without text stays unpadded, so the row of two empty strings yields a bare line end. An
  // empty option with text yields 22 blanks first, as in the continuation row below -attrib.
  std::string out;
  for (const auto& [option, text] : rows) {
    std::string line = option;
    if (!text.empty()) {
      // resize would also cut a longer option, so no option with a text may exceed 22 characters.
      line.resize(22, ' ');
      line += text;
    }
    // The option is compared, not the padded line, which would no longer equal "-net".
    out += line + (option == "-net" ? "\r\n" : "\n\r");
  }
  return out;
}

TEST(UsageScreen, BothPagesPromptAndKeyWaitInOrder) {
  const std::string page1 = page({
      {"usage: vornel [option ...]", ""},
      {"", ""},
      {"        options:", ""},
      {"-ig<gr[,gr,...]>", "incl. groups (reg. expr. ok)"},
      {"-xg<gr[,gr,...]>", "excl. groups (reg. expr. ok)"},
      {"-xt[fhjsp]", "excl. type: fido, hudson, jam, squish, passthrough"},
      {"-xs[idufah]", "excl. status:      \\ inactive, deadlinked, unlinked,"},
      {"-is[idufah]", "incl. only status: / fwd-req pend., auto-added, hidden"},
      {"-b<areatag>", "incl. matching areatags (reg. expr. ok)"},
      {"-e[only]", "incl. [only] empty areas"},
      {"-sa<n|g|m|k|d>", "sort ascending by name*|group|msgs|kb|days"},
      {"-sd<n|g|m|k|d>", "sort descending by name|group|msgs|kb|days"},
      {"-l<d|w|m|y>", "stats for last day | week | month | year"},
      {"-t<d|w|m|y>", "stats for this day* | week | month | year"},
      {"-long", "long list format"},
      {"-gs[a]", "group summary [all values]"},
      {"-f[+]<filename>",
       "output[append] report to <filename> (areastat.lst*)"},
      {"-link<z:n/n[.p]>", "report areas/groups z:n/n.p is connected to"},
      {"-net", "write report in netmail"},
      {"-attrib[cidkh]", "set attributes on generated netmail"},
      {"", "(crash, immediate, direct, kill/sent, hold)"},
      {"-pkt<areatag>", "write report as pkt for <areatag>"},
      {"-ol<string>", "text for originline (max. 50 char)"},
      {"-dest<z:n/n[.p]>",
       "destination address for net- and/or echomail (main*)"},
  });
  const std::string page2 = page({
      {"-orig<nr>|<z:n/n[.p]>",
       "origin aka <nr> from imsetup or literal address (main*)"},
      {"-split<kb>", "split reportmsg at <kb> \"16\"*"},
      {"-subj<string>", "subject for generated net- and echomail"},
      {"-da<nr>", "report areas which are dead for more then <nr> days"},
      {"-resetall[d]", "reset all stats to zero [reset date too]"},
      {"-@<configfile>", "read options from configfile"},
  });
  // "-orig<nr>|<z:n/n[.p]>" is 21 characters: one blank to column 23.
  ASSERT_EQ(page2.substr(0, 23), "-orig<nr>|<z:n/n[.p]> o");

  testkit::recording_console con;
  show_usage_screen(con);
  // The console records the clearing and the key wait as marks within the text, so this one
  // comparison also proves their order: a key wait before the prompt would move "<key>" and fail.
  EXPECT_EQ(con.text, "<clear>" + page1 + "--- press any key to continue ---" +
                          "<key>" + "\r" + page2);
}

}  // namespace
}  // namespace vornel
