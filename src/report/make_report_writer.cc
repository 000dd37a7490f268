#include "report/make_report_writer.h"

#include "report/csv_report.h"
#include "report/html_report.h"
#include "report/json_report.h"
#include "report/text_report.h"

namespace vornel {

// One case per format and no default: the compiler names this switch when
// a format is added.
std::unique_ptr<report_writer> make_report_writer(report_format format) {
  switch (format) {
    case report_format::html:
      return std::make_unique<html_report_writer>();
    case report_format::csv:
      return std::make_unique<csv_report_writer>();
    case report_format::json:
      return std::make_unique<json_report_writer>();
    case report_format::text:
      return std::make_unique<text_report_writer>();
  }
  return std::make_unique<text_report_writer>();
}

}  // namespace vornel
