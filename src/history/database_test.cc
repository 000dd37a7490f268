/*
 * Checks what opening a history database does to a file it cannot use, to a missing file, and to
 * the page size of a file it makes. Each case works in a scratch directory of its own, so what one
 * leaves behind cannot sway the next. Handles are released before the file is queried by its path.
 */
#include "history/database.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "history/record_snapshot.h"
#include "testkit/history_fixture.h"

namespace vornel::history {
namespace {

std::string read_file(const testkit::scratch_dir& dir, const char* name) {
  return dir.read(name);
}

TEST(HistoryStore, RefusesADatabaseItCannotUse) {
  struct bad_case {
    const char* name;
    std::function<void(const std::string&)> make;
    db_error expected;
    const char* text;  // in the message
  } cases[] = {
      {"newer schema",
       [](const std::string& p) {
         // Opening for recording makes the file and its schema. The returned handle is dropped at
         // once, so the test holds no connection when the version is changed.
         db_status st;
         open_database(p, open_purpose::record, st);
         exec(p, "UPDATE schema_version SET version = 99");
       },
       db_error::newer_schema, "newer vornel (schema version 99"},
      {"not a database",
       [](const std::string& p) { std::ofstream(p) << std::string(4096, 'x'); },
       db_error::corrupt, "damaged or not a database"},
      {"another program's database",
       [](const std::string& p) { exec(p, "CREATE TABLE t (x)"); },
       db_error::corrupt, "is not a vornel history database"},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::scratch_dir dir;
    const std::string path = dir.path("history.db");
    c.make(path);
    // The bytes are taken once, after the setup, and compared after both purposes have been tried,
    // so a refusal that wrote into the file would show.
    const std::string before = read_file(dir, "history.db");
    for (open_purpose p : {open_purpose::record, open_purpose::read}) {
      db_status st;
      EXPECT_EQ(open_database(path, p, st), nullptr);
      EXPECT_EQ(st.error, c.expected);
      EXPECT_NE(st.message.find(c.text), std::string::npos) << st.message;
      EXPECT_NE(st.message.find(path), std::string::npos) << st.message;
    }
    EXPECT_EQ(read_file(dir, "history.db"), before);
  }
}

TEST(HistoryStore, ReadingNeverCreates) {
  testkit::scratch_dir dir;
  db_status st;
  EXPECT_EQ(open_database(dir.path("none.db"), open_purpose::read, st),
            nullptr);
  EXPECT_EQ(st.error, db_error::cannot_open);
  EXPECT_FALSE(dir.has("none.db"));
}

// A new database gets small pages for a small system; a database that is
// there keeps its pages whatever system is recorded into it next.
TEST(HistoryStore, ANewDatabaseHasPagesForTheSizeOfItsSystem) {
  // The sizes lie on both sides of the limit in new_page_size: 1000 gives 1024 and 1001 gives
  // 4096. A size of 0, which means not known, gives 4096 too.
  const struct {
    std::size_t areas;
    std::int64_t page_size;
  } cases[] = {{0, 4096},    {1, 1024},    {300, 1024},
               {1000, 1024}, {1001, 4096}, {5000, 4096}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.areas);
    testkit::scratch_dir dir;
    const std::string path = dir.path("history.db");
    std::vector<area_spec> areas = {area("A", 1), area("B", 2)};
    db_status st;
    std::unique_ptr<database> db =
        open_database(path, open_purpose::record, st, false, c.areas);
    ASSERT_TRUE(db) << st.message;
    ASSERT_TRUE(record_snapshot(*db, main_system, jan5, records(areas)).ok());
    db.reset();
    EXPECT_EQ(count(path, "PRAGMA page_size"), c.page_size);
    // Opened again for another size of system: the pages stay.
    db = open_database(path, open_purpose::record, st, false,
                       c.page_size == 1024 ? 5000 : 300);
    ASSERT_TRUE(db) << st.message;
    // A changed area gives the second snapshot something to write while the other page size is
    // being asked for.
    areas[0].msgs[6] = 4;
    ASSERT_TRUE(
        record_snapshot(*db, main_system, jan5 + 3600, records(areas)).ok());
    db.reset();
    EXPECT_EQ(count(path, "PRAGMA page_size"), c.page_size);
    EXPECT_EQ(count(path, "SELECT count(*) FROM snapshots"), 2);
  }
}

}  // namespace
}  // namespace vornel::history
