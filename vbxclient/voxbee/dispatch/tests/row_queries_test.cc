// The thin queries (user, books, notices, tests, activities, points) from a page of ours, with a
// user database made in the temporary application folder and read back by the sqlite3 program.
#include <cstring>

#include "platform/codepage/codepage.h"
#include "testing/fixtures/process.h"
#include "vbxclient/voxbee/db/sql_database.h"
#include "vbxclient/voxbee/dispatch/tests/login_page_fixture.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/web/tests/companion.h"

namespace {

using page_fixture::LoggedQuery;
using Lines = std::vector<std::string>;

constexpr int kUser = 10321;

std::string Hex(const std::string& bytes) {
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
    runner_->GetSysDatabase();
    Sql("sys.db",
        "INSERT INTO vbx_user (userId, username, pwd, isRememberMe, curBookId) VALUES (10321, 'u', 'secret', 1, 0);"
        "INSERT INTO vbx_user_ext (userId, curBookExtId, curBookPhonicsId) VALUES (10321, 0, 0);");
    runner_->SetCurUserId(kUser);
    ASSERT_TRUE(runner_->GetUserDatabase()->isOpen());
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
};

// Every row in page order: the parameters as the page writes them and the answer.
TEST_F(RowQueriesTest, AnswersInPageOrder) {
  ASSERT_TRUE(vbx_fixtures::HaveProgram("sqlite3"));
  UserSql("INSERT INTO vbx_noticelist (msgId, title, isRead, isDel) VALUES (1, 't', 0, 0), (2, 't', 0, 0), "
          "(3, 't', 0, 1)");
  const std::string bad = "\xe5\x8f\x82\xe6\x95\xb0\xe9\x94\x99\xe8\xaf\xaf";  // 参数错误
  struct Case {
    const char* name;
    const char* parameters;  // a JS expression; empty: none
    std::string answer;
  } cases[] = {
      {"Book.SetUserCurBook", "JSON.stringify({bookId: 12, bookName: '三年级上'})", "ok:"},
      {"Book.SetUserCurBook", "JSON.stringify({bookId: '13', bookName: 'b'})", "fail:-1:" + bad + "，请重试"},
      {"Book.SetUserCurBook", "JSON.stringify({bookId: 12.5, bookName: 'b'})", "fail:-1:" + bad + "，请重试"},
      {"Book.SetUserCurBook", "'not json'", "fail:-1:" + bad + "，请重试"},
      {"Book.SetUserCurBookPhonics", "JSON.stringify({bookIdPhonics: 3, bookName: 'p'})", "fail:-1:" + bad + "，请重试"},
      {"Book.SetUserCurBookPhonics", "JSON.stringify({bookIdPhonics: 3, bookName: 'p', picUrl: 'u'})", "ok:"},
      {"Book.SetUserCurBookExt", "JSON.stringify({bookIdExt: 5, bookNameExt: 'e'})", "ok:"},
      {"Book.SetUserCurBookExercise", "JSON.stringify({bookIdExercise: 6, bookNameExercise: 'x'})", "ok:"},
      {"getUserCurBook", "", "ok:{\"bookId\":12}"},
      // The word-exercise book counts only while its catalog lists it.
      {"Book.GetCurUserBookInfo", "", "ok:{\"bookId\": 12, \"bookIdExt\": 0, \"bookIdPhonics\": 3, \"bookIdExercise\": 6}"},
      {"Menu.GetTaskListNum", "", "ok:{\"todayNum\":0, \"historyNum\":0}"},
      {"User.GetCurUserOrderType", "", "ok:{\"userOrderType\":-1}"},
      {"Notice.GetUnreadCount", "", "ok:{\"unreadCount\":2}"},
      {"Notice.SetReadNotice", "JSON.stringify({noticeId: 1})", "ok:{\"isSuccess\": true}"},
      {"Notice.SetReadNotice", "JSON.stringify({noticeId: 99})", "ok:{\"isSuccess\": false}"},
      {"Notice.SetReadNotice", "JSON.stringify({noticeId: '2'})", "fail:-1:" + bad},
      {"Notice.GetUnreadCount", "", "ok:{\"unreadCount\":1}"},
      {"Exam.IsShowTestingJump", "JSON.stringify({testId: 4})", "ok:{\"isShowJump\": false}"},
      {"Exam.AlreadyTestingOnce", "JSON.stringify({testId: 4})", "ok:{\"isSuccess\": true}"},
      {"Exam.IsShowTestingJump", "JSON.stringify({testId: 4})", "ok:{\"isShowJump\": true}"},
      {"Exam.IsShowTestingJump", "JSON.stringify({testId: 5})", "ok:{\"isShowJump\": false}"},
      {"Exam.AlreadyTestingOnce", "JSON.stringify({})", "fail:-1:" + bad},
      {"Menu.IsShowPrizeNewIcon", "", "ok:{\"result\": true}"},
      {"Menu.AlreadyShowPrizeNewIcon", "", "ok:{\"result\": true}"},
      {"Menu.IsShowPrizeNewIcon", "", "ok:{\"result\": false}"},
      {"Train.addTrainSpecial", "JSON.stringify({unitId: 9, onceDoneNum: 2})", "ok:{\"hadDoneNum\": 2}"},
      {"Train.addTrainSpecial", "JSON.stringify({unitId: 9, onceDoneNum: 3})", "ok:{\"hadDoneNum\": 5}"},
      {"Train.addTrainSpecial", "JSON.stringify({unitId: 9})", "fail:-1:" + bad},
      {"Score.SaveIntegrationValue", "JSON.stringify({actionType: 3, relationId: 7, level: 1, fraction: 59.99})", "ok:"},
      {"Score.SaveIntegrationValue", "JSON.stringify({actionType: 3, relationId: 8, level: 2, fraction: -1.25})", "ok:"},
      {"Score.SaveIntegrationValue", "JSON.stringify({actionType: 3, relationId: 9, level: 2, fraction: 80})", "ok:"},
      {"Score.SaveIntegrationValue", "JSON.stringify({actionType: 3, relationId: 7, level: '1', fraction: 1.5})",
       "fail:-1:" + bad + "，积分写入失败"},
      {"Upload.setUploadTestScore", "", "ok:"},
      {"Upload.HasUploadTestScore", "", "ok:{\"hasUploadTestScore\":false}"},
      {"Activity.HasActivity", "JSON.stringify({activityId: 300, stageId: 99})",
       "ok:{\"hasActivity\": false, \"isLoaded\": false, \"isNewActivity\": false, \"url\": \"" + DesEncryptToHex("") +
           "\"}"},
      {"Activity.HasActivity", "JSON.stringify({activityId: 300})", "fail:-1:" + bad},
      {"Activity.SubmitActivityTask", "JSON.stringify({activityId: 300, stageId: 7, resGroupId: 2})",
       "ok:{\"isSuccess\": true}"},
      {"Activity.SubmitActivityTask", "JSON.stringify({activityId: 300, stageId: 7, resGroupId: true})",
       "fail:-1:" + bad + "，请重试"},
      {"Activity.SetUserJoined", "JSON.stringify({activityId: 300, stageId: 7})", "ok:{\"isSuccess\": true}"},
      {"Task.GetTaskUploadStatus", "JSON.stringify({taskId: 1})", "ok:[]"},
      {"Task.GetTaskUploadStatus", "JSON.stringify({taskId: 1.5})", "fail:-1:" + bad},
      {"Result.LoadUnitTypeContentMap", "", "ok:"},
      {"User.PasswordChange", "", "ok:"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Query(c.name, c.parameters), Lines{c.answer}) << c.name << " " << c.parameters;

  EXPECT_EQ(Sql("sys.db", "SELECT curBookId, hex(curBookName), pwd FROM vbx_user WHERE userId = 10321"),
            "12|" + Hex(codepage::Utf8ToAnsi("三年级上")) + "|\n");
  EXPECT_EQ(Sql("sys.db", "SELECT curBookExtId, curBookNameExt, curBookPhonicsPicUrl FROM vbx_user_ext"), "5|e|u\n");
  EXPECT_EQ(UserSql("SELECT msgId FROM vbx_noticelist WHERE isRead = 1"), "1\n");
  EXPECT_EQ(UserSql("SELECT relationId, level, fraction, isUploaded FROM vbx_integrationvaluerecord ORDER BY _ID"),
            "7|1|59.9|0\n8|2|-1.2|0\n9|2|80.0|0\n");
}

TEST_F(RowQueriesTest, PointsTheDatabaseRefusedAreAFailure) {
  runner_->SetCurUserId(-1);
  EXPECT_EQ(Query("Score.SaveIntegrationValue", "JSON.stringify({actionType: 3, relationId: 7, level: 1, fraction: 5})"),
            Lines{"fail:-1:写入积分失败"});
  EXPECT_EQ(Query("Notice.GetUnreadCount"), Lines{"ok:{\"unreadCount\":0}"});
}

TEST_F(RowQueriesTest, ExamMessageGoesToTheCompanionAsCompactJson) {
  Companion companion;
  ASSERT_TRUE(companion.listening());
  EXPECT_EQ(Query("Exam.SendExamMessage", "'{\"msgId\": 7, \"msgContent\": \"text\"}'"), Lines{"fail:-1:参数错误"});
  EXPECT_EQ(Query("Exam.SendExamMessage", "'{\"msgId\": 7, \"msgContent\": { \"a\" : [1, \"b\"] }}'"), Lines{"ok:"});
  uint64_t code = 0;
  std::string record;
  ASSERT_TRUE(companion.WaitFirst(code, record));
  int32_t msg_id = 0;
  std::memcpy(&msg_id, record.data() + 4, 4);
  EXPECT_EQ(msg_id, 7);
  EXPECT_EQ(record.substr(12), std::string("{\"a\":[1,\"b\"]}") + '\0');
}

// The two queries that wait on the service answer from FILE and never block the page's next query.
TEST_F(RowQueriesTest, ServiceQueries) {
  runner_->SetSessionKey(77);
  runner_->SetStudyLogUrl(service_.BaseUrl());
  EXPECT_EQ(Query("Menu.GetQytkListNum"), Lines{"ok:{\"qytkListNum\":4}"});
  EXPECT_EQ(Query("User.RecordStudyingTime", "'{\"time\": 5}'"), Lines{"ok:"});
  EXPECT_EQ(service_.RequestsTo("vbxGate/api/data/exercise/addStudyLog").size(), 1u);
  expect_no_problems_ = false;
  service_.SetSlowMs(400);
  service_.SetFailure("vbxGate/api/data/test/getNewTestCount", school_service::Failure::kSlow);
  EXPECT_EQ(Run(LoggedQuery("Menu.GetQytkListNum", "") + LoggedQuery("getUserCurBook", "")),
            (Lines{"ok:{\"bookId\":0}", "ok:{\"qytkListNum\":4}"}));
  service_.Stop();
  EXPECT_EQ(Query("Menu.GetQytkListNum"), Lines{"ok:{\"qytkListNum\":0}"});
  EXPECT_EQ(Query("User.RecordStudyingTime", "'x'"), Lines{"ok:"});
}

}  // namespace
