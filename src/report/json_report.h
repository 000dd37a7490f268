// The JSON report (--format=json): one object with the report's own
// fields around an array of areas, groups or dead areas, UTF-8, LF line
// ends. docs/report.schema.json describes it.
#ifndef VORNEL_REPORT_JSON_REPORT_H_
#define VORNEL_REPORT_JSON_REPORT_H_

#include "report/report_writer.h"

namespace vornel {

class json_report_writer : public machine_report_writer {
 public:
  void flow_report(platform::text_writer& out, const report_input& in) override;
  void group_summary(platform::text_writer& out,
                     const report_input& in) override;
  void dead_area_report(platform::text_writer& out,
                        const report_input& in) override;
  void weekly_history(platform::text_writer& out,
                      const weekly_report_input& in) override;
  void link_report(platform::text_writer& out,
                   const link_report_input& in) override;
};

}  // namespace vornel

#endif  // VORNEL_REPORT_JSON_REPORT_H_
