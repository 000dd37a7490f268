#include "driver/run.h"

#include <memory>
#include <new>

#include "driver/addresses.h"
#include "driver/help.h"
#include "driver/history_run.h"
#include "driver/ignored_args.h"
#include "driver/long_options.h"
#include "driver/option_file.h"
#include "driver/options.h"
#include "driver/pipeline.h"
#include "driver/quiet_console.h"
#include "driver/usage.h"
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
    "--dry-run works with -resetall and -resetalld only";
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

bool is_bare_word(const std::string& arg) {
  return arg.empty() || (arg[0] != '-' && arg[0] != '/');
}

// The run after the long options: `stop` is where the option scan ended.
int run_options(const std::vector<std::string>& args, std::size_t stop,
                report_opts& opts, platform::system& sys) {
  platform::console& con = sys.console();
  if (!opts.quiet) write_banner(con);

  std::vector<std::string> file_words;
  const std::string option_file = opts.option_file;
  if (!option_file.empty()) read_option_file(sys, opts, &file_words);
  if (!args.empty() && is_bare_word(args[0])) opts.show_usage = true;
  if (opts.show_usage) {
    show_usage_screen(con);
    return exit_ok;
  }
  for (const std::string& warning : ignored_argument_warnings(args, stop))
    con.write(warning);
  for (const std::string& warning :
       ignored_option_file_warnings(file_words, option_file))
    con.write(warning);
  if (opts.dry_run && !opts.reset_counters) {
    con.write(std::string(opts.quiet ? "" : "\n") +
              long_option_message(dry_run_alone_text));
    return exit_usage;
  }
  if (std::string conflict = history_option_conflict(opts); !conflict.empty()) {
    con.write(std::string(opts.quiet ? "" : "\n") +
              long_option_message(conflict));
    return exit_usage;
  }
  // FidoNet gets the text report; a posted CSV, JSON or HTML text would
  // reach other systems as noise.
  if (opts.format != report_format::text && !opts.reset_counters &&
      (opts.post_netmail || !opts.pkt_area.empty())) {
    con.write(std::string(opts.quiet ? "" : "\n") +
              long_option_message(string_format(
                  no_posting_format, report_format_name(opts.format))));
    return exit_usage;
  }

  opts.period = fold_period(opts);
  const imail_paths paths = find_imail_files(sys);

  auto config = std::make_unique<imail_config>();
  if (int rc = read_config(sys, paths.config, *config); rc != exit_ok)
    return rc;

  const address_warnings warnings = resolve_addresses(opts, *config);
  if (!opts.quiet) {
    con.write(separator_line);
    con.write("\r\n");
  }
  write_warnings(con, warnings);
  // A reset that was killed is mended before anything reads the areas;
  // a dry run writes nothing, not even that.
  if (!opts.dry_run) {
    if (int rc = recover_interrupted_reset(sys, paths.areas); rc != exit_ok)
      return rc;
  }

  progress prog(con);
  const bool tidy = !opts.prune_before.empty() || opts.vacuum;
  if (opts.record_only || tidy) {
    int rc = exit_ok;
    if (opts.record_only) rc = record_area_file(sys, opts, *config, paths);
    if (rc == exit_ok && tidy) rc = tidy_history(sys, opts, *config, paths);
    con.write("\n\rdone!\n");
    return rc;
  }
  if (opts.reset_counters) {
    if (opts.dry_run)
      return preview_counter_reset(sys, paths.areas, opts.reset_dates, prog);
    if (!opts.record)
      return reset_area_counters(sys, paths.areas, opts.reset_dates, prog);
    // The counters as they were go into the history first; without that
    // snapshot they are not cleared. A second snapshot marks the reset.
    if (int rc = record_area_file(sys, opts, *config, paths); rc != exit_ok) {
      con.write("\n\rcounters not reset\n");
      return rc;
    }
    if (int rc = reset_area_counters(sys, paths.areas, opts.reset_dates, prog);
        rc != exit_ok)
      return rc;
    return record_area_file(sys, opts, *config, paths);
  }
  if (!opts.history_pattern.empty())
    return run_weekly_report(sys, opts, *config, paths, prog);
  return run_report(sys, opts, *config, paths, prog);
}

int run_steps(const std::vector<std::string>& args, platform::system& sys) {
  report_opts opts;
  std::string error = apply_long_options(args, opts);
  const std::size_t stop = parse_options(args, opts);
  // A long option where the scan has ended would be ignored; --dry-run so
  // ignored would let the reset run.
  if (error.empty() && !(args.empty() || is_bare_word(args[0])))
    error = long_option_after_scan(args, stop);
  if (!error.empty()) {
    sys.console().write(long_option_message(error));
    return exit_usage;
  }
  if (opts.long_version) {
    sys.out(std::string(program_text) + "\n");
    return exit_ok;
  }
  if (opts.long_help) {
    sys.out(
        platform::cp437_for_charset(help_text(), platform::locale_is_utf8()));
    return exit_ok;
  }
  if (!opts.quiet) return run_options(args, stop, opts, sys);
  quiet_console quiet(sys.console());
  platform::own_console_system quiet_sys(sys, quiet);
  return run_options(args, stop, opts, quiet_sys);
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
