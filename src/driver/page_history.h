// The traffic history of the HTML page: the last weeks of this system from
// the history database, when there is one that holds snapshots of it.
#ifndef VORNEL_DRIVER_PAGE_HISTORY_H_
#define VORNEL_DRIVER_PAGE_HISTORY_H_

#include <ctime>
#include <optional>

#include "history/history.h"
#include "imail/config.h"
#include "imail/imail_files.h"
#include "platform/system.h"
#include "vocab/report_opts.h"

namespace vornel {

// The weekly series of the last `weeks` weeks up to `now`, read from the
// history database of the run (--db, VORNEL_DB or the default place) when
// it exists; nothing when it does not, or when it holds no snapshot of this
// system. A database that cannot be read is named on the console and left
// out: the page is written all the same, and nothing is created.
std::optional<history::weekly_series> read_page_history(
    platform::system& sys, const history_settings& settings,
    const imail_config& config, const imail_paths& paths, std::time_t now,
    int weeks);

}  // namespace vornel

#endif  // VORNEL_DRIVER_PAGE_HISTORY_H_
