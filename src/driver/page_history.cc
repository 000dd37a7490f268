/*
 * Looks up, opens and queries the history database for the page's weekly traffic, and turns each
 * failure into an empty optional, so the caller has no exit code to handle.
 */
#include "driver/page_history.h"

#include <memory>

#include "driver/history_run.h"
#include "platform/format.h"
#include "vocab/exit_status.h"

namespace vornel {
namespace {

constexpr char left_out[] = "traffic history left out";

}  // namespace

std::optional<history::weekly_series> read_page_history(
    platform::system& sys, const history_settings& settings,
    const imail_config& config, const imail_paths& paths, std::time_t now,
    int weeks) {
  history_target target;
  if (find_history(sys, settings, config, paths, left_out, target) != exit_ok)
    return std::nullopt;
  if (!sys.exists(target.path)) return std::nullopt;
  history::db_status status;
  std::unique_ptr<history::database> db = history::open_database(
      target.path, history::open_purpose::read, status, target.named);
  history::weekly_series series;
  // The status holds the outcome of the open or, once that gave a database, of the query, so one
  // check after the close serves both.
  if (db)
    status = history::weekly_traffic(*db, target.key, weeks, now, sys, series,
                                     {}, false, history::area_detail::messages);
  history::close_database(db);
  if (!status.ok()) {
    sys.console().write(
        string_format("\n\r%s: %s ", left_out, status.message.c_str()));
    return std::nullopt;
  }
  // One recorded week is enough: if only the second of three is recorded, the whole series is
  // returned, unrecorded weeks included.
  for (const history::week_traffic& w : series.system)
    if (w.recorded) return series;
  return std::nullopt;
}

}  // namespace vornel
