// Each format gets its own writer: the weekly history of one recorded week
// as each writer writes it, and the line ends and character set it asks
// for.
#include "report/make_report_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/memory_file.h"
#include "report/weekly_report.h"

namespace vornel {
namespace {

TEST(MakeReportWriter, EachFormatHasItsOwnWriter) {
  weekly_report_input in;
  in.pattern = "FIDO*";
  in.areas = 1;
  in.weeks = {{1767571200, 3, 2048, true}};  // Monday 5 January 2026 UTC
  // Zeroing leaves tm_mon at 0, January, so year 126 and day 14 make 14 January 2026.
  in.today = {};
  in.today.tm_year = 126;
  in.today.tm_mday = 14;
  // gmtime_r keeps the expected dates independent of the time zone of the machine.
  in.local_time = [](std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    return tm;
  };
  // Nine and a half days after the start of the recorded week: noon of 14 January, so that week is
  // over and its CSV row ends in 0 for in_progress.
  in.now = 1768392000;
  in.main_addr = {2, 246, 100, 0};
  struct case_row {
    report_format format;
    std::string begins;
    platform::line_ends ends;
    bool utf8;
  };
  const case_row cases[] = {
      {report_format::text,
       "\n" + std::string(26, ' ') + "Weekly Traffic of FIDO*\n",
       platform::line_ends::crlf, false},
      {report_format::csv,
       "week_from,msgs,bytes,estimated,in_progress\n2026-01-05,3,2048,0,0\n",
       platform::line_ends::lf, true},
      {report_format::json, "{\"schema\":1,\"report\":\"weekly\",",
       platform::line_ends::lf, true},
      {report_format::html, "<!DOCTYPE html>\n", platform::line_ends::lf, true},
      {report_format::prom, "# HELP vornel_build_info ",
       platform::line_ends::lf, true},
  };
  // A format added to report_formats without a row above stops the test here.
  ASSERT_EQ(std::size(cases), report_formats.size());
  for (const case_row& c : cases) {
    SCOPED_TRACE(report_format_name(c.format));
    std::unique_ptr<report_writer> writer = make_report_writer(c.format);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(writer->line_ends(), c.ends);
    EXPECT_EQ(writer->writes_utf8(), c.utf8);
    platform::memory_file f;
    {
      // LF whatever the writer asks for, so the expected texts can use "\n" throughout.
      platform::text_writer out(f, platform::line_ends::lf);
      writer->weekly_history(out, in);
      // The text must be flushed to the file before it is compared.
      ASSERT_TRUE(out.flush());
    }
    // rfind from position 0 matches only at the start of the text.
    EXPECT_EQ(f.text().rfind(c.begins, 0), 0u) << f.text();
  }
}

}  // namespace
}  // namespace vornel
