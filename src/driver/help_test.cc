/*
 * Checks the help text as finished output, and the exit code table on its own. One test compares
 * the whole text with a written-out copy, and the others check single properties: line length,
 * line ends, the separator in other character sets, and the exit codes. Each test calls the
 * functions afresh and shares no state with the others, so they can run in any order. The text is
 * CP437, one byte per character, which lets the tests treat byte counts as screen columns.
 */
#include "driver/help.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/cp437.h"
#include "vocab/exit_status.h"

namespace vornel {
namespace {

// The whole help text, line by line, as a user reads it on standard output.
TEST(Help, BothPagesLongOptionsAndExitCodesWithLineFeeds) {
  // The text is written out by hand rather than built from the tables, so a change of wording,
  // order or wrapping there shows up as a difference and has to be made here too. The compiler
  // joins adjacent literals before + is applied, so a break between two quoted pieces is no line
  // end; only \n is. The first --areafix line shows the wrapping limit: the name is padded to 22
  // columns and the words up to "at" take 57 more, which makes exactly 79, so "the" starts the
  // next line.
  const std::string expected =
      "vornel v.1.70b: echomail traffic reports for IMAIL FidoNet systems\n" +
      std::string(76, '\xC4') + "\n" +
      "usage: vornel [option ...]\n"
      "\n"
      "        options:\n"
      "-ig<gr[,gr,...]>      incl. groups (reg. expr. ok)\n"
      "-xg<gr[,gr,...]>      excl. groups (reg. expr. ok)\n"
      "-xt[fhjsp]            excl. type: fido, hudson, jam, squish, "
      "passthrough\n"
      "-xs[idufah]           excl. status:      \\ inactive, deadlinked, "
      "unlinked,\n"
      "-is[idufah]           incl. only status: / fwd-req pend., auto-added, "
      "hidden\n"
      "-b<areatag>           incl. matching areatags (reg. expr. ok)\n"
      "-e[only]              incl. [only] empty areas\n"
      "-sa<n|g|m|k|d>        sort ascending by name*|group|msgs|kb|days\n"
      "-sd<n|g|m|k|d>        sort descending by name|group|msgs|kb|days\n"
      "-l<d|w|m|y>           stats for last day | week | month | year\n"
      "-t<d|w|m|y>           stats for this day* | week | month | year\n"
      "-long                 long list format\n"
      "-gs[a]                group summary [all values]\n"
      "-f[+]<filename>       output[append] report to <filename> "
      "(areastat.lst*)\n"
      "-link<z:n/n[.p]>      report areas/groups z:n/n.p is connected to\n"
      "-net                  write report in netmail\n"
      "-attrib[cidkh]        set attributes on generated netmail\n"
      "                      (crash, immediate, direct, kill/sent, hold)\n"
      "-pkt<areatag>         write report as pkt for <areatag>\n"
      "-ol<string>           text for originline (max. 50 char)\n"
      "-dest<z:n/n[.p]>      destination address for net- and/or echomail "
      "(main*)\n"
      "-orig<nr>|<z:n/n[.p]> origin aka <nr> from imsetup or literal address "
      "(main*)\n"
      "-split<kb>            split reportmsg at <kb> \"16\"*\n"
      "-subj<string>         subject for generated net- and echomail\n"
      "-da<nr>               report areas which are dead for more then <nr> "
      "days\n"
      "-resetall[d]          reset all stats to zero [reset date too]\n"
      "-@<configfile>        read options from configfile\n"
      "\n"
      "        long options:\n"
      "--areafix             with -da<n>: AreaFix requests that drop the dead "
      "areas at\n"
      "                      the uplinks of the configuration file\n"
      "--areafix-grace=DAYS\n"
      "                      with --areafix: leave out areas recorded for "
      "fewer days\n"
      "                      (default 30)\n"
      "--charset=cp437|utf-8\n"
      "                      report file CP437 with CR LF (default), or UTF-8 "
      "with LF\n"
      "--chrs                mark posted messages CP437 (CHRS kludge)\n"
      "--config=PATH\n"
      "                      the configuration file (default\n"
      "                      ~/.config/vornel/vornel.toml, else\n"
      "                      /etc/vornel/vornel.toml)\n"
      "--db=PATH\n"
      "                      the traffic history database (default\n"
      "                      ~/.local/state/vornel/history.db)\n"
      "--dry-run             with -resetall[d]: tell how many records would "
      "change,\n"
      "                      change none; with --areafix: write the requests "
      "to\n"
      "                      standard output\n"
      "--format=text|csv|json|html|prom\n"
      "                      what the report file holds (default text)\n"
      "--help                show this help on standard output\n"
      "--history=AREA\n"
      "                      weekly traffic of the areas AREA matches, from "
      "the\n"
      "                      history\n"
      "--job=NAME\n"
      "                      run the job NAME of the configuration file\n"
      "--jobs                list the jobs of the configuration file, one "
      "name a line\n"
      "--links               report every link of the selected areas: areas, "
      "sole,\n"
      "                      dead, msgs, kb\n"
      "--list-tags           list the area tags of imail.ar, one a line in "
      "UTF-8\n"
      "--metrics-dir=DIR\n"
      "                      write the metrics (--format=prom) to "
      "DIR/vornel.prom, for\n"
      "                      node-exporter\n"
      "--prune-before=YYYY-MM-DD\n"
      "                      fold the history's snapshots before this day "
      "into one\n"
      "--quiet               no banner, progress or done!; warnings and "
      "errors only\n"
      "--record              store a snapshot of every area in the history, "
      "then run\n"
      "                      as asked\n"
      "--record-only         store a snapshot of every area in the history, "
      "and\n"
      "                      nothing else\n"
      "--show                print the settings the run would use, option by "
      "option;\n"
      "                      run nothing\n"
      "--since=YYYY-MM-DD\n"
      "                      report the traffic from this day on, from the "
      "history\n"
      "--sort-links=areas|sole|dead|msgs|kb\n"
      "                      order of the link report (default msgs)\n"
      "--top=N\n"
      "                      list the first N areas, the rest on one \"other "
      "areas\"\n"
      "                      line\n"
      "--trend               show the change against the period before (last "
      "week for\n"
      "                      this week, ...)\n"
      "--until=YYYY-MM-DD\n"
      "                      with --since: up to and including this day\n"
      "--vacuum              give the history's free room back to the file "
      "system\n"
      "--version             show the program name and version\n"
      "--wait=SECONDS\n"
      "                      wait this long for a file another program has "
      "locked\n"
      "                      (default 0)\n"
      "\n"
      "        exit codes:\n"
      "  0   normal end (also after the usage screen, --help, the counter "
      "reset, a dry\n"
      "      run, the dead area report, and for a -da value above 9999)\n"
      "  1   imail.cf cannot be opened\n"
      "  2   imail.cf has a version other than 5, or is too short to be a\n"
      "      configuration\n"
      "  3   imail.ar cannot be opened or read\n"
      "  4   the area table is full (5000 areas) or memory is exhausted\n"
      "  5   the report file cannot be opened or written (flow report, group "
      "summary)\n"
      "  6   the counter reset could not write a record back or its journal\n"
      "  7   a posting failed (netmail or echomail); the rest of the run was "
      "done\n"
      "  8   imail.gr exists but cannot be opened or read\n"
      "  9   the reset journal beside imail.ar does not fit it (another file "
      "or size,\n"
      "      not a whole journal, or counters no reset writes); both were left "
      "as they\n"
      "      are\n"
      " 10   the report file cannot be opened or written (dead area report)\n"
      " 11   the history database cannot be opened or used, has no place, or "
      "holds no\n"
      "      snapshot of this system (in the range asked for)\n"
      " 12   the history database is in use by another program (waited 2 s)\n"
      " 13   the history database is damaged or not a vornel history "
      "database\n"
      " 14   the history database was written by a newer vornel\n"
      " 15   no room left on the disk for the history database\n"
      " 64   an unknown long option, a value it refuses, a long option after "
      "the end\n"
      "      of the options, a CSV, JSON, HTML or metrics report to be posted, "
      "options\n"
      "      that do not go together (such as -resetall with -b), a fault in "
      "the\n"
      "      configuration file or an unknown job, or a run that posts, resets "
      "or\n"
      "      records (or any job) whose arguments drew a warning; nothing was "
      "posted,\n"
      "      reset or written\n";
  // The comparison is byte for byte, so a single blank too many in the padding fails it. For
  // strings of several lines gtest also prints a line diff, which is the quickest way to find the
  // place.
  EXPECT_EQ(help_text(), expected);
}

// Walks the text from one line feed to the next. For "ab\ncd\n" the lines run from 0 to 2 and from
// 3 to 5, then start becomes 6, the size of the text, and the loop ends.
TEST(Help, NoLineLongerThanAScreen) {
  const std::string text = help_text();
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // This has to be ASSERT, which leaves the test. If the loop went on with npos, end + 1 would
    // wrap to 0 and the walk would begin again at the top without end.
    ASSERT_NE(end, std::string::npos) << "the text ends with a line feed";
    // The length leaves out the line feed itself. EXPECT lets the loop go on, so one run reports
    // every line that is too long, each with its text.
    EXPECT_LE(end - start, 79u) << text.substr(start, end - start);
    start = end + 1;
  }
  // append_page copies a CR that has no LF beside it, so a stray one in a usage page would reach
  // the output and be caught here.
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

// help_text itself knows nothing of the output's character set. The conversion is a separate step
// on the finished string, and the flag picks UTF-8 when true and plain ASCII when false.
TEST(Help, SeparatorFollowsTheCharacterSet) {
  const std::string text = help_text();
  const std::string utf8 = platform::cp437_for_charset(text, true);
  const std::string ascii = platform::cp437_for_charset(text, false);
  std::string line;
  // The character takes three bytes in UTF-8, so the line is 228 bytes long and cannot come from
  // the string constructor that repeats a single char.
  for (int i = 0; i < 76; ++i) line += "\xE2\x94\x80";  // U+2500
  // The words before and after tie down both ends of the separator. Searching for the line alone
  // would also succeed inside a longer one.
  EXPECT_NE(utf8.find("systems\n" + line + "\nusage:"), std::string::npos);
  EXPECT_NE(ascii.find("systems\n" + std::string(76, '-') + "\nusage:"),
            std::string::npos);
  // Without the cast the check could pass wrongly: where char is signed, the byte C4 is -60 and so
  // less than 0x80. ASSERT stops at the first bad byte instead of reporting each one.
  for (char c : ascii) ASSERT_LT(static_cast<unsigned char>(c), 0x80);
}

TEST(Help, ExitCodesAreTheProgramsOwn) {
  // A set compares which codes occur and takes no notice of the order of the rows.
  std::set<int> codes;
  for (const exit_code_row& row : exit_code_table()) codes.insert(row.code);
  EXPECT_EQ(
      codes,
      (std::set<int>{exit_ok, exit_config_open, exit_config_bad, exit_area_open,
                     exit_table_full, exit_report_open, exit_reset_write,
                     exit_posting_failed, exit_group_file, exit_reset_journal,
                     exit_dead_report_open, exit_history_open,
                     exit_history_locked, exit_history_damaged,
                     exit_history_newer, exit_history_full, exit_usage}));
  // The comparison above uses the constants' names on both sides, so it would not notice a
  // constant getting a new number. These two lines tie the names to the numbers 7 and 64
  // themselves.
  EXPECT_EQ(exit_posting_failed, 7);
  EXPECT_EQ(exit_usage, 64);
}

}  // namespace
}  // namespace vornel
