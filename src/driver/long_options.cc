#include "driver/long_options.h"

#include <array>

#include "platform/ascii.h"
#include "vocab/iso_date.h"

namespace vornel {
namespace {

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
  o.dry_run = true;
  return true;
}

bool set_format(report_opts& o, std::string_view value, std::string& error) {
  if (value == "text")
    o.format = report_format::text;
  else if (value == "csv")
    o.format = report_format::csv;
  else if (value == "json")
    o.format = report_format::json;
  else if (value == "html")
    o.format = report_format::html;
  else {
    error = "unknown report format '" + std::string(value) +
            "' (text, csv, json or html)";
    return false;
  }
  return true;
}

bool set_record(report_opts& o, std::string_view, std::string&) {
  o.record = true;
  return true;
}

bool set_record_only(report_opts& o, std::string_view, std::string&) {
  o.record = true;
  o.record_only = true;
  return true;
}

bool set_db(report_opts& o, std::string_view value, std::string& error) {
  if (value.empty()) {
    error = "--db needs a path";
    return false;
  }
  o.db_path = value;
  return true;
}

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
  return set_date(o.since, "since", value, error);
}

bool set_until(report_opts& o, std::string_view value, std::string& error) {
  return set_date(o.until, "until", value, error);
}

bool set_prune_before(report_opts& o, std::string_view value,
                      std::string& error) {
  return set_date(o.prune_before, "prune-before", value, error);
}

bool set_vacuum(report_opts& o, std::string_view, std::string&) {
  o.vacuum = true;
  return true;
}

bool set_history(report_opts& o, std::string_view value, std::string& error) {
  if (value.empty()) {
    error = "--history needs an area tag or pattern";
    return false;
  }
  o.history_pattern = value.substr(0, 50);
  return true;
}

bool set_charset(report_opts& o, std::string_view value, std::string& error) {
  if (equal_ignoring_case(value, "cp437"))
    o.charset = report_charset::cp437;
  else if (equal_ignoring_case(value, "utf-8") ||
           equal_ignoring_case(value, "utf8"))
    o.charset = report_charset::utf8;
  else {
    error =
        "unknown character set '" + std::string(value) + "' (cp437 or utf-8)";
    return false;
  }
  return true;
}

bool set_chrs(report_opts& o, std::string_view, std::string&) {
  o.chrs = true;
  return true;
}

// The rows, in the order --help lists them.
const std::array<long_option_row, 15> rows = {{
    {"charset", true, set_charset,
     "=cp437|utf-8  report file CP437 with CR LF (default), or UTF-8 "
     "with LF"},
    {"chrs", false, set_chrs, "mark posted messages CP437 (CHRS kludge)"},
    {"db", true, set_db,
     "=PATH  the traffic history database (default "
     "~/.local/state/vornel/history.db)"},
    {"dry-run", false, set_dry_run,
     "with -resetall[d]: tell how many records would change, change none"},
    {"format", true, set_format,
     "=text|csv|json|html  what the report file holds (default text)"},
    {"help", false, set_help, "show this help on standard output"},
    {"history", true, set_history,
     "=AREA  weekly traffic of the areas AREA matches, from the history"},
    {"prune-before", true, set_prune_before,
     "=YYYY-MM-DD  fold the history's snapshots before this day into one"},
    {"quiet", false, set_quiet,
     "no banner, progress or done!; warnings and errors only"},
    {"record", false, set_record,
     "store a snapshot of every area in the history, then run as asked"},
    {"record-only", false, set_record_only,
     "store a snapshot of every area in the history, and nothing else"},
    {"since", true, set_since,
     "=YYYY-MM-DD  report the traffic from this day on, from the history"},
    {"until", true, set_until,
     "=YYYY-MM-DD  with --since: up to and including this day"},
    {"vacuum", false, set_vacuum,
     "give the history's free room back to the file system"},
    {"version", false, set_version, "show the program name and version"},
}};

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
    if (arg.empty() || (arg[0] != '-' && arg[0] != '/')) break;
    if (!is_long_option(arg)) continue;
    std::string_view body = std::string_view(arg).substr(2);
    std::string_view value;
    const std::size_t eq = body.find('=');
    const bool has_value = eq != std::string_view::npos;
    if (has_value) {
      value = body.substr(eq + 1);
      body = body.substr(0, eq);
    }
    const long_option_row* row = find_row(body);
    if (row == nullptr) return "unknown option " + arg;
    if (row->takes_value && !has_value)
      return "--" + std::string(body) + " needs a value (--" +
             std::string(body) + "=...)";
    if (!row->takes_value && has_value)
      return "--" + std::string(body) + " takes no value";
    std::string error;
    if (!row->apply(opts, value, error)) return error;
  }
  return "";
}

std::string long_option_after_scan(const std::vector<std::string>& args,
                                   std::size_t stop) {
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
