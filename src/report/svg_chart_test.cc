#include "report/svg_chart.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace vornel {
namespace {

constexpr std::array<chart_series, 2> two = {{
    {"messages", "msgs"},
    {"kilobytes", "kb"},
}};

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

TEST(BarChart, AllZeroDrawsEmptyBarsWithoutDividingByZero) {
  const std::vector<chart_bar_row> rows = {{"A", {0.0, 0.0}, {"0", "0"}}};
  std::string out;
  append_bar_chart(out, "z", "zero", two, rows);
  EXPECT_EQ(out.find("nan"), std::string::npos);
  EXPECT_EQ(out.find("inf"), std::string::npos);
}

TEST(BarChart, EscapesLabelsTitlesAndValues) {
  const std::vector<chart_bar_row> rows = {
      {"<b>&\"'", {1.0, 1.0}, {"<i>", "&"}}};
  std::string out;
  append_bar_chart(out, "x\"y", "<t>", two, rows);
  EXPECT_EQ(out.find('\''), std::string::npos);
  EXPECT_EQ(out.find("<b>"), std::string::npos);
  EXPECT_EQ(out.find("<i>"), std::string::npos);
  EXPECT_EQ(out.find("<t>"), std::string::npos);
  EXPECT_NE(out.find(">&lt;b&gt;&amp;&quot;&#39;</text>"), std::string::npos);
  EXPECT_NE(out.find("aria-labelledby=\"x&quot;y-t\""), std::string::npos);
}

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

TEST(Sparkline, OneOrNoPointsStillDrawALine) {
  struct {
    std::vector<double> values;
    std::string_view points;
  } cases[] = {
      {{}, "0,100.0 1,100.0"},
      {{7.0}, "0,0.0 1,0.0"},
      {{0.0, 0.0}, "0,100.0 1,100.0"},
      {{1.0, 3.0, 2.0}, "0,66.7 1,0.0 2,33.3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.values.size());
    std::string out;
    append_sparkline(out, c.values, "t&");
    EXPECT_NE(out.find("<title>t&amp;</title>"), std::string::npos);
    EXPECT_NE(out.find("points=\"" + std::string(c.points) + "\""),
              std::string::npos)
        << out;
  }
}

TEST(ChartLegend, KeyPerSeries) {
  std::string out;
  append_chart_legend(out, two);
  EXPECT_EQ(out,
            "<p class=\"legend\"><span class=\"key msgs\"></span>messages "
            "<span class=\"key kb\"></span>kilobytes </p>\n");
}

}  // namespace
}  // namespace vornel
