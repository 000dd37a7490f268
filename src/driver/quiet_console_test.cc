/*
 * Feeds lists of console writes through a quiet console and compares what reaches the inner,
 * recording one. The cases cover dropped progress, passed warnings and the line ends around them,
 * including those added by a flush and by the destructor.
 */
#include "driver/quiet_console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/recording_console.h"

namespace vornel {
namespace {

using testkit::recording_console;

// What a quiet console passes of a run's console writes, and how it starts
// and ends its lines.
TEST(QuietConsole, PassesWarningsAndErrorsOnly) {
  struct test_case {
    const char* name;
    // Each string is one write, since progress is recognized by a whole write; "<flush>" stands
    // for a call of flush().
    std::vector<std::string> writes;
    std::string shown;
  };
  // In the failed posting, the "creating" text, the blank and "done!" are dropped, the error loses
  // its leading "\n\r" as the first text passed, and the destructor adds the "\n" at the end.
  const test_case cases[] = {
      {"a run that goes well",
       {"\n\rreading imail.ar ", " ", "\n\rsorting areas ", " ",
        "\n\rcreating areastat.lst ", " ", "\n\rappending x.lst ",
        "\n\rwriting standard output ", "\n\rcreating netmail ",
        "\n\rcreating pkt ", "\n\rresetting counters in imail.ar... ",
        "\n\rchecking counters in imail.ar... ", "\n\rdone!\n", "\n\rdone!",
        "\n\rAreaFix request for 2:246/1: 2 areas",
        "\n\rno AreaFix request for 1:2/3: no dead area to drop"},
       ""},
      {"nothing found is told",
       {"\n\rreading imail.ar ", " ",
        "\n\rno matching areas found, areastat.lst not created\n",
        "\n\rdone!\n"},
       "no matching areas found, areastat.lst not created\n"},
      {"a failed posting",
       {"\n\rcreating netmail ", "\n\runable to write /n/2.MSG: No space", " ",
        "\n\rdone!\n"},
       "unable to write /n/2.MSG: No space\n"},
      {"warnings keep their own lines",
       {"\n\r\awarning! invalid link address specified. ignored.",
        "\n\rwarning! -net ignored: it comes after the end of the options.",
        "\n\rreading imail.ar "},
       "\awarning! invalid link address specified. ignored."
       "\n\rwarning! -net ignored: it comes after the end of the options.\n"},
      {"a message that ends its line gets no second line end",
       {"\n\rtoo many areas!", "\ntry again\n"},
       "too many areas!\ntry again\n"},
      {"text that ends in a line end and a return gets no extra line",
       {"usage: vornel\n\r-tw this week\n\r", "press a key", "\r",
        "-da<nr> dead areas\n\r"},
       "usage: vornel\n\r-tw this week\n\rpress a key\r-da<nr> dead areas\n\r"},
      {"a flush ends the line for what another stream writes next",
       {"\n\rwarning! x ignored.", "<flush>", "\n\runable to write y"},
       "warning! x ignored.\nunable to write y\n"},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::recording_console inner;
    {
      // Lives in an inner block so that its destructor has ended the last line before the text is
      // compared.
      quiet_console quiet(inner);
      quiet.clear_screen();
      for (const std::string& w : c.writes) {
        if (w == "<flush>") {
          quiet.flush();
          continue;
        }
        quiet.write(w);
        // A spinner call after each write must leave no trace, even in the middle of an open line.
        quiet.spinner("|\b");
      }
    }
    EXPECT_EQ(inner.text, c.shown);
  }
}

}  // namespace
}  // namespace vornel
