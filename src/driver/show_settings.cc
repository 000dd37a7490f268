/*
 * Builds a plain text of "name: value" lines from a parsed run request, the environment and the
 * configuration file, and turns refusals into an exit status. show_settings_text collects the
 * lines in a settings_printer in a fixed order; show_settings adds refusal lines to that text and
 * prints it once. Several values can come from more than one place, and the text then names the
 * place. That label is worked out apart from the value, so both must follow the same order of
 * precedence.
 */
#include "driver/show_settings.h"

#include <vector>

#include "driver/configured_system.h"
#include "driver/history_run.h"
#include "driver/ignored_args.h"
#include "driver/options.h"
#include "driver/run_checks.h"
#include "vocab/exit_status.h"

namespace vornel {
namespace {

// Indexed by what period_counter returns, with no range check, so the order and the eight entries
// must keep to that numbering.
constexpr const char* period_names[8] = {
    "this day",   "last day",   "this week", "last week",
    "this month", "last month", "this year", "last year"};

// The index is the numeric value of a sort_word: a new or moved word there needs the same change
// here and in the loop bound of 10.
constexpr const char* sort_names[10] = {"-sag", "-sdg", "-san", "-sdn", "-sam",
                                        "-sdm", "-sak", "-sdk", "-sad", "-sdd"};

const char* yes_no(bool b) { return b ? "yes" : "no"; }

// An argument as a shell would need it: in double quotes when it holds a
// blank, a quote or nothing.
std::string shown_argument(const std::string& arg) {
  // A single quote makes the argument quoted too, though it needs no backslash inside double
  // quotes. An empty argument skips the early return and comes out as two double quotes, so it
  // stays visible in the list.
  if (!arg.empty() && arg.find_first_of(" \t\"'\\$`") == std::string::npos)
    return arg;
  std::string out = "\"";
  for (char c : arg) {
    // These four keep their meaning for a shell inside double quotes: a$b becomes "a\$b".
    if (c == '"' || c == '\\' || c == '$' || c == '`') out += '\\';
    out += c;
  }
  return out + "\"";
}

const char* run_kind_text(run_kind kind) {
  switch (kind) {
    case run_kind::counter_reset:
      return "counter reset";
    case run_kind::snapshot:
      return "snapshot of imail.ar into the history";
    case run_kind::history_query:
      return "weekly history";
    case run_kind::help:
      return "help";
    case run_kind::version:
      return "version";
    case run_kind::usage_screen:
      return "usage screen";
    case run_kind::job_list:
      return "job list";
    case run_kind::tag_list:
      return "area tag list";
    case run_kind::link_report:
      return "link report";
    case run_kind::report:
    case run_kind::show_settings:
      break;
  }
  return "report";
}

// A warning of the scan as a line: without its leading line ends and
// bell.
std::string warning_line(const std::string& text) {
  // The npos test covers a text made up of only these characters; substr would throw on that
  // position.
  std::size_t start = text.find_first_not_of("\n\r\a");
  return start == std::string::npos ? "" : text.substr(start);
}

class settings_printer {
 public:
  void line(const std::string& name, const std::string& value) {
    out_ += name + ": " + value + "\n";
  }
  std::string& text() { return out_; }

