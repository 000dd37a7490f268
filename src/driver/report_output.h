// The one output path of every run that writes a report: open the target
// (a file, or standard output, a pipe or a device), write it with a
// report_writer, close it, post the written text, and give the exit code.
#ifndef VORNEL_DRIVER_REPORT_OUTPUT_H_
#define VORNEL_DRIVER_REPORT_OUTPUT_H_

#include <functional>
#include <optional>
#include <string>

#include "imail/config.h"
#include "platform/system.h"
#include "platform/text_writer.h"
#include "report/report_writer.h"
#include "vocab/exit_status.h"
#include "vocab/progress.h"
#include "vocab/report_opts.h"

namespace vornel {

// Where the console gets a blank after the report file is written.
enum class blank_after_write { never, always, when_written };

// What sets the output of one report kind apart.
struct output_plan {
  platform::share lock = platform::share::exclusive;
  int failure_code = exit_report_open;  // the report file failed
  blank_after_write blank = blank_after_write::when_written;
  const char* done_text = "\n\rdone!\n";
};

// Writes one whole report of its kind with the writer.
using report_write_step =
    std::function<void(report_writer&, platform::text_writer&)>;

// Opens `name` (resolved, without "+") with `mode`, writes it through
// `write` with the writer's line ends, or UTF-8 with LF for
// --charset=utf-8 when the writer writes CP437, and closes it. A report
// that did not reach the target whole is a failure (the system error
// report on a line of its own, plan.failure_code), not a report. A target
// that cannot be read back (standard output, a pipe, a device) leaves the
// text written in `kept`.
int write_report_output(platform::system& sys, const std::string& name,
                        platform::open_mode mode, report_charset charset,
                        const output_plan& plan, report_writer& writer,
                        const report_write_step& write,
                        std::optional<std::string>& kept);

// write_report_output, then the posting of the written text (-net, -pkt),
// then plan.done_text. Returns the first failure's exit code, else exit_ok.
int write_and_post(platform::system& sys, const report_opts& opts,
                   const imail_config& config, progress& prog,
                   platform::open_mode mode, const output_plan& plan,
                   report_writer& writer, const report_write_step& write);

// The console lines of a report of nothing: nothing_found_format with the
// name as the console tells it, then `done_text`.
void write_nothing_found(platform::system& sys, const std::string& name,
                         const char* done_text);

}  // namespace vornel

#endif  // VORNEL_DRIVER_REPORT_OUTPUT_H_
