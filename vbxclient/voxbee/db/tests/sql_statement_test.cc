#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "vbxclient/voxbee/db/sql.h"
#include "vbxclient/voxbee/db/tests/db_file_fixture.h"

namespace {

namespace fs = std::filesystem;

// One column of each type, and one without a type (no affinity).
const sql::Field kMixed[] = {
    sql::Field(sql::FIELD_KEY),
    sql::Field("i", sql::type_int),
    sql::Field("f", sql::type_float),
    sql::Field("t", sql::type_text),
    sql::Field("b", sql::type_bool),
    sql::Field("tm", sql::type_time),
    sql::Field("u", sql::type_undefined),
    sql::Field(sql::DEFINITION_END),
};

class SqlStatementTest : public db_test::DbFileTest {
 protected:
  void SetUp() override {
    DbFileTest::SetUp();
    // Durability is not under test: keep the many small commits off the disk's flush.
    sql::RecordSet(db_.getHandle()).query("PRAGMA synchronous = OFF");
  }

  sql::Table Mixed(const std::string& name) { return sql::Table(db_.getHandle(), name, kMixed); }

  // Each stored cell as "type:quoted value", row by row.
  std::vector<std::string> Cells(const std::string& table) {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    std::string sql = "select ";
    for (const char* c : {"i", "f", "t", "b", "tm", "u"}) {
      sql += std::string(c == std::string("i") ? "" : ", ") + "typeof(" + c + ") || ':' || quote(" + c + ")";
    }
    sql += " from " + table + " order by _ID";
    EXPECT_EQ(sqlite3_prepare_v2(db_.getHandle()->raw(), sql.c_str(), -1, &st, nullptr), SQLITE_OK);
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        out.push_back(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
      }
    }
    sqlite3_finalize(st);
    return out;
  }

  // Statements prepared on the connection, cached or running.
  int Prepared() {
    int n = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(db_.getHandle()->raw(), nullptr); s != nullptr;
         s = sqlite3_next_stmt(db_.getHandle()->raw(), s)) {
      ++n;
    }
    return n;
  }

};

// Inserting and rewriting with bound values stores exactly what the statement texts store.
TEST_F(SqlStatementTest, BoundRecordsStoreWhatTheTextsStore) {
  const char* kTexts[] = {"11",   "+5",  "-0",  "007", "80.50000000", "80.00000000", "99999999999999999999",
                          "-9223372036854775808", "1e5", "abc", "it's", "", " 7", "0.1"};
  sql::Table text = Mixed("by_text");
  sql::Table bound = Mixed("by_binding");
  ASSERT_TRUE(text.create());
  ASSERT_TRUE(bound.create());
  auto fill = [](sql::Record& r, const std::string& v, bool with_nulls) {
    for (int i = 1; i < 7; ++i) r.setString(i, v);
    if (with_nulls) r.setNull(3);
  };
  for (const char* v : kTexts) {
    for (bool nulls : {false, true}) {
      sql::Record a(text.fields());
      fill(a, v, nulls);
      sql::Record b(bound.fields());
      fill(b, v, nulls);
      EXPECT_EQ(text.addRecord(&a), bound.addRecordBound(&b)) << v;
    }
  }
  ASSERT_EQ(Cells("by_text"), Cells("by_binding"));
  ASSERT_EQ(Cells("by_text").size(), 6u * 2 * std::size(kTexts));

  // Rows read back (the time column's values are times now) and written back, once with changes.
  for (sql::Table* t : {&text, &bound}) {
    ASSERT_TRUE(t->open());
    for (int i = 0; i < t->recordCount(); ++i) {
      sql::Record* r = t->getRecord(i);
      if (i % 3 == 0) r->setDouble("f", i / 7.0);
      if (i % 4 == 0) r->setString("u", "2.50");
      bool ok = t == &text ? t->updateRecord(r) : t->updateRecordBound(r);
      EXPECT_TRUE(ok) << i;
    }
  }
  EXPECT_EQ(Cells("by_text"), Cells("by_binding"));

  // A failing bound insert fails as the text does, with SQLite's message.
  sql::Table missing = Mixed("no_such_table");
  sql::Record r(missing.fields());
  r.setInteger("i", 1);
  EXPECT_FALSE(missing.addRecordBound(&r));
  EXPECT_FALSE(missing.addRecordBound(nullptr));
  EXPECT_FALSE(missing.updateRecordBound(nullptr));
  sql::RecordSet rs(db_.getHandle());
  const sql::Param none[] = {int64_t{1}};
  EXPECT_FALSE(rs.query("select * from no_such_table where i = ?", none));
  EXPECT_EQ(rs.getResultCode(), SQLITE_ERROR);
  EXPECT_EQ(rs.getError(), "no such table: no_such_table");
  sql::RecordSet closed(nullptr);
  EXPECT_FALSE(closed.query("select 1", {}));
  EXPECT_EQ(closed.getResultCode(), SQLITE_MISUSE);
}

