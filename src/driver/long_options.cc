/*
 * Turns --name and --name=value arguments into fields of report_opts. apply_long_options walks the
 * leading arguments, splits each long one at its "=", looks the name up in a table and checks
 * whether a value is due before it calls the setter of that row. A setter either stores its value
 * and returns true, or leaves its field alone, puts a message in error and returns false. The
 * first message ends the walk and goes back to the caller, with the options before it already
 * stored.
 */
#include "driver/long_options.h"

#include <array>

#include "platform/ascii.h"
#include "report/top_fold.h"
#include "vocab/iso_date.h"

namespace vornel {
namespace {

// The setters share one signature so that the table can hold them as plain function pointers;
// those without a value leave the last two parameters unnamed.
bool set_help(report_opts& o, std::string_view, std::string&) {
  o.long_help = true;
  return true;
}

bool set_version(report_opts& o, std::string_view, std::string&) {
  o.long_version = true;
  return true;
}

bool set_quiet(report_opts& o, std::string_view, std::string&) {
  o.quiet = true;
  return true;
}

bool set_dry_run(report_opts& o, std::string_view, std::string&) {
  o.reset.dry_run = true;
  return true;
}

// The names must match exactly, in lower case as well. While it searches, the loop gathers the
// names passed over, so after a miss the list for the message is complete and follows
// report_formats without a second place to keep up to date.
bool set_format(report_opts& o, std::string_view value, std::string& error) {
  std::string names;
  for (std::size_t i = 0; i < report_formats.size(); ++i) {
    const report_format f = report_formats[i];
    if (value == report_format_name(f)) {
      o.layout.format = f;
      return true;
    }
    // The last name is joined with " or ", the ones between with a comma: a, b or c.
    if (i != 0) names += i + 1 == report_formats.size() ? " or " : ", ";
    names += report_format_name(f);
  }
  error = "unknown report format '" + std::string(value) + "' (" + names + ")";
  return false;
}

bool set_record(report_opts& o, std::string_view, std::string&) {
  o.history.record = true;
  return true;
}

// Sets record too, so code that asks only for record sees this option as well.
bool set_record_only(report_opts& o, std::string_view, std::string&) {
  o.history.record = true;
  o.history.record_only = true;
  return true;
}

bool set_db(report_opts& o, std::string_view value, std::string& error) {
  // Reached by "--db=": a bare "--db" is refused in apply_long_options before any setter runs. The
  // same goes for the other empty checks below.
  if (value.empty()) {
    error = "--db needs a path";
    return false;
  }
  o.history.db_path = value;
  return true;
}

// Shared by the three date options. The date is parsed only to check it and is stored as the text
// given, so a reader of the field has to parse it again. The name comes without its dashes and
// serves the message alone.
bool set_date(std::string& field, std::string_view name, std::string_view value,
              std::string& error) {
  if (!parse_iso_date(value)) {
    error = "--" + std::string(name) + "=" + std::string(value) +
            ": not a date (YYYY-MM-DD, for example 2026-01-31)";
    return false;
  }
  field = value;
  return true;
}

bool set_since(report_opts& o, std::string_view value, std::string& error) {
  return set_date(o.history.since, "since", value, error);
}

bool set_until(report_opts& o, std::string_view value, std::string& error) {
  return set_date(o.history.until, "until", value, error);
}

bool set_prune_before(report_opts& o, std::string_view value,
                      std::string& error) {
  return set_date(o.history.prune_before, "prune-before", value, error);
}

bool set_vacuum(report_opts& o, std::string_view, std::string&) {
  o.history.vacuum = true;
  return true;
}

bool set_history(report_opts& o, std::string_view value, std::string& error) {
  if (value.empty()) {
    error = "--history needs an area tag or pattern";
    return false;
  }
  // A longer pattern is cut to 50 bytes without a message; substr takes a shorter one whole.
  o.history.history_pattern = value.substr(0, 50);
  return true;
}

// Unlike --format, this ignores case and takes two spellings of UTF-8.
bool set_charset(report_opts& o, std::string_view value, std::string& error) {
  if (equal_ignoring_case(value, "cp437"))
    o.output.charset = report_charset::cp437;
  else if (equal_ignoring_case(value, "utf-8") ||
           equal_ignoring_case(value, "utf8"))
    o.output.charset = report_charset::utf8;
  else {
    error =
        "unknown character set '" + std::string(value) + "' (cp437 or utf-8)";
    return false;
  }
  return true;
}

bool set_list_tags(report_opts& o, std::string_view, std::string&) {
  o.list_tags = true;
  return true;
}

bool set_chrs(report_opts& o, std::string_view, std::string&) {
  o.posting.chrs = true;
  return true;
}

// Takes 1 to top_max. The limit of four characters keeps n at 9999 or less, so the sum cannot
// overflow. Once a character is no digit, digits stays false and n stops growing. "0007" gives 7,
// while "0", "12a" and "00007" are refused.
bool set_top(report_opts& o, std::string_view value, std::string& error) {
  std::size_t n = 0;
  bool digits = !value.empty() && value.size() <= 4;
  for (char c : value) {
    if (c < '0' || c > '9') digits = false;
    if (digits) n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  if (!digits || n == 0 || n > top_max) {
    error = "--top=" + std::string(value) + ": not a number of areas (1 to " +
            std::to_string(top_max) + ")";
    return false;
  }
  o.layout.top = n;
  return true;
}

bool set_trend(report_opts& o, std::string_view, std::string&) {
  o.layout.trend = true;
  return true;
}

// Only an empty value is refused here; whether the directory exists is not looked at.
bool set_metrics_dir(report_opts& o, std::string_view value,
                     std::string& error) {
  if (value.empty()) {
    error = "--metrics-dir needs a directory";
    return false;
  }
  o.output.metrics_dir = value;
  return true;
}

bool set_config(report_opts& o, std::string_view value, std::string& error) {
  if (value.empty()) {
    error = "--config needs a path";
    return false;
  }
  o.config_path = value;
  return true;
}

bool set_job(report_opts& o, std::string_view value, std::string& error) {
  if (value.empty()) {
    error = "--job needs the name of a job (vornel --jobs lists them)";
    return false;
  }
  o.job_name = value;
  return true;
}

bool set_jobs(report_opts& o, std::string_view, std::string&) {
  o.list_jobs = true;
  return true;
}

bool set_show(report_opts& o, std::string_view, std::string&) {
  o.show = true;
  return true;
}

// Five digits give at most 99999, which fits an int, and the limit is tested after that: 86400
// passes, 86401 does not, and 0 is allowed. The message spells the limit out, so it has to change
// along with max_wait_seconds.
bool set_wait(report_opts& o, std::string_view value, std::string& error) {
  int seconds = 0;
  bool ok = !value.empty() && value.size() <= 5;
  for (char c : value) {
    if (c < '0' || c > '9') ok = false;
    if (ok) seconds = seconds * 10 + (c - '0');
  }
  if (!ok || seconds > max_wait_seconds) {
    error = "--wait=" + std::string(value) +
            ": not a number of seconds from 0 to 86400";
    return false;
  }
  o.wait_seconds = seconds;
  return true;
}

// The rows, in the order --help lists them.
bool set_areafix(report_opts& o, std::string_view, std::string&) {
  o.areafix.send = true;
  return true;
}

// Four digits at most, so an accepted number is no more than 9999 and fits the 16-bit field. With
// other characters days may wrap around, which is defined for unsigned, and the result is dropped
// because ok is false.
bool set_areafix_grace(report_opts& o, std::string_view value,
                       std::string& error) {
  unsigned days = 0;
  bool ok = !value.empty() && value.size() <= 4;
  for (char c : value) {
    if (c < '0' || c > '9') ok = false;
    days = days * 10 + static_cast<unsigned>(c - '0');
  }
  if (!ok) {
    error = "--areafix-grace=" + std::string(value) +
            ": not a number of days (0 to 9999)";
    return false;
  }
  o.areafix.grace_days = static_cast<std::uint16_t>(days);
  return true;
}

bool set_links(report_opts& o, std::string_view, std::string&) {
  o.links.report = true;
  return true;
}

// Works as set_format does, over link_sorts: exact names, and a message that lists them all.
bool set_sort_links(report_opts& o, std::string_view value,
                    std::string& error) {
  std::string names;
  for (std::size_t i = 0; i < link_sorts.size(); ++i) {
    const link_sort s = link_sorts[i];
    if (value == link_sort_name(s)) {
      o.links.sort = s;
      return true;
    }
    if (i != 0) names += i + 1 == link_sorts.size() ? " or " : ", ";
    names += link_sort_name(s);
  }
  error = "unknown link order '" + std::string(value) + "' (" + names + ")";
  return false;
}

// The rows, in the order --help lists them.
const std::array<long_option_row, 28> rows = {{
    {"areafix", false, set_areafix,
     "with -da<n>: AreaFix requests that drop the dead areas at the uplinks "
     "of the configuration file"},
    {"areafix-grace", true, set_areafix_grace,
     "=DAYS  with --areafix: leave out areas recorded for fewer days "
     "(default 30)"},
    {"charset", true, set_charset,
     "=cp437|utf-8  report file CP437 with CR LF (default), or UTF-8 "
     "with LF"},
    {"chrs", false, set_chrs, "mark posted messages CP437 (CHRS kludge)"},
    {"config", true, set_config,
     "=PATH  the configuration file (default "
     "~/.config/vornel/vornel.toml, else /etc/vornel/vornel.toml)"},
    {"db", true, set_db,
     "=PATH  the traffic history database (default "
     "~/.local/state/vornel/history.db)"},
    {"dry-run", false, set_dry_run,
     "with -resetall[d]: tell how many records would change, change none; "
     "with --areafix: write the requests to standard output"},
    {"format", true, set_format,
     "=text|csv|json|html|prom  what the report file holds (default text)"},
    {"help", false, set_help, "show this help on standard output"},
    {"history", true, set_history,
     "=AREA  weekly traffic of the areas AREA matches, from the history"},
    {"job", true, set_job, "=NAME  run the job NAME of the configuration file"},
    {"jobs", false, set_jobs,
     "list the jobs of the configuration file, one name a line"},
    {"links", false, set_links,
     "report every link of the selected areas: areas, sole, dead, msgs, kb"},
    {"list-tags", false, set_list_tags,
     "list the area tags of imail.ar, one a line in UTF-8"},
    {"metrics-dir", true, set_metrics_dir,
     "=DIR  write the metrics (--format=prom) to DIR/vornel.prom, for "
     "node-exporter"},
    {"prune-before", true, set_prune_before,
     "=YYYY-MM-DD  fold the history's snapshots before this day into one"},
    {"quiet", false, set_quiet,
     "no banner, progress or done!; warnings and errors only"},
    {"record", false, set_record,
     "store a snapshot of every area in the history, then run as asked"},
    {"record-only", false, set_record_only,
     "store a snapshot of every area in the history, and nothing else"},
    {"show", false, set_show,
     "print the settings the run would use, option by option; run nothing"},
    {"since", true, set_since,
     "=YYYY-MM-DD  report the traffic from this day on, from the history"},
    {"sort-links", true, set_sort_links,
     "=areas|sole|dead|msgs|kb  order of the link report (default msgs)"},
    {"top", true, set_top,
     "=N  list the first N areas, the rest on one \"other areas\" line"},
    {"trend", false, set_trend,
     "show the change against the period before (last week for this "
     "week, ...)"},
    {"until", true, set_until,
     "=YYYY-MM-DD  with --since: up to and including this day"},
    {"vacuum", false, set_vacuum,
     "give the history's free room back to the file system"},
    {"version", false, set_version, "show the program name and version"},
    {"wait", true, set_wait,
     "=SECONDS  wait this long for a file another program has locked "
     "(default 0)"},
}};

// Compares whole names, with no prefix rule: "record" does not find record-only, nor the other way
// round. The pointer leads into the constant table and stays good; nullptr means no such option.
const long_option_row* find_row(std::string_view name) {
  for (const long_option_row& row : rows)
    if (row.name == name) return &row;
  return nullptr;
}

}  // namespace

std::span<const long_option_row> long_option_table() { return rows; }

bool is_long_option(std::string_view arg) {
  return arg.size() > 2 && arg.substr(0, 2) == "--";
}

std::string apply_long_options(const std::vector<std::string>& args,
                               report_opts& opts) {
  for (const std::string& arg : args) {
    // An empty argument ends the options like any bare word.
    if (arg.empty() || (arg[0] != '-' && arg[0] != '/')) break;
    // DOS options such as -tw are stepped over, not judged; a lone "--" is too short to be a long
    // option and is passed as well.
    if (!is_long_option(arg)) continue;
    std::string_view body = std::string_view(arg).substr(2);
    std::string_view value;
    // Only the first "=" splits, so "--db=a=b" has the name db and the value a=b. Both parts are
    // views into arg and copy nothing.
    const std::size_t eq = body.find('=');
    const bool has_value = eq != std::string_view::npos;
    if (has_value) {
      value = body.substr(eq + 1);
      body = body.substr(0, eq);
    }
    const long_option_row* row = find_row(body);
    // Must come before the tests below, which read the row. The message repeats the argument
    // whole, with its value.
    if (row == nullptr) return "unknown option " + arg;
    // What counts is the "=", not the text after it: "--db" stops here, "--db=" goes on to its
    // setter with an empty value, and "--quiet=" is refused by the next test.
    if (row->takes_value && !has_value)
      return "--" + std::string(body) + " needs a value (--" +
             std::string(body) + "=...)";
    if (!row->takes_value && has_value)
      return "--" + std::string(body) + " takes no value";
    std::string error;
    // Setters run in the order of the arguments, so of two equal options the later one wins.
    if (!row->apply(opts, value, error)) return error;
  }
  return "";
}

std::string long_option_after_scan(const std::vector<std::string>& args,
                                   std::size_t stop) {
  // With stop at args.size() the loop does not run, and args[stop] is never read. For {"-tw",
  // "report", "--chrs"} and stop 1 the message is "--chrs comes after report, where the options
  // end".
  for (std::size_t i = stop; i < args.size(); ++i) {
    if (!is_long_option(args[i])) continue;
    return args[i] + " comes after " + args[stop] + ", where the options end";
  }
  return "";
}

std::string long_option_message(std::string_view error) {
  return "vornel: " + std::string(error) + "; see vornel --help\n";
}

}  // namespace vornel
