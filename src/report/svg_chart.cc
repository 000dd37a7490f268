#include "report/svg_chart.h"

#include <algorithm>

#include "platform/format.h"
#include "report/html_text.h"

namespace vornel {
namespace {

// Bar chart rows, in pixels: a label line, then one bar per series.
constexpr int label_height = 16;
constexpr int label_baseline = 12;
constexpr int bar_height = 12;
constexpr int bar_pitch = 14;
constexpr int row_gap = 8;
constexpr int value_baseline = 10;
// Bars take at most this share of the width; their values stand to the
// right of it.
constexpr double bar_span_percent = 76.0;
// A value above 0 always shows a sliver.
constexpr double bar_min_percent = 0.3;

// Line chart, in pixels.
constexpr int line_chart_height = 210;
constexpr int plot_top = 20;
constexpr int plot_height = 160;
constexpr int axis_label_baseline = 200;

// Lines are drawn in a box of 0 to n-1 across and 0 to 100 up.
constexpr double plot_scale = 100.0;

void append_title(std::string& out, std::string_view id,
                  std::string_view title) {
  out += "<title id=\"";
  append_html_escaped(out, id);
  out += "-t\">";
  append_html_escaped(out, title);
  out += "</title>\n";
}

double largest(std::span<const double> values) {
  double m = 0.0;
  for (double v : values) m = std::max(m, v);
  return m;
}

void append_points(std::string& out, std::span<const double> values,
                   double top) {
  // One point is drawn as a flat line across the box.
  const std::size_t n = values.size();
  for (std::size_t i = 0; i < std::max<std::size_t>(n, 2); ++i) {
    const double v = n == 0 ? 0.0 : values[std::min(i, n - 1)];
    const double y = top > 0.0 ? plot_scale - v / top * plot_scale : plot_scale;
    append_format(out, "%s%zu,%.1f", i == 0 ? "" : " ", i, y);
  }
}

std::size_t point_span(std::size_t n) { return n < 2 ? 1 : n - 1; }

// Where point i of n stands across the chart, in percent (a lone point at
// the right end, where its flat line ends).
double point_x_percent(std::size_t i, std::size_t n) {
  return n < 2 ? 100.0
               : static_cast<double>(i) * 100.0 / static_cast<double>(n - 1);
}

// The height of a value in the chart, in pixels from its top.
double point_y(double v, double top) {
  const double share = top > 0.0 ? v / top : 0.0;
  return plot_top + (1.0 - share) * plot_height;
}

}  // namespace

void append_bar_chart(std::string& out, std::string_view id,
                      std::string_view title,
                      std::span<const chart_series> series,
                      std::span<const chart_bar_row> rows) {
  std::vector<double> top(series.size(), 0.0);
  for (const chart_bar_row& row : rows)
    for (std::size_t s = 0; s < series.size() && s < row.values.size(); ++s)
      top[s] = std::max(top[s], row.values[s]);

  const int row_height =
      label_height + static_cast<int>(series.size()) * bar_pitch + row_gap;
  const int height = static_cast<int>(rows.size()) * row_height;
  out += "<svg class=\"chart bars\" width=\"100%\" ";
  append_format(out, "height=\"%d\" role=\"img\" aria-labelledby=\"", height);
  append_html_escaped(out, id);
  out += "-t\">\n";
  append_title(out, id, title);
  int y = 0;
  for (const chart_bar_row& row : rows) {
    append_format(out, "<text class=\"label\" x=\"0\" y=\"%d\">",
                  y + label_baseline);
    append_html_escaped(out, row.label);
    out += "</text>\n";
    for (std::size_t s = 0; s < series.size(); ++s) {
      const int bar_y = y + label_height + static_cast<int>(s) * bar_pitch;
      const double v = s < row.values.size() ? row.values[s] : 0.0;
      double width = top[s] > 0.0 ? v / top[s] * bar_span_percent : 0.0;
      if (v > 0.0) width = std::max(width, bar_min_percent);
      out += "<rect class=\"bar ";
      append_html_escaped(out, series[s].css_class);
      append_format(out, "\" x=\"0\" y=\"%d\" width=\"%.2f%%\" height=\"%d\"/>",
                    bar_y, width, bar_height);
      append_format(out,
                    "<text class=\"value\" x=\"100%%\" y=\"%d\" "
                    "text-anchor=\"end\">",
                    bar_y + value_baseline);
      if (s < row.value_texts.size())
        append_html_escaped(out, row.value_texts[s]);
      out += "</text>\n";
    }
    y += row_height;
  }
  out += "</svg>\n";
}

void append_line_chart(std::string& out, std::string_view id,
                       std::string_view title,
                       std::span<const chart_series> series,
                       std::span<const std::vector<double>> values,
                       std::string_view top_label, std::string_view first_label,
                       std::string_view last_label,
                       std::span<const point_mark> marks) {
  double top = 0.0;
  std::size_t points = 0;
  for (const std::vector<double>& v : values) {
    top = std::max(top, largest(v));
    points = std::max(points, v.size());
  }
  append_format(out,
                "<svg class=\"chart lines\" width=\"100%%\" height=\"%d\" "
                "role=\"img\" aria-labelledby=\"",
                line_chart_height);
  append_html_escaped(out, id);
  out += "-t\">\n";
  append_title(out, id, title);
  for (int k = 0; k <= 2; ++k)
    append_format(out,
                  "<line class=\"grid\" x1=\"0\" x2=\"100%%\" y1=\"%d\" "
                  "y2=\"%d\"/>\n",
                  plot_top + k * plot_height / 2,
                  plot_top + k * plot_height / 2);
  append_format(out, "<text class=\"axis\" x=\"0\" y=\"%d\">", plot_top - 6);
  append_html_escaped(out, top_label);
  out += "</text>\n";
  for (std::size_t i = 0; i < marks.size() && i < points; ++i)
    if (marks[i].in_progress)
      append_format(out,
                    "<line class=\"now\" x1=\"%.2f%%\" x2=\"%.2f%%\" "
                    "y1=\"%d\" y2=\"%d\"/>\n",
                    point_x_percent(i, points), point_x_percent(i, points),
                    plot_top, plot_top + plot_height);
  append_format(out,
                "<svg x=\"0\" y=\"%d\" width=\"100%%\" height=\"%d\" "
                "viewBox=\"0 0 %zu %.0f\" preserveAspectRatio=\"none\">\n",
                plot_top, plot_height, point_span(points), plot_scale);
  for (std::size_t s = 0; s < series.size() && s < values.size(); ++s) {
    out += "<polyline class=\"line ";
    append_html_escaped(out, series[s].css_class);
    out += "\" vector-effect=\"non-scaling-stroke\" points=\"";
    append_points(out, values[s], top);
    out += "\"/>\n";
  }
  out += "</svg>\n";
  for (std::size_t s = 0; s < series.size() && s < values.size(); ++s)
    for (std::size_t i = 0; i < marks.size() && i < values[s].size(); ++i) {
      if (!marks[i].estimated) continue;
      out += "<circle class=\"mark ";
      append_html_escaped(out, series[s].css_class);
      append_format(out, "\" cx=\"%.2f%%\" cy=\"%.1f\" r=\"4\"/>\n",
                    point_x_percent(i, points), point_y(values[s][i], top));
    }
  append_format(out, "<text class=\"axis\" x=\"0\" y=\"%d\">",
                axis_label_baseline);
  append_html_escaped(out, first_label);
  append_format(out,
                "</text>\n<text class=\"axis\" x=\"100%%\" y=\"%d\" "
                "text-anchor=\"end\">",
                axis_label_baseline);
  append_html_escaped(out, last_label);
  out += "</text>\n</svg>\n";
}

void append_sparkline(std::string& out, std::span<const double> values,
                      std::string_view title) {
  append_format(out,
                "<svg class=\"spark\" width=\"72\" height=\"18\" "
                "viewBox=\"0 0 %zu %.0f\" preserveAspectRatio=\"none\" "
                "role=\"img\"><title>",
                point_span(values.size()), plot_scale);
  append_html_escaped(out, title);
  out += "</title><polyline vector-effect=\"non-scaling-stroke\" points=\"";
  append_points(out, values, largest(values));
  out += "\"/></svg>";
}

void append_chart_legend(std::string& out,
                         std::span<const chart_series> series) {
  out += "<p class=\"legend\">";
  for (const chart_series& s : series) {
    out += "<span class=\"key ";
    append_html_escaped(out, s.css_class);
    out += "\"></span>";
    append_html_escaped(out, s.name);
    out += ' ';
  }
  out += "</p>\n";
}

}  // namespace vornel
