/*
 * Backslashes are turned first, then a drive prefix is replaced through a variable asked of the
 * given system. dos_to_posix and missing_drive_variable share the same drive test and variable
 * name, so the second reports just the drives that the first leaves in place. The drive letter is
 * put in upper case for the lookup only.
 */
#include "platform/dos_path.h"

#include <algorithm>

#include "platform/ascii.h"

namespace vornel::platform {
namespace {

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool has_drive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' && is_ascii_letter(path[0]);
}

std::string drive_variable(char letter) {
  std::string name = "VORNEL_DRIVE_";
  name.push_back(ascii_upper(letter));
  return name;
}

}  // namespace

std::string missing_drive_variable(std::string_view dos_path,
                                   const system& sys) {
  if (!has_drive(dos_path)) return "";
  std::string name = drive_variable(dos_path[0]);
  return sys.env(name) ? "" : name;
}

std::string dos_to_posix(std::string_view dos_path, const system& sys) {
  std::string rest(dos_path);
  std::replace(rest.begin(), rest.end(), '\\', '/');
  if (!has_drive(rest)) return rest;
  std::optional<std::string> root = sys.env(drive_variable(rest[0]));
  if (!root) return rest;
  // "C:\X" and the drive-relative "C:X" both name X under the drive's root.
  std::string_view tail = std::string_view(rest).substr(2);
  std::string out = *root;
  bool root_slash = !out.empty() && out.back() == '/';
  bool tail_slash = !tail.empty() && tail.front() == '/';
  // One slash joins root and tail: "/srv/d/" and "/OUT" lose one, "/srv/c" and "IMAIL" gain one.
  // An empty tail gains none, so "C:" is the root as given.
  if (root_slash && tail_slash) {
    tail.remove_prefix(1);
  } else if (!root_slash && !tail_slash && !tail.empty()) {
    out.push_back('/');
  }
  out += tail;
  return out;
}

std::string join_path(std::string_view dir, std::string_view name) {
  std::string out(dir);
  out.push_back('/');
  out += name;
  return out;
}

}  // namespace vornel::platform
