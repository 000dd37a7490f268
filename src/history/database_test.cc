#include "history/database.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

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

}  // namespace
}  // namespace vornel::history
