/*
 * Carries out the history part of a run: it locates the database, records snapshots, prunes and
 * vacuums, and decides which options go together. Recording, tidying and opening for reading each
 * start with find_history, which yields the path and the key of the system, and stop at once if it
 * fails. record_area_file loads the whole area file before record_history opens the database.
 * Database failures travel as a db_status, which history_exit_code turns into the program's exit
 * code.
 */
#include "driver/history_run.h"

#include <memory>

#include "history/db_path.h"
#include "platform/dos_path.h"
#include "platform/format.h"
#include "vocab/exit_status.h"
#include "vocab/fido_addr.h"
#include "vocab/iso_date.h"
#include "vocab/texts.h"

namespace vornel {
namespace {

constexpr char not_recorded[] = "history not recorded";

}  // namespace

// The days are added to the day of the month, not as 86400 seconds each, so the result stays at
// midnight across a clock change. This counts on make_time to carry over as mktime does: 31
// January plus 1 is passed as day 32 and means 1 February. tm_isdst = -1 leaves daylight saving to
// the time zone's rules.
std::time_t local_midnight(platform::system& sys, const iso_date& d,
                           int add_days) {
  std::tm tm{};
  tm.tm_year = d.year - 1900;
  tm.tm_mon = d.month - 1;
  tm.tm_mday = d.day + add_days;
  tm.tm_isdst = -1;
  return sys.make_time(tm);
}

// cannot_open and failed share the general exit_history_open. With no default label, a compiler
// can warn when a new db_error has no case here.
int history_exit_code(const history::db_status& status) {
  switch (status.error) {
    case history::db_error::none:
      return exit_ok;
    case history::db_error::locked:
      return exit_history_locked;
    case history::db_error::corrupt:
      return exit_history_damaged;
    case history::db_error::newer_schema:
      return exit_history_newer;
    case history::db_error::disk_full:
      return exit_history_full;
    case history::db_error::cannot_open:
    case history::db_error::failed:
      break;
  }
  return exit_history_open;
}

// exit_ok means only that a place for the database was found. The open itself may still have
// failed, so the caller has to check `db` and take the reason from `st`. Opening for reading also
// migrates an older schema.
int open_history_for_reading(platform::system& sys,
                             const history_settings& settings,
                             const imail_config& config,
                             const imail_paths& paths, const char* doing,
                             history_target& target,
                             std::unique_ptr<history::database>& db,
                             history::db_status& st) {
  if (int rc = find_history(sys, settings, config, paths, doing, target);
      rc != exit_ok)
    return rc;
  sys.console().write(string_format(reading_format, target.path.c_str()));
  db = history::open_database(target.path, history::open_purpose::read, st,
                              target.named);
  return exit_ok;
}

// Uses cannot_open, so history_exit_code gives exit_history_open for a system without snapshots.
history::db_status no_snapshot_status(const history_target& target) {
  return {history::db_error::cannot_open,
          string_format("no snapshot of %s (%s) in %s",
                        fido_addr_text(target.key.main_addr).c_str(),
                        target.key.imail_dir.c_str(), target.path.c_str())};
}

int find_history(platform::system& sys, const history_settings& settings,
                 const imail_config& config, const imail_paths& paths,
                 const char* doing, history_target& out) {
  // An area file named without a directory has an empty parent, which stands for the current
  // directory. The path is made absolute because it becomes part of the system's key: a relative
  // one would change with the directory the program is started from.
  const std::string areas_dir = history::parent_of(paths.areas);
  const std::string imail_dir =
      history::absolute_path(areas_dir.empty() ? "." : areas_dir);
  std::vector<std::string> dirs = {imail_dir};
  // The configured directories are DOS paths and have to be mapped first; those left empty in the
  // config are skipped.
  for (const std::string& d : {config.netmail_dir(), config.packet_dir(),
                               config.preferred_packet_dir()})
    if (!d.empty()) dirs.push_back(platform::dos_to_posix(d, sys));
  const history::db_place place =
      history::find_db_path(sys, settings.db_path, dirs);
  if (place.path.empty()) {
    sys.console().write(
        string_format("\n\r%s: %s\n", doing, place.error.c_str()));
    return exit_history_open;
  }
  // `out` is filled in only on success; after a failure it is as the caller passed it.
  out.path = place.path;
  out.chosen = place.chosen;
  out.named = place.named;
  out.key = {config.main_addr(), imail_dir};
  return exit_ok;
}

int record_history(platform::system& sys, const history_settings& settings,
                   const imail_config& config, const imail_paths& paths,
                   const history::snapshot& records, std::time_t taken) {
  history_target target;
  if (int rc = find_history(sys, settings, config, paths, not_recorded, target);
      rc != exit_ok)
    return rc;
  platform::console& con = sys.console();
  // The directory has to exist before the open below can create a database in it.
  if (std::string err = history::make_db_dir(
          sys, {target.path, target.chosen, "", target.named});
      !err.empty()) {
    con.write(string_format("\n\r%s: %s\n", not_recorded, err.c_str()));
    return exit_history_open;
  }
  con.write(string_format("\n\rrecording history in %s ", target.path.c_str()));
  history::db_status st;
  std::unique_ptr<history::database> db =
      history::open_database(target.path, history::open_purpose::record, st,
                             target.named, records.areas().size());
  // When the open fails, `st` keeps its error and nothing is recorded, so the one check below
  // serves both steps.
  if (db) st = history::record_snapshot(*db, target.key, taken, records);
  if (!st.ok()) {
    con.write(string_format("\n\r%s: %s\n", not_recorded, st.message.c_str()));
    return history_exit_code(st);
  }
  con.write(" ");
  return exit_ok;
}

int record_area_file(platform::system& sys, const history_settings& settings,
                     const imail_config& config, const imail_paths& paths) {
  std::unique_ptr<platform::file> in = open_area_file(sys, paths.areas);
  if (!in) return exit_area_open;
  sys.console().write(string_format(reading_format, paths.areas.c_str()));
  history::snapshot records;
  records.reserve(in->size() / imail_area_size);
  imail_area r;
  for (;;) {
    // A short read ends the loop both at the end of the file and on an error. An incomplete record
    // is not added: three and a half records give three.
    if (platform::read_full(*in, r) < r.size()) break;
    records.add(r);
  }
  // Fetched before close(), since only the error tells a failed read from the end of the file.
  const int read_err = in->error();
  in->close();
  if (read_err != 0) {
    // Never a snapshot of fewer areas than the file holds.
    sys.error_report(paths.areas, read_err);
    return exit_area_open;
  }
  sys.console().write(" ");
  return record_history(sys, settings, config, paths, records,
                        sys.now().seconds);
}

// The config's date applies only to runs with --record-only or --vacuum, and one given on the
// command line wins. A plain --record never prunes because of the config.
history_settings with_configured_pruning(const history_settings& settings,
                                         const config_file& config) {
  history_settings s = settings;
  if (s.prune_before.empty() && config.prune_before &&
      (s.record_only || s.vacuum))
    s.prune_before = *config.prune_before;
  return s;
}

// Prunes first and vacuums second, so the vacuum can give back the space the pruning freed. A
// failed prune skips the vacuum.
int tidy_history(platform::system& sys, const history_settings& settings,
                 const imail_config& config, const imail_paths& paths) {
  const char* not_done = "history not pruned";
  history_target target;
  if (int rc = find_history(sys, settings, config, paths, not_done, target);
      rc != exit_ok)
    return rc;
  platform::console& con = sys.console();
  history::db_status st;
  std::unique_ptr<history::database> db = history::open_database(
      target.path, history::open_purpose::read, st, target.named);
  if (db && !settings.prune_before.empty()) {
    // The parsed date is used unchecked, so prune_before must already be a valid ISO date.
    // 2026-01-10 gives 10 January 00:00 local time.
    const std::time_t before =
        local_midnight(sys, *parse_iso_date(settings.prune_before), 0);
    std::size_t removed = 0;
    st = history::prune_before(*db, target.key, before, sys, removed);
    if (st.ok())
      con.write(string_format("\n\rfolded %zu snapshots in %s ", removed,
                              target.path.c_str()));
  }
  if (db && st.ok() && settings.vacuum) {
    con.write(string_format("\n\rvacuuming %s ", target.path.c_str()));
    st = history::vacuum(*db);
  }
  if (!st.ok()) {
    con.write(string_format("\n\r%s: %s\n", not_done, st.message.c_str()));
    return history_exit_code(st);
  }
  return exit_ok;
}

// Returns the message for the first conflict found, or an empty string when the options go
// together. The order matters: once --since with --history is refused, the later checks can name
// the one that was given.
std::string history_option_conflict(const report_opts& opts) {
  const bool range = !opts.history.since.empty();
  const bool weekly = !opts.history.history_pattern.empty();
  if (!opts.history.until.empty() && !range) return "--until goes with --since";
  // ISO dates have a fixed width, so comparing them as text is comparing them in time:
  // "2026-01-07" sorts before "2026-01-10". Equal dates pass and mean a single day.
  if (range && opts.history.until < opts.history.since &&
      !opts.history.until.empty())
    return "--until=" + opts.history.until +
           " lies before --since=" + opts.history.since;
  if (opts.history.record_only && opts.reset.reset_counters)
    return "--record-only resets nothing: --record -resetall records, then "
           "resets";
  if (opts.history.record_only && (range || weekly))
    return "--record-only writes no report: not with --since or --history";
  if (range && weekly) return "--since and --history: one report at a time";
  if (tidies_history(opts.history)) {
    const char* what = opts.history.vacuum && opts.history.prune_before.empty()
                           ? "--vacuum"
                           : "--prune-before";
    // --record conflicts only without --record-only, as a plain recording run also writes a
    // report.
    if (range || weekly || opts.reset.reset_counters ||
        (opts.history.record && !opts.history.record_only))
      return std::string(what) +
             " writes no report: with --record-only at most";
  }
  if (range || weekly) {
    const char* what = range ? "--since" : "--history";
    if (opts.reset.reset_counters)
      return std::string(what) +
             " reports from the history: not with "
             "-resetall";
    if (opts.selection.dead_days != 0)
      return std::string(what) + " reports traffic: not with -da";
    if (range && opts.layout.long_format && !opts.layout.group_summary)
      return "--since gives one count per area: -long shows IMAIL's eight";
    if (range && opts.layout.group_summary_all)
      return "--since gives one count per area: -gsa adds IMAIL's yearly "
             "counters";
  }
  return "";
}

// `since` must be a valid date, as must `until` unless it is empty. The last day counts in full:
// 2026-01-01 to 2026-01-07 runs from 1 January 00:00 to 8 January 00:00, seven days.
void history_range(platform::system& sys, const history_settings& settings,
                   std::time_t now, std::time_t& from, std::time_t& to) {
  from = local_midnight(sys, *parse_iso_date(settings.since), 0);
  to = settings.until.empty()
           ? now
           : local_midnight(sys, *parse_iso_date(settings.until), 1);
}

}  // namespace vornel
