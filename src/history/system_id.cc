/*
 * Finds the database id of a system by its main address and IMAIL directory, adding its row first
 * when asked.
 */
#include "history/system_id.h"

#include <string>

#include "history/statement.h"
#include "vocab/fido_addr.h"

namespace vornel::history {
int find_system(database& db, const system_key& key, bool create,
                std::int64_t& id) {
  if (create) {
    statement ins(db.handle(),
                  "INSERT OR IGNORE INTO systems (main_addr, imail_dir) "
                  "VALUES (?, ?)");
    if (ins.prepared() != SQLITE_OK) return ins.prepared();
    ins.bind_text(1, fido_addr_text(key.main_addr));
    ins.bind_text(2, key.imail_dir);
    if (int rc = ins.run(); rc != SQLITE_DONE) return rc;
  }
  // An insert that was ignored gives no new row id, so the id is selected in both cases.
  statement sel(db.handle(),
                "SELECT id FROM systems WHERE main_addr = ? AND imail_dir = ?");
  if (sel.prepared() != SQLITE_OK) return sel.prepared();
  sel.bind_text(1, fido_addr_text(key.main_addr));
  sel.bind_text(2, key.imail_dir);
  const int rc = sel.step();
  // Finding no row is no error: `id` becomes 0 and the result SQLITE_OK.
  id = rc == SQLITE_ROW ? sel.integer(0) : 0;
  return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
}

}  // namespace vornel::history
