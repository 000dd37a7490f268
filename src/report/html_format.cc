/*
 * Turns numbers, dates, counts and the report period into the short texts the HTML sections share.
 * The append routines write to the end of the caller's string, and the ones that return a string
 * are built on them, so a figure looks the same in a table and in a chart label.
 */
#include "report/html_format.h"

#include <charconv>
#include <string_view>

#include "platform/format.h"
#include "report/html_text.h"
#include "report/number_text.h"
#include "report/report_fields.h"
#include "vocab/texts.h"

namespace vornel::html {
namespace {

// The order is that of the indexes period_counter gives; moving an entry would put the wrong words
// in the title.
constexpr std::array<const char*, 8> period_phrases = {
    "today",      "yesterday",  "this week", "last week",
    "this month", "last month", "this year", "last year"};

const char* period_phrase(std::uint8_t period) {
  return period_phrases[static_cast<std::size_t>(period_counter(period))];
}

}  // namespace

// `width` is a minimum: shorter numbers get spaces in front, longer ones are not cut. The longest
// 64-bit value has 20 digits, so the buffer suffices; to_chars writes no terminator, hence the end
// pointer.
void append_unsigned(std::string& out, std::uint64_t v, int width) {
  char text[24];
  const auto r = std::to_chars(text, text + sizeof text, v);
  if (width > r.ptr - text)
    out.append(static_cast<std::size_t>(width - (r.ptr - text)), ' ');
  out.append(text, r.ptr);
}

void append_int(std::string& out, int v, int width) {
  char text[16];
  const auto r = std::to_chars(text, text + sizeof text, v);
  if (width > r.ptr - text)
    out.append(static_cast<std::size_t>(width - (r.ptr - text)), ' ');
  out.append(text, r.ptr);
}

void append_fixed(std::string& out, double x, int width, int decimals) {
  // One buffer per thread is reused between calls, so it must be cleared before each number.
  thread_local line_text text;
  text.clear();
  text.put_fixed(x, width, decimals);
  out += text.view();
}

const char* month_name(const std::tm& t) {
  const int month = t.tm_mon + 1;
  // A month outside 1 to 12 takes entry 0 of the names instead of reading past the array.
  return month_names[month >= 1 && month <= 12 ? static_cast<std::size_t>(month)
                                               : 0];
}

void append_iso_date(std::string& out, const std::tm& t) {
  append_format(out, "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday);
}

void append_date(std::string& out, const std::tm& t) {
  out += "<time datetime=\"";
  append_iso_date(out, t);
  append_format(out, "\">%d %s %d</time>", t.tm_mday, month_name(t),
                t.tm_year + 1900);
}

void append_kb(std::string& out, double kb) { append_fixed(out, kb, 0, 1); }

std::string kb_text(double kb) {
  std::string s;
  append_kb(s, kb);
  return s;
}

std::string count_text(unsigned long n, const char* one, const char* many) {
  std::string s;
  append_unsigned(s, n, 0);
  s += ' ';
  s += n == 1 ? one : many;
  return s;
}

std::string tag_utf8(const area_entry& e) {
  return cp437_glyphs_utf8(std::string_view(e.tag.data()));
}

std::string period_words(const report_input& in) {
  // Without a start date the period of the layout is named, even if an end date is set. A start
  // without an end runs to the report's own date.
  if (in.opts.history.since.empty())
    return period_phrase(in.opts.layout.period);
  std::string s = "from " + in.opts.history.since + " to ";
  if (!in.opts.history.until.empty()) return s + in.opts.history.until;
  append_iso_date(s, in.today);
  return s;
}

}  // namespace vornel::html
