/*
 * Carries a report from its writer to the target and on to posting. write_report_output picks a
 * file or a stream, runs the write step through a text_writer and closes the target; for a stream
 * a copying_file in between fills `kept`. write_and_post then hands post_report that text, or null
 * for a regular file, so posting starts only after a successful close.
 */
#include "driver/report_output.h"

#include <cerrno>
#include <memory>

#include "driver/hints.h"
#include "driver/posting.h"
#include "driver/report_file.h"
#include "driver/report_stream.h"
#include "platform/format.h"
#include "vocab/texts.h"

namespace vornel {

int write_report_output(platform::system& sys, const std::string& name,
                        platform::open_mode mode, report_charset charset,
                        const output_plan& plan, report_writer& writer,
                        const report_write_step& write,
                        std::optional<std::string>& kept) {
  // A UTF-8 report is for reading on Linux: LF line ends as well. The
  // CSV, JSON and HTML writers write UTF-8 whatever --charset says.
  const bool utf8 = charset == report_charset::utf8 && !writer.writes_utf8();
  const report_target target = report_target_of(sys, name);
  // Mode and lock count for a regular file only. The last argument of the stream open is true just
  // when the bytes will be CP437, so UTF-8 text is not converted a second time.
  std::unique_ptr<platform::file> f =
      target == report_target::file
          ? open_report_file(sys, name, mode, plan.lock)
          : open_report_stream(sys, name, target,
                               !utf8 && !writer.writes_utf8());
  if (!f) return plan.failure_code;
  // The copy refers to both `f` and the caller's string, so it must not outlive either.
  std::optional<copying_file> copy;
  if (target != report_target::file) copy.emplace(*f, kept.emplace());
  platform::file& sink = copy ? static_cast<platform::file&>(*copy) : *f;
  bool written;
  {
    platform::text_writer out(
        sink, utf8 ? platform::line_ends::lf : writer.line_ends(),
        utf8 ? platform::text_charset::utf8 : platform::text_charset::cp437);
    write(writer, out);
    // Flushed inside the block to get the result while the writer still exists; the writer is gone
    // before the file is closed.
    written = out.flush();
  }
  if (plan.blank == blank_after_write::always) sys.console().write(" ");
  // Closed even after a failed write, and kept apart from `written` so that neither result hides
  // the other.
  const bool closed = f->close();
  if (!written || !closed) {
    // A failure for which the file holds no error code is reported as EIO, not as error 0.
    report_error_on_own_line(sys, report_display_name(name),
                             f->error() != 0 ? f->error() : EIO);
    return plan.failure_code;
  }
  if (plan.blank == blank_after_write::when_written) sys.console().write(" ");
  return exit_ok;
}

int write_and_post(platform::system& sys, const report_opts& opts,
                   const imail_config& config, progress& prog,
                   platform::open_mode mode, const output_plan& plan,
                   report_writer& writer, const report_write_step& write) {
  std::optional<std::string> kept;
  if (int rc =
          write_report_output(sys, opts.output.report_file, mode,
                              opts.output.charset, plan, writer, write, kept);
      rc != exit_ok)
    return rc;
  const int posted =
      post_report(sys, opts.posting, opts.output.charset, config, prog,
                  opts.output.report_file, kept ? &*kept : nullptr);
  // Written even when posting failed; the exit code still tells of it.
  sys.console().write(plan.done_text);
  return posted;
}

void write_nothing_found(platform::system& sys, const std::string& name,
                         const char* done_text) {
  sys.console().write(
      string_format(nothing_found_format, report_display_name(name).c_str()));
  sys.console().write(done_text);
}

}  // namespace vornel
