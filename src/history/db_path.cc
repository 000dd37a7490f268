#include "history/db_path.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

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

}  // namespace

std::string absolute_path(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) return fs::absolute(path, ec).lexically_normal().string();
  return p.string();
}

db_place find_db_path(const platform::system& sys, const std::string& asked,
                      const std::vector<std::string>& imail_dirs) {
  if (!asked.empty()) return {asked, true, ""};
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
