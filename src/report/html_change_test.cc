/*
 * Compares the written cells and rows with their exact HTML, so a change of class, arrow, sign or
 * spacing shows up. The first test runs a table of value pairs through one cell; the second folds
 * two equal areas together and writes their row without and then with trend sums.
 */
#include "report/html_change.h"

#include <gtest/gtest.h>

#include <string>

namespace vornel {
namespace {

// A change is told by an arrow and a sign, not by the class's colour alone.
TEST(HtmlChange, CellsCarryAnArrowAndASign) {
  // In the kilobyte cases the inputs are bytes: 143360 less 135168 is 8192, hence +8.0, and 8192
  // of 135168 is 6.1%.
  const struct {
    std::uint64_t now, prev;
    bool kb;
    std::string cell;
  } cases[] = {
      {70, 66, false, "<td class=\"up\">&#9650; +4 (+6.1%)</td>"},
      {31, 44, false,
       "<td class=\"down\">&#9660; &#8722;13 (&#8722;29.5%)</td>"},
      {1, 0, false, "<td class=\"up\">&#9650; new</td>"},
      {0, 0, false, "<td class=\"same\">&#61; 0</td>"},
      {12, 12, false, "<td class=\"same\">&#61; 0 (0.0%)</td>"},
      {143360, 135168, true, "<td class=\"up\">&#9650; +8.0 (+6.1%)</td>"},
      {80384, 113152, true,
       "<td class=\"down\">&#9660; &#8722;32.0 (&#8722;29.0%)</td>"},
      // A fall below 0.05 Kb keeps its arrow; the figures show no sign.
      {1000, 1010, true, "<td class=\"down\">&#9660; 0.0 (&#8722;1.0%)</td>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    std::string out;
    append_change_cell(out, change{c.now, c.prev}, c.kb);
    EXPECT_EQ(out, c.cell);
  }
}

TEST(HtmlChange, OtherAreasRowFillsEveryColumn) {
  other_areas rest;
  area_entry e;
  // Two areas of 3 messages and 1536 bytes in each period make 6 messages and 3072 bytes, shown as
  // 3.0.
  e.msgs.fill(3);
  e.bytes.fill(1536);
  rest.add(e);
  rest.add(e);
  std::string out;
  append_other_areas_row(out, rest, 2, 9, nullptr);
  EXPECT_EQ(out,
            "<tr class=\"other\"><td></td><td></td><td>2 other areas</td>"
            "<td></td><td>6</td><td></td><td>3.0</td><td></td><td></td>"
            "</tr>\n");
  trend_sums t;
  // 6 against 4 is +2, or 50% up; 3072 against 0 has no base, so that cell reads new.
  t.add({6, 4}, {3072, 0});
  out.clear();
  append_other_areas_row(out, rest, 2, 10, &t);
  EXPECT_EQ(out,
            "<tr class=\"other\"><td></td><td></td><td>2 other areas</td>"
            "<td></td><td>6</td><td></td><td>3.0</td><td></td><td></td>"
            "<td></td><td class=\"up\">&#9650; +2 (+50.0%)</td>"
            "<td class=\"up\">&#9650; new</td></tr>\n");
}

}  // namespace
}  // namespace vornel
