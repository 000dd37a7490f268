// The text report: the fixed-width CP437 report with CR LF line ends that
// is read by people and posted into FidoNet.
#ifndef VORNEL_REPORT_TEXT_REPORT_H_
#define VORNEL_REPORT_TEXT_REPORT_H_

#include "report/report_writer.h"

namespace vornel {

class text_report_writer : public report_writer {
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

#endif  // VORNEL_REPORT_TEXT_REPORT_H_
