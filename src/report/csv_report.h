// The CSV report (--format=csv): RFC 4180 fields, UTF-8, LF line ends; a
// header row of column names, then one row per area, group or dead area.
#ifndef VORNEL_REPORT_CSV_REPORT_H_
#define VORNEL_REPORT_CSV_REPORT_H_

#include <string>
#include <string_view>

#include "report/report_writer.h"

namespace vornel {

// Appends one field: quoted, with its quotes doubled, when it holds a
// comma, a quote, CR or LF; as it is otherwise.
void append_csv_field(std::string& out, std::string_view field);

class csv_report_writer : public machine_report_writer {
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

#endif  // VORNEL_REPORT_CSV_REPORT_H_
