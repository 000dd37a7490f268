/*
 * Builds a version 1 database by hand, opens it so that it is brought up to date, and checks that
 * the old snapshot still serves as the base for traffic counted after it.
 */
#include "history/schema.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testkit/history_fixture.h"

namespace vornel::history {
namespace {

TEST(HistoryStore, MigratesAVersion1Database) {
  testkit::scratch_dir dir;
  testkit::test_system sys;
  const std::string path = dir.path("history.db");
  exec(path, schema_v1_sql);
  // A snapshot as version 1 stored it: area A with 4 messages this year.
  exec(path,
       "INSERT INTO systems VALUES (1, '2:246/100.0', '/srv/imail');"
       "INSERT INTO snapshots VALUES (1, 1, 1767571200);"
       "INSERT INTO areas VALUES (1, 1, CAST('A' AS BLOB), 0);"
       "INSERT INTO area_states VALUES (1, 1, 1, 1, 129, 1, 0, 0,"
       " 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 4000, 0, 0, 1767571000);");
  // Still version 1 here, so the step to schema_version_current seen below comes from opening the
  // database.
  ASSERT_EQ(count(path, "SELECT version FROM schema_version"), 1);

  std::unique_ptr<database> db = open_ok(path);
  EXPECT_EQ(count(path, "SELECT version FROM schema_version"),
            schema_version_current);
  // Version 1 had no table for link lists, so there are none to carry over.
  EXPECT_EQ(count(path, "SELECT count(*) FROM link_lists"), 0);
  // The old snapshot still counts: A gains 3 messages by the next one.
  area_spec a = area("A", 7);
  // 0x81 is the 129 of the stored row, so the type stays the same while the totals grow.
  a.type = 0x81;
  a.status1 = 1;
  a.last_traffic = static_cast<std::uint32_t>(jan5 + 600);
  a.bytes[6] = 7000;
  ASSERT_TRUE(
      record_snapshot(*db, main_system, jan5 + 3600, records({a})).ok());
  range_result r;
  ASSERT_TRUE(range_traffic(*db, main_system, jan5, jan5 + day, sys, r).ok());
  ASSERT_EQ(r.areas.size(), 1u);
  // 7 - 4 messages and 7000 - 4000 bytes, counted from the migrated row.
  EXPECT_EQ(r.areas[0].in_range.msgs, 3u);
  EXPECT_EQ(r.areas[0].in_range.bytes, 3000u);
}

}  // namespace
}  // namespace vornel::history
