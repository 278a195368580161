#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "vbxclient/voxbee/db/sql.h"
#include "vbxclient/voxbee/db/tests/db_file_fixture.h"
#include "testing/fixtures/files.h"

namespace {

namespace fs = std::filesystem;

const sql::Field kResults[] = {
    sql::Field(sql::FIELD_KEY),
    sql::Field("resultUuid", sql::type_text, sql::flag_not_null),
    sql::Field("objId", sql::type_int, sql::flag_not_null),
    sql::Field("fraction", sql::type_float),
    sql::Field("isUploadedWav", sql::type_int),
    sql::Field(sql::DEFINITION_END),
};

class SqlTableTest : public db_test::DbFileTest {
 protected:
  sql::Table Results() { return sql::Table(db_.getHandle(), "vbx_results", kResults); }

  // Adds a row and returns its key.
  int64_t Add(const std::string& uuid, int objId, double fraction) {
    sql::Table t = Results();
    sql::Record r(t.fields());
    r.setString("resultUuid", uuid);
    r.setInteger("objId", objId);
    r.setDouble("fraction", fraction);
    EXPECT_TRUE(t.addRecord(&r));
    return sqlite3_last_insert_rowid(db_.getHandle()->raw());
  }

};

TEST_F(SqlTableTest, CreateOpenUpdateDelete) {
  sql::Table t = Results();
  EXPECT_FALSE(t.exists());
  EXPECT_TRUE(t.create());
  EXPECT_TRUE(t.exists());
  EXPECT_TRUE(t.create());  // exists: runs nothing

  Add("u1", 0, 80);
  Add("u2", 5, 90.5);
  Add("it's", 5, 70);

  ASSERT_TRUE(t.open());
  EXPECT_EQ(t.recordCount(), 3);
  ASSERT_TRUE(t.open("objId == 5", "fraction DESC"));
  ASSERT_EQ(t.recordCount(), 2);
  EXPECT_EQ(t.getTopRecord()->getValue("resultUuid")->asString(), "u2");
  EXPECT_EQ(t.getRecord(1)->getValue("resultUuid")->asString(), "it's");
  EXPECT_EQ(t.getRecord(1)->getValue("fraction")->getType(), sql::type_float);
  EXPECT_EQ(t.getRecord(2), nullptr);
  ASSERT_TRUE(t.open("", ""));
  EXPECT_EQ(t.recordCount(), 3);

  // A text with quotes and one trying to end the statement are matched literally.
  ASSERT_TRUE(t.open("resultUuid == '" + sql::escapeQuotes("it's") + "'"));
  ASSERT_EQ(t.recordCount(), 1);
  const std::string attack = "x'; DROP TABLE vbx_results; --";
  ASSERT_TRUE(t.open("resultUuid == '" + sql::escapeQuotes(attack) + "'"));
  EXPECT_EQ(t.recordCount(), 0);
  Add(attack, 1, 1);
  ASSERT_TRUE(t.open("resultUuid == '" + sql::escapeQuotes(attack) + "'"));
  ASSERT_EQ(t.recordCount(), 1);
  EXPECT_EQ(t.getTopRecord()->getValue("resultUuid")->asString(), attack);
  EXPECT_TRUE(t.exists());

  // Read, change, write back; the rows of the last open stay.
  ASSERT_TRUE(t.open("resultUuid == 'u1'"));
  sql::Record* r = t.getTopRecord();
  r->setDouble("fraction", 99);
  EXPECT_TRUE(t.updateRecord(r));
  EXPECT_EQ(t.recordCount(), 1);
  EXPECT_FALSE(t.updateRecord(nullptr));
  EXPECT_FALSE(t.addRecord(nullptr));
  ASSERT_TRUE(t.open("resultUuid == 'u1'"));
  EXPECT_DOUBLE_EQ(t.getTopRecord()->getValue("fraction")->asDouble(), 99);

  // An update of a record with a null key matches nothing and succeeds.
  sql::Record loose(t.fields());
  loose.setString("resultUuid", "nobody");
  loose.setInteger("objId", 0);
  EXPECT_TRUE(t.updateRecord(&loose));

  // A NOT NULL column left null fails the insert, leaving nothing.
  sql::Record bad(t.fields());
  bad.setInteger("objId", 1);
  EXPECT_FALSE(t.addRecord(&bad));

  ASSERT_TRUE(t.open());
  EXPECT_EQ(t.recordCount(), 4);
  EXPECT_TRUE(t.deleteRecords("objId == 5"));
  EXPECT_EQ(t.recordCount(), 4);  // rows of the last open are kept
  ASSERT_TRUE(t.open());
  EXPECT_EQ(t.recordCount(), 2);
  EXPECT_TRUE(t.deleteRecords(""));
  ASSERT_TRUE(t.open());
  EXPECT_EQ(t.recordCount(), 0);
}

TEST_F(SqlTableTest, CountQueryAndFailures) {
  sql::Table t = Results();
  ASSERT_TRUE(t.create());
  Add("a", 1, 1);
  Add("b", 1, 2);
  ASSERT_TRUE(t.query("select count(*) from vbx_results"));
  ASSERT_EQ(t.recordCount(), 1);
  EXPECT_EQ(t.getTopRecord()->getValue("_ID")->asInteger(), 2);
  EXPECT_EQ(t.getTopRecord()->getValue("_ID")->getType(), sql::type_int);

  // A failed open leaves no rows.
  EXPECT_FALSE(t.open("noSuchColumn == 1"));
  EXPECT_EQ(t.recordCount(), 0);
  EXPECT_EQ(t.getTopRecord(), nullptr);
  EXPECT_FALSE(t.getError().empty());

  // A missing table: every operation gives its empty result.
  sql::Table missing(db_.getHandle(), "vbx_missing", kResults);
  EXPECT_FALSE(missing.exists());
  EXPECT_FALSE(missing.open());
  EXPECT_EQ(missing.recordCount(), 0);
  EXPECT_FALSE(missing.deleteRecords(""));
  EXPECT_FALSE(missing.hasColumn("objId"));

  // Columns beyond the field set stay null with type 0.
  ASSERT_TRUE(t.query("select _ID, resultUuid, objId, fraction, isUploadedWav, 'extra' from vbx_results"));
  sql::Record* row = t.getTopRecord();
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->count(), 6);
  EXPECT_TRUE(row->getValue(5)->isNull());
  EXPECT_EQ(row->getValue(5)->getType(), 0);

