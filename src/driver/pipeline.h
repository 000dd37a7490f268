// The steps of a report run, written once for every report kind and
// format: find and read the IMAIL files, load the areas a predicate
// selects, put them in order, write the report file with the chosen
// writer, post the written text, and give the exit code.
#ifndef VORNEL_DRIVER_PIPELINE_H_
#define VORNEL_DRIVER_PIPELINE_H_

#include <memory>
#include <string>

#include "imail/area_loader.h"
#include "imail/config.h"
#include "imail/imail_files.h"
#include "platform/system.h"
#include "report/make_report_writer.h"
#include "report/report_writer.h"
#include "vocab/progress.h"
#include "vocab/report_opts.h"

namespace vornel {

// The report run of the settings: the dead area report with -da, else the
// statistics report or the group summary. Entries are made with
// `allocate`. Returns the exit code.
int run_report(platform::system& sys, report_opts& opts,
               const imail_config& config, const imail_paths& paths,
               progress& prog, const entry_allocator& allocate);

int run_report(platform::system& sys, report_opts& opts,
               const imail_config& config, const imail_paths& paths,
               progress& prog);

// The link report (--links) of the selected areas of "imail.ar": per
// address of their link lists, in the order of --sort-links. Returns the
// exit code.
int run_link_report(platform::system& sys, report_opts& opts,
                    const imail_config& config, const imail_paths& paths,
                    progress& prog);

// The writing step alone, for the statistics report or group summary of a
// loaded and ordered table: opens opts.output.report_file (resolved in place,
// "+name" appends) with an exclusive lock, writes it with the text writer,
// reading group descriptions from `group_path`. Returns exit_ok, or
// exit_report_open after the system error report; nothing is written for
// an empty table (report_nothing).
inline constexpr int report_nothing = 1;
int write_statistics_report(platform::system& sys, report_opts& opts,
                            area_table& table, progress& prog,
                            const std::string& group_path);

}  // namespace vornel

#endif  // VORNEL_DRIVER_PIPELINE_H_
