#include "driver/run.h"

#include <array>
#include <memory>

#include "driver/addresses.h"
#include "driver/long_options.h"
#include "driver/option_file.h"
#include "driver/options.h"
#include "driver/posting.h"
#include "driver/usage.h"
#include "imail/area_loader.h"
#include "imail/area_table.h"
#include "imail/config.h"
#include "maint/counter_reset.h"
#include "platform/dos_path.h"
#include "platform/format.h"
#include "report/dead_area_report.h"
#include "report/report_file.h"
#include "report/statistics_report.h"
#include "select/area_filter.h"
#include "select/sort.h"
#include "vocab/exit_status.h"
#include "vocab/progress.h"
#include "vocab/report_opts.h"
#include "vocab/texts.h"

namespace vornel {
namespace {

constexpr char config_name[] = "imail.cf";
constexpr char area_name[] = "imail.ar";
constexpr char group_name[] = "imail.gr";
constexpr char wrong_version_text[] = "\n\rwrong IMAIL version!";
constexpr char short_config_format[] =
    "\n\r%s is too short for an IMAIL configuration (%zu of %zu bytes)!";

struct imail_paths {
  std::string config;
  std::string areas;
  std::string groups;
};

// The IMAIL files: in the directory named by "IMAIL" (a DOS path is
// translated), else in the current directory.
imail_paths find_imail_files(const platform::system& sys) {
  std::optional<std::string> dir = sys.env("IMAIL");
  if (!dir) return {config_name, area_name, group_name};
  std::string posix_dir = platform::dos_to_posix(*dir, sys);
  return {platform::join_path(posix_dir, config_name),
          platform::join_path(posix_dir, area_name),
          platform::join_path(posix_dir, group_name)};
}

// Reads the whole configuration record. Returns exit_ok or the exit code
// after its message.
int read_config(platform::system& sys, const std::string& path,
                imail_config& config) {
  int err = 0;
  std::unique_ptr<platform::file> f =
      sys.open(path, platform::open_mode::read, platform::share::shared, &err);
  if (!f) {
    sys.error_report(path, err);
    return exit_config_open;
  }
  std::size_t got = 0;
  while (got < config.raw.size()) {
    std::size_t n = f->read(std::span(config.raw).subspan(got));
    if (n == 0) break;
    got += n;
  }
  f->close();
  // A short file would leave addresses and directories made of bytes that
  // are not in it: refuse it as a whole.
  if (got < imail_config_size) {
    sys.console().write(string_format(short_config_format, path.c_str(), got,
                                      imail_config_size));
    return exit_config_bad;
  }
  if (config.version() != config_version_accepted) {
    sys.console().write(wrong_version_text);
    return exit_config_bad;
  }
  return exit_ok;
}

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

// The statistics mode: load, sort, report, post.
int run_statistics(platform::system& sys, report_opts& opts,
                   const imail_config& config, const imail_paths& paths,
                   progress& prog) {
  platform::console& con = sys.console();
  int err = 0;
  std::unique_ptr<platform::file> in = sys.open(
      paths.areas, platform::open_mode::read, platform::share::shared, &err);
  if (!in) {
    sys.error_report(paths.areas, err);
    return exit_area_open;
  }
  con.write(string_format(reading_format, paths.areas.c_str()));
  area_table table;
  const area_filter filter = make_area_filter(opts);
  const load_status loaded =
      load_areas(*in, opts, selected_by(filter), prog, con, table);
  if (loaded == load_status::read_error) {
    // Never a report of fewer areas than the file holds.
    sys.error_report(paths.areas, in->error());
    return exit_area_open;
  }
  if (loaded != load_status::ok) return exit_table_full;
  in->close();
  con.write(" ");

  const std::size_t n = table.size();
  if (n == 0) {
    std::string name = opts.report_file;
    resolve_report_file(name);
    con.write(string_format(nothing_found_format, name.c_str()));
  } else {
    if (!opts.group_summary) {
      con.write(sorting_text);
      order_areas(table, n, opts, report_kind::statistics, prog);
      con.write(" ");
    }
    if (int rc = write_statistics_report(sys, opts, table, prog, paths.groups);
        rc != exit_ok)
      return rc;
    post_report(sys, opts, config, prog, opts.report_file);
  }
  con.write("\n\rdone!\n");
  return exit_ok;
}

}  // namespace

int run(const std::vector<std::string>& args, platform::system& sys) {
  report_opts opts;
  apply_long_options(args, opts);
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
  if (opts.reset_counters)
    return reset_area_counters(sys, paths.areas, opts.reset_dates, prog);
  if (opts.dead_days != 0)
    return write_dead_area_report(sys, opts, paths.areas, *config, prog);
  return run_statistics(sys, opts, *config, paths, prog);
}

}  // namespace vornel
