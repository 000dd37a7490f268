// Where the history database lives: --db=PATH, else VORNEL_DB, else
// $XDG_STATE_HOME/vornel/history.db, else ~/.local/state/vornel/history.db.
#ifndef VORNEL_HISTORY_DB_PATH_H_
#define VORNEL_HISTORY_DB_PATH_H_

#include <string>
#include <vector>

#include "platform/system.h"

namespace vornel::history {

struct db_place {
  std::string path;     // "" when there is none
  bool chosen = false;  // named by --db or VORNEL_DB
  std::string error;    // why there is none
};

// The path of the database. `asked` is the --db value ("" when not
// given). A default place inside one of `imail_dirs` (IMAIL's own
// directories) is refused: only a path the sysop names may lie there.
db_place find_db_path(const platform::system& sys, const std::string& asked,
                      const std::vector<std::string>& imail_dirs);

// Creates the directory of a default place and its missing parents with
// mode 0700. Returns "" or the reason it failed.
std::string make_db_dir(platform::system& sys, const db_place& place);

// `path` made absolute and free of "." and ".." and symbolic links as far
// as it exists.
std::string absolute_path(const std::string& path);

}  // namespace vornel::history

#endif  // VORNEL_HISTORY_DB_PATH_H_