  // Copies of a table own their field set and rows.
  ASSERT_TRUE(t.open());
  sql::Table copy = t;
  t.open("objId == 99");
  ASSERT_EQ(copy.recordCount(), 2);
  EXPECT_EQ(copy.getRecord(1)->fields(), copy.fields());
  EXPECT_EQ(copy.getRecord(1)->getValue("resultUuid")->asString(), "b");
}

TEST_F(SqlTableTest, ColumnsAndViews) {
  const sql::Field old[] = {sql::Field(sql::FIELD_KEY), sql::Field("resultUuid", sql::type_text),
                            sql::Field("objId", sql::type_int), sql::Field(sql::DEFINITION_END)};
  sql::Table t(db_.getHandle(), "vbx_results", old);
  ASSERT_TRUE(t.create());
  ASSERT_TRUE(t.query("insert into vbx_results (resultUuid, objId) values ('old', 1)"));
  EXPECT_FALSE(t.hasColumn("isUploadedWav"));
  t.addColumn(sql::Field("fraction", sql::type_float));
  t.addColumn(sql::Field("isUploadedWav", sql::type_int));
  t.addColumn(sql::Field("isUploadedWav", sql::type_int));  // fails quietly
  t.addColumn(sql::Field("nn", sql::type_int, sql::flag_not_null));  // refused for a table with rows, quietly
  EXPECT_TRUE(t.hasColumn("isUploadedWav"));
  EXPECT_TRUE(t.hasColumn("isUploaded"));  // LIKE finds the text inside a longer name
  EXPECT_TRUE(t.hasColumn("INTEGER"));
  EXPECT_FALSE(t.hasColumn("nn"));
  EXPECT_FALSE(t.hasColumn("it's"));

  // Columns now stand in the order of the full definition.
  sql::Table full = Results();
  Add("x", 3, 4.5);
  ASSERT_TRUE(full.open("objId == 3"));
  ASSERT_EQ(full.recordCount(), 1);
  ASSERT_EQ(full.getTopRecord()->count(), 5);
  EXPECT_DOUBLE_EQ(full.getTopRecord()->getValue(3)->asDouble(), 4.5);

  sql::Table view(db_.getHandle(), "vbx_results_view", kResults);
  EXPECT_FALSE(view.viewExists());
  EXPECT_FALSE(view.recreateView("SELECT * FROM vbx_results"));
  EXPECT_FALSE(view.viewExists());
  EXPECT_TRUE(view.createView("SELECT * FROM vbx_results WHERE objId == 3 "));
  EXPECT_TRUE(view.viewExists());
  EXPECT_FALSE(view.exists());
  EXPECT_FALSE(t.viewExists());
  EXPECT_TRUE(view.viewHasText("objId == 3"));
  EXPECT_FALSE(view.viewHasText("fraction"));  // "*" does not name the columns
  EXPECT_TRUE(view.recreateView("SELECT * FROM vbx_results WHERE fraction > 0"));
  EXPECT_TRUE(view.viewHasText("fraction"));
  ASSERT_TRUE(view.open());
  EXPECT_EQ(view.recordCount(), 1);  // the old row has a null fraction
  EXPECT_TRUE(view.dropView());
  EXPECT_FALSE(view.viewExists());
}

