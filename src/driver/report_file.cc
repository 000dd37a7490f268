/*
 * Settles the name and open mode of a report file, opens it and tells the console which of the two
 * modes applies. The overload without a mode resolves the name first, then hands over to the one
 * that takes a mode, which uses the name exactly as given.
 */
#include "driver/report_file.h"

#include "driver/hints.h"
#include "platform/format.h"
#include "vocab/texts.h"

namespace vornel {

platform::open_mode resolve_report_file(std::string& name) {
  if (name.empty() || name.front() != append_marker)
    return platform::open_mode::create;
  // Only one marker goes: "++a.lst" appends to "+a.lst".
  name.erase(0, 1);
  if (name.empty()) name = default_report_file;
  return platform::open_mode::append;
}

std::unique_ptr<platform::file> open_report_file(platform::system& sys,
                                                 const std::string& name,
                                                 platform::open_mode mode,
                                                 platform::share lock) {
  int err = 0;
  std::unique_ptr<platform::file> f = sys.open(name, mode, lock, &err);
  if (!f) {
    report_error_on_own_line(sys, name, err);
    return nullptr;
  }
  sys.console().write(string_format(
      mode == platform::open_mode::append ? appending_format : creating_format,
      name.c_str()));
  return f;
}

std::unique_ptr<platform::file> open_report_file(platform::system& sys,
                                                 std::string& name,
                                                 platform::share lock) {
  // The caller's string itself is changed, so the caller goes on with the name that was really
  // opened.
  platform::open_mode mode = resolve_report_file(name);
  return open_report_file(sys, name, mode, lock);
}

}  // namespace vornel
