#include "report/svg_chart.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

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

// "00" to "99".
constexpr std::array<char, 200> digit_pairs = [] {
  std::array<char, 200> t{};
  for (std::size_t i = 0; i < 100; ++i) {
    t[2 * i] = static_cast<char>('0' + i / 10);
    t[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

// " 0" to " 99", each in 4 bytes, its size in the last.
constexpr std::array<std::array<char, 4>, 100> spaced_numbers = [] {
  std::array<std::array<char, 4>, 100> t{};
  for (std::size_t i = 0; i < 100; ++i) {
    t[i][0] = ' ';
    if (i < 10) {
      t[i][1] = static_cast<char>('0' + i);
      t[i][3] = 2;
    } else {
      t[i][1] = static_cast<char>('0' + i / 10);
      t[i][2] = static_cast<char>('0' + i % 10);
      t[i][3] = 3;
    }
  }
  return t;
}();

// Writes v in decimal at p (at most 20 bytes, and 2 are written below
// 10); returns the end of it.
char* put_decimal(char* p, std::uint64_t v) {
  if (v < 100) {
    // One digit: the second of its pair (and a byte past it, left over).
    std::memcpy(p, &digit_pairs[2 * v + (v < 10 ? 1 : 0)], 2);
    return p + (v < 10 ? 1 : 2);
  }
  std::size_t digits = 3;
  for (std::uint64_t t = 1000; v >= t; t *= 10)
    if (++digits == 20) break;
  char* const end = p + digits;
  char* q = end;
  while (v >= 100) {
    const std::uint64_t r = v % 100;
    v /= 100;
    q -= 2;
    std::memcpy(q, &digit_pairs[2 * r], 2);
  }
  if (v >= 10) {
    std::memcpy(q - 2, &digit_pairs[2 * v], 2);
  } else {
    q[-1] = static_cast<char>('0' + v);
  }
  return end;
}

void append_decimal(std::string& out, unsigned long long v) {
  char buf[24];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// `y` as "%.1f" writes it: y times ten is exact in a long double (64 bits
// of mantissa hold the 53 of a double times ten), and rounding that to an
// integer, ties to even, is what printf does with the exact value.
void append_tenths(std::string& out, double y) {
  static_assert(std::numeric_limits<long double>::digits >= 57);
  if (!(y >= 0.0 && y < 1e15)) {
    append_format(out, "%.1f", y);
    return;
  }
  const long double tenths = static_cast<long double>(y) * 10.0L;
  const auto q = static_cast<unsigned long long>(std::llrint(tenths));
  append_decimal(out, q / 10);
  out += '.';
  out += static_cast<char>('0' + q % 10);
}

void append_points(std::string& out, std::span<const double> values,
                   double top) {
  // One point is drawn as a flat line across the box.
  const std::size_t n = values.size();
  for (std::size_t i = 0; i < std::max<std::size_t>(n, 2); ++i) {
    const double v = n == 0 ? 0.0 : values[std::min(i, n - 1)];
    const double y = top > 0.0 ? plot_scale - v / top * plot_scale : plot_scale;
    if (i != 0) out += ' ';
    append_decimal(out, i);
    out += ',';
    append_tenths(out, y);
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

void append_sparkline(std::string& out, std::span<const std::uint64_t> values,
                      std::string_view label) {
  sparkline_writer(label, values.size()).append(out, values);
}

sparkline_writer::sparkline_writer(std::string_view label, std::size_t points)
    : points_(points) {
  head_ = "<svg role=\"img\"><title>";
  append_html_escaped(head_, label);
  const std::size_t step =
      points < 2 ? 0 : std::max<std::size_t>(1, sparkline_width / (points - 1));
  for (int dy = -rows_; dy <= rows_; ++dy) {
    const int place = dy + rows_;
    piece& s = steps_[static_cast<std::size_t>(place)];
    char* p = s.text.data();
    *p++ = ' ';
    p = put_decimal(p, step);
    *p++ = dy < 0 ? '-' : ' ';
    p = put_decimal(p, static_cast<unsigned>(dy < 0 ? -dy : dy));
    s.size = static_cast<std::size_t>(p - s.text.data());
  }
}

void sparkline_writer::append(std::string& out,
                              std::span<const std::uint64_t> values) const {
  const std::size_t n = std::min(values.size(), points_);
  std::uint64_t top = 0;
  for (std::size_t i = 0; i < n; ++i) top = std::max(top, values[i]);
  // Made in a buffer with room for every number at its longest (and the
  // 8 bytes each piece is copied as).
  std::array<char, 4096> small;
  std::vector<char> large;
  char* p = small.data();
  if (const std::size_t room = head_.size() + 64 + n * 32;
      room > small.size()) {
    large.resize(room);
    p = large.data();
  }
  char* const start = p;
  auto put = [](char* at, std::string_view s) {
    std::memcpy(at, s.data(), s.size());
    return at + s.size();
  };
  p = put(p, head_);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t v = values[i];
    if (v < 100) {
      std::memcpy(p, spaced_numbers[v].data(), 4);
      p += spaced_numbers[v][3];
    } else {
      *p++ = ' ';
      p = put_decimal(p, v);
    }
  }
  p = put(p, "</title><path d=\"M0 ");
  // The path, given the row of each value (from 1 at the top to
  // sparkline_height - 1).
  auto path = [&](auto y_of) {
    int y = y_of(n == 0 ? 0 : values[0]);
    p = put_decimal(p, static_cast<unsigned>(y));
    if (n < 2) {
      // One point (or none) is a flat line across.
      *p++ = 'h';
      p = put_decimal(p, sparkline_width);
      return;
    }
    *p++ = 'l';
    // The first step without the space before it.
    int next = y_of(values[1]);
    int place = next - y + rows_;
    const piece& first = steps_[static_cast<std::size_t>(place)];
    std::memcpy(p, first.text.data() + 1, first.text.size() - 1);
    p += first.size - 1;
    y = next;
    for (std::size_t i = 2; i < n; ++i) {
      next = y_of(values[i]);
      place = next - y + rows_;
      const piece& s = steps_[static_cast<std::size_t>(place)];
      std::memcpy(p, s.text.data(), s.text.size());
      p += s.size;
      y = next;
    }
  };
  // The rise of v is v / top of the rows, to the nearest pixel: below
  // 2^58, (2 rows v + top) / d with d = 2 top, the division as a
  // multiplication by the inverse m = (2^64 - 1) / d: for the x here
  // (below 2^64 - 2^60), x m / 2^64 lies above x / d - 1 and at most at
  // x / d, so its whole part is the quotient or one less, which the
  // remainder then shows.
  if (top != 0 && top < (std::uint64_t{1} << 58)) {
    __extension__ using uint128 = unsigned __int128;
    const std::uint64_t d = 2 * top;
    const std::uint64_t inverse = ~std::uint64_t{0} / d;
    path([top, d, inverse](std::uint64_t v) {
      const std::uint64_t x = 2 * rows_ * v + top;
      auto rise =
          static_cast<std::uint64_t>((static_cast<uint128>(x) * inverse) >> 64);
      if (x - rise * d >= d) ++rise;
      return sparkline_height - 1 - static_cast<int>(rise);
    });
  } else if (top != 0) {
    path([top](std::uint64_t v) {
      const auto rise = std::llround(static_cast<double>(v) /
                                     static_cast<double>(top) * rows_);
      return sparkline_height - 1 - static_cast<int>(rise);
    });
  } else {
    path([](std::uint64_t) { return sparkline_height - 1; });
  }
  p = put(p, "\"/></svg>");
  out.append(start, p);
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
