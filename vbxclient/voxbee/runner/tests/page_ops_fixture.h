// A runner on a temporary application folder with a logged-in user whose rows look as the login
// leaves them, and short helpers to fill and read its two database files.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "platform/codepage/codepage.h"
#include "vbxclient/voxbee/runner/tests/runner_fixture.h"

namespace runner_test {

class PageOpsTest : public RunnerTest {
 protected:
  // The rows that the login creates: every stamp of vbx_user "", the books 0, the rest NULL.
  void AddLoginRows(int user_id) {
    runner_.GetSysDatabase();
    std::string id = std::to_string(user_id);
    Exec(SysDbPath(),
         "INSERT INTO vbx_user (userId, username, pwd, isRememberMe, curBookId, bookCatalogTimeStamp, "
         "partAbcCatalogTimeStamp, testCatalogTimeStamp, taskListTimeStamp, taskRemarkTimeStamp, "
         "resultListTimeStamp, evaluationTimeStamp, testHistoryTimeStamp) VALUES (" +
             id + ", 'u" + id + "', 'secret', 1, 0, '', '', '', '', '', '', '', '');"
             "INSERT INTO vbx_user_ext (userId, curBookExtId, curBookPhonicsId, filmTrackCatalogTimeStamp) "
             "VALUES (" + id + ", 0, 0, '')");
  }
  // Logs the user in with fresh login rows and an open, current database file.
  void Login(int user_id) {
    AddLoginRows(user_id);
    runner_.SetCurUserId(user_id);
    ASSERT_TRUE(runner_.GetUserDatabase()->isOpen());
  }

  void Sys(const std::string& sql) { Exec(SysDbPath(), sql); }
  void User(const std::string& sql) { Exec(UserDbPath(runner_.GetUserId()), sql); }
  std::vector<std::vector<std::string>> SysRows(const std::string& sql) { return Rows(SysDbPath(), sql); }
  std::vector<std::vector<std::string>> UserRows(const std::string& sql) {
    return Rows(UserDbPath(runner_.GetUserId()), sql);
  }
  // The one value of a one-row, one-column query.
  std::string SysValue(const std::string& sql) { return Single(SysRows(sql), sql); }
  std::string UserValue(const std::string& sql) { return Single(UserRows(sql), sql); }

  // A file of the application folder with the given content, its folders made.
  void WriteFile(const std::string& relative, const std::string& content) {
    fs::path p = dir_ / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }

  static std::string Gbk(const wchar_t* text) { return codepage::WideToAnsi(text); }

 private:
  static std::string Single(const std::vector<std::vector<std::string>>& rows, const std::string& sql) {
    EXPECT_EQ(rows.size(), 1u) << sql;
    return rows.empty() || rows[0].empty() ? "(none)" : rows[0][0];
  }
};

}  // namespace runner_test
