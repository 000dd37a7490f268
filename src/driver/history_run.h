// The traffic history in a run: where the database is, which system this
// is, recording a snapshot, and the range of --since and --until.
#ifndef VORNEL_DRIVER_HISTORY_RUN_H_
#define VORNEL_DRIVER_HISTORY_RUN_H_

#include <ctime>
#include <string>
#include <vector>

#include "driver/config_file.h"
#include "history/history.h"
#include "imail/area_record.h"
#include "imail/config.h"
#include "imail/imail_files.h"
#include "platform/system.h"
#include "vocab/iso_date.h"
#include "vocab/progress.h"
#include "vocab/report_opts.h"

namespace vornel {

struct history_target {
  std::string path;     // the database
  bool chosen = false;  // named by --db or VORNEL_DB
  bool named = false;   // named by --db
  history::system_key key;
};

// The local midnight that begins day `d` + `add_days`.
std::time_t local_midnight(platform::system& sys, const iso_date& d,
                           int add_days);

// The exit code of a failed database status.
int history_exit_code(const history::db_status& status);

// Finds the database and the key of this IMAIL system. Returns exit_ok, or
// exit_history_open after its console message (`doing` says what was
// given up, "history not recorded" for example).
int find_history(platform::system& sys, const history_settings& settings,
                 const imail_config& config, const imail_paths& paths,
                 const char* doing, history_target& out);

// For a report from the history: finds the database as find_history does,
// writes "\n\rreading <path> " and opens it for reading; `st` tells how
// the open went. Returns exit_ok or find_history's code.
int open_history_for_reading(platform::system& sys,
                             const history_settings& settings,
                             const imail_config& config,
                             const imail_paths& paths, const char* doing,
                             history_target& target,
                             std::unique_ptr<history::database>& db,
                             history::db_status& st);

// The settings of a --record-only or --vacuum run with the configuration
// file's prune-before when --prune-before is not given; a run that
// neither records only nor vacuums keeps its own.
history_settings with_configured_pruning(const history_settings& settings,
                                         const config_file& config);

// --prune-before and --vacuum on the database of this system. Returns
// exit_ok or the exit code after the console message "\n\rhistory not
// pruned: ...".
int tidy_history(platform::system& sys, const history_settings& settings,
                 const imail_config& config, const imail_paths& paths);

// The status of a database that holds no snapshot of the target's system.
history::db_status no_snapshot_status(const history_target& target);

// Stores a snapshot of the records of "imail.ar", read at `taken`. Returns
// exit_ok or the exit code after the console message "\n\rhistory not
// recorded: ...".
int record_history(platform::system& sys, const history_settings& settings,
                   const imail_config& config, const imail_paths& paths,
                   const history::snapshot& areas, std::time_t taken);

// Reads every record of "imail.ar" (shared) and records it: --record-only,
// and the snapshots around a counter reset. Returns exit_ok, exit_area_open
// after the system error report, or the history's exit code.
int record_area_file(platform::system& sys, const history_settings& settings,
                     const imail_config& config, const imail_paths& paths);

// The options that do not go with --since, --record-only or --history:
// "" or the console text of the refusal.
std::string history_option_conflict(const report_opts& opts);

// [from, to) of --since and --until in local time: from the start of the
// --since day to the end of the --until day, else to `now`.
void history_range(platform::system& sys, const history_settings& settings,
                   std::time_t now, std::time_t& from, std::time_t& to);

}  // namespace vornel

#endif  // VORNEL_DRIVER_HISTORY_RUN_H_
