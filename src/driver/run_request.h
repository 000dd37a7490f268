// What one run is: the arguments (a command line, or a job's argument
// list) turned into one value, its kind and its settings.
#ifndef VORNEL_DRIVER_RUN_REQUEST_H_
#define VORNEL_DRIVER_RUN_REQUEST_H_

#include <cstddef>
#include <string>
#include <vector>

#include "driver/config_file.h"
#include "vocab/report_opts.h"

namespace vornel {

enum class run_kind {
  report,         // the statistics report, group summary or dead area report
  counter_reset,  // -resetall, -resetalld (--dry-run: the preview)
  snapshot,       // --record-only, --prune-before, --vacuum
  history_query,  // --history=AREA
  link_report,    // --links
  help,           // --help
  version,        // --version
  usage_screen,   // -h, -?, or a first word that is no option
  job_list,       // --jobs
  tag_list,       // --list-tags
  show_settings,  // --show
};

struct run_request {
  run_kind kind = run_kind::report;
  report_opts settings;
  std::vector<std::string> args;  // as given, for the warnings of the scan
  std::size_t scan_stop = 0;      // the argument where the option scan ended
  std::string error;  // a refused long option; "" when there is none
  // The configuration file the run read (config.path "" when none), and
  // the job it runs ("" for a command line). Every step of the run sees
  // these: config.uplinks, config.drives and the defaults.
  config_file config;
  std::string job;
};

// The long options, then the DOS option scan, then the check for long
// options after the end of the scan. Reads no file: the -@ option file is
// named in settings.option_file, and add_option_file reads it.
run_request request_from_arguments(const std::vector<std::string>& args);

// The kind the settings ask for; `bare_first` when the first argument is
// no option (which shows the usage screen). version > help > jobs >
// list-tags > show > usage screen > snapshot > reset > history > report.
run_kind run_kind_of(const report_opts& settings, bool bare_first);

}  // namespace vornel

#endif  // VORNEL_DRIVER_RUN_REQUEST_H_
