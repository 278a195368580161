// A logged-in user of a page of ours: the user's rows in "sys.db", an open user database in the
// temporary application folder, and the sqlite3 program to read both back.
#pragma once

#include <string>
#include <vector>

#include "testing/fixtures/process.h"
#include "vbxclient/voxbee/db/sql_database.h"
#include "vbxclient/voxbee/dispatch/tests/login_page_fixture.h"
#include "vbxclient/voxbee/runner/databases.h"

using page_fixture::LoggedQuery;
using Lines = std::vector<std::string>;

inline constexpr int kUser = 10321;

inline std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

class RowQueriesTest : public LoginPageTest {
 protected:
  void SetUp() override {
    LoginPageTest::SetUp();
    runner::SysDatabase();
    Sql("sys.db",
        "INSERT INTO vbx_user (userId, username, pwd, isRememberMe, curBookId) VALUES (10321, 'u', 'secret', 1, 0);"
        "INSERT INTO vbx_user_ext (userId, curBookExtId, curBookPhonicsId) VALUES (10321, 0, 0);");
    runner::SetCurrentUserId(kUser);
    ASSERT_TRUE(runner::UserDatabase()->isOpen());
  }
  Lines Query(const std::string& name, const std::string& parameters_js = "") {
    return Run(LoggedQuery(name, parameters_js));
  }
  // The sqlite3 program's output for a statement on a database file of the application folder.
  std::string Sql(const std::string& file, const std::string& statement) {
    int status = -1;
    std::string out = vbx_fixtures::ProgramOutput({"sqlite3", app_dir_ + "/" + file, statement}, &status);
    EXPECT_EQ(status, 0) << statement;
    return out;
  }
  std::string UserSql(const std::string& statement) { return Sql(std::to_string(kUser) + ".db", statement); }
  // The query's answer; "uuid" stands for a new resultUuid that names one result row.
  void ExpectAnswer(const std::string& name, const std::string& parameters, const std::string& answer) {
    const Lines got = Query(name, parameters);
    if (answer != "uuid") {
      EXPECT_EQ(got, Lines{answer}) << name << " " << parameters;
      return;
    }
    ASSERT_EQ(got.size(), 1u) << name;
    ASSERT_EQ(got[0].size(), 3u + 36u) << name << " " << got[0];
    EXPECT_EQ(UserSql("SELECT count(*) FROM vbx_resultlist WHERE resultUuid = '" + got[0].substr(3) + "'"), "1\n")
        << name;
  }
};
