/*
 * Turns the IMAIL environment variable into the paths of IMAIL's files, and opens or reads two of
 * them. A caller takes the paths from find_imail_files and passes them to read_config and
 * open_area_file. Both open for shared reading and write their own message to the user on failure,
 * so the caller has only to act on the result.
 */
#include "imail/imail_files.h"

#include <memory>
#include <optional>
#include <span>

#include "platform/dos_path.h"
#include "platform/format.h"
#include "vocab/exit_status.h"

namespace vornel {
namespace {

constexpr char config_name[] = "imail.cf";
constexpr char area_name[] = "imail.ar";
constexpr char group_name[] = "imail.gr";
constexpr char wrong_version_text[] = "\n\rwrong IMAIL version!";
constexpr char short_config_format[] =
    "\n\r%s is too short for an IMAIL configuration (%zu of %zu bytes)!";

}  // namespace

std::string imail_directory(const platform::system& sys) {
  std::optional<std::string> dir = sys.env("IMAIL");
  if (!dir) return ".";
  std::string posix_dir = platform::dos_to_posix(*dir, sys);
  // An empty value stands for the root directory, as in the file paths.
  return posix_dir.empty() ? "/" : posix_dir;
}

imail_paths find_imail_files(const platform::system& sys) {
  std::optional<std::string> dir = sys.env("IMAIL");
  // Bare names are relative to the current directory, which agrees with the "." that
  // imail_directory returns in this case.
  if (!dir) return {config_name, area_name, group_name};
  std::string posix_dir = platform::dos_to_posix(*dir, sys);
  return {platform::join_path(posix_dir, config_name),
          platform::join_path(posix_dir, area_name),
          platform::join_path(posix_dir, group_name)};
}

int read_config(platform::system& sys, const std::string& path,
                imail_config& config, int* open_err) {
  int err = 0;
  std::unique_ptr<platform::file> f =
      sys.open(path, platform::open_mode::read, platform::share::shared, &err);
  if (!f) {
    sys.error_report(path, err);
    // Set only when the open fails; on every other return the caller's value stays as it was.
    if (open_err != nullptr) *open_err = err;
    return exit_config_open;
  }
  // Fills the caller's record before any check, so after exit_config_bad it may hold refused data;
  // use it only after exit_ok.
  const std::size_t got = platform::read_full(*f, config.raw);
  f->close();
  // A short file would leave addresses and directories made of bytes that
  // are not in it: refuse it as a whole.
  if (got < imail_config_size) {
    sys.console().write(string_format(short_config_format, path.c_str(), got,
                                      imail_config_size));
    return exit_config_bad;
  }
  // Tested after the size, so that the version comes from bytes really read.
  if (config.version() != config_version_accepted) {
    sys.console().write(wrong_version_text);
    sys.console().write(string_format(version_found_format, path.c_str(),
                                      unsigned{config.version()}));
    return exit_config_bad;
  }
  return exit_ok;
}

std::unique_ptr<platform::file> open_area_file(platform::system& sys,
                                               const std::string& path) {
  int err = 0;
  std::unique_ptr<platform::file> in =
      sys.open(path, platform::open_mode::read, platform::share::shared, &err);
  if (!in) sys.error_report(path, err);
  // The caller owns the handle; the errno goes only into the report.
  return in;
}

}  // namespace vornel