TEST(SqlDatabase, OpenCloseAndClosedConnection) {
  sql::Database db;
  EXPECT_FALSE(db.isOpen());
  EXPECT_EQ(db.getHandle(), nullptr);
  EXPECT_EQ(db.getResultCode(), 1);
  try {
    db.open("/nonexistent-folder-for-sure/x/y.db");
    FAIL() << "no exception";
  } catch (sql::Exception e) {
    EXPECT_EQ(e.msg().rfind("Database::open: ", 0), 0u) << e.msg();
    EXPECT_FALSE(db.getLastError().empty());
  }
  EXPECT_FALSE(db.isOpen());

  // Every statement on a closed connection fails with SQLite's misuse code.
  sql::Table t(db.getHandle(), "vbx_results", kResults);
  EXPECT_FALSE(t.exists());
  EXPECT_FALSE(t.create());
  EXPECT_FALSE(t.open());
  EXPECT_EQ(t.recordCount(), 0);
  EXPECT_FALSE(db.beginTransaction());
  EXPECT_FALSE(db.commitTransaction());
  sql::RecordSet rs(db.getHandle());
  EXPECT_FALSE(rs.query("select 1"));
  EXPECT_EQ(rs.getResultCode(), SQLITE_MISUSE);

  vbx_fixtures::TempDir temp("sql_db_test");
  const fs::path dir = temp.path();
  // An existing file only: a missing one is not made.
  EXPECT_THROW(db.openExisting((dir / "a.db").string()), sql::Exception);
  EXPECT_FALSE(db.isOpen());
  EXPECT_FALSE(fs::exists(dir / "a.db"));
  ASSERT_TRUE(db.open((dir / "a.db").string()));
  EXPECT_TRUE(db.isOpen());
  sql::Table a(db.getHandle(), "vbx_results", kResults);
  ASSERT_TRUE(a.create());
  // Opening another file closes the first; a table bound before keeps its own connection.
  ASSERT_TRUE(db.open((dir / "b.db").string()));
  EXPECT_FALSE(sql::Table(db.getHandle(), "vbx_results", kResults).exists());
  EXPECT_TRUE(a.exists());
  db.close();
  EXPECT_FALSE(db.isOpen());
  EXPECT_EQ(db.getResultCode(), 1);
  EXPECT_TRUE(a.exists());
  ASSERT_TRUE(db.openExisting((dir / "a.db").string()));
  EXPECT_TRUE(sql::Table(db.getHandle(), "vbx_results", kResults).exists());
}

