/*
 * Chooses where the history database lies, makes the directories leading to it, and checks the
 * path before SQLite gets it. find_db_path settles the path from the caller's request, the
 * environment or the home directory, and make_db_dir makes its directories unless the place was
 * chosen. secure_db_file then resolves a permitted link, checks the directories and the files
 * beside the database, and can create the file. Its caller must open the path returned in `real`,
 * since that is the one the checks were made on.
 */
#include "history/db_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/format.h"

namespace vornel::history {
namespace {

constexpr char db_name[] = "vornel/history.db";

// An unset variable and one set to "" give the same result, so callers treat both as not given.
std::string env_value(const platform::system& sys, const char* name) {
  std::optional<std::string> v = sys.env(name);
  return v ? *v : std::string();
}

// The names of a path's parts, in order: "/a//b/./c/" gives a, b, c.
std::vector<std::string_view> parts_of(std::string_view path) {
  // The parts are views into the characters of `path`, which must outlive them. A ".." is kept as
  // a part of its own.
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const std::size_t end = path.find('/');
    const std::string_view part = path.substr(0, end);
    if (!part.empty() && part != ".") parts.push_back(part);
    if (end == std::string_view::npos) break;
    path.remove_prefix(end + 1);
  }
  return parts;
}

// Whether `inner` is `outer` or lies below it; both absolute.
bool lies_in(const std::string& inner, const std::string& outer) {
  // Whole names are compared, not characters, so /srv/imail2 does not lie in /srv/imail. An outer
  // path of "/" has no parts and holds everything.
  const std::vector<std::string_view> i = parts_of(inner);
  const std::vector<std::string_view> o = parts_of(outer);
  if (o.size() > i.size()) return false;
  for (std::size_t k = 0; k < o.size(); ++k)
    if (i[k] != o[k]) return false;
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
  // The climb below works on the text of the path, so links and ".." must be resolved first: the
  // textual parent of a link is not the directory that holds its target.
  char* resolved = ::realpath(dir.empty() ? "." : dir.c_str(), nullptr);
  if (resolved == nullptr) return dir + ": " + std::strerror(errno);
  std::string p = resolved;
  std::free(resolved);
  const uid_t me = ::geteuid();
  for (bool first = true;; first = false) {
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) return p + ": " + std::strerror(errno);
    if (st.st_uid != me && st.st_uid != 0)
      return p + " belongs to another user";
    // In a sticky directory others cannot rename or remove the user's entries, which is enough for
    // one higher up. In the directory itself they could still add a name, such as a log file that
    // does not exist yet.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 &&
        (first || (st.st_mode & S_ISVTX) == 0))
      return p + " can be written by other users";
    if (p == "/") return "";
    p = parent_of(p);
  }
}

}  // namespace

// The parent is found from the text alone: "/a//b" gives "/a", "/h.db" gives "/", and "/" gives
// itself, while a bare "h.db" gives "", which callers read as the working directory.
std::string parent_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return "";
  const std::size_t end = path.find_last_not_of('/', slash);
  return end == std::string::npos ? "/" : path.substr(0, end + 1);
}

db_status secure_db_file(const std::string& path, bool link_named, bool create,
                         std::string& real) {
  real = path;
  struct stat st;
  // lstat reports a link as a link instead of following it. ENOENT is the one failure let through,
  // since the file may still have to be made.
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
    // This overwrites the link's data in `st`, so the type check below judges the target.
    exists = ::lstat(real.c_str(), &st) == 0;
    if (!exists) return refused(path, std::strerror(errno));
  }
  if (exists && !S_ISREG(st.st_mode))
    return refused(path, "it is not a regular file");
  std::string dir = parent_of(real);
  if (std::string why = unsafe_directory(dir.empty() ? "." : dir); !why.empty())
    return refused(path, why +
                             ", so another user could put a link in its "
                             "place; the directory must be the user's alone");
  // SQLite puts these files beside the path it opens, so their names are built from `real`. A
  // missing one is no obstacle.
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
      // O_EXCL makes the call fail on any existing name, even a dangling link, so nothing is
      // created through one. EEXIST then means the name appeared after the lstat above, as when
      // another run makes the database first, and is not an error.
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
  std::string whole = path;
  if (whole.empty() || whole[0] != '/') {
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd != nullptr) {
      whole = std::string(cwd) + "/" + path;
      std::free(cwd);
    }
  }
  // The longest leading part that exists is resolved; the rest is taken
  // by its names, ".." dropping the part before it.
  const std::vector<std::string_view> parts = parts_of(whole);
  // With /home/u/.local/state/vornel where just /home/u exists, realpath fails for 5, 4 and 3
  // parts and succeeds for 2; the other three names are then appended. At 0 parts the path tried
  // is "/".
  std::size_t known = parts.size();
  std::string out;
  for (;; --known) {
    std::string lead = "/";
    for (std::size_t k = 0; k < known; ++k)
      lead.append(parts[k]).append(k + 1 < known ? "/" : "");
    if (char* resolved = ::realpath(lead.c_str(), nullptr)) {
      out = resolved;
      std::free(resolved);
      break;
    }
    if (known == 0) break;
  }
  for (std::size_t k = known; k < parts.size(); ++k) {
    // At the root parent_of gives "/" again, so surplus ".." parts stay there.
    if (parts[k] == "..") {
      out = parent_of(out);
    } else {
      if (out.empty() || out.back() != '/') out += '/';
      out.append(parts[k]);
    }
  }
  return out.empty() ? "/" : out;
}

db_place find_db_path(const platform::system& sys, const std::string& asked,
                      const std::vector<std::string>& imail_dirs) {
  if (!asked.empty()) return {asked, true, "", true};
  if (std::string v = env_value(sys, "VORNEL_DB"); !v.empty())
    return {v, true, ""};
  std::string base = env_value(sys, "XDG_STATE_HOME");
  // A relative value is passed over as if it were unset, so the default place does not depend on
  // the working directory.
  if (base.empty() || base[0] != '/') {
    const std::string home = env_value(sys, "HOME");
    if (home.empty() || home[0] != '/')
      return {"", false,
              "no place for the history database: HOME is not set; give "
              "--db=PATH or set VORNEL_DB"};
    base = home + "/.local/state";
  }
  db_place place{base + "/" + db_name, false, ""};
  // The directory often does not exist yet, and a link on the way may lead into IMAIL's directory,
  // so both sides are resolved before their names are compared.
  const std::string dir = absolute_path(parent_of(place.path));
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
  const std::string dir = parent_of(place.path);
  std::string sofar = dir.empty() || dir[0] != '/' ? "" : "/";
  for (std::string_view part : parts_of(dir)) {
    if (!sofar.empty() && sofar.back() != '/') sofar += '/';
    sofar.append(part);
    // Directories are made from the top down, as each needs its parent. EEXIST is accepted, so a
    // repeated run, or another at the same moment, passes over those already made.
    if (int err = sys.make_directory(sofar); err != 0 && err != EEXIST)
      return sofar + ": " + std::strerror(err);
  }
  return "";
}

}  // namespace vornel::history
