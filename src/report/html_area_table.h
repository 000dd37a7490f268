// The area table of the statistics page: every listed area with its
// figures, and a small line of its weeks when there is a history.
#ifndef VORNEL_REPORT_HTML_AREA_TABLE_H_
#define VORNEL_REPORT_HTML_AREA_TABLE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "report/report_writer.h"

namespace vornel::html {

struct area_figures {
  std::uint32_t msgs;
  std::uint32_t bytes;
  double msg_share;
  double kb_share;
};

// The figures of an area in the report's period.
area_figures figures_of(const area_entry& e, const area_totals& totals,
                        const report_view& opts);

// The areas the table lists, in table order.
std::vector<const area_entry*> listed_areas(const report_input& in);

void append_area_table(std::string& out,
                       const std::vector<const area_entry*>& listed,
                       const report_input& in);

}  // namespace vornel::html

#endif  // VORNEL_REPORT_HTML_AREA_TABLE_H_
