// The traffic history of the HTML page: the last weeks of this system from
// the history database, when there is one that holds snapshots of it.
#ifndef VORNEL_DRIVER_PAGE_HISTORY_H_
#define VORNEL_DRIVER_PAGE_HISTORY_H_

#include <ctime>
#include <optional>
#include <string>

#include "history/history.h"
#include "imail/config.h"
#include "platform/system.h"

namespace vornel {

// Where the history database is: VORNEL_DB, else
// $XDG_STATE_HOME/vornel/history.db, else ~/.local/state/vornel/history.db;
// "" when none of them can be named.
std::string history_db_path(const platform::system& sys);

// The system as the history knows it: its main address and the absolute
// directory of its IMAIL files ("IMAIL", else the current directory).
history::system_key history_key(const platform::system& sys,
                                const imail_config& config);

// The weekly series of the last `weeks` weeks up to `now`, read from the
// database when it exists; nothing when it does not, or when it holds no
// snapshot of this system. A database that cannot be read is named on the
// console and left out: the report is written all the same.
std::optional<history::weekly_series> read_page_history(
    platform::system& sys, const imail_config& config, std::time_t now,
    int weeks);

}  // namespace vornel

#endif  // VORNEL_DRIVER_PAGE_HISTORY_H_
