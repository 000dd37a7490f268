#include "history/db_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/format.h"

namespace vornel::history {
namespace {

namespace fs = std::filesystem;

constexpr char db_name[] = "vornel/history.db";

std::string env_value(const platform::system& sys, const char* name) {
  std::optional<std::string> v = sys.env(name);
  return v ? *v : std::string();
}

// Whether `inner` is `outer` or lies below it.
bool lies_in(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

db_status refused(const std::string& path, const std::string& why) {
  return {db_error::cannot_open,
          string_format("cannot open the history database %s: %s", path.c_str(),
                        why.c_str())};
}

// "" when no other user can change what `dir` holds: it and every
// directory above it belong to the user or to root, and none can be
// written by others (one above it may, with the sticky bit, as /tmp).
std::string unsafe_directory(const std::string& dir) {
  std::error_code ec;
  fs::path p = fs::canonical(dir.empty() ? "." : dir, ec);
  if (ec) return dir + ": " + ec.message();
  const uid_t me = ::geteuid();
  for (bool first = true;; first = false) {
    struct stat st;
    if (::stat(p.c_str(), &st) != 0)
      return p.string() + ": " + std::strerror(errno);
    if (st.st_uid != me && st.st_uid != 0)
      return p.string() + " belongs to another user";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 &&
        (first || (st.st_mode & S_ISVTX) == 0))
      return p.string() + " can be written by other users";
    if (p == p.root_path() || !p.has_parent_path() || p.parent_path() == p)
      return "";
    p = p.parent_path();
  }
}

}  // namespace

db_status secure_db_file(const std::string& path, bool link_named, bool create,
                         std::string& real) {
  real = path;
  struct stat st;
  bool exists = ::lstat(path.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return refused(path, std::strerror(errno));
  if (exists && S_ISLNK(st.st_mode)) {
    if (!link_named)
      return refused(path,
                     "it is a symbolic link (name it with --db to use it)");
    if (st.st_uid != ::geteuid())
      return refused(path, "it is a symbolic link of another user");
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
      return refused(path, std::string("it is a symbolic link to nothing (") +
                               std::strerror(errno) + ")");
    real = resolved;
    std::free(resolved);
    exists = ::lstat(real.c_str(), &st) == 0;
    if (!exists) return refused(path, std::strerror(errno));
  }
  if (exists && !S_ISREG(st.st_mode))
    return refused(path, "it is not a regular file");
  std::string dir = fs::path(real).parent_path().string();
  if (std::string why = unsafe_directory(dir.empty() ? "." : dir); !why.empty())
    return refused(path, why +
                             ", so another user could put a link in its "
                             "place; the directory must be the user's alone");
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    struct stat side;
    const std::string p = real + suffix;
    if (::lstat(p.c_str(), &side) == 0 && !S_ISREG(side.st_mode))
      return refused(path,
                     p + (S_ISLNK(side.st_mode) ? " is a symbolic link"
                                                : " is not a regular file"));
  }
  if (!exists && create) {
    int fd;
    do {
      fd = ::open(real.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0)
      ::close(fd);
    else if (errno != EEXIST)
      return refused(path, std::strerror(errno));
  }
  return {};
}

std::string absolute_path(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) return fs::absolute(path, ec).lexically_normal().string();
  return p.string();
}

db_place find_db_path(const platform::system& sys, const std::string& asked,
                      const std::vector<std::string>& imail_dirs) {
  if (!asked.empty()) return {asked, true, "", true};
  if (std::string v = env_value(sys, "VORNEL_DB"); !v.empty())
    return {v, true, ""};
  std::string base = env_value(sys, "XDG_STATE_HOME");
  if (base.empty() || base[0] != '/') {
    const std::string home = env_value(sys, "HOME");
    if (home.empty() || home[0] != '/')
      return {"", false,
              "no place for the history database: HOME is not set; give "
              "--db=PATH or set VORNEL_DB"};
    base = home + "/.local/state";
  }
  db_place place{base + "/" + db_name, false, ""};
  const fs::path dir = absolute_path(fs::path(place.path).parent_path());
  for (const std::string& d : imail_dirs) {
    if (d.empty()) continue;
    if (lies_in(dir, absolute_path(d)))
      return {"", false,
              "the history database would lie in IMAIL's directory " + d +
                  " (" + place.path +
                  "); give --db=PATH or set VORNEL_DB to put it there or "
                  "elsewhere"};
  }
  return place;
}

std::string make_db_dir(platform::system& sys, const db_place& place) {
  if (place.chosen) return "";
  const fs::path dir = fs::path(place.path).parent_path();
  fs::path sofar;
  for (const fs::path& part : dir) {
    sofar /= part;
    if (int err = sys.make_directory(sofar.string()); err != 0 && err != EEXIST)
      return sofar.string() + ": " + std::strerror(err);
  }
  return "";
}

}  // namespace vornel::history
