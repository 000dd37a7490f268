/*
 * Checks the markup that the chart functions append, mostly by comparing whole strings, so a moved
 * attribute or a changed rounding fails as surely as a wrong number. Each test builds its own
 * values and output string; they share only the two series below, and no order between them
 * matters. The sparkline tests choose values for each way the rows are scaled: all zero, whole
 * number arithmetic below 2^58, and floating point from there on. Where many cases are needed, the
 * expected text is worked out in the test by a plainer route than the drawing code takes.
 */
#include "report/svg_chart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace vornel {
namespace {

// The order counts: values[0] of a row or chart belongs to "msgs", values[1] to "kb". Tests of a
// single line take first(1) of it.
constexpr std::array<chart_series, 2> two = {{
    {"messages", "msgs"},
    {"kilobytes", "kb"},
}};

// The largest messages value is 200 and the largest kilobytes value 40, so 50 messages and 10 Kb
// both come to a quarter of 76, which is 19.00 %. On one common scale the kilobyte bars would be
// far shorter.
TEST(BarChart, RowsOfBarsEachSeriesToItsOwnScale) {
  const std::vector<chart_bar_row> rows = {
      {"BIG", {200.0, 10.0}, {"200 msgs", "10.0 Kb"}},
      {"SMALL", {50.0, 40.0}, {"50 msgs", "40.0 Kb"}},
  };
  std::string out;
  append_bar_chart(out, "c1", "Two areas", two, rows);
  // Rows of 16 + 2 * 14 + 8 = 52 pixels; bars at most 76 % wide.
  EXPECT_EQ(
      out,
      "<svg class=\"chart bars\" width=\"100%\" height=\"104\" role=\"img\" "
      "aria-labelledby=\"c1-t\">\n"
      "<title id=\"c1-t\">Two areas</title>\n"
      "<text class=\"label\" x=\"0\" y=\"12\">BIG</text>\n"
      "<rect class=\"bar msgs\" x=\"0\" y=\"16\" width=\"76.00%\" "
      "height=\"12\"/><text class=\"value\" x=\"100%\" y=\"26\" "
      "text-anchor=\"end\">200 msgs</text>\n"
      "<rect class=\"bar kb\" x=\"0\" y=\"30\" width=\"19.00%\" "
      "height=\"12\"/><text class=\"value\" x=\"100%\" y=\"40\" "
      "text-anchor=\"end\">10.0 Kb</text>\n"
      "<text class=\"label\" x=\"0\" y=\"64\">SMALL</text>\n"
      "<rect class=\"bar msgs\" x=\"0\" y=\"68\" width=\"19.00%\" "
      "height=\"12\"/><text class=\"value\" x=\"100%\" y=\"78\" "
      "text-anchor=\"end\">50 msgs</text>\n"
      "<rect class=\"bar kb\" x=\"0\" y=\"82\" width=\"76.00%\" "
      "height=\"12\"/><text class=\"value\" x=\"100%\" y=\"92\" "
      "text-anchor=\"end\">40.0 Kb</text>\n"
      "</svg>\n");
}

// 1 of 1e9 is 0.000000076 % of the width, which "%.2f" would print as 0.00; the minimum lifts it
// to 0.30. The minimum applies only above 0, so a true zero can still be told from a tiny value.
TEST(BarChart, TinyValuesShowASliverAndZeroNone) {
  const std::vector<chart_bar_row> rows = {
      {"HUGE", {1e9}, {"a"}},
      {"TINY", {1.0}, {"b"}},
      {"NONE", {0.0}, {"c"}},
  };
  const std::array<chart_series, 1> one = {{{"messages", "msgs"}}};
  std::string out;
  append_bar_chart(out, "c", "t", one, rows);
  EXPECT_NE(out.find("width=\"76.00%\""), std::string::npos);
  EXPECT_NE(out.find("width=\"0.30%\""), std::string::npos);
  EXPECT_NE(out.find("width=\"0.00%\""), std::string::npos);
}

// With a largest value of 0 the share would be 0 / 0, which prints as "nan" or "-nan"; the width
// is set to 0 instead.
TEST(BarChart, AllZeroDrawsEmptyBarsWithoutDividingByZero) {
  const std::vector<chart_bar_row> rows = {{"A", {0.0, 0.0}, {"0", "0"}}};
  std::string out;
  append_bar_chart(out, "z", "zero", two, rows);
  EXPECT_EQ(out.find("nan"), std::string::npos);
  EXPECT_EQ(out.find("inf"), std::string::npos);
}

// One text of each kind carries markup characters: the label, a value text, the title and the id.
TEST(BarChart, EscapesLabelsTitlesAndValues) {
  const std::vector<chart_bar_row> rows = {
      {"<b>&\"'", {1.0, 1.0}, {"<i>", "&"}}};
  std::string out;
  append_bar_chart(out, "x\"y", "<t>", two, rows);
  // The chart's own markup quotes attributes with double quotes only, so an apostrophe in the
  // output could come only from a text left unescaped.
  EXPECT_EQ(out.find('\''), std::string::npos);
  EXPECT_EQ(out.find("<b>"), std::string::npos);
  EXPECT_EQ(out.find("<i>"), std::string::npos);
  EXPECT_EQ(out.find("<t>"), std::string::npos);
  EXPECT_NE(out.find(">&lt;b&gt;&amp;&quot;&#39;</text>"), std::string::npos);
  // A raw quote in the id would end the attribute early. The "-t" is added after escaping and ties
  // the chart to its title element.
  EXPECT_NE(out.find("aria-labelledby=\"x&quot;y-t\""), std::string::npos);
}

// The largest value of both series together, 100, is the scale, so y is 100 - v and the flat line
// of 25 lies at 75.0, not at the top. Three points span 0 to 2, hence the viewBox width of 2. The
// grid lines stand at 20, 100 and 180: the top, middle and bottom of the 160 pixel plot.
TEST(LineChart, PointsOnOneScaleWithLabels) {
  const std::vector<std::vector<double>> values = {{0.0, 50.0, 100.0},
                                                   {25.0, 25.0, 25.0}};
  std::string out;
  append_line_chart(out, "w", "Weekly", two, values, "100 msgs", "1 Jan",
                    "15 Jan");
  EXPECT_EQ(
      out,
      "<svg class=\"chart lines\" width=\"100%\" height=\"210\" role=\"img\" "
      "aria-labelledby=\"w-t\">\n"
      "<title id=\"w-t\">Weekly</title>\n"
      "<line class=\"grid\" x1=\"0\" x2=\"100%\" y1=\"20\" y2=\"20\"/>\n"
      "<line class=\"grid\" x1=\"0\" x2=\"100%\" y1=\"100\" y2=\"100\"/>\n"
      "<line class=\"grid\" x1=\"0\" x2=\"100%\" y1=\"180\" y2=\"180\"/>\n"
      "<text class=\"axis\" x=\"0\" y=\"14\">100 msgs</text>\n"
      "<svg x=\"0\" y=\"20\" width=\"100%\" height=\"160\" viewBox=\"0 0 2 "
      "100\" preserveAspectRatio=\"none\">\n"
      "<polyline class=\"line msgs\" vector-effect=\"non-scaling-stroke\" "
      "points=\"0,100.0 1,50.0 2,0.0\"/>\n"
      "<polyline class=\"line kb\" vector-effect=\"non-scaling-stroke\" "
      "points=\"0,75.0 1,75.0 2,75.0\"/>\n"
      "</svg>\n"
      "<text class=\"axis\" x=\"0\" y=\"200\">1 Jan</text>\n"
      "<text class=\"axis\" x=\"100%\" y=\"200\" text-anchor=\"end\">15 "
      "Jan</text>\n"
      "</svg>\n");
}

// Rings are placed outside the inner svg, whose stretching would turn circles into ellipses, so
// they need page pixels: 20 + (1 - v / 100) * 160 gives 180 for 0, 140 for 25 and 20 for 100. An
// estimated point gets one ring per series, a point in progress one upright line for the whole
// chart.
TEST(LineChart, MarksRingEstimatesAndLineThePointInProgress) {
  const std::vector<std::vector<double>> values = {{0.0, 50.0, 100.0},
                                                   {25.0, 25.0, 25.0}};
  const point_mark marks[] = {{true, false}, {false, false}, {true, true}};
  std::string out;
  append_line_chart(out, "w", "Weekly", two, values, "100 msgs", "1 Jan",
                    "15 Jan", marks);
  EXPECT_EQ(
      out,
      "<svg class=\"chart lines\" width=\"100%\" height=\"210\" role=\"img\" "
      "aria-labelledby=\"w-t\">\n"
      "<title id=\"w-t\">Weekly</title>\n"
      "<line class=\"grid\" x1=\"0\" x2=\"100%\" y1=\"20\" y2=\"20\"/>\n"
      "<line class=\"grid\" x1=\"0\" x2=\"100%\" y1=\"100\" y2=\"100\"/>\n"
      "<line class=\"grid\" x1=\"0\" x2=\"100%\" y1=\"180\" y2=\"180\"/>\n"
      "<text class=\"axis\" x=\"0\" y=\"14\">100 msgs</text>\n"
      "<line class=\"now\" x1=\"100.00%\" x2=\"100.00%\" y1=\"20\" "
      "y2=\"180\"/>\n"
      "<svg x=\"0\" y=\"20\" width=\"100%\" height=\"160\" viewBox=\"0 0 2 "
      "100\" preserveAspectRatio=\"none\">\n"
      "<polyline class=\"line msgs\" vector-effect=\"non-scaling-stroke\" "
      "points=\"0,100.0 1,50.0 2,0.0\"/>\n"
      "<polyline class=\"line kb\" vector-effect=\"non-scaling-stroke\" "
      "points=\"0,75.0 1,75.0 2,75.0\"/>\n"
      "</svg>\n"
      "<circle class=\"mark msgs\" cx=\"0.00%\" cy=\"180.0\" r=\"4\"/>\n"
      "<circle class=\"mark msgs\" cx=\"100.00%\" cy=\"20.0\" r=\"4\"/>\n"
      "<circle class=\"mark kb\" cx=\"0.00%\" cy=\"140.0\" r=\"4\"/>\n"
      "<circle class=\"mark kb\" cx=\"100.00%\" cy=\"140.0\" r=\"4\"/>\n"
      "<text class=\"axis\" x=\"0\" y=\"200\">1 Jan</text>\n"
      "<text class=\"axis\" x=\"100%\" y=\"200\" text-anchor=\"end\">15 "
      "Jan</text>\n"
      "</svg>\n");

  // A lone point stands at the right end, where its flat line ends; marks
  // beyond the points are left out.
  const std::vector<std::vector<double>> one = {{8.0}};
  // The second mark has no point to belong to. The single value is drawn twice, "0,0.0 1,0.0",
  // because a polyline of one point would show nothing.
  const point_mark lone[] = {{true, true}, {true, true}};
  std::string single;
  append_line_chart(single, "o", "One", std::span(two).first(1), one, "8", "a",
                    "b", lone);
  EXPECT_EQ(
      single,
      "<svg class=\"chart lines\" width=\"100%\" height=\"210\" role=\"img\" "
      "aria-labelledby=\"o-t\">\n"
      "<title id=\"o-t\">One</title>\n"
      "<line class=\"grid\" x1=\"0\" x2=\"100%\" y1=\"20\" y2=\"20\"/>\n"
      "<line class=\"grid\" x1=\"0\" x2=\"100%\" y1=\"100\" y2=\"100\"/>\n"
      "<line class=\"grid\" x1=\"0\" x2=\"100%\" y1=\"180\" y2=\"180\"/>\n"
      "<text class=\"axis\" x=\"0\" y=\"14\">8</text>\n"
      "<line class=\"now\" x1=\"100.00%\" x2=\"100.00%\" y1=\"20\" "
      "y2=\"180\"/>\n"
      "<svg x=\"0\" y=\"20\" width=\"100%\" height=\"160\" viewBox=\"0 0 1 "
      "100\" preserveAspectRatio=\"none\">\n"
      "<polyline class=\"line msgs\" vector-effect=\"non-scaling-stroke\" "
      "points=\"0,0.0 1,0.0\"/>\n"
      "</svg>\n"
      "<circle class=\"mark msgs\" cx=\"100.00%\" cy=\"20.0\" r=\"4\"/>\n"
      "<text class=\"axis\" x=\"0\" y=\"200\">a</text>\n"
      "<text class=\"axis\" x=\"100%\" y=\"200\" text-anchor=\"end\">b"
      "</text>\n"
      "</svg>\n");
}

TEST(Sparkline, WholePixelPathUnderATitleOfTheFigures) {
  // 75 x 18 pixels: rows 17 (0) up to 1 (the largest), 75 / (n - 1)
  // pixels apart.
  struct {
    std::vector<std::uint64_t> values;
    // What follows the label in the title, with a space before each number; `path` is the whole d
    // attribute. In 1 3 2 the value 1 rises (32 + 3) / 6 = 5 rows, to 17 - 5 = 12; 3 stands at 1
    // and 2 at 6, which gives the steps -11 and 5. A minus sign parts two numbers by itself, so no
    // space goes before it.
    std::string_view title;
    std::string_view path;
  } cases[] = {
      {{}, "", "M0 17h75"},
      {{7}, " 7", "M0 1h75"},
      {{0, 0}, " 0 0", "M0 17l75 0"},
      {{1, 3, 2}, " 1 3 2", "M0 12l37-11 37 5"},
      // A quarter of 16 rows is 4; halves of a row round up.
      {{8, 1, 0, 32}, " 8 1 0 32", "M0 13l25 3 25 1 25-16"},
      {{1, 0, 31, 32}, " 1 0 31 32", "M0 16l25 1 25-16 25 0"},
      // Ten and more points: two-digit numbers, steps of 75 / 9 = 8.
      {{0, 10, 20, 30, 40, 50, 60, 70, 80, 100},
       " 0 10 20 30 40 50 60 70 80 100",
       "M0 17l8-2 8-1 8-2 8-1 8-2 8-2 8-1 8-2 8-3"},
      // Twenty-six weeks: 3 pixels apart.
      {std::vector<std::uint64_t>(26, 5), std::string_view(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.values.size());
    // Text already in the string must stay: the line is appended after it.
    std::string out = "<td>";
    append_sparkline(out, c.values, "t&");
    // The table leaves this case's strings empty, as its path is built here: 75 / 25 = 3 pixels a
    // step, and equal values stay on row 1. Only the path is compared.
    if (c.values.size() == 26) {
      std::string path = "M0 1l3 0";
      for (int i = 2; i < 26; ++i) path += " 3 0";
      EXPECT_NE(out.find("<path d=\"" + path + "\"/>"), std::string::npos)
          << out;
      continue;
    }
    EXPECT_EQ(out, "<td><svg role=\"img\"><title>t&amp;" +
                       std::string(c.title) + "</title><path d=\"" +
                       std::string(c.path) + "\"/></svg>");
  }
}

// Plain division gives the expected row, against the multiplication by an inverse in the writer,
// which can come out one too low before its correction.
TEST(Sparkline, EachValueRisesToTheNearestPixelRow) {
  // {v, top}: v rises (2 * 16 * v + top) / (2 * top) of the 16 rows, the
  // halves up; every v of small tops, and the values around each row's
  // lower edge of large ones (up to 2^58 - 1).
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
  // v stays at or below top, so top remains the largest value and sets the scale.
  for (std::uint64_t top = 1; top <= 130; ++top)
    for (std::uint64_t v = 0; v <= top; ++v) pairs.emplace_back(v, top);
  for (const std::uint64_t top :
       {std::uint64_t{1000003}, std::uint64_t{0xFFFFFFFF},
        std::uint64_t{1} << 40, (std::uint64_t{1} << 58) - 1,
        (std::uint64_t{1} << 58) - 33})
    for (std::uint64_t r = 0; r <= 16; ++r) {
      // The smallest v that reaches row r: 32 v must be at least (2 r - 1) top, rounded up here.
      // For top 1000003 and r 1 that is 31251; 31250 still gives rise 0. The largest product, 31
      // times nearly 2^58, fits in 64 bits.
      const std::uint64_t edge = r == 0 ? 0 : ((2 * r - 1) * top + 31) / 32;
      // For r = 0, edge - 1 wraps round to the largest 64-bit number, which the test against top
      // then drops.
      for (const std::uint64_t v : {edge - 1, edge, edge + 1})
        if (v <= top) pairs.emplace_back(v, top);
    }
  for (const auto& [v, top] : pairs) {
    SCOPED_TRACE(std::to_string(v) + " of " + std::to_string(top));
    const std::uint64_t rise = (2 * 16 * v + top) / (2 * top);
    const std::uint64_t y = 17 - rise;
    // The second point is top itself, on row 1, so the step goes up by y - 1 rows. When v rises as
    // far, the step is 0 and takes a space, not a minus sign.
    const std::string path = "M0 " + std::to_string(y) + "l75" +
                             (y == 1 ? " " : "-") + std::to_string(y - 1);
    std::string out;
    append_sparkline(out, std::vector<std::uint64_t>{v, top}, "m");
    EXPECT_EQ(out, "<svg role=\"img\"><title>m " + std::to_string(v) + " " +
                       std::to_string(top) + "</title><path d=\"" + path +
                       "\"/></svg>");
  }
}

// The figures of the title at the edges of their lengths, as decimal
// numbers are written.
TEST(Sparkline, TitleHasEveryNumberAtEveryLength) {
  const std::uint64_t max = ~std::uint64_t{0};
  // Pairs on both sides of a change in length or in method: below 100 the writer copies a number
  // from a table, from 100 on it counts the digits first. The last two have 20 digits, where that
  // count must stop before its power of ten overflows.
  const std::uint64_t values[] = {0,
                                  9,
                                  10,
                                  99,
                                  100,
                                  999,
                                  1000,
                                  65535,
                                  0xFFFFFFFF,
                                  std::uint64_t{1} << 32,
                                  9999999999999999999u,
                                  10000000000000000000u,
                                  max};
  for (const std::uint64_t v : values) {
    SCOPED_TRACE(v);
    std::string out;
    // The 7 after v shows that v ends where it should, with no byte left over from the fixed-size
    // copies.
    append_sparkline(out, std::vector<std::uint64_t>{v, 7}, "m");
    const std::string want = "<title>m " + std::to_string(v) + " 7</title>";
    // 16 is the length of the opening svg tag. The path is not compared here.
    EXPECT_EQ(out.substr(16, want.size()), want) << out;
  }
}

// One writer draws line after line of the same number of points: nothing
// of a line carries into the next.
TEST(Sparkline, WriterDrawsLineAfterLine) {
  // Three points give steps of 75 / 2 = 37 pixels, fixed when the writer is made.
  const sparkline_writer w("w:", 3);
  const struct {
    std::vector<std::uint64_t> values;
    std::string_view line;
  } lines[] = {
      {{1, 3, 2}, "<title>w: 1 3 2</title><path d=\"M0 12l37-11 37 5\"/>"},
      {{0, 0, 0}, "<title>w: 0 0 0</title><path d=\"M0 17l37 0 37 0\"/>"},
      {{5, 0, 5}, "<title>w: 5 0 5</title><path d=\"M0 1l37 16 37-16\"/>"},
      {{1, 3, 2}, "<title>w: 1 3 2</title><path d=\"M0 12l37-11 37 5\"/>"},
  };
  std::string out;
  std::string want;
  // The first values come again at the end and must give the same line, after an all-zero one and
  // one with another largest value. One string takes the four lines, so each append must also
  // leave the earlier ones alone.
  for (const auto& l : lines) {
    w.append(out, l.values);
    want += "<svg role=\"img\">" + std::string(l.line) + "</svg>";
  }
  EXPECT_EQ(out, want);
}

// More points than pixels: steps of one pixel; and a line longer than
// fits in the writer's own buffer, its numbers of 20 digits.
TEST(Sparkline, ManyPointsAndLongNumbers) {
  // 75 / 299 is 0 in whole numbers, so the step is raised to 1 and the line runs on past the 75
  // pixels. At 32 bytes a value, 300 values need more than the 4096 bytes on the stack, which
  // moves the work to the heap buffer.
  const std::uint64_t max = ~std::uint64_t{0};
  std::vector<std::uint64_t> v;
  std::string title = "<svg role=\"img\"><title>m";
  std::string path = "<path d=\"M0 1l";
  for (int i = 0; i < 300; ++i) {
    // Largest and 0 in turn make each step the full 16 rows, down and then up.
    v.push_back(i % 2 == 0 ? max : 0);
    title += i % 2 == 0 ? " 18446744073709551615" : " 0";
    if (i != 0)
      path += std::string(i == 1 ? "" : " ") + (i % 2 == 0 ? "1-16" : "1 16");
  }
  std::string out;
  append_sparkline(out, v, "m");
  EXPECT_EQ(out, title + "</title>" + path + "\"/></svg>");
}

// At 2^63, doubling the largest value would wrap to 0, so the whole number method cannot be used.
// The half rises 8 rows, to 17 - 8 = 9; the steps are then -8 to row 1 and 16 down to row 17.
TEST(Sparkline, LargeValuesKeepTheirShare) {
  // Beyond 2^58 the share is taken in floating point: the half stays in
  // the middle, the largest at the top.
  const std::uint64_t top = std::uint64_t{1} << 63;
  const std::vector<std::uint64_t> v = {top / 2, top, 0};
  std::string out;
  append_sparkline(out, v, "m");
  EXPECT_NE(out.find("<path d=\"M0 9l37-8 37 16\"/>"), std::string::npos)
      << out;
  EXPECT_NE(out.find("<title>m 4611686018427387904 9223372036854775808 0"
                     "</title>"),
            std::string::npos);
}

// The points of a line chart are written as "%.1f" writes them, ties and
// all: shares of whole numbers, and values a tenth apart on both sides of
// a rounding.
TEST(LineChart, PointsAreWrittenAsPrintfWritesThem) {
  std::vector<std::vector<double>> series;
  for (int top = 1; top <= 2000; top += 7) {
    // The largest value goes first, so the scale is `top` and there are at least two points; a
    // lone one would be written twice and not match.
    std::vector<double> v = {static_cast<double>(top)};
    // The stride grows with top, which keeps the larger series to about forty points.
    for (int k = 0; k < top; k += 1 + top / 40) v.push_back(k);
    series.push_back(v);
  }
  // y = 100 - v: 100 - 87.25 = 12.75 (a tie, exact), 100 - 0.05 (no tie)
  series.push_back({100.0, 87.25, 87.75, 0.05, 0.15, 99.95, 0.25, 33.35});
  for (const std::vector<double>& v : series) {
    SCOPED_TRACE(v.front());
    double top = 0.0;
    for (double x : v) top = std::max(top, x);
    std::string want;
    for (std::size_t i = 0; i < v.size(); ++i) {
      char buf[64];
      // The same expression, in the same order, as the chart uses, so both start from the same
      // double and only the writing of it is compared.
      std::snprintf(buf, sizeof buf, "%s%zu,%.1f", i == 0 ? "" : " ", i,
                    100.0 - v[i] / top * 100.0);
      want += buf;
    }
    std::string out;
    const std::vector<std::vector<double>> lines = {v};
    append_line_chart(out, "p", "P", std::span(two).first(1), lines, "t", "a",
                      "b");
    EXPECT_NE(out.find("points=\"" + want + "\""), std::string::npos) << out;
  }
}

// The key is an empty span that the style sheet colours by class. A space follows each name, the
// last one too.
TEST(ChartLegend, KeyPerSeries) {
  std::string out;
  append_chart_legend(out, two);
  EXPECT_EQ(out,
            "<p class=\"legend\"><span class=\"key msgs\"></span>messages "
            "<span class=\"key kb\"></span>kilobytes </p>\n");
}

}  // namespace
}  // namespace vornel
