/*
 * Checks how the runner keeps its users in the system database and hands them out as JSON: login
 * lists, the last login, the current profile, the reset triggered by a version folder, and the zip
 * log time stamp. Most tests write rows straight into the database file, call the runner, then
 * read the rows back through separate queries, so both the answer and the stored state are seen.
 * State lives in a folder made per fixture, which also holds the config directory. One test uses a
 * runner without the fixture, whose database never opens.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/secret/secret.h"
#include "testing/fixtures/files.h"
#include "vbxclient/voxbee/runner/tests/runner_fixture.h"

namespace {

namespace fs = std::filesystem;
using runner_test::Exec;
using runner_test::Rows;
using runner_test::RunnerTest;

class UsersTest : public RunnerTest {
 protected:
  void SetUp() override {
    RunnerTest::SetUp();
    // Runs after the base set-up because it needs dir_. Protected passwords depend on this
    // directory: pointing it elsewhere later makes an existing one unreadable. The variable
    // belongs to the whole process, so the overwrite flag of 1 replaces what an earlier test left.
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    ASSERT_TRUE(runner_.GetSysDatabase()->isOpen());
  }
  // remember is pasted without quotes, so "NULL" stores a real SQL NULL. name and pwd go between
  // single quotes unescaped and must not contain one. The fixed 7, 's1' and 's2' are the values
  // the reset tests expect to see cleared.
  void AddUser(int id, const std::string& name, const std::string& pwd, const std::string& remember) {
    Exec(SysDbPath(), "INSERT INTO vbx_user (userId, username, userNames, pwd, isRememberMe, picurl, gradeName, area, "
                      "className, curBookId, bookCatalogTimeStamp, testHistoryTimeStamp) VALUES (" +
                          std::to_string(id) + ", '" + name + "', 'Name " + name + "', '" + pwd + "', " + remember +
                          ", 'p.png', 'g', 'a', 'c', 7, 's1', 's2')");
  }
};

TEST_F(UsersTest, LoginInfoOfAnEmptyDatabase) {
  // An open database without users still gives the full JSON shape, with empty lists and totals of
  // 0.
  EXPECT_EQ(runner_.GetLoginInfo(),
            "{\"userList\":{\"results\":[],\"total\":0},\"pwdList\":{\"results\":[],\"total\":0},"
            "\"lastLoginUserName\":\"\"}");
}

TEST_F(UsersTest, LoginInfoHandsOnlyRememberedPasswords) {
  // The quote inside the password makes the test cover JSON escaping as well: p"w1 must come out
  // as p\"w1.
  auto protected_pwd = secret::Protect("p\"w1");
  ASSERT_TRUE(protected_pwd);
  AddUser(11, "amy", *protected_pwd, "1");
  // Stored as plain text, not through Protect, and expected back unchanged.
  AddUser(12, "bob", "legacy", "1");
  // Same protected value as amy, but the flag is 0, so the user is listed with an empty password.
  AddUser(13, "cat", *protected_pwd, "0");
  AddUser(14, "dan", "", "NULL");
  runner_.SetLastLoginUserId(12);
  EXPECT_EQ(runner_.GetLoginInfo(),
            "{\"userList\":{\"results\":[{\"id\":\"11\",\"name\":\"amy\"},{\"id\":\"12\",\"name\":\"bob\"},"
            "{\"id\":\"13\",\"name\":\"cat\"},{\"id\":\"14\",\"name\":\"dan\"}],\"total\":4},"
            "\"pwdList\":{\"results\":[{\"name\":\"amy\",\"pwd\":\"p\\\"w1\",\"isRememberMe\":true},"
            "{\"name\":\"bob\",\"pwd\":\"legacy\",\"isRememberMe\":true},"
            "{\"name\":\"cat\",\"pwd\":\"\",\"isRememberMe\":false},"
            "{\"name\":\"dan\",\"pwd\":\"\",\"isRememberMe\":false}],\"total\":4},"
            "\"lastLoginUserName\":\"bob\"}");
  // A protected value this user's key cannot open is no password.
  setenv("XDG_CONFIG_HOME", (dir_ / "other").c_str(), 1);
  // Only the password is lost: amy stays in the list and is still marked as remembered.
  EXPECT_NE(runner_.GetLoginInfo().find("{\"name\":\"amy\",\"pwd\":\"\",\"isRememberMe\":true}"), std::string::npos);
}

TEST_F(UsersTest, SystemRowIsInsertedOnceAndUpdated) {
  EXPECT_EQ(runner_.GetZipLogTimeStamp(), "");
  runner_.SetLastLoginUserId(5);
  // The first setter created the row and left the other column NULL, which Rows prints as "NULL".
  EXPECT_EQ(Rows(SysDbPath(), "SELECT lastLoginUserId, zipLogTimeStamp FROM vbx_system"),
            (std::vector<std::vector<std::string>>{{"5", "NULL"}}));
  // A NULL time stamp reads the same as a missing row: the empty string.
  EXPECT_EQ(runner_.GetZipLogTimeStamp(), "");
  runner_.SetZipLogTimeStamp("20240101120000");
  runner_.SetLastLoginUserId(6);
  // Still a single row, and each setter has left the other's column alone.
  EXPECT_EQ(Rows(SysDbPath(), "SELECT lastLoginUserId, zipLogTimeStamp FROM vbx_system"),
            (std::vector<std::vector<std::string>>{{"6", "20240101120000"}}));
  EXPECT_EQ(runner_.GetZipLogTimeStamp(), "20240101120000");
  // A NULL last login id is read as 0, so the user with id 0 supplies the name.
  Exec(SysDbPath(), "UPDATE vbx_system SET lastLoginUserId = NULL");
  AddUser(0, "zero", "", "0");
  EXPECT_NE(runner_.GetLoginInfo().find("\"lastLoginUserName\":\"zero\""), std::string::npos);
}

TEST_F(UsersTest, CurrentUserProfileAndVersionReset) {
  AddUser(21, "eve", "pw", "1");
  Exec(SysDbPath(), "INSERT INTO vbx_user_ext (userId, filmSharedTrackTimeStamp) VALUES (21, 'f1')");
  runner_.SetCurUserId(21);
  const std::string profile =
      "{\"userId\":21,\"userNames\":\"Name eve\",\"picurl\":\"p.png\",\"gradeName\":\"g\",\"area\":\"a\","
      "\"className\":\"c\"}";
  // No version folder: nothing is reset.
  EXPECT_EQ(runner_.GetCurUserInfo(), profile);
  EXPECT_EQ(Rows(SysDbPath(), "SELECT curBookId, bookCatalogTimeStamp FROM vbx_user WHERE userId = 21"),
            (std::vector<std::vector<std::string>>{{"7", "s1"}}));
  // The folder's presence is what arms the reset on the next profile call.
  fs::create_directory(dir_ / "version9.9.2");
  EXPECT_EQ(runner_.GetCurUserInfo(), profile);
  // The book id goes from 7 to 0 and both time stamps become empty text, not NULL.
  EXPECT_EQ(Rows(SysDbPath(), "SELECT curBookId, bookCatalogTimeStamp, testHistoryTimeStamp FROM vbx_user"),
            (std::vector<std::vector<std::string>>{{"0", "", ""}}));
  EXPECT_EQ(Rows(SysDbPath(), "SELECT filmSharedTrackTimeStamp FROM vbx_user_ext"),
            (std::vector<std::vector<std::string>>{{""}}));
  // The marker is a directory per user, and its name begins with a space.
  EXPECT_TRUE(fs::is_directory(dir_ / "version9.9.2" / " userId == 21"));
  // The marker keeps a second call from resetting again.
  Exec(SysDbPath(), "UPDATE vbx_user SET curBookId = 9");
  EXPECT_EQ(runner_.GetCurUserInfo(), profile);
  EXPECT_EQ(Rows(SysDbPath(), "SELECT curBookId FROM vbx_user"), (std::vector<std::vector<std::string>>{{"9"}}));
  // A user without a row gets "{}", and the reset still marks them.
  runner_.SetCurUserId(22);
  EXPECT_EQ(runner_.GetCurUserInfo(), "{}");
  EXPECT_TRUE(fs::is_directory(dir_ / "version9.9.2" / " userId == 22"));
}

TEST_F(UsersTest, ClearCurUserPwdAndUploadFlag) {
  AddUser(31, "fay", "secret", "1");
  AddUser(32, "gus", "other", "1");
  // Id 33 has no row, so clearing must leave both stored passwords as they are.
  runner_.SetCurUserId(33);
  runner_.ClearCurUserPwd();
  EXPECT_EQ(Rows(SysDbPath(), "SELECT pwd FROM vbx_user ORDER BY userId"),
            (std::vector<std::vector<std::string>>{{"secret"}, {"other"}}));
  runner_.SetCurUserId(31);
  runner_.ClearCurUserPwd();
  EXPECT_EQ(Rows(SysDbPath(), "SELECT pwd FROM vbx_user ORDER BY userId"),
            (std::vector<std::vector<std::string>>{{""}, {"other"}}));
  EXPECT_EQ(runner_.GetUploadShowMsg(), 0);
  runner_.SetUploadShowMsg(1);
  EXPECT_EQ(runner_.GetUploadShowMsg(), 1);
}

// A renderer whose folder holds no database file.
TEST(RendererRunnerTest, ClosedDatabaseResults) {
  vbx_fixtures::TempDir dir("vbx_renderer_runner");
  VbxRunner runner;
  runner.SetAppFolder(path::FsPath::FromSystem(dir.path()));
  runner.InitRenderer();
  // With the database closed the answers are empty strings, unlike the empty lists or "{}" an open
  // one gives.
  EXPECT_EQ(runner.GetLoginInfo(), "");
  EXPECT_EQ(runner.GetCurUserInfo(), "");
  EXPECT_EQ(runner.GetZipLogTimeStamp(), "");
  // These two calls have no result to check; they only have to return without a database.
  runner.SetLastLoginUserId(3);
  runner.ClearCurUserPwd();
  runner.SetCurUserId(3);
  EXPECT_EQ(runner.GetUserId(), 3);
  // The user id and the masks are held in memory, so they work here. "M_02@1" is split at the @
  // into the module id M_02 and the mask 1.
  EXPECT_TRUE(runner.SetUserModuleMasks({"M_02@1"}));
  EXPECT_EQ(runner.GetUserModuleMaskByMId("M_02"), 1);
}

TEST_F(UsersTest, VersionMarkerInANonAsciiApplicationFolder) {
  // "学生乗" (the last trail byte 0x5C) in GBK, as the program holds it, and in UTF-8, as on disk.
  const fs::path app = dir_ / "\xE5\xAD\xA6\xE7\x94\x9F\xE4\xB9\x97";
  AddUser(21, "eve", "pw", "1");
  runner_.SetCurUserId(21);
  fs::create_directories(app / "version9.9.2");
  // The character's second byte equals the backslash placed before the folder name, so a bytewise
  // split would cut the name short and miss the folder.
  runner_.SetAppDir(dir_.string() + "\\\xD1\xA7\xC9\xFA\x81\x5C");
  runner_.GetCurUserInfo();
  // AddUser stored 7, so 0 shows that the version folder was found under its UTF-8 name.
  EXPECT_EQ(Rows(SysDbPath(), "SELECT curBookId FROM vbx_user"), (std::vector<std::vector<std::string>>{{"0"}}));
  EXPECT_TRUE(fs::is_directory(app / "version9.9.2" / " userId == 21"));
}

}  // namespace
