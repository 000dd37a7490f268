/*
 * Hands every report to the free function that formats it, passing output and input straight
 * through; the one decision taken here is which layout the flow figures get.
 */
#include "report/text_report.h"

#include "report/dead_area_report.h"
#include "report/link_report.h"
#include "report/statistics_report.h"
#include "report/trend_report.h"
#include "report/weekly_report.h"

namespace vornel {

void text_report_writer::flow_report(platform::text_writer& out,
                                     const report_input& in) {
  // Null means that no trend is wanted, so the pointer is dereferenced only behind this test.
  if (in.trend != nullptr)
    write_trend_text(out, in, *in.trend);
  else
    write_statistics_text(out, in);
}

void text_report_writer::group_summary(platform::text_writer& out,
                                       const report_input& in) {
  // On the trend path, write_trend_text() picks group or area rows from the layout options.
  flow_report(out, in);
}

void text_report_writer::dead_area_report(platform::text_writer& out,
                                          const report_input& in) {
  write_dead_area_text(out, in);
}

void text_report_writer::weekly_history(platform::text_writer& out,
                                        const weekly_report_input& in) {
  write_weekly_report(out, in);
}

void text_report_writer::link_report(platform::text_writer& out,
                                     const link_report_input& in) {
  write_link_text(out, in);
}

}  // namespace vornel
