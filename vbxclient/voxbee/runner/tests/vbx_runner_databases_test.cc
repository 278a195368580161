#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "testing/fixtures/files.h"
#include "testing/fixtures/sqlite_reader.h"
#include "vbxclient/voxbee/db/schema/schema.h"
#include "vbxclient/voxbee/runner/tests/runner_fixture.h"
#include "vbxclient/voxbee/util/file_util.h"

namespace runner_test {
namespace {

using Names = std::vector<std::string>;

Names DefinitionNames(const sql::Field* fields) {
  Names names;
  for (const sql::Field* f = fields; !f->isEndingField(); ++f) names.push_back(f->getName());
  return names;
}

Names Column(const std::vector<std::vector<std::string>>& rows, size_t i) {
  Names out;
  for (const auto& r : rows) out.push_back(r.at(i));
  return out;
}

Names ColumnsOf(const std::string& db, const std::string& table) {
  return Column(Rows(db, "PRAGMA table_info('" + table + "')"), 1);
}

std::string TypeOf(const std::string& db, const std::string& table, const std::string& column) {
  for (const auto& r : Rows(db, "PRAGMA table_info('" + table + "')")) {
    if (r.at(1) == column) return r.at(2);
  }
  return "(missing)";
}

// The file holds exactly the catalogue's tables, each with its columns in definition order,
// and exactly the given views with their current SELECT texts.
void ExpectCurrentSchema(const std::string& db, std::span<const schema::TableSpec> tables,
                         std::span<const schema::ViewSpec> views) {
  Names expected_tables;
  for (const schema::TableSpec& t : tables) {
    expected_tables.push_back(t.name);
    EXPECT_EQ(ColumnsOf(db, t.name), DefinitionNames(t.fields)) << t.name;
  }
  std::sort(expected_tables.begin(), expected_tables.end());
  EXPECT_EQ(Column(Rows(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"), 0),
            expected_tables);

  std::vector<std::vector<std::string>> expected_views;
  for (const schema::ViewSpec& v : views) {
    // SQLite keeps the statement without its final blank.
    std::string text = std::string("CREATE VIEW ") + v.name + " AS " + v.selectSql;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    expected_views.push_back({v.name, text});
  }
  std::sort(expected_views.begin(), expected_views.end());
  EXPECT_EQ(Rows(db, "SELECT name, sql FROM sqlite_master WHERE type = 'view' ORDER BY name"), expected_views);
  for (const schema::ViewSpec& v : views) {
    Rows(db, std::string("SELECT * FROM ") + v.name);  // readable
  }
}

// The CREATE TABLE of a table as a file of an older version holds it: without its late columns.
std::string OldCreate(const schema::TableSpec& t) {
  std::set<std::string> late;
  for (const schema::LateColumn& c : t.lateColumns) late.insert(c.name);
  std::string defs;
  for (const sql::Field* f = t.fields; !f->isEndingField(); ++f) {
    if (late.count(f->getName())) continue;
    if (!defs.empty()) defs += ", ";
    defs += f->getDefinition();
  }
  return std::string("CREATE TABLE ") + t.name + " (" + defs + ");";
}

// The columns of vbx_resultlist as the schema lists them.
const Names kResultListColumns = {
    "_ID",         "resultUuid", "objId",         "unitId",     "type",           "actionType", "fraction",
    "taskTime",    "isLocalOnly", "isReady",      "sendData",   "state",          "fileNo",     "isUploaded",
    "isUploadedWav", "serviceUrl", "submitEvalMode", "paramData", "totalScore",   "PartScore",  "recordId",
};

TEST_F(RunnerTest, RendererOpensNoFile) {
  runner_.InitRenderer();
  runner_.SetCurUserId(10256);
  EXPECT_FALSE(runner_.GetSysDatabase()->isOpen());
  EXPECT_FALSE(runner_.GetUserDatabase()->isOpen());
  EXPECT_EQ(runner_.GetTaskListNum(), 0);
  EXPECT_EQ(runner_.GetTaskUploadStatus(1), "[]");
  // The start of a renderer makes only the unit-package folder, and no database file.
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(dir_)) entries.push_back(entry.path().filename().string());
  EXPECT_EQ(entries, std::vector<std::string>{"unit_zip_dl"});
  EXPECT_TRUE(fs::is_empty(dir_ / "unit_zip_dl"));
}

// The page's process uses the user's files the browser process made, as they are: a missing file
// is not made, an old one not upgraded; the user's file only while the user is logged in, following
// the user, and closed at logout. The system file stays the browser process's.
TEST_F(RunnerTest, RendererOpensTheExistingFilesAsTheyAre) {
  runner_.SetCurUserId(8);
  ASSERT_TRUE(runner_.GetUserDatabase()->isOpen());
  ASSERT_TRUE(runner_.GetSysDatabase()->isOpen());
  runner_.SetCurUserId(-1);
  runner_.GetSysDatabase()->close();
  Exec(UserDbPath(7), "CREATE TABLE old_only (x INTEGER)");
  const auto sys_tables = Rows(SysDbPath(), "SELECT name FROM sqlite_master ORDER BY name");
  // A remembered login of the browser process.
  Exec(SysDbPath(), "INSERT INTO vbx_user (userId, username, userNames, pwd, isRememberMe, picurl, gradeName, area, "
                    "className, curBookId, bookCatalogTimeStamp, testHistoryTimeStamp) VALUES (8, 'u', 'U', 'pw8', 1, "
                    "'', '', '', '', 2, '', '');"
                    "DELETE FROM vbx_system; INSERT INTO vbx_system (lastLoginUserId) VALUES (8)");
  const auto sys_rows = Rows(SysDbPath(), "SELECT userId, pwd, curBookId, (SELECT lastLoginUserId FROM vbx_system) "
                                          "FROM vbx_user");

  runner_.InitRenderer();
  LoginInfo info;
  info.userId = 9;
  runner_.ApplyLoginInfo(info);
  EXPECT_FALSE(runner_.GetUserDatabase()->isOpen());
  EXPECT_FALSE(fs::exists(UserDbPath(9)));

  info.userId = 7;
  runner_.ApplyLoginInfo(info);
  ASSERT_TRUE(runner_.GetUserDatabase()->isOpen());
  EXPECT_EQ(Rows(UserDbPath(7), "SELECT name FROM sqlite_master"), (std::vector<std::vector<std::string>>{{"old_only"}}));

  info.userId = 8;
  runner_.ApplyLoginInfo(info);
  ASSERT_TRUE(runner_.GetUserDatabase()->isOpen());
  EXPECT_NE(runner_.SaveEvalScore("", 0, 1, 2, 3, 80, 1, 0), "");
  EXPECT_EQ(Rows(UserDbPath(8), "SELECT count(*) FROM vbx_resultlist"), (std::vector<std::vector<std::string>>{{"1"}}));
  // The system file stays closed: no login, book or last user is read or written here.
  EXPECT_FALSE(runner_.GetSysDatabase()->isOpen());
  EXPECT_EQ(runner_.GetLoginInfo(), "");
  EXPECT_EQ(runner_.GetCurUserInfo(), "");
  EXPECT_FALSE(runner_.SetUserCurBookId(3));
  EXPECT_EQ(runner_.GetUserCurBook(), 0);
  EXPECT_EQ(Rows(SysDbPath(), "SELECT name FROM sqlite_master ORDER BY name"), sys_tables);
  EXPECT_EQ(Rows(SysDbPath(), "SELECT userId, pwd, curBookId, (SELECT lastLoginUserId FROM vbx_system) FROM vbx_user"),
            sys_rows);

  runner_.SetLoggedIn(false);
  runner_.CloseUserDatabase();
  EXPECT_FALSE(runner_.GetUserDatabase()->isOpen());
  EXPECT_EQ(runner_.SaveEvalScore("", 0, 1, 2, 3, 80, 1, 0), "");
}

TEST_F(RunnerTest, UserFileFollowsTheCurrentUser) {
  EXPECT_EQ(runner_.GetUserId(), -1);
  EXPECT_FALSE(runner_.GetUserDatabase()->isOpen());
  runner_.SetCurUserId(0);
  EXPECT_FALSE(runner_.GetUserDatabase()->isOpen());
  EXPECT_FALSE(fs::exists(UserDbPath(0)));

  runner_.SetCurUserId(10256);
  ASSERT_TRUE(runner_.GetUserDatabase()->isOpen());
  EXPECT_TRUE(fs::exists(UserDbPath(10256)));
  const std::string uuid = "kept-by-10256";
  ASSERT_TRUE(sql::Table(runner_.GetUserDatabase()->getHandle(), "vbx_resultlist", vbx_resultlist_fields)
                  .query("insert into vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction,"
                         " taskTime, isLocalOnly, isReady, state, fileNo, isUploaded) values ('" + uuid +
                         "', 0, 1, 2, 3, 80, '20190305140700', 1, 1, 0, 0, 0)"));

  runner_.SetCurUserId(20000);
  ASSERT_TRUE(runner_.GetUserDatabase()->isOpen());
  EXPECT_TRUE(fs::exists(UserDbPath(20000)));
  EXPECT_TRUE(Rows(UserDbPath(20000), "SELECT * FROM vbx_resultlist").empty());

  runner_.SetCurUserId(10256);
  ASSERT_TRUE(runner_.GetUserDatabase()->isOpen());
  EXPECT_EQ(Rows(UserDbPath(10256), "SELECT resultUuid FROM vbx_resultlist"),
            (std::vector<std::vector<std::string>>{{uuid}}));
}

TEST_F(RunnerTest, NewInstallationGetsTheCurrentSchema) {
  ASSERT_TRUE(runner_.GetSysDatabase()->isOpen());
  ExpectCurrentSchema(SysDbPath(), schema::SysTables(), {});
  EXPECT_EQ(schema::SysTables().size(), 11u);
  EXPECT_EQ(TypeOf(SysDbPath(), "vbx_user_ext", "curBookExerciseId"), "INTEGER");

  runner_.SetCurUserId(10256);
  ASSERT_TRUE(runner_.GetUserDatabase()->isOpen());
  ExpectCurrentSchema(UserDbPath(10256), schema::UserTables(), schema::UserViews());
  EXPECT_EQ(schema::UserTables().size(), 37u);
  EXPECT_EQ(schema::UserViews().size(), 2u);
  EXPECT_EQ(ColumnsOf(UserDbPath(10256), "vbx_resultlist"), kResultListColumns);
  EXPECT_EQ(Rows(UserDbPath(10256), "SELECT \"notnull\" FROM pragma_table_info('vbx_resultlist') WHERE name = 'isUploaded'"),
            (std::vector<std::vector<std::string>>{{"1"}}));
}

TEST_F(RunnerTest, OlderFilesAreUpgradedKeepingTheirRows) {
  // Files written by an older version: tables without their late columns, two tables missing,
  // views of an older text, and rows that must survive.
  std::string user_sql, sys_sql;
  for (const schema::TableSpec& t : schema::UserTables()) {
    std::string name = t.name;
    if (name == "vbx_noticelist" || name == "vbx_compositionCorrectionRecord") continue;
    user_sql += OldCreate(t);
  }
  user_sql +=
      "CREATE VIEW vbx_qytklist_view AS SELECT eval.*, info.ftime FROM vbx_evaluation AS eval INNER JOIN "
      "vbx_testtimeinfo as info ON eval.paperId = info.testId;"
      "CREATE VIEW vbx_qytkhistory_view AS SELECT eval.* FROM vbx_evaluation AS eval;"
      "INSERT INTO vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction, taskTime, isLocalOnly,"
      " isReady, sendData, state, fileNo) VALUES ('old-1', 3, 4, 5, 6, 77.5, '20190305140700', 1, 1, 'd', 0, 1);";
  for (const schema::TableSpec& t : schema::SysTables()) sys_sql += OldCreate(t);
  sys_sql += "INSERT INTO vbx_user_ext (userId, curBookExtId, curBookPhonicsId) VALUES (10256, 3, 4);";
  Exec(UserDbPath(10256), user_sql);
  Exec(SysDbPath(), sys_sql);
  ASSERT_EQ(ColumnsOf(UserDbPath(10256), "vbx_resultlist").back(), "fileNo");

  ASSERT_TRUE(runner_.GetSysDatabase()->isOpen());
  ExpectCurrentSchema(SysDbPath(), schema::SysTables(), {});
  // Appended as TEXT, unlike a new table's INTEGER.
  EXPECT_EQ(TypeOf(SysDbPath(), "vbx_user_ext", "curBookExerciseId"), "TEXT");
  EXPECT_EQ(Rows(SysDbPath(), "SELECT userId, curBookExtId, curBookExerciseId FROM vbx_user_ext"),
            (std::vector<std::vector<std::string>>{{"10256", "3", "NULL"}}));

  runner_.SetCurUserId(10256);
  ASSERT_TRUE(runner_.GetUserDatabase()->isOpen());
  ExpectCurrentSchema(UserDbPath(10256), schema::UserTables(), schema::UserViews());
  EXPECT_EQ(ColumnsOf(UserDbPath(10256), "vbx_resultlist"), kResultListColumns);
  EXPECT_EQ(Rows(UserDbPath(10256), "SELECT resultUuid, fraction, fileNo, isUploaded, recordId FROM vbx_resultlist"),
            (std::vector<std::vector<std::string>>{{"old-1", "77.5", "1", "NULL", "NULL"}}));
  // Appended without NOT NULL.
  EXPECT_EQ(Rows(UserDbPath(10256), "SELECT \"notnull\" FROM pragma_table_info('vbx_resultlist') WHERE name = 'isUploaded'"),
            (std::vector<std::vector<std::string>>{{"0"}}));

  // Opening the upgraded file again changes nothing.
  runner_.SetCurUserId(-1);
  runner_.SetCurUserId(10256);
  ASSERT_TRUE(runner_.GetUserDatabase()->isOpen());
  ExpectCurrentSchema(UserDbPath(10256), schema::UserTables(), schema::UserViews());
}

// The lookups made per row of a user's growing tables find their rows through an index, in a new
// file and in a file of a version before the indexes (whose rows stay as they were).
TEST_F(RunnerTest, LookupsOfTheGrowingTablesUseTheirIndexes) {
  struct Lookup {
    const char* table;
    const char* where;
    const char* index;
  } lookups[] = {
      {"vbx_resultlist", "resultUuid == 'u'", "vbx_resultlist_resultUuid"},
      {"vbx_resultlist", "objId == 3 AND UnitId == 4 AND type == 5", "vbx_resultlist_objId"},
      {"vbx_tasklist", "taskId == 3", "vbx_tasklist_taskId"},
      {"vbx_taskremark", "taskId == 3", "vbx_taskremark_taskId"},
      {"vbx_taskAnswerInfo", "taskId == 3 AND unitId == 4", "vbx_taskAnswerInfo_taskId"},
      {"vbx_uploadrecord", "resultUuid == 'u' AND wavItem == 'w' AND isDel == 0", "vbx_uploadrecord_resultUuid"},
      {"vbx_filmsharedtrack", "resultUuid == 'u'", "vbx_filmsharedtrack_resultUuid"},
      {"vbx_filmsharedtrack", "userId == 1 AND unitId == 2", "vbx_filmsharedtrack_unitId"},
      // The rows of the service's lists, found by the columns of their identity.
      {"vbx_partabccatalog", "unitId == 3", "vbx_partabccatalog_unitId"},
      {"vbx_pictureBookCatalog", "objId == 3", "vbx_pictureBookCatalog_objId"},
      {"vbx_pictureBookRecordCatalog", "recordId == 3 AND bookId == 4 AND userId == 5",
       "vbx_pictureBookRecordCatalog_recordId"},
      {"vbx_testTimeInfo", "testId == 3", "vbx_testTimeInfo_testId"},
      {"vbx_evaluation", "paperId == 3 AND testId == 4", "vbx_evaluation_testId"},
      {"vbx_evaluationScore", "paperId == 3 AND testId == 4", "vbx_evaluationScore_testId"},
      {"vbx_bookexercise", "bookId == 3", "vbx_bookexercise_bookId"},
      {"vbx_activitystageinfo", "stageId == 3", "vbx_activitystageinfo_stageId"},
      {"vbx_activityhistorystageinfo", "stageId == 3", "vbx_activityhistorystageinfo_stageId"},
      {"vbx_activitylist", "stageId == 3 AND activityId == 4", "vbx_activitylist_activityId"},
      {"vbx_integrationvalue", "actionType == 3 AND relationId == 4", "vbx_integrationvalue_relationId"},
      {"vbx_integrationvaluerecord", "isUploaded == 0 AND isDel == 0 AND actionType == 3 AND  relationId == 4",
       "vbx_integrationvaluerecord_relationId"},
      {"vbx_noticelist", "msgId == 3", "vbx_noticelist_msgId"},
      {"vbx_cartoonAlbumList", "unitId == 3", "vbx_cartoonAlbumList_unitId"},
      {"vbx_filmtrackNewcatalog", "unitId == 3", "vbx_filmtrackNewcatalog_unitId"},
      {"vbx_filmMyDubUpload", "resultId == 3", "vbx_filmMyDubUpload_resultId"},
  };
  auto expect_indexed = [&](int user) {
    for (const Lookup& l : lookups) {
      const auto plan = Rows(UserDbPath(user), std::string("EXPLAIN QUERY PLAN SELECT * FROM ") + l.table +
                                                   " WHERE " + l.where);
      ASSERT_FALSE(plan.empty());
      EXPECT_NE(plan[0].back().find(std::string("USING INDEX ") + l.index), std::string::npos)
          << l.table << " " << l.where << ": " << plan[0].back();
    }
  };
  runner_.SetCurUserId(10256);
  ASSERT_TRUE(runner_.GetUserDatabase()->isOpen());
  expect_indexed(10256);

  std::string old_sql;
  for (const schema::TableSpec& t : schema::UserTables()) old_sql += OldCreate(t);
  old_sql +=
      "INSERT INTO vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction, taskTime, isLocalOnly,"
      " isReady, sendData, state, fileNo) VALUES ('old-1', 3, 4, 5, 6, 77.5, '20190305140700', 1, 1, 'd', 0, 1);";
  Exec(UserDbPath(10257), old_sql);
  runner_.SetCurUserId(10257);
  ASSERT_TRUE(runner_.GetUserDatabase()->isOpen());
  expect_indexed(10257);
  EXPECT_EQ(
      Rows(UserDbPath(10257), "SELECT resultUuid, objId, fraction FROM vbx_resultlist WHERE resultUuid == 'old-1'"),
      (std::vector<std::vector<std::string>>{{"old-1", "3", "77.5"}}));
}

TEST_F(RunnerTest, NonAsciiApplicationFolderIsUtf8OnDisk) {
  // "测试乗" in GBK; the last character's trail byte is 0x5C, the code of "\".
  const std::string gbk_name = "\xB2\xE2\xCA\xD4\x81\x5C";
  const std::string utf8_name = "\xE6\xB5\x8B\xE8\xAF\x95\xE4\xB9\x97";
  fs::create_directories(dir_ / utf8_name);
  runner_.SetAppDir(dir_.string() + "\\" + gbk_name + "\\");
  EXPECT_EQ(runner_.GetAppDir(), dir_.string() + "\\" + gbk_name);
  ASSERT_TRUE(runner_.GetSysDatabase()->isOpen());
  runner_.SetCurUserId(10256);
  ASSERT_TRUE(runner_.GetUserDatabase()->isOpen());
  EXPECT_TRUE(fs::exists(dir_ / utf8_name / "sys.db"));
  EXPECT_TRUE(fs::exists(dir_ / utf8_name / "10256.db"));
}

// A file the disk has no room for (at several sizes of room) is not handed out without its tables:
// the connection stays closed, the failure names the file and the reason, the file keeps no part
// of the schema, and the next call after room is freed makes the file whole. The same for a
// reader holding an old file past the busy timeout: the file stays as it was.
TEST_F(RunnerTest, FileThatCannotBeMadeWholeStaysClosed) {
  auto tables = [](const std::string& file) {
    return fs::exists(file) ? Rows(file, "SELECT count(*) FROM sqlite_master")[0][0] : "0";
  };
  // A write at the limit fails (EFBIG), one across it is cut short, which SQLite reports as a full
  // disk (ENOSPC); the last one noted names the file. The system file fits in the last room.
  auto no_room = [](const std::string& text, const std::string& file) {
    return text == CannotWriteText(file, EFBIG) || text == CannotWriteText(file, ENOSPC);
  };
  const struct {
    long long room;
    bool sys_fits;
  } rooms[] = {{0, false}, {4096, false}, {40000, false}, {100000, true}};
  int user = 100;
  for (const auto& r : rooms) {
    SCOPED_TRACE(r.room);
    runner_.SetCurUserId(++user);
    {
      vbx_fixtures::FileSizeLimit full(r.room);
      EXPECT_EQ(runner_.GetSysDatabase()->isOpen(), r.sys_fits);
      EXPECT_FALSE(runner_.GetUserDatabase()->isOpen());
      EXPECT_EQ(runner_.SaveEvalScore("", 0, 1, 2, 3, 80, 1, 0), "");
    }
    if (!r.sys_fits) {
      EXPECT_PRED2(no_room, runner_.GetSysDatabaseFailure(), SysDbPath());
      EXPECT_EQ(tables(SysDbPath()), "0");
    }
    EXPECT_PRED2(no_room, runner_.GetUserDatabaseFailure(), UserDbPath(user));
    EXPECT_EQ(tables(UserDbPath(user)), "0");
  }
  ASSERT_TRUE(runner_.GetSysDatabase()->isOpen());
  ASSERT_TRUE(runner_.GetUserDatabase()->isOpen());
  EXPECT_EQ(runner_.GetUserDatabaseFailure(), "");
  ExpectCurrentSchema(SysDbPath(), schema::SysTables(), {});
  ExpectCurrentSchema(UserDbPath(user), schema::UserTables(), schema::UserViews());
  EXPECT_NE(runner_.SaveEvalScore("", 0, 1, 2, 3, 80, 1, 0), "");

  // An old file a reader holds: its upgrade cannot commit, nothing of it is kept.
  Exec(UserDbPath(200), OldCreate(schema::UserTables()[2]));
  runner_.SetCurUserId(200);
  {
    vbx_fixtures::SqliteReader reader(UserDbPath(200));
    ASSERT_TRUE(reader.holding());
    EXPECT_FALSE(runner_.GetUserDatabase()->isOpen());
  }
  EXPECT_EQ(runner_.GetUserDatabaseFailure(),
            "\xCE\xDE\xB7\xA8\xB4\xF2\xBF\xAA " + UserDbPath(200) + ": database is locked");
  EXPECT_EQ(tables(UserDbPath(200)), "1");
  ASSERT_TRUE(runner_.GetUserDatabase()->isOpen());
  ExpectCurrentSchema(UserDbPath(200), schema::UserTables(), schema::UserViews());
}

// Files whose schema is whole open and read on a disk without room: the opening writes nothing.
TEST_F(RunnerTest, WholeFilesOpenAndReadWithoutRoom) {
  runner_.SetCurUserId(10256);
  ASSERT_TRUE(runner_.GetUserDatabase()->isOpen());
  ASSERT_NE(runner_.SaveEvalScore("", 0, 1, 2, 3, 80, 1, 0), "");
  runner_.CloseUserDatabase();
  runner_.GetSysDatabase()->close();
  const auto user_bytes = vbx_fixtures::ReadFile(UserDbPath(10256));
  const auto sys_bytes = vbx_fixtures::ReadFile(SysDbPath());
  {
    vbx_fixtures::FileSizeLimit full(0);
    EXPECT_TRUE(runner_.GetSysDatabase()->isOpen());
    EXPECT_EQ(runner_.GetSysDatabaseFailure(), "");
    ASSERT_TRUE(runner_.GetUserDatabase()->isOpen()) << runner_.GetUserDatabaseFailure();
    sql::Table results(runner_.GetUserDatabase()->getHandle(), "vbx_resultlist", vbx_resultlist_fields);
    ASSERT_TRUE(results.open());
    ASSERT_EQ(results.recordCount(), 1);
    EXPECT_EQ(results.getRecord(0)->getValue("fraction")->asInteger(), 80);
  }
  EXPECT_EQ(vbx_fixtures::ReadFile(UserDbPath(10256)), user_bytes);
  EXPECT_EQ(vbx_fixtures::ReadFile(SysDbPath()), sys_bytes);
}

TEST_F(RunnerTest, UnopenableFileLeavesTheConnectionClosed) {
  runner_.SetAppFolder(path::FsPath::FromSystem((dir_ / "missing" / "deeper").string()));
  runner_.SetCurUserId(10256);
  EXPECT_FALSE(runner_.GetSysDatabase()->isOpen());
  EXPECT_FALSE(runner_.GetSysDatabase()->isOpen());  // tried again, still closed
  EXPECT_FALSE(runner_.GetUserDatabase()->isOpen());
  int current = 5, ended = 5;
  EXPECT_FALSE(runner_.GetTaskListNum(current, ended));
  EXPECT_EQ(current, 0);
  EXPECT_EQ(runner_.GetTaskUploadStatus(1), "[]");
  // The folder appears: the next call opens the file.
  fs::create_directories(dir_ / "missing" / "deeper");
  EXPECT_TRUE(runner_.GetSysDatabase()->isOpen());
  EXPECT_TRUE(runner_.GetUserDatabase()->isOpen());
}

}  // namespace
}  // namespace runner_test