// A cached statement is prepared once; a nested use of the same text gets its own, and both run whole.
TEST_F(SqlStatementTest, CachedStatementsAreReusedAndNestable) {
  sql::Table t = Mixed("rows");
  ASSERT_TRUE(t.create());
  for (int i = 0; i < 3; ++i) {
    sql::Record r(t.fields());
    r.setInteger("i", i);
    r.setString("t", "row" + std::to_string(i));
    ASSERT_TRUE(t.addRecordBound(&r));
  }
  const std::string kSql = "select t from rows where i >= ? order by i";
  const sql::Param from0[] = {int64_t{0}};
  const sql::Param from1[] = {int64_t{1}};
  sql::RecordSet rs(db_.getHandle());
  ASSERT_TRUE(rs.query(kSql, from0));
  int prepared = Prepared();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(rs.query(kSql, from1));
  EXPECT_EQ(Prepared(), prepared);
  EXPECT_EQ(rs.count(), 2);

  std::vector<std::string> outer, inner;
  {
    sql::Statement a(db_.getHandle(), kSql);
    ASSERT_TRUE(a.bind(from0));
    while (a.next()) {
      outer.push_back(a.text(0));
      sql::Statement b(db_.getHandle(), kSql);
      ASSERT_TRUE(b.bind(from1));
      while (b.next()) inner.push_back(b.text(0));
      EXPECT_EQ(b.getResultCode(), SQLITE_OK);
    }
    EXPECT_EQ(a.getResultCode(), SQLITE_OK);
  }
  EXPECT_EQ(outer, (std::vector<std::string>{"row0", "row1", "row2"}));
  EXPECT_EQ(inner, (std::vector<std::string>{"row1", "row2", "row1", "row2", "row1", "row2"}));
  EXPECT_EQ(Prepared(), prepared + 1);
  // Only the first matching row is read.
  ASSERT_TRUE(t.openFirstBound("i >= ?", from1));
  ASSERT_EQ(t.recordCount(), 1);
  EXPECT_EQ(t.getTopRecord()->getValue("t")->asString(), "row1");

  // Many different texts empty the cache rather than grow it; statements in use stay valid.
  {
    sql::Statement held(db_.getHandle(), kSql);
    ASSERT_TRUE(held.bind(from1));
    sql::RecordSet sums(db_.getHandle(), kMixed);
    for (int i = 0; i < 600; ++i) {
      const sql::Param n[] = {int64_t{i}};
      ASSERT_TRUE(sums.query("select ? + " + std::to_string(i), n));
      ASSERT_EQ(sums.firstValue()->asInteger(), 2 * i);
    }
    EXPECT_LT(Prepared(), 300);
    ASSERT_TRUE(held.next());
    EXPECT_STREQ(held.text(0), "row1");
  }
  ASSERT_TRUE(rs.query(kSql, from1));
  EXPECT_EQ(rs.count(), 2);

  // A statement given back holds no read transaction: another connection can write at once.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE; delete from rows; COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  ASSERT_TRUE(rs.query(kSql, from0));
  EXPECT_EQ(rs.count(), 0);
}

