/*
 * Holds the usage text as two ready-made pages and shows them with a key wait between. The strings
 * go to the console as they stand, so padding and line ends are part of the data: descriptions
 * start in column 23, after an option field of 22. Adjacent literals are joined, so a row may span
 * two source lines, and only the escapes end a row on the screen.
 */
#include "driver/usage.h"

namespace vornel {

// Every line ends with "\n\r", except the -net line, which ends with "\r\n".
const std::string_view usage_page1 =
    "usage: vornel [option ...]\n\r"
    "\n\r"
    "        options:\n\r"
    "-ig<gr[,gr,...]>      incl. groups (reg. expr. ok)\n\r"
    "-xg<gr[,gr,...]>      excl. groups (reg. expr. ok)\n\r"
    "-xt[fhjsp]            excl. type: fido, hudson, jam, squish, "
    "passthrough\n\r"
    "-xs[idufah]           excl. status:      \\ inactive, deadlinked, "
    "unlinked,\n\r"
    "-is[idufah]           incl. only status: / fwd-req pend., auto-added, "
    "hidden\n\r"
    "-b<areatag>           incl. matching areatags (reg. expr. ok)\n\r"
    "-e[only]              incl. [only] empty areas\n\r"
    "-sa<n|g|m|k|d>        sort ascending by name*|group|msgs|kb|days\n\r"
    "-sd<n|g|m|k|d>        sort descending by name|group|msgs|kb|days\n\r"
    "-l<d|w|m|y>           stats for last day | week | month | year\n\r"
    "-t<d|w|m|y>           stats for this day* | week | month | year\n\r"
    "-long                 long list format\n\r"
    "-gs[a]                group summary [all values]\n\r"
    "-f[+]<filename>       output[append] report to <filename> "
    "(areastat.lst*)\n\r"
    "-link<z:n/n[.p]>      report areas/groups z:n/n.p is connected to\n\r"
    "-net                  write report in netmail\r\n"
    "-attrib[cidkh]        set attributes on generated netmail\n\r"
    "                      (crash, immediate, direct, kill/sent, hold)\n\r"
    "-pkt<areatag>         write report as pkt for <areatag>\n\r"
    "-ol<string>           text for originline (max. 50 char)\n\r"
    "-dest<z:n/n[.p]>      destination address for net- and/or echomail "
    "(main*)\n\r";

// The extern declaration in the header gives these constants external linkage; without it a const
// at namespace scope would be local to this file.
const std::string_view usage_page2 =
    "-orig<nr>|<z:n/n[.p]> origin aka <nr> from imsetup or literal address "
    "(main*)\n\r"
    "-split<kb>            split reportmsg at <kb> \"16\"*\n\r"
    "-subj<string>         subject for generated net- and echomail\n\r"
    "-da<nr>               report areas which are dead for more then <nr> "
    "days\n\r"
    "-resetall[d]          reset all stats to zero [reset date too]\n\r"
    "-@<configfile>        read options from configfile\n\r";

void show_usage_screen(platform::console& con) {
  con.clear_screen();
  con.write(usage_page1);
  con.write(usage_prompt);
  con.wait_key();
  // The prompt has no line end, so the carriage return goes back to its first column. The first
  // row of page 2, 77 characters long, then covers all 33 characters of the prompt.
  con.write("\r");
  con.write(usage_page2);
}

}  // namespace vornel
