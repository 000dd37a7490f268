/*
 * Writes what surrounds the sections of a page: the head with its style sheet and content policy,
 * the title line, and the closing footer. The policy admits styles only by their SHA-256 hash, so
 * the sheet and its hash are picked together, with or without the rules for the history lines.
 * append_head leaves the main element open, the sections follow, and append_tail closes it.
 */
#include "report/html_page_frame.h"

#include "platform/format.h"
#include "platform/sha256.h"
#include "report/html_format.h"
#include "report/html_history.h"
#include "report/html_text.h"
#include "vocab/fido_addr.h"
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
    ".scroll{overflow-x:auto}.scroll:focus-visible{outline:2px solid "
    "var(--msgs);outline-offset:2px}\n"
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
    ".areas,.dead{table-layout:fixed;width:100%}.in-areas{min-width:42rem}"
    ".in-dead{min-width:34rem}\n"
    ".areas th:nth-child(1),.dead th:nth-child(1){width:6%}"
    ".areas th:nth-child(2){width:12%}.dead th:nth-child(2){width:14%}"
    ".areas th:nth-child(3){width:27%}.dead th:nth-child(3){width:38%}"
    ".areas th:nth-child(4),.dead th:nth-child(4){width:8%}"
    ".areas th:nth-child(5){width:10%}.areas th:nth-child(6){width:9%}"
    ".areas th:nth-child(7){width:11%}.areas th:nth-child(8){width:9%}"
    ".areas th:nth-child(9){width:8%}.dead th:nth-child(5){width:21%}"
    ".dead th:nth-child(6){width:13%}\n"
    ".in-trend{min-width:46rem}"
    ".trend th:nth-child(1){width:5%}.trend th:nth-child(2){width:11%}"
    ".trend th:nth-child(3){width:19%}.trend th:nth-child(4){width:8%}"
    ".trend th:nth-child(5){width:8%}.trend th:nth-child(6){width:8%}"
    ".trend th:nth-child(7){width:9%}.trend th:nth-child(8){width:8%}"
    ".trend th:nth-child(9){width:7%}.trend th:nth-child(10){width:17%}\n"
    ".weeks{min-width:20rem}.weeks :is(td,th):not(:first-child)"
    "{text-align:right}.weeks :is(td,th):nth-child(4){text-align:left}\n"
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
    ".lines{overflow:visible}.mark{fill:#fff;stroke-width:2}"
    ".mark.msgs{stroke:var(--msgs)}.mark.kb{stroke:var(--kb)}"
    ".now{stroke:var(--soft);stroke-width:1.5;stroke-dasharray:4 3}\n"
    ".spark{vertical-align:middle}.spark polyline{fill:none;"
    "stroke:var(--msgs);stroke-width:1.5}\n"
    "footer{margin:2rem 0 1rem;font-size:.85rem;color:var(--soft)}\n"
    "@media print{body{max-width:none;font-size:10pt;padding:0}"
    ".whole{content-visibility:visible}"
    ".scroll{overflow:visible}h2{break-after:avoid}"
    "tr,.chart,figure{break-inside:avoid}"
    "*{-webkit-print-color-adjust:exact;print-color-adjust:exact}}\n";

// Joined to the end of the main sheet and hashed with it as one text, for pages with a history. It
// goes into the same style element, since the policy names a single hash.
const std::string_view html_history_style =
    ".trend svg{width:75px;height:18px;vertical-align:middle}"
    ".trend path{fill:none;stroke:var(--msgs);stroke-width:1.5;"
    "stroke-linejoin:round}\n";

std::string html_style_source() { return html_style_source(html_style_sheet); }

// Builds the source expression for the policy; the single quotes are part of its syntax. `sheet`
// must be byte for byte the text of the style element, as one changed space gives another hash and
// the browser then drops the whole sheet.
std::string html_style_source(std::string_view sheet) {
  const platform::sha256_digest d = platform::sha256(sheet);
  // The raw digest bytes are encoded, not their hex form, as the policy syntax expects base64.
  return "'sha256-" +
         platform::base64(std::string_view(
             reinterpret_cast<const char*>(d.data()), d.size())) +
         "'";
}

}  // namespace vornel

namespace vornel::html {

// A history range takes precedence and is named for both kinds of report. Otherwise the period is
// added, except for a summary of all periods, which has no single one to name. Results are, for
// example, "Echomail Flow Report for this week" and "Group Summary Report from 2026-01-01 to
// 2026-12-22".
std::string title_text(const report_input& in) {
  const report_view& opts = in.opts;
  std::string s = opts.layout.group_summary ? "Group Summary Report"
                                            : "Echomail Flow Report";
  if (!opts.history.since.empty()) {
    s += ' ';
    // The words already begin with "from" here, so only a space is put before them.
    s += period_words(in);
  } else if (!opts.layout.group_summary_all) {
    s += " for ";
    s += period_words(in);
  }
  return s;
}

void append_head(std::string& out, std::string_view title,
                 const report_input& in) {
  // The policy has to come before the style element, as one in a meta element does not cover what
  // stands ahead of it. It blocks what it does not name, so a script, an outside image or a style
  // attribute added to a section would have no effect.
  out +=
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
      "'none'; style-src ";
  // A page with the history has the rules of its small lines too.
  static const std::string history_sheet =
      std::string(html_style_sheet) + std::string(html_history_style);
  // This one flag picks the hash in the policy and, further down, the sheet itself. If the two
  // choices ever differed, the page would appear without styles.
  const bool history = has_history(in);
  // Hashed on the first call and then kept, which works because both sheets are constants and
  // nothing here depends on `in`. The joined sheet has to be declared before the hash made from
  // it.
  static const std::string style_source = html_style_source();
  static const std::string history_source = html_style_source(history_sheet);
  out += history ? history_source : style_source;
  out +=
      "; base-uri 'none'; form-action 'none'\">\n"
      "<meta name=\"referrer\" content=\"no-referrer\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, "
      "initial-scale=1\">\n<meta name=\"generator\" content=\"";
  out += program_text;
  out += "\">\n<title>";
  // The title can hold the dates of the history range, which come from the options, so it is
  // escaped here and again in the heading.
  append_html_escaped(out, title);
  out += " \xE2\x80\x93 ";
  out += fido_addr_text(in.main_addr, point_part::when_set);
  out += "</title>\n<style>";
  // Nothing may be written between the style tags but the sheet, not even a line break, because
  // the browser hashes all the text inside them.
  out += history ? std::string_view(history_sheet) : html_style_sheet;
  out += "</style>\n</head>\n<body>\n<header>\n<h1>";
  append_html_escaped(out, title);
  out += "</h1>\n<p class=\"meta\">Report date: ";
  append_date(out, in.today);
  out += " \xC2\xB7 System ";
  out += fido_addr_text(in.main_addr, point_part::when_set);
  // The link is named only if the report was limited to one; its text comes from the options and
  // is escaped.
  if (!in.opts.selection.link_text.empty()) {
    out += " \xC2\xB7 Only areas connected to ";
    append_html_escaped(out, in.opts.selection.link_text);
  }
  out += "</p>\n</header>\n<main>\n";
}

// Closes the main, body and html elements that append_head opened, so it goes last, once per page.
void append_tail(std::string& out) {
  out += "</main>\n<footer>report created by ";
  out += program_text;
  out += "</footer>\n</body>\n</html>\n";
}

}  // namespace vornel::html
