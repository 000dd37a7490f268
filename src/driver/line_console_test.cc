/*
 * Runs sequences of writes through a line_console into a recording console and compares all that
 * arrives there. Each row ends with two calls of end_line, so the text shows both whether a line
 * end was added and that it was added once.
 */
#include "driver/line_console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/recording_console.h"

namespace vornel {
namespace {

// What end_line adds after each sequence of writes.
TEST(LineConsole, EndsOnlyALineLeftOpen) {
  struct row {
    std::string name;
    std::vector<std::string> writes;
    std::string shown;
  };
  // The open state has to outlast a single write: "\r" in a write of its own still belongs to the
  // "\n" before it, while a "\r" after other text, as in "12%\r", ends nothing and gets "\r\n".
  const std::vector<row> rows = {
      {"nothing written", {}, ""},
      {"a warning",
       {"\n\rwarning! unknown option -x ignored."},
       "\n\rwarning! unknown option -x ignored.\r\n"},
      {"ended by LF", {"vornel: refused\n"}, "vornel: refused\n"},
      {"ended by LF CR", {"text\n\r"}, "text\n\r"},
      {"ended by CR LF", {"banner\r\n"}, "banner\r\n"},
      {"a lone CR leaves it open", {"12%\r"}, "12%\r\r\n"},
      {"progress with its blank",
       {"\n\rreading imail.ar ", " "},
       "\n\rreading imail.ar  \r\n"},
      {"line end split over writes", {"done!\n", "\r"}, "done!\n\r"},
      {"empty write keeps the state", {"open", ""}, "open\r\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    testkit::recording_console inner;
    line_console con(inner);
    for (const std::string& w : r.writes) con.write(w);
    con.end_line();
    con.end_line();  // a second call adds nothing
    EXPECT_EQ(inner.text, r.shown);
    EXPECT_FALSE(con.line_open());
  }
}

}  // namespace
}  // namespace vornel
