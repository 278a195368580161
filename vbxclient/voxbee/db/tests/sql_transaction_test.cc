// Transactions: a rollback drops the writes and frees the connection for other threads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "vbxclient/voxbee/db/sql.h"
#include "testing/fixtures/files.h"

namespace {

namespace fs = std::filesystem;

const sql::Field kRows[] = {
    sql::Field(sql::FIELD_KEY),
    sql::Field("n", sql::type_int, sql::flag_not_null),
    sql::Field(sql::DEFINITION_END),
};

TEST(SqlTransactionTest, RollbackDropsTheWritesAndReleasesTheConnection) {
  vbx_fixtures::TempDir temp("sql_transaction_test");
  const fs::path dir = temp.path();
  sql::Database db;
  db.open((dir / "t.db").string());
  sql::Table table(db.getHandle(), "rows", kRows);
  ASSERT_TRUE(table.create());
  auto add = [&](int n) {
    sql::Record row(table.fields());
    row.setInteger("n", n);
    return table.addRecord(&row);
  };
  ASSERT_TRUE(add(1));
  {
    sql::Transaction t(&db);
    ASSERT_TRUE(t.active());
    ASSERT_TRUE(table.truncate());
    ASSERT_TRUE(add(2));
    EXPECT_TRUE(t.rollback());
    EXPECT_FALSE(t.active());
    EXPECT_FALSE(t.commit());  // nothing left to end at scope exit
  }
  ASSERT_TRUE(table.open(""));
  ASSERT_EQ(table.recordCount(), 1);
  EXPECT_EQ(table.getRecord(0)->getValue("n")->asInteger(), 1);
  // Another thread can run its own transaction now.
  bool other = false;
  std::thread([&] {
    sql::Transaction t(&db);
    other = t.active() && add(3) && t.commit();
  }).join();
  EXPECT_TRUE(other);
  ASSERT_TRUE(table.open(""));
  EXPECT_EQ(table.recordCount(), 2);
  db.close();
}

}  // namespace
