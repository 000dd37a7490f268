/*
 * Builds the row that stands for the areas folded away by split_top(), in the short, long and dead
 * area layouts. Each writer takes its label from other_areas_text(), fills one line_text and hands
 * it to the output in a single call.
 */
#include "report/top_lines.h"

#include "report/area_line.h"
#include "report/number_text.h"
#include "vocab/texts.h"

namespace vornel {
namespace {

// The label in a column of `width`, at least one blank after it.
void put_label(line_text& line, const std::string& label, int width) {
  line.put(label);
  // "4980 other areas" has 16 characters, so a width of 30 adds 14 blanks; a label that is too
  // long pushes the columns right instead of being cut.
  line.blanks(std::max(width - static_cast<int>(label.size()), 1));
}

}  // namespace

std::string other_areas_text(std::uint32_t areas) {
  return std::to_string(areas) + (areas == 1 ? " other area" : " other areas");
}

void write_other_areas_short(platform::text_writer& out,
                             const other_areas& rest, const area_totals& totals,
                             std::size_t k) {
  line_text line;
  // Where an area has "%3d %c " and its tag, then its status.
  line.blanks(6);
  put_label(line, other_areas_text(rest.areas), 30);
  line.blanks(8);
  put_traffic_columns(line, rest.msgs[k], rest.bytes[k], totals);
  line.put('\n');
  out.put(line.view());
}

void write_other_areas_long(platform::text_writer& out,
                            const other_areas& rest) {
  const auto& m = rest.msgs;
  const auto& b = rest.bytes;
  line_text line;
  line.blanks(4);
  put_label(line, other_areas_text(rest.areas), 33);
  line.put("Msg this  ");
  put_four(line, m[this_day], m[this_week], m[this_month], m[this_year]);
  // The indent of 4 and the label's 33 columns make 37, which puts the later rows under the first.
  line.blanks(37);
  line.put("Kb  this  ");
  // Dividing after summing keeps the remainders: two areas of 600 bytes give 1200 / 1024 = 1, not
  // 0 + 0.
  put_four(line, b[this_day] / 1024, b[this_week] / 1024, b[this_month] / 1024,
           b[this_year] / 1024);
  line.blanks(37);
  line.put("Msg last  ");
  put_four(line, m[last_day], m[last_week], m[last_month], m[last_year]);
  line.blanks(37);
  line.put("Kb  last  ");
  put_four(line, b[last_day] / 1024, b[last_week] / 1024, b[last_month] / 1024,
           b[last_year] / 1024);
  line.put(separator_line);
  line.put('\n');
  out.put(line.view());
}

void write_other_areas_dead(platform::text_writer& out,
                            const other_areas& rest) {
  line_text line;
  line.blanks(6);
  line.put(other_areas_text(rest.areas));
  line.put('\n');
  out.put(line.view());
}

}  // namespace vornel
