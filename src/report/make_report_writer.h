// The writer of each report format.
#ifndef VORNEL_REPORT_MAKE_REPORT_WRITER_H_
#define VORNEL_REPORT_MAKE_REPORT_WRITER_H_

#include <memory>

#include "report/report_writer.h"
#include "vocab/report_opts.h"

namespace vornel {

std::unique_ptr<report_writer> make_report_writer(report_format format);

}  // namespace vornel

#endif  // VORNEL_REPORT_MAKE_REPORT_WRITER_H_
