#include "report/top_lines.h"

#include "report/number_text.h"
#include "vocab/texts.h"

namespace vornel {
namespace {

void put_four(line_text& line, std::uint64_t a, std::uint64_t b,
              std::uint64_t c, std::uint64_t d) {
  line.put_unsigned(a, 6);
  line.put(' ');
  line.put_unsigned(b, 6);
  line.put(' ');
  line.put_unsigned(c, 6);
  line.put(' ');
  line.put_unsigned(d, 6);
  line.put('\n');
}

// The label in a column of `width`, at least one blank after it.
void put_label(line_text& line, const std::string& label, int width) {
  line.put(label);
  line.blanks(std::max(width - static_cast<int>(label.size()), 1));
}

}  // namespace

std::string other_areas_text(std::uint32_t areas) {
  return std::to_string(areas) + (areas == 1 ? " other area" : " other areas");
}

void write_other_areas_short(platform::text_writer& out,
                             const other_areas& rest, const area_totals& totals,
                             std::size_t k) {
  const std::uint64_t m = rest.msgs[k];
  const std::uint64_t b = rest.bytes[k];
  const double kb = static_cast<double>(b) / 1024.0;
  const double msg_share = totals.total_msgs != 0 && m != 0
                               ? 100.0 /
                                     static_cast<double>(totals.total_msgs) *
                                     static_cast<double>(m)
                               : 0.0;
  const double kb_share =
      totals.total_kb != 0.0 && b != 0 ? 100.0 / totals.total_kb * kb : 0.0;
  line_text line;
  // Where an area has "%3d %c " and its tag, then its status.
  line.blanks(6);
  put_label(line, other_areas_text(rest.areas), 30);
  line.blanks(8);
  line.put_unsigned(m, 7);
  line.put(' ');
  if (msg_share >= 100.0)
    line.put("100.0");
  else
    line.put_fixed(msg_share, 5, 2);
  line.put(' ');
  line.put_fixed(kb, 8, 1);
  line.put(' ');
  if (msg_share >= 100.0)
    line.put("100.0");
  else
    line.put_fixed(kb_share, 5, 2);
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
  line.blanks(37);
  line.put("Kb  this  ");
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
