// Charts as inline SVG for the HTML report. The charts size themselves to
// the width of the page (bar lengths and label places in percent; the
// line chart stretched, its lines kept thin), so they stay readable in a
// narrow window and in print. Colours come from the page's style sheet by
// class; every text is escaped here.
#ifndef VORNEL_REPORT_SVG_CHART_H_
#define VORNEL_REPORT_SVG_CHART_H_

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vornel {

// One measure shown by a chart: its legend text and the class that gives
// its colour ("msgs", "kb", "days").
struct chart_series {
  std::string_view name;
  std::string_view css_class;
};

// One row of a bar chart: a label (UTF-8), one value per series and the
// text shown beside each bar.
struct chart_bar_row {
  std::string label;
  std::vector<double> values;
  std::vector<std::string> value_texts;
};

// Appends a horizontal bar chart, one row per item, one bar per series
// (class "bar" and the series class), each series scaled to its own
// largest value. `id` must be unique in the page; `title` is the chart's
// accessible name.
void append_bar_chart(std::string& out, std::string_view id,
                      std::string_view title,
                      std::span<const chart_series> series,
                      std::span<const chart_bar_row> rows);

// How a point of a line chart is marked: an estimate by an open ring on
// each line (class "mark" and the series class), a point still in
// progress by a dashed upright line through it (class "now").
struct point_mark {
  bool estimated = false;
  bool in_progress = false;
};

// Appends a line chart: one line (class "line" and the series class) per
// series over the same points, all on one scale from 0 to the largest
// value, which `top_label` names at the top; `first_label` and
// `last_label` stand under the first and the last point. `values[s]`
// holds the points of series s; `marks[i]`, when given, the mark of point
// i (the title should say what the marks are).
void append_line_chart(std::string& out, std::string_view id,
                       std::string_view title,
                       std::span<const chart_series> series,
                       std::span<const std::vector<double>> values,
                       std::string_view top_label, std::string_view first_label,
                       std::string_view last_label,
                       std::span<const point_mark> marks = {});

// The size of a small line, in pixels, which the page's style sheet gives
// it: its points stand on whole pixels, evenly across (the first at 0, the
// last as far right as that allows), the largest value at the top.
inline constexpr int sparkline_width = 75;
inline constexpr int sparkline_height = 18;

// Appends a small line of `values` (an <svg> with one <path>, sized and
// coloured by the style sheet); its text alternative is `label` followed
// by the values ("messages a week: 4 0 8"). Up to sparkline_width + 1
// values fit.
void append_sparkline(std::string& out, std::span<const std::uint64_t> values,
                      std::string_view label);

// Small lines of `points` values each under one label, as
// append_sparkline writes them: the label's text and the pieces of the
// path are made once, for line after line.
class sparkline_writer {
 public:
  sparkline_writer(std::string_view label, std::size_t points);
  // append_sparkline(out, values, label); values.size() must be `points`.
  void append(std::string& out, std::span<const std::uint64_t> values) const;

 private:
  // Rows a point can rise: from the bottom pixel row to the top one, a
  // stroke's half width inside the box.
  static constexpr int rows_ = sparkline_height - 2;
  // A step of the path to a point dy rows lower (dy from -rows_ to
  // rows_): " ", the step across, the sign, |dy| (at most 6 bytes).
  struct piece {
    std::array<char, 8> text;
    std::size_t size;
  };
  std::string head_;  // <svg ...><title> and the label, escaped
  std::size_t points_ = 0;
  std::array<piece, 2 * rows_ + 1> steps_{};
};

// The legend of a chart: a coloured key and the name of each series.
void append_chart_legend(std::string& out,
                         std::span<const chart_series> series);

}  // namespace vornel

#endif  // VORNEL_REPORT_SVG_CHART_H_
