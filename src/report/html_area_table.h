// The area table of the statistics page: every listed area with its
// figures, and a small line of its weeks when there is a history.
#ifndef VORNEL_REPORT_HTML_AREA_TABLE_H_
#define VORNEL_REPORT_HTML_AREA_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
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

// Takes the page made so far and leaves `page` empty, for a page that is
// written out in pieces while it is made.
using page_spill = std::function<void(std::string& page)>;
// The size from which a page made with a page_spill is handed to it.
inline constexpr std::size_t page_piece_size = 128 * 1024;

// The area table; with `spill`, hands the page made so far to it whenever
// that reaches page_piece_size.
void append_area_table(std::string& out,
                       const std::vector<const area_entry*>& listed,
                       const report_input& in, const page_spill& spill = {});

}  // namespace vornel::html

#endif  // VORNEL_REPORT_HTML_AREA_TABLE_H_
