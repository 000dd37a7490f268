#include "driver/run.h"

#include <memory>
#include <new>

#include "driver/addresses.h"
#include "driver/config_file.h"
#include "driver/configured_system.h"
#include "driver/help.h"
#include "driver/hints.h"
#include "driver/history_run.h"
#include "driver/ignored_args.h"
#include "driver/line_console.h"
#include "driver/long_options.h"
#include "driver/option_file.h"
#include "driver/options.h"
#include "driver/pipeline.h"
#include "driver/quiet_console.h"
#include "driver/report_extras.h"
#include "driver/run_checks.h"
#include "driver/run_request.h"
#include "driver/show_settings.h"
#include "driver/tag_list.h"
#include "driver/usage.h"
#include "driver/weekly_run.h"
#include "imail/config.h"
#include "maint/counter_reset.h"
#include "maint/reset_preview.h"
#include "platform/console_sink.h"
#include "platform/cp437.h"
#include "platform/format.h"
#include "platform/own_console_system.h"
#include "vocab/exit_status.h"
#include "vocab/progress.h"
#include "vocab/report_opts.h"
#include "vocab/texts.h"

namespace vornel {
namespace {

constexpr char out_of_memory_text[] = "\n\rnot enough memory!!";
constexpr char dry_run_alone_text[] =
    "--dry-run works with -resetall, -resetalld and --areafix only";
constexpr char areafix_alone_text[] =
    "--areafix works with the dead area report (-da<n>) only";
constexpr char links_conflict_text[] =
    "--links writes the link report of imail.ar; it does not go with "
    "--areafix, --since or --until";
constexpr char no_posting_format[] =
    "--format=%s reports cannot be posted: -net and -pkt post the text "
    "report only";

void write_banner(platform::console& con) {
  con.clear_screen();
  con.write(separator_line);
  con.write("\r\n         ");
  con.write(program_text);
  con.write("\r\n");
}

bool write_warnings(platform::console& con, const address_warnings& w) {
  if (w.link) con.write(link_warning);
  if (w.destination) con.write(destination_warning);
  if (w.origin) con.write(origin_warning);
  return w.link || w.destination || w.origin;
}

// The console line of a refusal, on a line of its own.
void write_refusal(platform::console& con, const std::string& text) {
  con.end_line();
  con.write("vornel: " + text + "\n");
}

// The refusals of settings that do not go together: "" or the message.
std::string settings_conflict(const report_opts& opts) {
  if (opts.reset.dry_run && !opts.reset.reset_counters && !opts.areafix.send)
    return dry_run_alone_text;
  if (std::string conflict = reset_selection_conflict(opts); !conflict.empty())
    return conflict;
  if (opts.links.report && (opts.areafix.send || !opts.history.since.empty() ||
                            !opts.history.until.empty()))
    return links_conflict_text;
  if (opts.areafix.send &&
      (opts.selection.dead_days == 0 || opts.reset.reset_counters ||
       opts.history.record_only || !opts.history.history_pattern.empty()))
    return areafix_alone_text;
  if (std::string conflict = history_option_conflict(opts); !conflict.empty())
    return conflict;
  if (std::string conflict = report_extras_conflict(opts); !conflict.empty())
    return conflict;
  // FidoNet gets the text report; a posted CSV, JSON, HTML or metrics text
  // would reach other systems as noise.
  if (opts.layout.format != report_format::text && !opts.reset.reset_counters &&
      (opts.posting.post_netmail || !opts.posting.pkt_area.empty()))
    return string_format(no_posting_format,
                         report_format_name(opts.layout.format));
  return "";
}

// -resetall and -resetalld; with --record the counters as they were go
// into the history first, and without that snapshot they are not cleared.
// A second snapshot marks the reset.
int run_counter_reset(platform::system& sys, const report_opts& opts,
                      const imail_config& config, const imail_paths& paths,
                      progress& prog) {
  if (opts.reset.dry_run)
    return preview_counter_reset(sys, paths.areas, opts.reset.reset_dates,
                                 prog);
  if (!opts.history.record)
    return reset_area_counters(sys, paths.areas, opts.reset.reset_dates, prog);
  if (int rc = record_area_file(sys, opts.history, config, paths);
      rc != exit_ok) {
    sys.console().write("\n\rcounters not reset\n");
    return rc;
  }
  if (int rc =
          reset_area_counters(sys, paths.areas, opts.reset.reset_dates, prog);
      rc != exit_ok)
    return rc;
  return record_area_file(sys, opts.history, config, paths);
}

// The steps every kind that reads IMAIL's files shares: the configuration,
// the addresses, the mending of a reset that was killed; then the kind's
// own work.
int run_with_imail(run_request& req, platform::system& sys) {
  report_opts& opts = req.settings;
  platform::console& con = sys.console();
  opts.layout.period = fold_period(opts);
  const imail_paths paths = find_imail_files(sys);

  auto config = std::make_unique<imail_config>();
  int open_err = 0;
  if (int rc = read_config(sys, paths.config, *config, &open_err);
      rc != exit_ok) {
    if (rc == exit_config_open) hint_config_not_found(sys, open_err);
    return rc;
  }

  const address_warnings warnings = resolve_addresses(opts, *config);
  if (!opts.quiet) {
    con.end_line();
    con.write(separator_line);
    con.write("\r\n");
  }
  if (write_warnings(con, warnings)) {
    if (std::string refusal = refusal_after_warnings(req); !refusal.empty()) {
      write_refusal(con, refusal);
      return exit_usage;
    }
  }
  // A reset that was killed is mended before anything reads the areas;
  // a dry run writes nothing, not even that.
  if (!opts.reset.dry_run || !opts.reset.reset_counters) {
    if (int rc = recover_interrupted_reset(sys, paths.areas); rc != exit_ok)
      return rc;
  }

  progress prog(con);
  switch (req.kind) {
    case run_kind::snapshot: {
      // --record-only, then --prune-before (or the configuration file's
      // prune-before) and --vacuum.
      const history_settings history =
          with_configured_pruning(opts.history, req.config);
      int rc = exit_ok;
      if (history.record_only)
        rc = record_area_file(sys, history, *config, paths);
      if (rc == exit_ok && tidies_history(history))
        rc = tidy_history(sys, history, *config, paths);
      con.write("\n\rdone!\n");
      return rc;
    }
    case run_kind::counter_reset:
      return run_counter_reset(sys, opts, *config, paths, prog);
    case run_kind::history_query:
      return run_weekly_report(sys, opts, *config, paths, prog);
    case run_kind::report:
      return run_report(sys, opts, *config, paths, prog);
    case run_kind::link_report:
      return run_link_report(sys, opts, *config, paths, prog);
    case run_kind::help:
    case run_kind::version:
    case run_kind::usage_screen:
    case run_kind::job_list:
    case run_kind::tag_list:
    case run_kind::show_settings:
      break;  // told before the IMAIL files are read
  }
  return exit_ok;
}

// The run after the banner: the -@ option file completes the request.
int run_request_steps(run_request& req, platform::system& sys) {
  report_opts& opts = req.settings;
  platform::console& con = sys.console();
  if (!opts.quiet) write_banner(con);

  std::vector<std::string> file_words;
  const std::string option_file = opts.option_file;
  bool warned = false;
  if (!option_file.empty() && read_option_file(sys, opts, &file_words) != 0)
    warned = true;
  req.kind = run_kind_of(opts, req.kind == run_kind::usage_screen);
  if (req.kind == run_kind::usage_screen) {
    show_usage_screen(con);
    return exit_ok;
  }
  for (const std::string& warning :
       ignored_argument_warnings(req.args, req.scan_stop)) {
    con.write(warning);
    warned = true;
  }
  for (const std::string& warning :
       ignored_option_file_warnings(file_words, option_file)) {
    con.write(warning);
    warned = true;
  }
  if (std::string conflict =
          settle_metrics_target(opts, req.config.metrics_dir.value_or(""));
      !conflict.empty()) {
    if (!opts.quiet && !warned) con.write("\n");
    con.end_line();
    con.write(long_option_message(conflict));
    return exit_usage;
  }
  if (std::string conflict = settings_conflict(opts); !conflict.empty()) {
    if (!opts.quiet && !warned) con.write("\n");
    con.end_line();
    con.write(long_option_message(conflict));
    return exit_usage;
  }
  if (warned) {
    if (std::string refusal = refusal_after_warnings(req); !refusal.empty()) {
      write_refusal(con, refusal);
      return exit_usage;
    }
  }
  return run_with_imail(req, sys);
}

// The long options as the configuration file's job keys.
std::vector<config_option> job_keys() {
  std::vector<config_option> keys;
  for (const long_option_row& row : long_option_table())
    keys.push_back({row.name, row.takes_value});
  return keys;
}

// Reads the configuration file into req.config: the one --config names,
// else the first of the default places that exists (none is no fault).
// "" or the message.
std::string load_run_config(platform::system& sys, run_request& req) {
  const std::string path = find_config_path(sys, req.settings.config_path);
  if (path.empty()) return "";
  const std::vector<config_option> keys = job_keys();
  return load_config(sys, path, keys, req.config);
}

// The names of the jobs, "a, b and c".
std::string job_names(const config_file& config) {
  std::string names;
  std::size_t i = 0;
  for (const auto& [name, job] : config.jobs) {
    if (i != 0) names += i + 1 == config.jobs.size() ? " and " : ", ";
    names += name;
    ++i;
  }
  return names;
}

// Turns req into the request of the job it names: the job's arguments,
// then those of the command line (whose values thus win), through the one
// function that turns arguments into a request. "" or the message.
std::string make_job_request(run_request& req,
                             const std::vector<std::string>& args) {
  const std::string name = req.settings.job_name;
  if (req.config.path.empty())
    return "--job=" + name +
           ": no configuration file (--config=PATH, "
           "~/.config/vornel/vornel.toml or /etc/vornel/vornel.toml)";
  auto it = req.config.jobs.find(name);
  if (it == req.config.jobs.end()) {
    std::string known = job_names(req.config);
    return req.config.path + ": job." + name + ": no such job" +
           (known.empty() ? std::string(" (the file has no jobs)")
                          : " (the jobs: " + known + ")");
  }
  std::vector<std::string> job_args = it->second.args;
  job_args.insert(job_args.end(), args.begin(), args.end());
  const int line = it->second.line;
  config_file config = std::move(req.config);
  req = request_from_arguments(job_args);
  req.config = std::move(config);
  req.job = name;
  if (!req.error.empty())
    return req.config.path + ":" + std::to_string(line) + ": job." + name +
           ": " + req.error;
  return "";
}

int run_configured(run_request& req, platform::system& sys,
                   line_console& lines) {
  switch (req.kind) {
    case run_kind::job_list: {
      std::string text;
      for (const auto& [name, job] : req.config.jobs) text += name + "\n";
      sys.out(text);
      return exit_ok;
    }
    case run_kind::show_settings:
      return show_settings(req, sys);
    case run_kind::tag_list:
    case run_kind::usage_screen:
    case run_kind::report:
    case run_kind::counter_reset:
    case run_kind::snapshot:
    case run_kind::history_query:
    case run_kind::link_report:
    case run_kind::help:
    case run_kind::version:
      break;
  }
  const int wait = run_wait_seconds(req.settings.wait_seconds, req.config);
  configured_system run_sys(sys, lines, req.config, wait);
  if (req.kind == run_kind::tag_list) return list_area_tags(run_sys);
  if (!req.settings.quiet) return run_request_steps(req, run_sys);
  quiet_console quiet(lines);
  platform::own_console_system quiet_sys(run_sys, quiet);
  return run_request_steps(req, quiet_sys);
}

int run_steps(const std::vector<std::string>& args, platform::system& sys) {
  run_request req = request_from_arguments(args);
  if (!req.error.empty()) {
    sys.console().write(long_option_message(req.error));
    return exit_usage;
  }
  switch (req.kind) {
    case run_kind::version:
      sys.out(std::string(program_text) + "\n");
      return exit_ok;
    case run_kind::help:
      sys.out(
          platform::cp437_for_charset(help_text(), platform::locale_is_utf8()));
      return exit_ok;
    case run_kind::usage_screen:
    case run_kind::report:
    case run_kind::counter_reset:
    case run_kind::snapshot:
    case run_kind::history_query:
    case run_kind::job_list:
    case run_kind::tag_list:
    case run_kind::show_settings:
    case run_kind::link_report:
      break;
  }
  if (std::string e = load_run_config(sys, req); !e.empty()) {
    sys.console().write(long_option_message(e));
    return exit_usage;
  }
  if (!req.settings.job_name.empty()) {
    if (std::string e = make_job_request(req, args); !e.empty()) {
      sys.console().write(long_option_message(e));
      return exit_usage;
    }
  }
  line_console lines(sys.console());
  const int rc = run_configured(req, sys, lines);
  // A run that failed ends its last message's line; one that went well
  // ends as it always has.
  if (rc != exit_ok) lines.end_line();
  return rc;
}

}  // namespace

int run(const std::vector<std::string>& args, platform::system& sys) {
  try {
    return run_steps(args, sys);
  } catch (const std::bad_alloc&) {
    // Whatever ran out of memory has been unwound: files being written were
    // discarded or cut back, and what the console holds goes out first.
    try {
      platform::console& con = sys.console();
      con.flush();
      con.write(out_of_memory_text);
      con.flush();
    } catch (const std::bad_alloc&) {
    }
    return exit_table_full;
  }
}

}  // namespace vornel