// Threads sharing a connection each get a statement of their own under the connection's lock.
TEST_F(SqlStatementTest, ThreadsShareCachedStatements) {
  ASSERT_TRUE(Mixed("rows").create());
  std::vector<std::thread> threads;
  for (int n = 0; n < 4; ++n) {
    threads.emplace_back([this, n] {
      for (int i = 0; i < 200; ++i) {
        sql::Table t = Mixed("rows");
        sql::Record r(t.fields());
        r.setInteger("i", n);
        r.setInteger("b", i);
        EXPECT_TRUE(t.addRecordBound(&r));
        const sql::Param key[] = {int64_t{n}};
        EXPECT_TRUE(t.openBound("i == ?", key));
        EXPECT_EQ(t.recordCount(), i + 1);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  sql::Table t = Mixed("rows");
  ASSERT_TRUE(t.open());
  EXPECT_EQ(t.recordCount(), 800);
}

// Closing the database finalizes its cached statements, so the file is really closed.
TEST_F(SqlStatementTest, CloseFinalizesCachedStatements) {
  auto open_descriptors = [this] {
    int n = 0;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      if (fs::read_symlink(fd.path(), ec) == fs::path(path_)) ++n;
    }
    return n;
  };
  sql::Table t = Mixed("rows");
  ASSERT_TRUE(t.create());
  sql::Record r(t.fields());
  r.setInteger("i", 1);
  ASSERT_TRUE(t.addRecordBound(&r));
  const sql::Param key[] = {int64_t{1}};
  ASSERT_TRUE(t.openBound("i == ?", key));
  t = sql::Table(nullptr, "rows", kMixed);  // lets go of the connection
  ASSERT_GT(Prepared(), 0);
  EXPECT_EQ(open_descriptors(), 1);
  db_.close();
  EXPECT_EQ(open_descriptors(), 0);
}

// The remembered answer of exists follows every change of the schema, from this connection or another.
TEST_F(SqlStatementTest, ExistsFollowsSchemaChanges) {
  sql::Table x = Mixed("x");
  sql::Table y = Mixed("y");
  EXPECT_FALSE(x.exists());
  EXPECT_FALSE(x.exists());
  ASSERT_TRUE(x.create());
  EXPECT_TRUE(x.exists());

  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(other, "DROP TABLE x", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_FALSE(x.exists());
  EXPECT_EQ(sqlite3_exec(other, "CREATE TABLE x (a)", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_TRUE(x.exists());

  // A table created and seen inside a transaction that is rolled back is gone, even when another
  // change brings the schema version back to the one at which it was seen.
  sql::RecordSet rs(db_.getHandle());
  ASSERT_TRUE(rs.query("BEGIN"));
  ASSERT_TRUE(y.create());
  EXPECT_TRUE(y.exists());
  ASSERT_TRUE(rs.query("ROLLBACK"));
  EXPECT_EQ(sqlite3_exec(other, "CREATE TABLE z (a)", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_FALSE(y.exists());
  EXPECT_TRUE(x.exists());
  sqlite3_close(other);

  // The name is compared exactly, as a parameter.
  EXPECT_FALSE(Mixed("X").exists());
  EXPECT_FALSE(Mixed("x' OR '1'='1").exists());
}

// Numbers read straight from a row equal those read from its text.
TEST_F(SqlStatementTest, RowNumbersEqualTheirTexts) {
  ASSERT_TRUE(Mixed("rows").create());
  const char* kLiterals[] = {"80.5",        "0.1 + 0.2",  "1.0 / 3",   "123456789.12345678", "1e300", "5e-324",
                             "-0.0",        "9e999",      "12",        "9007199254740993",   "-7",    "'0x1A'",
                             "'12abc'",     "' 7'",       "'abc'",     "null",               "2.5e-8", "1e16 + 1"};
  for (const char* v : kLiterals) {
    std::string sql = "insert into rows (i, f) values (" + std::string(v) + ", " + v + ")";
    ASSERT_EQ(sqlite3_exec(db_.getHandle()->raw(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << v;
  }
  sql::Table t = Mixed("rows");
  ASSERT_TRUE(t.open());
  ASSERT_EQ(t.recordCount(), static_cast<int>(std::size(kLiterals)));
  int i = 0;
  const sql::Param all[] = {int64_t{0}};
  ASSERT_TRUE(t.scanBound("1 or _ID > ?", all, [&](const sql::Row& row) {
    const sql::Record* r = t.getRecord(i++);
    for (const char* c : {"i", "f"}) {
      EXPECT_EQ(row.asInteger(c), r->getValue(c)->asInteger()) << kLiterals[i - 1];
      double a = row.asDouble(c), b = r->getValue(c)->asDouble();
      EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << kLiterals[i - 1] << " " << a << " " << b;
      EXPECT_EQ(row.getValue(c).text(), r->getValue(c)->text());
    }
    EXPECT_TRUE(row.getValue("noSuchColumn").isNull());
    EXPECT_EQ(row.asDouble("noSuchColumn"), 0.0);
  }));
  EXPECT_EQ(i, t.recordCount());
  EXPECT_FALSE(t.scanBound("noSuchColumn = ?", all, [](const sql::Row&) {}));
  EXPECT_FALSE(t.scanBound("1", {}, [](const sql::Row&) { throw 1; }));

  // Only the selected columns, in their order: by position and by name the same numbers and texts.
  const std::string_view selected[] = {"f", "i"};
  i = 0;
  ASSERT_TRUE(t.scanColumnsBound(selected, "_ID > ?", all, [&](const sql::Row& row) {
    const sql::Record* r = t.getRecord(i++);
    for (int column = 0; column < 2; ++column) {
      const char* c = column == 0 ? "f" : "i";
      EXPECT_EQ(row.asInteger(column), r->getValue(c)->asInteger()) << kLiterals[i - 1];
      double a = row.asDouble(column), b = r->getValue(c)->asDouble();
      EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << kLiterals[i - 1] << " " << a << " " << b;
      EXPECT_EQ(row.asInteger(c), row.asInteger(column));
      EXPECT_EQ(row.getValue(c).text(), r->getValue(c)->text());
    }
    EXPECT_TRUE(row.getValue("t").isNull());
    EXPECT_EQ(row.asInteger(2), 0);
    EXPECT_EQ(row.asDouble(-1), 0.0);
  }));
  EXPECT_EQ(i, t.recordCount());
  const std::string_view unknown[] = {"i", "noSuchColumn"};
  EXPECT_FALSE(t.scanColumnsBound(unknown, "1", {}, [](const sql::Row&) {}));
  EXPECT_FALSE(t.scanColumnsBound(selected, "1", {}, [](const sql::Row&) { throw 1; }));
}

}  // namespace
