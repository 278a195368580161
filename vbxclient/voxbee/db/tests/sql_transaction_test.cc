// Transactions: a rollback drops the writes and frees the connection for other threads; a write
// transaction holds the file's write lock against another connection (another process).
#include <gtest/gtest.h>
#include <unistd.h>

#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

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

// Another connection holding the write lock: a write transaction waits for it and, past the busy
// timeout, stays inactive; a plain write fails. Both leave SQLite's text where getLastError looks.
TEST(SqlTransactionTest, WriteLockOfAnotherConnectionIsWaitedForAndReported) {
  vbx_fixtures::TempDir temp("sql_transaction_test");
  const std::string file = (fs::path(temp.path()) / "t.db").string();
  sql::Database db;
  db.open(file);
  sql::Table table(db.getHandle(), "rows", kRows);
  ASSERT_TRUE(table.create());
  {
    auto lock = db.getHandle()->lock();
    sqlite3_busy_timeout(db.getHandle()->raw(), 200);
  }
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(db.getLastError(), "");
  sql::Record row(table.fields());
  row.setInteger("n", 1);
  EXPECT_FALSE(table.addRecordBound(&row));
  EXPECT_EQ(db.getLastError(), "database is locked");
  {
    sql::WriteTransaction write(db.getHandle());
    EXPECT_FALSE(write.active());
    EXPECT_FALSE(write.commit());
  }
  EXPECT_EQ(db.getLastError(), "database is locked");
  // Released: the write transaction holds the lock, and the other connection waits in its turn.
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  {
    sql::WriteTransaction write(db.getHandle());
    ASSERT_TRUE(write.active());
    EXPECT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_BUSY);
    EXPECT_TRUE(table.addRecordBound(&row));
    // A transaction inside it only holds the lock.
    sql::WriteTransaction nested(db.getHandle());
    EXPECT_TRUE(nested.active());
    EXPECT_TRUE(nested.commit());
    EXPECT_TRUE(write.commit());
  }
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  ASSERT_TRUE(table.open(""));
  EXPECT_EQ(table.recordCount(), 1);
  db.close();
}

const sql::Field kTexts[] = {
    sql::Field(sql::FIELD_KEY),
    sql::Field("text", sql::type_text),
    sql::Field(sql::DEFINITION_END),
};

// A file of the test's own holding one created table, its connection waiting `busy_ms` for a lock.
struct TableFile {
  TableFile(const char* name, const sql::Field* fields, int busy_ms = 100)
      : table((db.open(file), db.getHandle()), name, fields) {
    EXPECT_TRUE(table.create());
    auto lock = db.getHandle()->lock();
    sqlite3_busy_timeout(db.getHandle()->raw(), busy_ms);
  }
  ~TableFile() { db.close(); }
  template <typename T>
  bool Add(const char* column, T value) {
    sql::Record row(table.fields());
    if constexpr (std::is_integral_v<T>) row.setInteger(column, value);
    else row.setString(column, value);
    return table.addRecordBound(&row);
  }
  int Count() { return table.open("") ? table.recordCount() : -1; }

  vbx_fixtures::TempDir temp{"sql_transaction_test"};
  const std::string file = (fs::path(temp.path()) / "t.db").string();
  sql::Database db;
  sql::Table table;
};

// A COMMIT that fails after every statement succeeded: under a reader that holds the file past the
// busy timeout, and when the file must grow on a full disk. commit() answers false with SQLite's
// text, nothing of the transaction is kept, and the connection writes again afterwards.
TEST(SqlTransactionTest, FailedCommitIsReportedAndKeepsNothing) {
  enum class Cause { kLongReader, kFullDisk };
  for (Cause cause : {Cause::kLongReader, Cause::kFullDisk}) {
    SCOPED_TRACE(cause == Cause::kLongReader ? "long reader" : "full disk");
    TableFile f("texts", kTexts);
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(f.Add("text", std::string(4000, 'a')));
    sqlite3* reader = nullptr;
    std::optional<vbx_fixtures::FileSizeLimit> full;
    if (cause == Cause::kLongReader) {
      ASSERT_EQ(sqlite3_open(f.file.c_str(), &reader), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM texts", nullptr, nullptr, nullptr), SQLITE_OK);
    } else {
      full.emplace(static_cast<long long>(fs::file_size(f.file)));
    }
    {
      sql::WriteTransaction write(f.db.getHandle());
      ASSERT_TRUE(write.active());
      ASSERT_TRUE(f.Add("text", std::string(20000, 'b')));  // grows the file by its overflow pages
      EXPECT_FALSE(write.commit());
      EXPECT_FALSE(write.active());
    }
    EXPECT_EQ(f.db.getLastError(), cause == Cause::kLongReader ? "database is locked" : "disk I/O error");
    full.reset();
    if (reader != nullptr) sqlite3_close(reader);
    EXPECT_EQ(f.Count(), 16);
    {
      sql::WriteTransaction write(f.db.getHandle());
      ASSERT_TRUE(write.active());
      EXPECT_TRUE(f.Add("text", "c"));
      EXPECT_TRUE(write.commit());
    }
    EXPECT_EQ(f.Count(), 17);
  }
}

// Leaving the scope without a commit (an early return) keeps none of the writes and frees the
// file for another connection; a transaction inside an outer one leaves the decision to it.
TEST(SqlTransactionTest, LeavingWithoutCommitRollsBack) {
  TableFile f("rows", kRows);
  {
    sql::WriteTransaction write(f.db.getHandle());
    ASSERT_TRUE(write.active());
    ASSERT_TRUE(f.Add("n", 1));
  }
  EXPECT_EQ(f.Count(), 0);
  {
    sql::WriteTransaction write(f.db.getHandle());
    ASSERT_TRUE(f.Add("n", 2));
    {
      sql::WriteTransaction nested(f.db.getHandle());
      ASSERT_TRUE(nested.active());
      ASSERT_TRUE(f.Add("n", 3));
    }
    EXPECT_TRUE(write.commit());
  }
  EXPECT_EQ(f.Count(), 2);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(f.file.c_str(), &other), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
}

}  // namespace
