#include "driver/page_history.h"

#include <filesystem>
#include <system_error>

#include "platform/dos_path.h"
#include "platform/format.h"

namespace vornel {
namespace {

constexpr char db_tail[] = "vornel/history.db";
constexpr char no_history_format[] = "\n\rtraffic history left out: %s ";

}  // namespace

std::string history_db_path(const platform::system& sys) {
  if (std::optional<std::string> db = sys.env("VORNEL_DB"); db && !db->empty())
    return *db;
  std::optional<std::string> state = sys.env("XDG_STATE_HOME");
  if (state && !state->empty() && (*state)[0] == '/')
    return platform::join_path(*state, db_tail);
  std::optional<std::string> home = sys.env("HOME");
  if (home && !home->empty())
    return platform::join_path(platform::join_path(*home, ".local/state"),
                               db_tail);
  return "";
}

history::system_key history_key(const platform::system& sys,
                                const imail_config& config) {
  std::optional<std::string> dir = sys.env("IMAIL");
  std::filesystem::path path =
      dir ? std::filesystem::path(platform::dos_to_posix(*dir, sys))
          : std::filesystem::path(".");
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) absolute = path;
  std::string text = absolute.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return {config.main_addr(), text};
}

std::optional<history::weekly_series> read_page_history(
    platform::system& sys, const imail_config& config, std::time_t now,
    int weeks) {
  const std::string path = history_db_path(sys);
  if (path.empty() || !sys.exists(path)) return std::nullopt;
  history::db_status status;
  std::unique_ptr<history::database> db =
      history::open_database(path, history::open_purpose::read, status);
  history::weekly_series series;
  if (db)
    status = history::weekly_traffic(*db, history_key(sys, config), weeks, now,
                                     sys, series);
  history::close_database(db);
  if (!status.ok()) {
    sys.console().write(
        string_format(no_history_format, status.message.c_str()));
    return std::nullopt;
  }
  for (const history::week_traffic& w : series.system)
    if (w.recorded) return series;
  return std::nullopt;
}

}  // namespace vornel
