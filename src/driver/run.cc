#include "driver/run.h"

#include <memory>

#include "driver/addresses.h"
#include "driver/history_run.h"
#include "driver/long_options.h"
#include "driver/option_file.h"
#include "driver/options.h"
#include "driver/pipeline.h"
#include "driver/usage.h"
#include "imail/config.h"
#include "maint/counter_reset.h"
#include "platform/format.h"
#include "vocab/exit_status.h"
#include "vocab/progress.h"
#include "vocab/report_opts.h"
#include "vocab/texts.h"

namespace vornel {
namespace {

constexpr char no_posting_format[] =
    "\n\r--format=%s reports cannot be posted: -net and -pkt post the text "
    "report only\n";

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

}  // namespace

int run(const std::vector<std::string>& args, platform::system& sys) {
  report_opts opts;
  const std::string long_error = apply_long_options(args, opts);
  if (opts.long_version) {
    sys.out(std::string(program_text) + "\n");
    return exit_ok;
  }

  platform::console& con = sys.console();
  write_banner(con);

  parse_options(args, opts);
  if (!opts.option_file.empty()) read_option_file(sys, opts);

  if (!args.empty() &&
      (args[0].empty() || (args[0][0] != '-' && args[0][0] != '/')))
    opts.show_usage = true;
  if (opts.long_help) opts.show_usage = true;
  if (opts.show_usage) {
    show_usage_screen(con);
    return exit_ok;
  }

  if (!long_error.empty()) {
    con.write("\n\r" + long_error + "\n");
    return exit_usage;
  }
  // FidoNet gets the text report; a posted CSV, JSON or HTML text would
  // reach other systems as noise.
  if (opts.format != report_format::text && !opts.reset_counters &&
      (opts.post_netmail || !opts.pkt_area.empty())) {
    con.write(
        string_format(no_posting_format, report_format_name(opts.format)));
    return exit_usage;
  }
  if (std::string conflict = history_option_conflict(opts); !conflict.empty()) {
    con.write("\n\r" + conflict + "\n");
    return exit_usage;
  }

  opts.period = fold_period(opts);
  const imail_paths paths = find_imail_files(sys);

  auto config = std::make_unique<imail_config>();
  if (int rc = read_config(sys, paths.config, *config); rc != exit_ok)
    return rc;

  const address_warnings warnings = resolve_addresses(opts, *config);
  con.write(separator_line);
  con.write("\r\n");
  write_warnings(con, warnings);

  progress prog(con);
  if (opts.record_only) {
    const int rc = record_area_file(sys, opts, *config, paths);
    con.write("\n\rdone!\n");
    return rc;
  }
  if (opts.reset_counters) {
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

}  // namespace vornel
