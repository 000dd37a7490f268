// The small texts every section of the HTML page writes: numbers as the
// text report writes them, dates, counts, kilobytes, the period's words.
#ifndef VORNEL_REPORT_HTML_FORMAT_H_
#define VORNEL_REPORT_HTML_FORMAT_H_

#include <array>
#include <cstdint>
#include <ctime>
#include <string>

#include "report/report_writer.h"
#include "report/svg_chart.h"

namespace vornel::html {

// Numbers as the text report writes them, without padding.
void append_unsigned(std::string& out, std::uint64_t v, int width);
void append_int(std::string& out, int v, int width);

// "%.1f" or "%.2f", rounded as printf rounds.
void append_fixed(std::string& out, double x, int width, int decimals);

// The measures of a traffic chart: messages and kilobytes.
inline constexpr std::array<chart_series, 2> traffic_series = {{
    {"messages", "msgs"},
    {"kilobytes", "kb"},
}};

// The name of the month of `t` ("Dec").
const char* month_name(const std::tm& t);

// "2026-12-22", the date of a time value in local time.
void append_iso_date(std::string& out, const std::tm& t);

// <time datetime="2026-12-22">22 Dec 2026</time>
void append_date(std::string& out, const std::tm& t);

// Kilobytes with one decimal.
void append_kb(std::string& out, double kb);
std::string kb_text(double kb);

// "1 msg", "2 msgs".
std::string count_text(unsigned long n, const char* one, const char* many);

// The tag of an area in UTF-8.
std::string tag_utf8(const area_entry& e);

// The period of the figures: "this week", or the range of --since and
// --until from the history, "from 2026-01-01 to 2026-12-22".
std::string period_words(const report_input& in);

}  // namespace vornel::html

#endif  // VORNEL_REPORT_HTML_FORMAT_H_