 private:
  std::string out_;
};

// in_file says that the file holds a value, not that it is the one in use: the environment is
// asked first, as the callers do when they pick the value.
std::string source_of(const platform::system& sys, const std::string& var,
                      bool in_file) {
  if (sys.env(var)) return " (environment " + var + ")";
  if (in_file) return " (configuration file)";
  return "";
}

}  // namespace

std::string show_settings_text(const run_request& req,
                               const platform::system& sys) {
  const report_opts& o = req.settings;
  const config_file& c = req.config;
  settings_printer p;
  p.line("configuration file", c.path.empty() ? "none" : c.path);
  if (!req.job.empty()) {
    auto it = c.jobs.find(req.job);
    p.line("job", req.job + (it == c.jobs.end()
                                 ? std::string()
                                 : " (" + c.path + ":" +
                                       std::to_string(it->second.line) + ")"));
  }
  std::string args;
  for (const std::string& a : req.args) {
    if (!args.empty()) args += ' ';
    args += shown_argument(a);
  }
  p.line("arguments", args);
  p.line("run", run_kind_text(req.kind));

  const std::optional<std::string> imail =
      sys.env("IMAIL") ? sys.env("IMAIL") : c.imail;
  p.line("IMAIL", imail ? *imail + source_of(sys, "IMAIL", c.imail.has_value())
                        : std::string("not set (the current directory)"));
  // A drive has a line only when its VORNEL_DRIVE_ variable or the file gives it a directory; the
  // variable wins when both do.
  for (char d = 'A'; d <= 'Z'; ++d) {
    const std::string var = std::string("VORNEL_DRIVE_") + d;
    auto in_file = c.drives.find(d);
    std::optional<std::string> dir = sys.env(var);
    if (!dir && in_file != c.drives.end()) dir = in_file->second;
    if (!dir) continue;
    p.line(std::string("drive ") + d,
           *dir + source_of(sys, var, in_file != c.drives.end()));
  }
  // First match wins: --db, then VORNEL_DB, then the file. An empty db_path counts as no --db.
  if (!o.history.db_path.empty())
    p.line("history database", o.history.db_path + " (--db)");
  else if (sys.env("VORNEL_DB"))
    p.line("history database",
           *sys.env("VORNEL_DB") + " (environment VORNEL_DB)");
  else if (c.db)
    p.line("history database", *c.db + " (configuration file)");
  else
    p.line("history database", "the default place");
  // h holds the merged setting, while o.history still holds what the command line gave; looking at
  // the latter tells which source to name.
  if (const history_settings h = with_configured_pruning(o.history, c);
      !h.prune_before.empty())
    p.line("prune before", h.prune_before + (o.history.prune_before.empty()
                                                 ? " (configuration file)"
                                                 : " (--prune-before)"));
  // A negative o.wait_seconds means that --wait was not given, so --wait with 0 is still labelled
  // as coming from the command line.
  const int wait = run_wait_seconds(o.wait_seconds, c);
  p.line("wait", std::to_string(wait) + " s" +
                     (o.wait_seconds >= 0 ? " (--wait)"
                      : c.wait            ? " (configuration file)"
                                          : ""));

  const int period = period_counter(fold_period(o));
  p.line("period", period_names[period]);
  // The order settles overlaps: dead areas hide a group summary, and a group summary hides the
  // long format.
  if (o.selection.dead_days != 0)
    p.line("report", "dead areas, more than " +
                         std::to_string(o.selection.dead_days) + " days");
  else if (o.layout.group_summary)
    p.line("report", o.layout.group_summary_all ? "group summary, all values"
                                                : "group summary");
  else
    p.line("report", o.layout.long_format ? "echomail flow, long format"
                                          : "echomail flow");
  std::string sort;
  // The words come out in the order of sort_names, not in that of the command line.
  for (int w = 0; w < 10; ++w)
    if (o.order.sort.has(static_cast<sort_word>(w))) {
      if (!sort.empty()) sort += ' ';
      sort += sort_names[w];
    }
  p.line("sort", sort.empty() ? "by name" : sort);
  const selection_settings& s = o.selection;
  p.line("include empty areas",
         s.only_empty ? "only empty ones" : yes_no(s.include_empty));
  p.line("groups included",
         s.include_groups.empty() ? "all" : s.include_groups);
  p.line("groups excluded",
         s.exclude_groups.empty() ? "none" : s.exclude_groups);
  p.line("area tags", s.tag_pattern.empty() ? "all" : s.tag_pattern);
  p.line("status included",
         s.include_status.empty() ? "all" : s.include_status);
  p.line("status excluded",
         s.exclude_status.empty() ? "none" : s.exclude_status);
  p.line("types excluded", s.exclude_types.empty() ? "none" : s.exclude_types);
  p.line("link", s.link_text.empty() ? "any" : s.link_text);

  const std::string& file = o.output.report_file;
  // A leading + means append and is cut off: +my.lst shows as my.lst, and a lone + as
  // areastat.lst. resolve_report_file has the same rule, so the two must change together.
  if (!file.empty() && file[0] == '+')
    p.line("report file",
           (file.size() == 1 ? std::string("areastat.lst") : file.substr(1)) +
               " (appended to)");
  else
    p.line("report file", file == "-" ? "standard output" : file);
  p.line("format", report_format_name(o.layout.format));
  p.line("charset",
         o.output.charset == report_charset::utf8 ? "utf-8" : "cp437");

  const posting_settings& post = o.posting;
  p.line("netmail",
         post.post_netmail
             ? std::string("yes") + (post.attrib_letters.empty()
                                         ? ""
                                         : ", -attrib" + post.attrib_letters)
             : "no");
  p.line("echomail area", post.pkt_area.empty() ? "none" : post.pkt_area);
  p.line("subject", post.subject);
  p.line("origin line", post.origin_text);
  p.line("destination",
         post.dest_text.empty() ? "the main address" : post.dest_text);
  p.line("origin",
         post.orig_text.empty() ? "the main address" : post.orig_text);
  p.line("split", std::to_string(post.split_kb) + " Kb");
  p.line("chrs kludge", yes_no(post.chrs));

  p.line("record a snapshot",
         o.history.record_only ? "only that" : yes_no(o.history.record));
  // An until without a since prints nothing.
  if (!o.history.since.empty())
    p.line("range", o.history.since + " to " +
                        (o.history.until.empty() ? "today" : o.history.until));
  if (!o.history.history_pattern.empty())
    p.line("history of", o.history.history_pattern);
  if (o.reset.reset_counters)
    p.line("reset", std::string(o.reset.reset_dates ? "counters and dates"
                                                    : "counters") +
                        (o.reset.dry_run ? " (dry run)" : ""));
  if (!o.option_file.empty()) p.line("option file", o.option_file);
  p.line("quiet", yes_no(o.quiet));

  for (const std::string& w :
       ignored_argument_warnings(req.args, req.scan_stop))
    p.line("warning", warning_line(w));
  return p.text();
}

int show_settings(const run_request& req, platform::system& sys) {
  std::string text = show_settings_text(req, sys);
  int rc = exit_ok;
  // The refusal is looked up only if there is a warning; a warning without a refusal leaves the
  // status at exit_ok.
  if (!ignored_argument_warnings(req.args, req.scan_stop).empty()) {
    if (std::string refusal = refusal_after_warnings(req); !refusal.empty()) {
      text += "refused: " + refusal + "\n";
      rc = exit_usage;
    }
  }
  // Checked whether or not there were warnings, so a request can end with two refused lines.
  if (std::string conflict = reset_selection_conflict(req.settings);
      !conflict.empty()) {
    text += "refused: " + conflict + "\n";
    rc = exit_usage;
  }
  // Printed on refusal too, so the user sees the settings along with the reason.
  sys.out(text);
  return rc;
}

}  // namespace vornel
