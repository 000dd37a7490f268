// Where the history database lives: --db=PATH, else VORNEL_DB, else
// $XDG_STATE_HOME/vornel/history.db, else ~/.local/state/vornel/history.db.
#ifndef VORNEL_HISTORY_DB_PATH_H_
#define VORNEL_HISTORY_DB_PATH_H_

#include <string>
#include <vector>

#include "history/db_status.h"
#include "platform/system.h"

namespace vornel::history {

struct db_place {
  std::string path;     // "" when there is none
  bool chosen = false;  // named by --db or VORNEL_DB
  std::string error;    // why there is none
  bool named = false;   // named by --db
};

// The path of the database. `asked` is the --db value ("" when not
// given). A default place inside one of `imail_dirs` (IMAIL's own
// directories) is refused: only a path the sysop names may lie there.
db_place find_db_path(const platform::system& sys, const std::string& asked,
                      const std::vector<std::string>& imail_dirs);

// Creates the directory of a default place and its missing parents with
// mode 0700. Returns "" or the reason it failed.
std::string make_db_dir(platform::system& sys, const db_place& place);

// Makes the database at `path` safe to hand to SQLite and sets `real` to
// the path to open. Refused (cannot_open, a message naming the file):
// a database that is a symbolic link, unless `link_named` (the path was
// given with --db) and the link belongs to the user and points to a file;
// one that is no regular file; its -wal, -shm or -journal file that is a
// symbolic link or no regular file; a directory of the database (or one
// above it, unless that has the sticky bit) that another user owns or can
// write, as ssh refuses a key file there. With `create`, a missing
// database is made empty, exclusively, with mode 0600; another run that
// makes it at the same moment is no failure.
db_status secure_db_file(const std::string& path, bool link_named, bool create,
                         std::string& real);

// The directory part of `path`: "a/b" and "a/b/" give "a" and "a/b", "/a"
// gives "/", "a" and "" give "".
std::string parent_of(const std::string& path);

// `path` made absolute and free of "." and ".." and symbolic links as far
// as it exists.
std::string absolute_path(const std::string& path);

}  // namespace vornel::history

#endif  // VORNEL_HISTORY_DB_PATH_H_
