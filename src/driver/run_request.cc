#include "driver/run_request.h"

#include "driver/long_options.h"
#include "driver/options.h"

namespace vornel {
namespace {

bool is_bare_word(const std::string& arg) {
  return arg.empty() || (arg[0] != '-' && arg[0] != '/');
}

}  // namespace

run_request request_from_arguments(const std::vector<std::string>& args) {
  run_request req;
  req.args = args;
  req.error = apply_long_options(args, req.settings);
  req.scan_stop = parse_options(args, req.settings);
  const bool bare_first = !args.empty() && is_bare_word(args[0]);
  // A long option where the scan has ended would be ignored; --dry-run so
  // ignored would let the reset run. After a first word that is no option
  // (the usage screen) it is refused as well.
  if (req.error.empty() && !args.empty())
    req.error = long_option_after_scan(args, req.scan_stop);
  req.kind = run_kind_of(req.settings, bare_first);
  return req;
}

run_kind run_kind_of(const report_opts& settings, bool bare_first) {
  if (settings.long_version) return run_kind::version;
  if (settings.long_help) return run_kind::help;
  if (settings.list_jobs) return run_kind::job_list;
  if (settings.list_tags) return run_kind::tag_list;
  if (settings.show) return run_kind::show_settings;
  if (bare_first || settings.show_usage) return run_kind::usage_screen;
  if (settings.history.record_only || tidies_history(settings.history))
    return run_kind::snapshot;
  if (settings.reset.reset_counters) return run_kind::counter_reset;
  if (!settings.history.history_pattern.empty()) return run_kind::history_query;
  if (settings.links.report) return run_kind::link_report;
  return run_kind::report;
}

}  // namespace vornel
