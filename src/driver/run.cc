#include "driver/run.h"

#include <memory>
#include <new>

#include "driver/addresses.h"
#include "driver/help.h"
#include "driver/hints.h"
#include "driver/history_run.h"
#include "driver/ignored_args.h"
#include "driver/long_options.h"
#include "driver/option_file.h"
#include "driver/options.h"
#include "driver/pipeline.h"
#include "driver/quiet_console.h"
#include "driver/run_request.h"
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

void write_warnings(platform::console& con, const address_warnings& w) {
  if (w.link) con.write(link_warning);
  if (w.destination) con.write(destination_warning);
  if (w.origin) con.write(origin_warning);
}

// The refusals of settings that do not go together: "" or the message.
std::string settings_conflict(const report_opts& opts) {
  if (opts.reset.dry_run && !opts.reset.reset_counters && !opts.areafix.send)
    return dry_run_alone_text;
  if (opts.links.report && (opts.areafix.send || !opts.history.since.empty() ||
                            !opts.history.until.empty()))
    return links_conflict_text;
  if (opts.areafix.send &&
      (opts.selection.dead_days == 0 || opts.reset.reset_counters ||
       opts.history.record_only || !opts.history.history_pattern.empty()))
    return areafix_alone_text;
  if (std::string conflict = history_option_conflict(opts); !conflict.empty())
    return conflict;
  // FidoNet gets the text report; a posted CSV, JSON or HTML text would
  // reach other systems as noise.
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
    con.write(separator_line);
    con.write("\r\n");
  }
  write_warnings(con, warnings);
  // A reset that was killed is mended before anything reads the areas;
  // a dry run writes nothing, not even that.
  if (!opts.reset.dry_run || !opts.reset.reset_counters) {
    if (int rc = recover_interrupted_reset(sys, paths.areas); rc != exit_ok)
      return rc;
  }

  progress prog(con);
  switch (req.kind) {
    case run_kind::snapshot: {
      const int rc = record_area_file(sys, opts.history, *config, paths);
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
    case run_kind::tag_list:
    case run_kind::usage_screen:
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
  if (!option_file.empty()) read_option_file(sys, opts, &file_words);
  req.kind = run_kind_of(opts, req.kind == run_kind::usage_screen);
  if (req.kind == run_kind::usage_screen) {
    show_usage_screen(con);
    return exit_ok;
  }
  for (const std::string& warning :
       ignored_argument_warnings(req.args, req.scan_stop))
    con.write(warning);
  for (const std::string& warning :
       ignored_option_file_warnings(file_words, option_file))
    con.write(warning);
  if (std::string conflict = settings_conflict(opts); !conflict.empty()) {
    con.write(std::string(opts.quiet ? "" : "\n") +
              long_option_message(conflict));
    return exit_usage;
  }
  return run_with_imail(req, sys);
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
    case run_kind::tag_list:
      return list_area_tags(sys);
    case run_kind::usage_screen:
    case run_kind::report:
    case run_kind::counter_reset:
    case run_kind::snapshot:
    case run_kind::history_query:
    case run_kind::link_report:
      break;
  }
  if (!req.settings.quiet) return run_request_steps(req, sys);
  quiet_console quiet(sys.console());
  platform::own_console_system quiet_sys(sys, quiet);
  return run_request_steps(req, quiet_sys);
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
