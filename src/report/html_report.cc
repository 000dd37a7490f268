#include "report/html_report.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "history/history.h"
#include "platform/format.h"
#include "platform/sha256.h"
#include "report/area_line.h"
#include "report/html_change.h"
#include "report/html_text.h"
#include "report/number_text.h"
#include "report/report_fields.h"
#include "report/svg_chart.h"
#include "report/top_lines.h"
#include "report/trend.h"
#include "select/dead_area.h"
#include "vocab/texts.h"

namespace vornel {

// The page's policy names the hash of exactly these bytes; the browser
// applies no other style.
const std::string_view html_style_sheet =
    ":root{--msgs:#0072b2;--kb:#e69f00;--days:#cc79a7;--ink:#1b1b1b;"
    "--soft:#4a4a4a}\n"
    "body{font:15px/1.45 system-ui,sans-serif;color:var(--ink);"
    "background:#fff;margin:0 auto;max-width:62rem;padding:0 1rem}\n"
    "h1{font-size:1.5rem;margin:1rem 0 .25rem}\n"
    "h2{font-size:1.2rem;margin:2rem 0 .5rem;padding-bottom:.2rem;"
    "border-bottom:1px solid #bbb}\n"
    ".meta,.note,caption,.legend,dt{color:var(--soft)}\n"
    ".meta{margin:0}\n"
    ".note,.legend{font-size:.9rem;margin:.25rem 0}\n"
    "dl.totals{display:flex;flex-wrap:wrap;gap:.5rem 2.5rem;margin:1rem 0}\n"
    "dt{font-size:.85rem}\n"
    "dd{margin:0;font-size:1.35rem;font-variant-numeric:tabular-nums}\n"
    ".scroll{overflow-x:auto}\n"
    "table{border-collapse:collapse;font-variant-numeric:tabular-nums}\n"
    "caption{text-align:left;padding:.25rem 0}\n"
    "th,td{padding:.1rem .5rem;border-bottom:1px solid #e2e2e2;"
    "text-align:left;white-space:nowrap}\n"
    "thead th{border-bottom:2px solid #888;vertical-align:bottom}\n"
    "tfoot :is(th,td){border-top:2px solid #888;font-weight:600}"
    "tfoot td{text-align:right}\n"
    ".areas :is(td,th):is(:nth-child(1),:nth-child(n+5)),"
    ".groups :is(td,th):is(:nth-child(1),:nth-child(n+3)),"
    ".dead :is(td,th):is(:nth-child(1),:nth-child(6)){text-align:right}\n"
    ".whole{content-visibility:auto;contain-intrinsic-size:auto 6700px}\n"
    ".areas,.dead{table-layout:fixed;width:100%}.areas{min-width:42rem}"
    ".dead{min-width:34rem}\n"
    ".areas th:nth-child(1),.dead th:nth-child(1){width:6%}"
    ".areas th:nth-child(2){width:12%}.dead th:nth-child(2){width:14%}"
    ".areas th:nth-child(3){width:27%}.dead th:nth-child(3){width:38%}"
    ".areas th:nth-child(4),.dead th:nth-child(4){width:8%}"
    ".areas th:nth-child(5){width:10%}.areas th:nth-child(6){width:9%}"
    ".areas th:nth-child(7){width:11%}.areas th:nth-child(8){width:9%}"
    ".areas th:nth-child(9){width:8%}.dead th:nth-child(5){width:21%}"
    ".dead th:nth-child(6){width:13%}\n"
    ".areas.trend{min-width:46rem}"
    ".trend th:nth-child(1){width:5%}.trend th:nth-child(2){width:11%}"
    ".trend th:nth-child(3){width:19%}.trend th:nth-child(4){width:8%}"
    ".trend th:nth-child(5){width:8%}.trend th:nth-child(6){width:8%}"
    ".trend th:nth-child(7){width:9%}.trend th:nth-child(8){width:8%}"
    ".trend th:nth-child(9){width:7%}.trend th:nth-child(10){width:17%}\n"
    ".weeks{min-width:20rem}.weeks :is(td,th):not(:first-child)"
    "{text-align:right}\n"
    ".areas td:nth-child(2),.dead td:nth-child(2){overflow:hidden;"
    "text-overflow:ellipsis}\n"
    ".areas td:nth-child(3),.dead td:nth-child(3){white-space:normal;"
    "overflow-wrap:anywhere}\n"
    ".chart{display:block;margin:.5rem 0}figure{margin:1rem 0}\n"
    ".chart text{font-size:13px;fill:var(--ink)}\n"
    ".chart text.value,.chart text.axis{font-size:11px;fill:var(--soft)}\n"
    ".bar.msgs{fill:var(--msgs)}.bar.kb{fill:var(--kb)}"
    ".bar.days{fill:var(--days)}\n"
    ".key{display:inline-block;width:.9em;height:.9em;margin:0 .3em 0 0;"
    "vertical-align:-.1em}\n"
    ".key.msgs{background:var(--msgs)}.key.kb{background:var(--kb)}"
    ".key.days{background:var(--days)}\n"
    ".line{fill:none;stroke-width:2}.line.msgs{stroke:var(--msgs)}"
    ".line.kb{stroke:var(--kb)}.grid{stroke:#d6d6d6}\n"
    ".spark{vertical-align:middle}.spark polyline{fill:none;"
    "stroke:var(--msgs);stroke-width:1.5}\n"
    "footer{margin:2rem 0 1rem;font-size:.85rem;color:var(--soft)}\n"
    "@media print{body{max-width:none;font-size:10pt;padding:0}"
    ".whole{content-visibility:visible}"
    ".scroll{overflow:visible}h2{break-after:avoid}"
    "tr,.chart,figure{break-inside:avoid}"
    "*{-webkit-print-color-adjust:exact;print-color-adjust:exact}}\n";

std::string html_style_source() {
  const platform::sha256_digest d = platform::sha256(html_style_sheet);
  return "'sha256-" +
         platform::base64(std::string_view(
             reinterpret_cast<const char*>(d.data()), d.size())) +
         "'";
}

namespace {

// Numbers as the text report writes them, without padding.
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

// "%.1f" or "%.2f", rounded as printf rounds.
void append_fixed(std::string& out, double x, int width, int decimals) {
  thread_local line_text text;
  text.clear();
  text.put_fixed(x, width, decimals);
  out += text.view();
}

constexpr std::array<chart_series, 2> traffic_series = {{
    {"messages", "msgs"},
    {"kilobytes", "kb"},
}};
constexpr std::array<chart_series, 1> days_series = {{
    {"days without traffic", "days"},
}};

constexpr std::array<const char*, 8> period_phrases = {
    "today",      "yesterday",  "this week", "last week",
    "this month", "last month", "this year", "last year"};

// "2:246/100", with ".point" only for a point.
std::string addr_text(const fido_addr& a) {
  std::string s = string_format("%u:%u/%u", unsigned{a.zone}, unsigned{a.net},
                                unsigned{a.node});
  if (a.point != 0) append_format(s, ".%u", unsigned{a.point});
  return s;
}

// Days without traffic as the dead area report counts them, from a last
// traffic already one day earlier.
std::uint32_t days_silent(std::uint32_t shown_last_traffic,
                          std::uint32_t end_of_day) {
  return (end_of_day - shown_last_traffic) / seconds_per_day;
}

const char* period_phrase(std::uint8_t period) {
  return period_phrases[static_cast<std::size_t>(period_counter(period))];
}

const char* month_name(const std::tm& t) {
  const int month = t.tm_mon + 1;
  return month_names[month >= 1 && month <= 12 ? static_cast<std::size_t>(month)
                                               : 0];
}

// "2026-12-22", the date of a time value in local time.
void append_iso_date(std::string& out, const std::tm& t) {
  append_format(out, "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday);
}

// <time datetime="2026-12-22">22 Dec 2026</time>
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

// The period of the figures: "this week", or the range of --since and
// --until from the history, "from 2026-01-01 to 2026-12-22".
std::string period_words(const report_input& in) {
  if (in.opts.since.empty()) return period_phrase(in.opts.period);
  std::string s = "from " + in.opts.since + " to ";
  if (!in.opts.until.empty()) return s + in.opts.until;
  append_iso_date(s, in.today);
  return s;
}

std::string title_text(const report_input& in) {
  const report_opts& opts = in.opts;
  std::string s =
      opts.group_summary ? "Group Summary Report" : "Echomail Flow Report";
  if (!opts.since.empty())
    s += " " + period_words(in);
  else if (!opts.group_summary_all)
    s += " for " + period_words(in);
  return s;
}

void append_head(std::string& out, std::string_view title,
                 const report_input& in) {
  out +=
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
      "'none'; style-src ";
  static const std::string style_source = html_style_source();
  out += style_source;
  out +=
      "; base-uri 'none'; form-action 'none'\">\n"
      "<meta name=\"referrer\" content=\"no-referrer\">\n"
      // The first paint waits for the whole page: a table of thousands of
      // rows is laid out once, not again after every part the parser reads.
      "<link rel=\"expect\" href=\"#page-end\" blocking=\"render\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, "
      "initial-scale=1\">\n<meta name=\"generator\" content=\"";
  out += program_text;
  out += "\">\n<title>";
  append_html_escaped(out, title);
  out += " \xE2\x80\x93 ";
  out += addr_text(in.main_addr);
  out += "</title>\n<style>";
  out += html_style_sheet;
  out += "</style>\n</head>\n<body>\n<header>\n<h1>";
  append_html_escaped(out, title);
  out += "</h1>\n<p class=\"meta\">Report date: ";
  append_date(out, in.today);
  out += " \xC2\xB7 System ";
  out += addr_text(in.main_addr);
  if (!in.opts.link_text.empty()) {
    out += " \xC2\xB7 Only areas connected to ";
    append_html_escaped(out, in.opts.link_text);
  }
  out += "</p>\n</header>\n<main>\n";
}

void append_tail(std::string& out) {
  out += "</main>\n<footer id=\"page-end\">report created by ";
  out += program_text;
  out += "</footer>\n</body>\n</html>\n";
}

void append_status_cell(std::string& out, std::uint8_t status) {
  out += "<td>";
  for (char c : status_letters(status))
    if (c != ' ') out += c;
  out += "</td>";
}

constexpr char status_note[] =
    "<p class=\"note\">Status: I inactive, D deadlinked, U unlinked, "
    "F forward request pending, A auto-added, H hidden.</p>\n";

// Long tables come in parts of this many rows, each a table of its own. A
// whole part sits in a box that the browser lays out only when it comes
// into view (a page of 5000 areas is ready in a fraction of the time); the
// last, shorter part is laid out at once, so a short table takes its true
// height. The columns have fixed widths, so the parts line up as one table;
// each repeats the heading.
constexpr std::size_t table_part_rows = 250;

// Opens the part that begins with row `first` of `rows`.
void open_table_part(std::string& out, std::string_view css_class,
                     std::string_view caption, std::string_view head,
                     std::size_t first, std::size_t rows) {
  out += rows - first >= table_part_rows ? "<div class=\"part whole\">"
                                         : "<div class=\"part\">";
  out += "<table class=\"";
  out += css_class;
  out += "\">\n";
  if (!caption.empty()) {
    out += "<caption>";
    append_html_escaped(out, caption);
    out += "</caption>\n";
  }
  out += head;
  out += "<tbody>\n";
}

void close_table_part(std::string& out, std::string_view foot) {
  out += "</tbody>\n";
  out += foot;
  out += "</table></div>\n";
}

// Before row `i` of a parted table of `rows`: a new part when one is full.
void next_table_row(std::string& out, std::size_t i, std::size_t rows,
                    std::string_view css_class, std::string_view head) {
  if (i != 0 && i % table_part_rows == 0) {
    close_table_part(out, "");
    open_table_part(out, css_class, "", head, i, rows);
  }
}

// --- areas -----------------------------------------------------------

struct area_figures {
  std::uint32_t msgs;
  std::uint32_t bytes;
  double msg_share;
  double kb_share;
};

area_figures figures_of(const area_entry& e, const area_totals& totals,
                        const report_opts& opts) {
  const auto k = static_cast<std::size_t>(period_counter(opts.period));
  const area_shares shares = shares_of(e, totals, opts);
  return {e.msgs[k], e.bytes[k], shares.msgs, shares.bytes};
}

std::vector<const area_entry*> listed_areas(const report_input& in) {
  std::vector<const area_entry*> listed;
  listed.reserve(in.table.size());
  for (const auto& e : in.table.entries)
    if (area_listed(*e, in.opts)) listed.push_back(e.get());
  return listed;
}

void append_totals(std::string& out, std::size_t areas,
                   const report_input& in) {
  const area_totals& totals = in.table.totals;
  const report_opts& opts = in.opts;
  out += "<section id=\"totals\">\n<h2>Totals</h2>\n<dl class=\"totals\">";
  out += "<div><dt>Areas listed</dt><dd>";
  append_unsigned(out, static_cast<unsigned long>(areas), 0);
  out += "</dd></div>";
  if (!opts.only_empty) {
    out += "<div><dt>Messages ";
    out += period_words(in);
    out += "</dt><dd>";
    append_unsigned(out, totals.total_msgs, 0);
    out += "</dd></div><div><dt>Kilobytes ";
    out += period_words(in);
    out += "</dt><dd>";
    append_kb(out, totals.total_kb);
    out += "</dd></div>";
  }
  out += "</dl>\n</section>\n";
}

void append_busiest_chart(std::string& out,
                          const std::vector<const area_entry*>& listed,
                          const report_input& in) {
  const std::uint8_t period = in.opts.period;
  std::vector<const area_entry*> busy;
  for (const area_entry* e : listed) {
    const area_figures f = figures_of(*e, in.table.totals, in.opts);
    if (f.msgs != 0 || f.bytes != 0) busy.push_back(e);
  }
  const std::size_t k = static_cast<std::size_t>(period_counter(period));
  const std::size_t n = std::min(busy.size(), html_chart_rows);
  std::partial_sort(busy.begin(), busy.begin() + static_cast<long>(n),
                    busy.end(), [k](const area_entry* a, const area_entry* b) {
                      if (a->msgs[k] != b->msgs[k])
                        return a->msgs[k] > b->msgs[k];
                      if (a->bytes[k] != b->bytes[k])
                        return a->bytes[k] > b->bytes[k];
                      return std::strcmp(a->tag.data(), b->tag.data()) < 0;
                    });
  busy.resize(n);

  out += "<section id=\"busiest\">\n<h2>Busiest areas</h2>\n";
  if (busy.empty()) {
    out += "<p>No listed area had traffic ";
    out += period_words(in);
    out += ".</p>\n</section>\n";
    return;
  }
  std::vector<chart_bar_row> rows;
  rows.reserve(n);
  for (const area_entry* e : busy) {
    const area_figures f = figures_of(*e, in.table.totals, in.opts);
    rows.push_back(
        {tag_utf8(*e),
         {static_cast<double>(f.msgs), kb_of(f.bytes)},
         {count_text(f.msgs, "msg", "msgs"), kb_text(kb_of(f.bytes)) + " Kb"}});
  }
  std::string title = "The ";
  append_unsigned(title, static_cast<unsigned long>(n), 0);
  title += " busiest areas ";
  title += period_words(in);
  title += ", by messages";
  out += "<figure>\n";
  append_bar_chart(out, "busiest-chart", title, traffic_series, rows);
  append_chart_legend(out, traffic_series);
  out += "<figcaption class=\"note\">";
  append_html_escaped(out, title);
  out +=
      "; each measure is drawn to its own scale. The table below lists every "
      "area with its figures.</figcaption>\n</figure>\n</section>\n";
}

// --- history ---------------------------------------------------------

// The recorded weeks of a series: the span from the first to the last week
// that snapshots cover (they cover one stretch of time).
std::span<const history::week_traffic> recorded_weeks(
    std::span<const history::week_traffic> weeks) {
  std::size_t first = 0;
  while (first < weeks.size() && !weeks[first].recorded) ++first;
  std::size_t end = weeks.size();
  while (end > first && !weeks[end - 1].recorded) --end;
  return weeks.subspan(first, end - first);
}

bool has_history(const report_input& in) {
  return in.history != nullptr && !recorded_weeks(in.history->system).empty();
}

// The weeks of the area with `tag`; null when the history has none.
const history::area_weeks* weeks_of(const history::weekly_series& h,
                                    std::string_view tag) {
  auto it = std::lower_bound(h.areas.begin(), h.areas.end(), tag,
                             [](const history::area_weeks& a,
                                std::string_view t) { return a.tag < t; });
  return it != h.areas.end() && it->tag == tag ? &*it : nullptr;
}

void append_trend_cell(std::string& out, const report_input& in,
                       const area_entry& e) {
  out += "<td>";
  const history::area_weeks* a = weeks_of(*in.history, e.tag.data());
  if (a != nullptr) {
    const std::span<const history::week_traffic> span =
        recorded_weeks(std::span<const history::week_traffic>(a->weeks));
    std::vector<double> values;
    std::string title = "messages a week:";
    for (const history::week_traffic& w : span) {
      const std::uint64_t m = w.recorded ? w.msgs : 0;
      values.push_back(static_cast<double>(m));
      title += ' ';
      append_unsigned(title, static_cast<unsigned long>(m), 0);
    }
    if (!values.empty()) append_sparkline(out, values, title);
  }
  out += "</td>";
}

std::string week_label(const report_input& in, std::time_t start) {
  const std::tm t = in.local_time(start);
  return std::to_string(t.tm_mday) + " " + month_name(t) + " " +
         std::to_string(t.tm_year + 1900);
}

constexpr std::array<chart_series, 1> msgs_series = {{
    {"messages", "msgs"},
}};
constexpr std::array<chart_series, 1> kb_series = {{
    {"kilobytes", "kb"},
}};

void append_history(std::string& out, const report_input& in) {
  const std::span<const history::week_traffic> weeks =
      recorded_weeks(in.history->system);
  out += "<section id=\"history\">\n<h2>Weekly traffic</h2>\n";
  std::vector<double> msgs;
  std::vector<double> kb;
  double top_msgs = 0.0;
  double top_kb = 0.0;
  for (const history::week_traffic& w : weeks) {
    msgs.push_back(static_cast<double>(w.msgs));
    kb.push_back(static_cast<double>(w.bytes) / 1024.0);
    top_msgs = std::max(top_msgs, msgs.back());
    top_kb = std::max(top_kb, kb.back());
  }
  const std::string first =
      "week of " + week_label(in, weeks.front().week_start);
  const std::string last = "week of " + week_label(in, weeks.back().week_start);
  const std::string span_text = count_text(weeks.size(), "week", "weeks") +
                                " from the " + "traffic history, " + first +
                                " to " + last;
  out += "<figure>\n";
  const std::vector<std::vector<double>> msg_lines = {msgs};
  append_line_chart(
      out, "weekly-msgs", "Messages a week, " + span_text, msgs_series,
      msg_lines,
      count_text(static_cast<unsigned long>(top_msgs), "msg", "msgs"), first,
      last);
  const std::vector<std::vector<double>> kb_lines = {kb};
  append_line_chart(out, "weekly-kb", "Kilobytes a week, " + span_text,
                    kb_series, kb_lines, kb_text(top_kb) + " Kb", first, last);
  out +=
      "<figcaption class=\"note\">Messages (above) and kilobytes (below) "
      "of the whole system, ";
  append_html_escaped(out, span_text);
  out +=
      ". The table below has the figures; each area's row shows its "
      "weeks as a small line.</figcaption>\n</figure>\n";

  out +=
      "<div class=\"scroll\" id=\"week-table\">\n<table class=\"weeks\">\n"
      "<caption>Weekly traffic of the system</caption>\n<thead><tr>"
      "<th scope=\"col\">Week of</th><th scope=\"col\">Msgs</th>"
      "<th scope=\"col\">Kb</th></tr></thead>\n<tbody>\n";
  for (std::size_t i = 0; i < weeks.size(); ++i) {
    const std::tm t = in.local_time(weeks[i].week_start);
    out += "<tr><td>";
    append_date(out, t);
    out += "</td><td>";
    if (weeks[i].recorded) {
      append_unsigned(out, static_cast<unsigned long>(weeks[i].msgs), 0);
      out += "</td><td>";
      append_kb(out, kb[i]);
    } else {
      out += "not recorded</td><td>";
    }
    out += "</td></tr>\n";
  }
  out += "</tbody>\n</table>\n</div>\n</section>\n";
}

void append_area_table(std::string& out,
                       const std::vector<const area_entry*>& listed,
                       const report_input& in) {
  const area_totals& totals = in.table.totals;
  const bool trend = has_history(in);
  std::string head =
      "<thead><tr><th scope=\"col\">Grp</th><th scope=\"col\">Type</th>"
      "<th scope=\"col\">Area</th><th scope=\"col\">Status</th>"
      "<th scope=\"col\">Msgs</th><th scope=\"col\">% msgs</th>"
      "<th scope=\"col\">Kb</th><th scope=\"col\">% Kb</th>"
      "<th scope=\"col\">Links</th>";
  if (trend) head += "<th scope=\"col\">Weeks</th>";
  if (in.trend != nullptr) head += html_change_head;
  head += "</tr></thead>\n";
  const std::string_view table_class = trend ? "areas trend" : "areas";
  std::string caption = count_text(listed.size(), "area", "areas");
  if (in.opts.only_empty) caption += " without traffic";
  caption += in.opts.since.empty() ? ", figures of " : ", figures ";
  caption += period_words(in);
  caption += ", in report order";
  out +=
      "<section id=\"areas\">\n<h2>Areas</h2>\n"
      "<div class=\"scroll\" id=\"area-table\">\n";
  // --top: the first N rows, then one row of the others.
  const std::size_t shown =
      in.opts.top == 0 ? listed.size() : std::min(in.opts.top, listed.size());
  open_table_part(out, table_class, caption, head, 0, shown);
  for (std::size_t i = 0; i < shown; ++i) {
    next_table_row(out, i, shown, table_class, head);
    const area_entry* e = listed[i];
    in.prog.step(area_line_tick_interval);
    const area_figures f = figures_of(*e, totals, in.opts);
    out += "<tr><td>";
    append_int(out, e->group, 0);
    out += "</td><td>";
    out += type_names[static_cast<std::size_t>(type_index(e->type))];
    out += "</td><td>";
    append_html_cp437(out, e->tag.data());
    out += "</td>";
    append_status_cell(out, e->status);
    out += "<td>";
    append_unsigned(out, f.msgs, 0);
    out += "</td><td>";
    append_fixed(out, f.msg_share, 0, 2);
    out += "</td><td>";
    append_kb(out, kb_of(f.bytes));
    out += "</td><td>";
    append_fixed(out, f.kb_share, 0, 2);
    out += "</td><td>";
    append_int(out, e->link_count, 0);
    out += "</td>";
    if (trend) append_trend_cell(out, in, *e);
    if (in.trend != nullptr)
      append_change_cells(out, in.trend->msgs(*e), in.trend->bytes(*e));
    out += "</tr>\n";
  }
  trend_sums change_total;
  if (in.trend != nullptr)
    for (const area_entry* e : listed)
      change_total.add(in.trend->msgs(*e), in.trend->bytes(*e));
  if (shown < listed.size()) {
    other_areas rest;
    trend_sums rest_change;
    for (std::size_t i = shown; i < listed.size(); ++i) {
      rest.add(*listed[i]);
      if (in.trend != nullptr)
        rest_change.add(in.trend->msgs(*listed[i]),
                        in.trend->bytes(*listed[i]));
    }
    append_other_areas_row(
        out, rest, static_cast<std::size_t>(period_counter(in.opts.period)),
        trend ? 10 : 9, in.trend != nullptr ? &rest_change : nullptr);
  }
  std::string foot;
  if (!in.opts.only_empty) {
    foot = "<tfoot><tr><th scope=\"row\" colspan=\"4\">Total</th><td>";
    append_unsigned(foot, totals.total_msgs, 0);
    foot += "</td><td></td><td>";
    append_kb(foot, totals.total_kb);
    foot += "</td><td></td><td></td>";
    if (trend) foot += "<td></td>";
    if (in.trend != nullptr)
      append_change_cells(foot, change_total.msgs, change_total.bytes);
    foot += "</tr></tfoot>\n";
  }
  close_table_part(out, foot);
  out += "</div>\n";
  out += status_note;
  out += "</section>\n";
}

// --- groups ----------------------------------------------------------

void append_groups(std::string& out, const report_input& in) {
  const std::vector<group_row> groups = group_rows(in);
  out += "<section id=\"groups\">\n<h2>Groups</h2>\n";
  if (in.opts.group_summary_all)
    out +=
        "<p class=\"note\">Each group's figures add this year's and last "
        "year's traffic to that of the period.</p>\n";

  std::vector<const group_row*> busy;
  for (const group_row& g : groups)
    if (g.msgs != 0 || g.bytes != 0) busy.push_back(&g);
  const std::size_t n = std::min(busy.size(), html_chart_rows);
  std::stable_sort(busy.begin(), busy.end(),
                   [](const group_row* a, const group_row* b) {
                     if (a->msgs != b->msgs) return a->msgs > b->msgs;
                     return a->bytes > b->bytes;
                   });
  busy.resize(n);
  if (!busy.empty()) {
    std::vector<chart_bar_row> rows;
    for (const group_row* g : busy) {
      std::string label = std::to_string(g->group);
      if (!g->description.empty()) label += " " + g->description;
      const double kb = static_cast<double>(g->bytes) / 1024.0;
      rows.push_back(
          {label,
           {static_cast<double>(g->msgs), kb},
           {count_text(g->msgs, "msg", "msgs"), kb_text(kb) + " Kb"}});
    }
    const std::string title =
        busy.size() == groups.size()
            ? std::string("Traffic of the groups")
            : "Traffic of the " + std::to_string(n) + " busiest groups";
    out += "<figure>\n";
    append_bar_chart(out, "group-chart", title, traffic_series, rows);
    append_chart_legend(out, traffic_series);
    out += "<figcaption class=\"note\">";
    append_html_escaped(out, title);
    out +=
        ", busiest first; each measure is drawn to its own scale. The table "
        "below lists every group.</figcaption>\n</figure>\n";
  }

  out +=
      "<div class=\"scroll\" id=\"group-table\">\n<table class=\"groups\">\n"
      "<caption>";
  out += count_text(groups.size(), "group", "groups");
  out +=
      "</caption>\n<thead><tr><th scope=\"col\">Grp</th>"
      "<th scope=\"col\">Description</th><th scope=\"col\">Msgs</th>"
      "<th scope=\"col\">Kb</th><th scope=\"col\">Areas</th>";
  if (in.trend != nullptr) out += html_change_head;
  out += "</tr></thead>\n<tbody>\n";
  std::array<trend_sums, 256> changes{};
  if (in.trend != nullptr) changes = trend_by_group(in.table, *in.trend);
  std::uint64_t total_msgs = 0;
  std::uint64_t total_bytes = 0;
  unsigned long total_areas = 0;
  for (const group_row& g : groups) {
    out += "<tr><td>";
    append_int(out, g.group, 0);
    out += "</td><td>";
    append_html_escaped(out, g.description);
    out += "</td><td>";
    append_unsigned(out, static_cast<unsigned long>(g.msgs), 0);
    out += "</td><td>";
    append_kb(out, static_cast<double>(g.bytes) / 1024.0);
    out += "</td><td>";
    append_unsigned(out, g.areas, 0);
    out += "</td>";
    if (in.trend != nullptr) {
      const trend_sums& c = changes[static_cast<std::size_t>(g.group)];
      append_change_cells(out, c.msgs, c.bytes);
    }
    out += "</tr>\n";
    total_msgs += g.msgs;
    total_bytes += g.bytes;
    total_areas += g.areas;
  }
  out += "</tbody>\n<tfoot><tr><th scope=\"row\" colspan=\"2\">Total</th><td>";
  append_unsigned(out, static_cast<unsigned long>(total_msgs), 0);
  out += "</td><td>";
  append_kb(out, static_cast<double>(total_bytes) / 1024.0);
  out += "</td><td>";
  append_unsigned(out, total_areas, 0);
  out += "</td>";
  if (in.trend != nullptr) {
    trend_sums total;
    for (const group_row& g : groups) {
      const trend_sums& c = changes[static_cast<std::size_t>(g.group)];
      total.add(c.msgs, c.bytes);
    }
    append_change_cells(out, total.msgs, total.bytes);
  }
  out += "</tr></tfoot>\n</table>\n</div>\n</section>\n";
}

// --- dead areas ------------------------------------------------------

// An area of the dead list: its last traffic as shown (one day earlier).
struct dead_row {
  const area_entry* entry;
  std::uint32_t shown_last;
  std::uint32_t days;
};

void append_dead_table(std::string& out, const std::vector<dead_row>& rows,
                       const report_input& in, std::string_view caption) {
  static constexpr std::string_view head =
      "<thead><tr><th scope=\"col\">Grp</th>"
      "<th scope=\"col\">Type</th><th scope=\"col\">Area</th>"
      "<th scope=\"col\">Status</th><th scope=\"col\">Last traffic</th>"
      "<th scope=\"col\">Days</th></tr></thead>\n";
  out += "<div class=\"scroll\" id=\"dead-table\">\n";
  open_table_part(out, "dead", caption, head, 0, rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    next_table_row(out, i, rows.size(), "dead", head);
    const dead_row& r = rows[i];
    const area_entry& e = *r.entry;
    out += "<tr><td>";
    append_int(out, e.group, 0);
    out += "</td><td>";
    out += type_names[static_cast<std::size_t>(type_index(e.type))];
    out += "</td><td>";
    append_html_cp437(out, e.tag.data());
    out += "</td>";
    append_status_cell(out, e.status);
    out += "<td>";
    append_date(out, in.local_time(static_cast<std::time_t>(r.shown_last)));
    out += "</td><td>";
    append_unsigned(out, r.days, 0);
    out += "</td></tr>\n";
  }
  close_table_part(out, "");
  out += "</div>\n";
  out += status_note;
}

std::string dead_summary(std::size_t areas, unsigned days) {
  std::string s =
      count_text(static_cast<unsigned long>(areas), "area", "areas");
  s += " without traffic for at least ";
  s += count_text(days, "day", "days");
  return s;
}

void append_dead_section(std::string& out, const report_input& in) {
  std::vector<dead_row> rows;
  const std::uint32_t end = in.end_of_day;
  const std::uint32_t least = (html_dead_days - 1u) * seconds_per_day;
  for (const auto& e : in.table.entries) {
    const std::uint32_t last = e->last_traffic;
    if (last == 0 || e->msgs[this_day] != 0 || last > end) continue;
    if (end - last < least) continue;
    const std::uint32_t shown = last - seconds_per_day;
    rows.push_back({e.get(), shown, days_silent(shown, end)});
  }
  std::stable_sort(
      rows.begin(), rows.end(), [](const dead_row& a, const dead_row& b) {
        if (a.days != b.days) return a.days > b.days;
        return std::strcmp(a.entry->tag.data(), b.entry->tag.data()) < 0;
      });
  out += "<section id=\"dead\">\n<h2>Dead areas</h2>\n";
  const std::string summary = dead_summary(rows.size(), html_dead_days);
  if (rows.empty()) {
    out += "<p>No selected area has been without traffic for ";
    append_unsigned(out, html_dead_days, 0);
    out += " days or more.</p>\n</section>\n";
    return;
  }
  append_dead_table(out, rows, in, summary + ", longest silent first");
  out += "</section>\n";
}

}  // namespace

void append_html_statistics_page(std::string& out, const report_input& in) {
  const std::vector<const area_entry*> listed = listed_areas(in);
  out.reserve(out.size() + 4096 + listed.size() * 200);
  append_head(out, title_text(in), in);
  append_totals(out, listed.size(), in);
  if (in.opts.group_summary) append_groups(out, in);
  append_busiest_chart(out, listed, in);
  append_area_table(out, listed, in);
  if (!in.opts.group_summary) append_groups(out, in);
  if (has_history(in)) append_history(out, in);
  append_dead_section(out, in);
  append_tail(out);
}

void append_html_dead_page(std::string& out, const report_input& in) {
  std::vector<dead_row> rows;
  rows.reserve(in.table.size());
  for (const auto& e : in.table.entries)
    rows.push_back({e.get(), e->last_traffic,
                    days_silent(e->last_traffic, in.end_of_day)});
  append_head(out, "Dead Area Report", in);
  const std::string summary = dead_summary(rows.size(), in.opts.dead_days);
  out += "<section id=\"totals\">\n<h2>Totals</h2>\n<p>";
  append_html_escaped(out, summary);
  out += ".</p>\n</section>\n";

  std::vector<const dead_row*> oldest;
  for (const dead_row& r : rows) oldest.push_back(&r);
  const std::size_t n = std::min(oldest.size(), html_chart_rows);
  std::stable_sort(
      oldest.begin(), oldest.end(),
      [](const dead_row* a, const dead_row* b) { return a->days > b->days; });
  oldest.resize(n);
  std::vector<chart_bar_row> bars;
  for (const dead_row* r : oldest)
    bars.push_back({tag_utf8(*r->entry),
                    {static_cast<double>(r->days)},
                    {count_text(r->days, "day", "days")}});
  out += "<section id=\"dead\">\n<h2>Dead areas</h2>\n";
  if (!bars.empty()) {
    const std::string title =
        "The " + std::to_string(n) + " longest silent areas";
    out += "<figure>\n";
    append_bar_chart(out, "dead-chart", title, days_series, bars);
    append_chart_legend(out, days_series);
    out += "<figcaption class=\"note\">";
    append_html_escaped(out, title);
    out +=
        ", in days without traffic. The table below lists every dead "
        "area.</figcaption>\n</figure>\n";
  }
  in.prog.ticks(rows.size());  // one turn per line, as the text report
  if (in.opts.top != 0 && in.opts.top < rows.size()) {
    // --top: the first N, and the count of the others.
    const std::size_t others = rows.size() - in.opts.top;
    rows.resize(in.opts.top);
    append_dead_table(out, rows, in, summary + ", in report order");
    out += "<p>And ";
    out += other_areas_text(static_cast<std::uint32_t>(others));
    out += ".</p>\n";
  } else {
    append_dead_table(out, rows, in, summary + ", in report order");
  }
  out += "</section>\n";
  append_tail(out);
}

void html_report_writer::flow_report(platform::text_writer& out,
                                     const report_input& in) {
  std::string page;
  append_html_statistics_page(page, in);
  out.put(page);
}

void html_report_writer::group_summary(platform::text_writer& out,
                                       const report_input& in) {
  flow_report(out, in);
}

void html_report_writer::dead_area_report(platform::text_writer& out,
                                          const report_input& in) {
  std::string page;
  append_html_dead_page(page, in);
  out.put(page);
}

}  // namespace vornel
