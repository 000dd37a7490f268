// What a report writer is given, and what it must write. Writers format
// the sorted table into a text sink; opening files, the console and
// posting are the run's business, not theirs.
#ifndef VORNEL_REPORT_REPORT_WRITER_H_
#define VORNEL_REPORT_REPORT_WRITER_H_

#include <cstdint>
#include <ctime>

#include "imail/area_table.h"
#include "imail/group_file.h"
#include "platform/text_writer.h"
#include "report/report_view.h"
#include "vocab/fido_addr.h"
#include "vocab/progress.h"
#include "vocab/report_opts.h"

namespace vornel {

namespace history {
struct weekly_series;
}
struct weekly_report_input;  // report/weekly_report.h
class trend_basis;           // report/trend.h
struct link_report_input;    // report/link_report.h

struct report_input {
  report_view opts;
  area_table& table;  // in report order (the writers may cut long tags)
  std::time_t now;    // the time of the report
  std::tm today;      // its local calendar time
  platform::local_time_fn local_time;
  // Descriptions from "imail.gr"; null when it could not be opened.
  const group_descriptions* groups;
  std::uint32_t end_of_day;  // dead area report: today at 23:59:00
  fido_addr main_addr;       // the system's main address
  progress& prog;
  // The system's weekly traffic from the history database (the HTML page's
  // history); null when none is recorded.
  const history::weekly_series* history = nullptr;
  // --trend: the figures of the period before; null without it.
  const trend_basis* trend = nullptr;
};

// One report format. Each function writes a whole report of its kind
// into `out`. A new format is a subclass in a file pair of its own and one
// case in make_report_writer (report/make_report_writer.h); a new report
// kind is one more function here, which every format then defines.
class report_writer {
 public:
  virtual ~report_writer() = default;
  // Line ends of the report file: CR LF (text mode) or LF.
  virtual platform::line_ends line_ends() const {
    return platform::line_ends::crlf;
  }
  // Whether the writer's text is UTF-8 already (else CP437, which
  // --charset=utf-8 converts).
  virtual bool writes_utf8() const { return false; }
  // Whether the flow and dead area reports need the group descriptions
  // too (the group summary always gets them).
  virtual bool uses_group_descriptions() const { return false; }
  // Whether a report of no areas is written (a script still gets a
  // document it can read); otherwise none is made.
  virtual bool writes_empty_report() const { return false; }
  // The statistics report, short or long (-long).
  virtual void flow_report(platform::text_writer& out,
                           const report_input& in) = 0;
  // The group summary (-gs, -gsa).
  virtual void group_summary(platform::text_writer& out,
                             const report_input& in) = 0;
  // The dead area report (-da).
  virtual void dead_area_report(platform::text_writer& out,
                                const report_input& in) = 0;
  // The weekly traffic from the history (--history).
  virtual void weekly_history(platform::text_writer& out,
                              const weekly_report_input& in) = 0;
  // The link report (--links).
  virtual void link_report(platform::text_writer& out,
                           const link_report_input& in) = 0;
};

// A format that programs read (CSV, JSON, the metrics): LF line ends,
// UTF-8, the group descriptions, and a document even of no areas.
class machine_report_writer : public report_writer {
 public:
  platform::line_ends line_ends() const override {
    return platform::line_ends::lf;
  }
  bool writes_utf8() const override { return true; }
  bool uses_group_descriptions() const override { return true; }
  bool writes_empty_report() const override { return true; }
};

}  // namespace vornel

#endif  // VORNEL_REPORT_REPORT_WRITER_H_