TEST_F(SqlTableTest, TransactionKeepsOtherThreadsOut) {
  ASSERT_TRUE(Results().create());
  ASSERT_TRUE(db_.beginTransaction());
  Add("in-transaction", 1, 1);
  std::atomic<bool> done{false};
  std::thread other([&] {
    sql::Table t = Results();
    sql::Record r(t.fields());
    r.setString("resultUuid", "other");
    r.setInteger("objId", 2);
    EXPECT_TRUE(t.addRecord(&r));
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_FALSE(done.load()) << "another thread's statement ran inside this thread's transaction";
  // A second begin on the same thread fails and keeps the first transaction.
  EXPECT_FALSE(db_.beginTransaction());
  EXPECT_TRUE(db_.commitTransaction());
  other.join();
  EXPECT_TRUE(done.load());
  EXPECT_FALSE(db_.commitTransaction());  // nothing left to commit

  {
    sql::Transaction txn(&db_);
    EXPECT_TRUE(txn.active());
    Add("left", 3, 3);
  }  // left without a commit (an early return): nothing kept
  {
    sql::Transaction txn(&db_);
    Add("guarded", 3, 3);
    EXPECT_TRUE(txn.commit());
  }
  sql::Table t = Results();
  ASSERT_TRUE(t.open());
  EXPECT_EQ(t.recordCount(), 3);
}

TEST_F(SqlTableTest, WaitsForAnotherConnectionsWriteLock) {
  ASSERT_TRUE(Results().create());
  // Another process (the exam companion) holds the file's write lock for a moment.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; insert into vbx_results (resultUuid, objId) values ('c', 1)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  });
  Add("mine", 2, 2);  // waits for the lock instead of failing with SQLITE_BUSY
  release.join();
  sqlite3_close(other);
  sql::Table t = Results();
  ASSERT_TRUE(t.open());
  EXPECT_EQ(t.recordCount(), 2);
}

// A file in a folder whose GBK name ("学生乗", the last trail byte 0x5C) is UTF-8 on disk.
TEST_F(SqlTableTest, GbkPathIsUtf8OnDisk) {
  const fs::path disk = dir_ / "\xE5\xAD\xA6\xE7\x94\x9F\xE4\xB9\x97";
  fs::create_directory(disk);
  sql::Database db;
  ASSERT_TRUE(db.open(dir_.string() + "\\\xD1\xA7\xC9\xFA\x81\x5C\\u.db"));
  ASSERT_TRUE(sql::Table(db.getHandle(), "vbx_results", kResults).create());
  db.close();
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(disk), {}), std::vector<fs::path>{disk / "u.db"});
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2((disk / "u.db").c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(raw, "select * from vbx_results", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(raw);
}

}  // namespace

TEST_F(SqlTableTest, ThrowingModeRaisesFailedStatementsButNotColumnChecks) {
  sql::Table t = Results();
  ASSERT_TRUE(t.create());
  db_.setThrowing(true);
  const sql::Param none[] = {0};
  struct Case {
    const char* name;
    std::function<void()> run;
  } cases[] = {
      {"whole statement", [&] { t.open("noSuchColumn = 1"); }},
      {"bound statement", [&] { t.openBound("noSuchColumn = ?", none); }},
      {"missing table", [&] { sql::Table(db_.getHandle(), "vbx_missing", kResults).open(); }},
  };
  for (const Case& c : cases) {
    try {
      c.run();
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const sql::Exception& e) {
      EXPECT_EQ(e.msg().rfind("RecordSet::query: ", 0), 0u) << c.name << ": " << e.msg();
      EXPECT_NE(e.msg().find("no such"), std::string::npos) << c.name << ": " << e.msg();
    }
  }
  // The column helpers swallow it, as before.
  EXPECT_FALSE(t.hasColumn("noSuchColumn"));
  EXPECT_NO_THROW(t.addColumn(sql::Field("objId", sql::type_int)));  // a duplicate column fails quietly
  // A later open keeps the mode; successful statements are unchanged.
  ASSERT_TRUE(db_.open(path_));
  EXPECT_THROW(sql::Table(db_.getHandle(), "vbx_results", kResults).open("nope = 1"), sql::Exception);
  Add("u1", 1, 80);
  db_.setThrowing(false);
  EXPECT_FALSE(Results().open("noSuchColumn = 1"));
}
