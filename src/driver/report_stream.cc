#include "driver/report_stream.h"

#include "driver/hints.h"
#include "platform/format.h"

namespace vornel {

report_target report_target_of(platform::system& sys, const std::string& name) {
  if (name == standard_output_name) return report_target::standard_output;
  return sys.kind(name) == platform::file_kind::other ? report_target::stream
                                                      : report_target::file;
}

std::string report_display_name(const std::string& name) {
  return name == standard_output_name ? "standard output" : name;
}

std::unique_ptr<platform::file> open_report_stream(platform::system& sys,
                                                   const std::string& name,
                                                   report_target target) {
  int err = 0;
  std::unique_ptr<platform::file> f =
      target == report_target::standard_output
          ? sys.standard_output(&err)
          : sys.open(name, platform::open_mode::stream, platform::share::none,
                     &err);
  if (!f) {
    report_error_on_own_line(sys, report_display_name(name), err);
    return nullptr;
  }
  sys.console().write(
      string_format(writing_format, report_display_name(name).c_str()));
  // The console may be the same terminal: what it holds back (the banner
  // and its screen clearing) goes out before the report, not over it.
  sys.console().flush();
  return f;
}

}  // namespace vornel
