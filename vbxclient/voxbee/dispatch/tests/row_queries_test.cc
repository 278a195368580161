// The thin queries (user, books, notices, tests, activities, points) from a page of ours, with a
// user database made in the temporary application folder and read back by the sqlite3 program.
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/codepage/codepage.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/sqlite_reader.h"
#include "vbxclient/voxbee/dispatch/tests/row_queries_fixture.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/web/qytk_count.h"
#include "vbxclient/voxbee/web/result_submitter.h"
#include "vbxclient/voxbee/web/tests/companion.h"
#include "vbxclient/voxbee/web/tests/outside_tools.h"

namespace {

// Every row in page order: the parameters as the page writes them and the answer.
TEST_F(RowQueriesTest, AnswersInPageOrder) {
  ASSERT_TRUE(vbx_fixtures::HaveProgram("sqlite3"));
  // Notices 1 and 2 are unread and kept, while notice 3 is unread but deleted. The first unread
  // count must therefore be 2, which shows that deleted notices are left out, and it falls to 1
  // once notice 1 has been read.
  UserSql("INSERT INTO vbx_noticelist (msgId, title, isRead, isDel) VALUES (1, 't', 0, 0), (2, 't', 0, 0), "
          "(3, 't', 0, 1)");
  const std::string bad = "\xe5\x8f\x82\xe6\x95\xb0\xe9\x94\x99\xe8\xaf\xaf";  // 参数错误
  // The rows share one database and run from top to bottom, so their order is part of the test.
  // getUserCurBook answers 12 because the first row stored it and the three refused rows after it
  // changed nothing. Train.addTrainSpecial answers 2, then 2 + 3 = 5, and the prize icon is new
  // until the row that marks it shown. A row added or moved has to fit the state left by those
  // above it.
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
  // Lines{c.answer} is a list of exactly one entry, so a query that answers twice, or not at all,
  // fails here just as a wrong text does.
  for (const Case& c : cases)
    EXPECT_EQ(Query(c.name, c.parameters), Lines{c.answer}) << c.name << " " << c.parameters;

  // The book name is stored in the ANSI code page rather than UTF-8, so it is compared as hex
  // digits instead of printed bytes. The last column is blank although SetUp stored 'secret': by
  // the end of the table, whose last row is User.PasswordChange, the password has been cleared.
  EXPECT_EQ(Sql("sys.db", "SELECT curBookId, hex(curBookName), pwd FROM vbx_user WHERE userId = 10321"),
            "12|" + Hex(codepage::Utf8ToAnsi("三年级上")) + "|\n");
  // One row comes back although there is no WHERE, because SetUp inserted a single one. The
  // picture 'u' comes from the second phonics query, as the first lacked picUrl and was refused.
  EXPECT_EQ(Sql("sys.db", "SELECT curBookExtId, curBookNameExt, curBookPhonicsPicUrl FROM vbx_user_ext"), "5|e|u\n");
  // Id 99 matched no notice and answered isSuccess false, and the text '2' was refused as a
  // parameter, so notice 1 is the single one marked as read.
  EXPECT_EQ(UserSql("SELECT msgId FROM vbx_noticelist WHERE isRead = 1"), "1\n");
  // Points are cut towards zero at the first decimal, not rounded: 59.99 becomes 59.9 where
  // rounding would give 60.0, and -1.25 becomes -1.2 where rounding down would give -1.3. The save
  // whose level was the text '1' left no row.
  EXPECT_EQ(UserSql("SELECT relationId, level, fraction, isUploaded FROM vbx_integrationvaluerecord ORDER BY _ID"),
            "7|1|59.9|0\n8|2|-1.2|0\n9|2|80.0|0\n");
}

// Answer sheets: an activity test takes its paper and sheet once; a task unit keeps one row, the
// unit's activity test handing over its report unless the page says the report is empty.
TEST_F(RowQueriesTest, AnswerSheets) {
  // The three test ids stand for three situations. Test 41 has two score rows, so a sheet can't
  // tell which one it belongs to; test 42 has one; and test 43 has the id that the task queries
  // below send as their unitId, so that its report can be handed over.
  UserSql("INSERT INTO vbx_evaluationScore (testId, paperId, paperScore, evalScore, reportContent, evalTime, isDel) "
          "VALUES (41, 0, 100, 80, 'old', '20260101000000', 0), (41, 0, 100, 90, 'new', '20260102000000', 0), "
          "(42, 0, 100, 70, 'r42', '20260101000000', 0), (43, 0, 100, 60, 'r43', '20260101000000', 0)");
  // This sheet is sent twice. The first time it fills the one row of test 42; the second time no
  // row without a sheet is left, so the same text answers isSuccess false.
  const std::string sheet = "JSON.stringify({testId: 42, paperId: 9, answer: 'a', resultContent: 'r'})";
  // The text stops right before the value of isReportEmpty, and each case adds the value and the
  // closing brackets. The number 1 is refused because the member has to be a boolean, and true and
  // false then run in that order on the same task unit.
  const std::string task = "JSON.stringify({taskId: 5, unitId: 43, unitType: 2, actionType: 1, paperScore: 100, "
                           "evalScore: 85.56, evalScoreDetail: 'd', answer: 'x', resultContent: 'y', isReportEmpty: ";
  struct Case {
    const char* name;
    std::string parameters;
    const char* answer;
  } cases[] = {
      {"Exam.UpdateAnswerStrByActivity", sheet, "ok:{\"isSuccess\": true}"},
      {"Exam.UpdateAnswerStrByActivity", sheet, "ok:{\"isSuccess\": false}"},  // answered already
      {"Exam.UpdateAnswerStrByActivity", "JSON.stringify({testId: 41, paperId: 9, answer: 'a', resultContent: 'r'})",
       "ok:{\"isSuccess\": false}"},  // two candidates
      {"Exam.UpdateAnswerStrByActivity", "JSON.stringify({testId: 42, paperId: 9, answer: {}, resultContent: 'r'})",
       "fail:-1:参数错误"},
      {"Exam.UpdateAnswerStrByTask", task + "1})", "fail:-1:参数错误"},
      {"Exam.UpdateAnswerStrByTask", task + "true})", "ok:{\"isSuccess\": true}"},
      {"Exam.UpdateAnswerStrByTask", task + "false})", "ok:{\"isSuccess\": true}"},
      {"Task.AddTaskAnswerStr", "'{\"taskId\": 6, \"unitId\": 1, \"unitType\": 2, \"actionType\": 0, "
                                "\"paperScore\": 10, \"evalScore\": 9.5, \"answer\": [ \"a\" , \"b\" ]}'",
       "ok:{\"isSuccess\": true}"},
      {"Task.AddTaskAnswerStr1", "'{\"taskId\": 6, \"unitId\": 1, \"unitType\": 2, \"actionType\": 0, "
                                 "\"paperScore\": 10, \"evalScore\": 9, \"answer\": [\"c\"]}'",
       "ok:{\"isSuccess\": true}"},
      {"Task.AddTaskAnswerStr", "'{\"taskId\": 6, \"unitId\": 1, \"unitType\": 2, \"actionType\": 0, "
                                "\"paperScore\": 10, \"evalScore\": 9, \"answer\": \"c\"}'",
       "fail:-1:参数错误"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Query(c.name, c.parameters), Lines{c.answer}) << c.name << " " << c.parameters;
  // Both rows of test 41 keep paperId 0 and no sheet, since neither was chosen. Row 42 took paper
  // 9 and the sheet and now has isUploaded 0. Row 43 is marked deleted, because its report now
  // lives in the task's row.
  EXPECT_EQ(UserSql("SELECT testId, paperId, answer, resultContent, isUploaded, isDel FROM vbx_evaluationScore "
                    "ORDER BY _ID"),
            "41|0||||0\n41|0||||0\n42|9|a|r|0|0\n43|0||||1\n");
  // Two saves for task 5 and two for task 6 leave one row per task unit. The save with
  // isReportEmpty false brought in 'r43', and the later save for task 6 replaced 9.5 and its two
  // answers. The answer given as the text "c" was refused, as these queries take an array. Here
  // the score stays 85.56 and is not cut to tenths.
  EXPECT_EQ(UserSql("SELECT taskId, unitId, evalScore, answer, reportContent, isReady FROM vbx_taskAnswerInfo "
                    "ORDER BY _ID"),
            "5|43|85.56|x|r43|0\n6|1|9.0|[\"c\"]||0\n");
}

// Result saves: scores cut to tenths, each save's own members, the resultUuid answered; a row that
// was rewritten without a new uuid answers the empty text.
TEST_F(RowQueriesTest, ResultSaves) {
  const std::string bad = "fail:-1:参数错误，成绩写入失败";
  // These are the members shared by most saves, ending in a comma so that a case can go on with
  // its own. The empty resultUuid asks for a new one, which is why such saves expect "uuid".
  const std::string result = "resultUuid: '', objId: 0, state: 0, fileNo: 0, ";
  struct Case {
    const char* name;
    std::string parameters;
    std::string answer;  // "uuid": success with a new resultUuid
  } cases[] = {
      {"Score.SaveEvalScore", "JSON.stringify({" + result + "unitId: 3, unitType: 5, actionType: 1, score: 79.99})",
       "uuid"},
      {"Score.SaveEvalScore", "'not json'", bad},
      // Unchecked members: a missing one reads as 0.
      {"Score.SaveEvalScore", "JSON.stringify({resultUuid: '', unitId: 11, unitType: 5, score: 90})", "uuid"},
      {"Score.SaveEvalScoreEx", "JSON.stringify({" + result + "unitId: 4, unitType: 6, actionType: 2, score: 1, "
                                "sendData: 5})", bad},
      {"Score.SaveEvalScoreEx", "JSON.stringify({" + result + "unitId: 4, unitType: 6, actionType: 2, score: '1', "
                                "sendData: 'sd'})", bad},
      {"Score.SaveEvalScoreEx", "JSON.stringify({" + result + "unitId: 4, unitType: 6, actionType: 2, "
                                "score: 85.56, sendData: 'sd'})", "uuid"},
      {"Score.SaveKydsEvalScore", "'[1]'", bad},
      {"Score.SaveKydsEvalScore", "JSON.stringify({" + result + "unitId: 7, unitType: 8, actionType: 3, "
                                  "score: -1.25, serviceUrl: 'http://s/k'})", "uuid"},
      {"Score.SaveZyRoktScore", "JSON.stringify({" + result + "objId: 30, unitId: 2, unitType: 3, actionType: 1, "
                                "score: 73.96})", "uuid"},
      {"Score.SaveZyRoktRecordId", "JSON.stringify({objId: 31, unitId: 2, unitType: 3, actionType: 1, recordId: 9})",
       "fail:-1:recordId写入失败"},
      {"Score.SaveZyRoktRecordId", "'x'", "fail:-1:recordId写入失败"},
      {"Score.SaveZyRoktRecordId",
       "JSON.stringify({objId: 30, unitId: 2, unitType: 3, actionType: 1, recordId: 4711})", "ok:"},
      {"Score.SaveKaTongScoreZy", "JSON.stringify({" + result + "objId: 40, unitId: 5, unitType: 43, actionType: 7, "
                                  "score: 90, senddata: 'plain', sendData: 'not read'})", "uuid"},
      {"Score.SaveKaTongScoreZy", "JSON.stringify({" + result + "objId: 40, unitId: 5, unitType: 43, actionType: 7, "
                                  "score: 60, senddata: 'again'})", "ok:"},
      {"Exam.SaveQytkScore", "JSON.stringify({" + result + "unitId: 9, unitType: 10, actionType: 4, score: 88.88})",
       bad},
      {"Exam.SaveQytkScore", "JSON.stringify({" + result + "unitId: 9, unitType: 10, actionType: 4, score: 88.88, "
                             "sendData: ''})", "uuid"},
      {"Score.SaveTupaScore", "JSON.stringify({pageId: 1, bookId: 2, recordFile: 'r1', score: 88.88, "
                              "pronunciation: 1, fluency: 2, integrity: 3, rhythm: 4, level: 2})", "ok:"},
      {"Score.SaveTupaScore", "'x'", "fail:-1:参数错误，绘本成绩写入失败"},
  };
  // For "uuid" the helper wants "ok:" followed by 36 characters, 39 in total, and looks the id up
  // in vbx_resultlist, so an id that was answered but not stored fails as well.
  for (const Case& c : cases) ExpectAnswer(c.name, c.parameters, c.answer);
  // Seven rows remain, with scores cut towards zero: 79.99 to 79.9, 85.56 to 85.5, -1.25 to -1.2
  // and 73.96 to 73.9. Record id 4711 landed in the row of object 30, while the request for object
  // 31 found no row and failed. The second save for object 40 rewrote the first, so it holds 60.0
  // and 'again'; its text comes from the lower-case senddata, and its actionType is stored as 0
  // although the page sent 7.
  EXPECT_EQ(UserSql("SELECT objId, unitId, type, actionType, fraction, sendData, serviceUrl, recordId "
                    "FROM vbx_resultlist ORDER BY _ID"),
            "0|3|5|1|79.9|||\n0|11|5|0|90.0|||\n0|4|6|2|85.5|sd||\n0|7|8|3|-1.2||http://s/k|\n30|2|3|1|73.9|||4711\n"
            "40|5|43|0|60.0|again||\n0|9|10|4|88.8|||\n");
  // The user id is not among the page's parameters; it is the user set in SetUp. The score 88.88
  // is cut to 88.8, and the record starts as not yet submitted, with isSummit 0.
  EXPECT_EQ(UserSql("SELECT pageId, bookId, userId, score, recordFile, level, isSummit FROM "
                    "vbx_pictureBookLocalRecord"),
            "1|2|10321|88.8|r1|2|0\n");
}

// A score whose tenths leave the 64-bit range (valid JSON such as 1e300 or 9.3e17) refuses the
// query with its parameter failure, checked or not, and nothing is written; the largest scores
// that fit are saved. Numbers the JSON reader refuses (NaN, Infinity, 1e400) never reach a cut.
TEST_F(RowQueriesTest, ScoresWhoseTenthsLeaveTheRangeAreRefused) {
  const std::string result = "resultUuid: '', objId: 0, unitId: 3, unitType: 5, actionType: 1, state: 0, fileNo: 0, ";
  // In each row the score is the last member and the head stops right before its value. Both loops
  // below rely on this, as they append the number to the head or replace the final "0}" of the
  // text.
  struct Row {
    const char* name;
    std::string head;  // the members before the score
    const char* failure;
  } rows[] = {
      {"Score.SaveEvalScore", "{" + result + "score: ", "fail:-1:参数错误，成绩写入失败"},  // unchecked
      {"Score.SaveEvalScoreEx", "{" + result + "sendData: 's', score: ", "fail:-1:参数错误，成绩写入失败"},
      {"Score.SaveIntegrationValue", "{actionType: 3, relationId: 8, level: 2, fraction: ", "fail:-1:参数错误，积分写入失败"},
      {"Exam.SendEvaluationScore", "{paperId: 905, evalScore: 1, evalScoreDetail: 'd', reportContent: 'r', paperScore: ",
       "fail:-1:考试参数错误，写入成绩失败！"},
      {"Score.SaveTupaScore", "{pageId: 1, bookId: 2, recordFile: 'r1', pronunciation: 1, fluency: 2, integrity: 3, "
                              "rhythm: 4, level: 2, score: ",
       "fail:-1:参数错误，绘本成绩写入失败"},
  };
  for (const Row& q : rows) {
    // JavaScript writes numbers below 1e21 in plain digits, so 2e19 arrives as a 20-digit integer,
    // above even the unsigned 64-bit limit of about 1.8e19, while 1e300 arrives with an exponent.
    // Both spellings must end in the same refusal.
    for (const char* score : {"1e300", "-1e300", "2e19", "-2e19", "Number.MAX_VALUE"})
      EXPECT_EQ(Query(q.name, "JSON.stringify(" + q.head + score + "})"), Lines{q.failure}) << q.name << " " << score;
    // As the page's text has them (JSON.stringify writes 9.3e17 as an integer).
    for (const char* raw : {"9.3e17", "-9.3e17", "NaN", "Infinity", "-Infinity", "1e400"}) {
      // JSON.stringify would turn NaN and Infinity into null and spell 9.3e17 in digits. So the
      // page first writes a score of 0 and then replaces the closing "0}" with the raw text, which
      // delivers the exact spelling to the query.
      const std::string text = "JSON.stringify(" + q.head + "0}).replace(/0}$/, '" + raw + "}')";
      // 9.3e17 is 9.3e18 tenths, just over the signed 64-bit maximum of about 9.22e18, so it is
      // the case closest to the limit from outside. The words and 1e400 already fail while the
      // JSON is read, and the page sees the same failure text for both reasons.
      EXPECT_EQ(Query(q.name, text), Lines{q.failure}) << q.name << " " << raw;
    }
  }
  // The counts are taken here because the two largest scores that fit are saved next and add rows
  // to vbx_resultlist.
  EXPECT_EQ(UserSql("SELECT count(*) FROM vbx_resultlist"), "0\n");
  EXPECT_EQ(UserSql("SELECT count(*) FROM vbx_pictureBookLocalRecord"), "0\n");
  // 9.2e17 and -9.2e17 are 9.2e18 and -9.2e18 tenths: they fit.
  for (const char* raw : {"9.2e17", "-9.2e17"})
    ExpectAnswer("Score.SaveEvalScore", "JSON.stringify({" + result + "score: 0}).replace(/0}$/, '" + raw + "}')",
                 "uuid");
  // The comparison is made inside SQL, so the test does not depend on how the sqlite3 program
  // prints a large floating-point number. The output "1|0" then "0|1" means the first row holds
  // 9.2e17 and the second -9.2e17, both unchanged by the cut.
  EXPECT_EQ(UserSql("SELECT fraction = 9.2e17, fraction = -9.2e17 FROM vbx_resultlist ORDER BY _ID"), "1|0\n0|1\n");
}

// Result texts: the answer goes into the unit's row as the page's JSON while that stays JSON, an
// essay keeps one local row per task unit; a closed database is a failure.
TEST_F(RowQueriesTest, ResultTexts) {
  // The four rows belong to task 5 and differ in unit, so the queries below, which name taskId 5
  // and a unit, each meet one of them. They start as uploaded and not local, so a save that
  // changes these flags can be seen. Row 'a' has type 21 and the others type 5, which the check on
  // the flags needs.
  UserSql("INSERT INTO vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction, taskTime, isLocalOnly, "
          "isReady, state, fileNo, isUploaded) VALUES ('a', 5, 3, 21, 0, 85.5, 't', 0, 0, 0, 0, 1), "
          "('b', 5, 4, 5, 0, 90, 't', 0, 0, 0, 0, 1), ('c', 5, 6, 5, 0, 70, 't', 0, 0, 0, 0, 1), "
          "('d', 5, 7, 5, 0, 70, 't', 0, 0, 0, 0, 1)");
  const std::string bad = "fail:-1:参数错误，成绩写入失败";
  struct Case {
    const char* name;
    const char* parameters;
    std::string answer;
  } cases[] = {
      {"Score.SaveTingShuoData", "JSON.stringify({resultUuid: 'a', unitId: 3, unitType: 21, myhtml: 'say \"hi\"', "
                                 "taskId: 5})", "ok:"},
      {"Score.SaveTingShuoData", "JSON.stringify({resultUuid: 'b', unitId: 4, unitType: 5, myhtml: 'A<b>', "
                                 "taskId: 5})", "ok:"},
      {"Score.SaveTingShuoData", "JSON.stringify({unitId: 9, unitType: 5, myhtml: 'x', taskId: 5})", "ok:"},
      // An answer that would close its string and add members, or that holds an escape or a GBK
      // character ending in a backslash, stays one text.
      {"Score.SaveTingShuoData", R"(JSON.stringify({unitId: 6, unitType: 5, myhtml: 'x","objId":"9 \\u0041', )"
                                 "taskId: 5})", "ok:"},
      {"Score.SaveTingShuoData", "JSON.stringify({unitId: 7, unitType: 5, myhtml: '中乗', taskId: 5})", "ok:"},
      {"Score.SaveTingShuoData", "'x'", bad},
      {"Task.CompositionCorrectionRecord", "'{\"unitId\": 2, \"taskId\": 6, \"submitContent\": {\"a\": [1, 2]}}'", "ok:"},
      {"Task.CompositionCorrectionRecord", "'{\"unitId\": 2, \"taskId\": 6, \"submitContent\": \"text\"}'", "ok:"},
      {"Task.CompositionCorrectionRecord", "'[]'", bad},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Query(c.name, c.parameters), Lines{c.answer}) << c.name << " " << c.parameters;
  // The page's answer is wrapped in a sheet built from the row: objId is the unit (3 or 4) and not
  // the task 5, and fraction is the stored score as text. Saving to the type 21 row turns it local
  // and not uploaded, while the type 5 row gets the new text and keeps its flags 0 and 1.
  EXPECT_EQ(UserSql("SELECT sendData, isLocalOnly, isUploaded FROM vbx_resultlist WHERE resultUuid IN ('a', 'b') "
                    "ORDER BY _ID"),
            "{\"fileNo\":\"0\",\"correctSelectName\":\"\",\"selectName\":\"say \\\"hi\\\"\",\"multiQuestion\":\"0\","
            "\"objId\":\"3\",\"type\":\"21\",\"fraction\":\"85.5\",\"files\":\"\",\"objlist\":[]}|1|0\n"
            "{\"fileNo\":\"0\",\"correctSelectName\":\"\",\"selectName\":\"A<b>\",\"multiQuestion\":\"0\","
            "\"objId\":\"4\",\"type\":\"5\",\"fraction\":\"90\",\"files\":\"\",\"objlist\":[]}|0|1\n");
  // The sqlite3 program ends its output with a newline, which is dropped before the text is handed
  // to Python as an argument.
  const std::string first = UserSql("SELECT sendData FROM vbx_resultlist WHERE resultUuid = 'a'");
  // A JSON parser that shares nothing with the client reads the stored text back. This shows that
  // the quotes were escaped so that they decode to what the page sent, beyond matching a fixed
  // string.
  EXPECT_EQ(vbx_fixtures::ProgramOutput({"python3", "-c", "import json,sys; print(json.loads(sys.argv[1])['selectName'])",
                                         first.substr(0, first.size() - 1)}),
            "say \"hi\"\n");
  const struct {
    const char* uuid;
    std::string members;  // the count of "objId" members, "objId" and "selectName"
  } exact[] = {{"c", "1 6 x\",\"objId\":\"9 \\u0041\n"},
               {"d", "1 7 中乗\n"}};  // in GBK "乗" ends in a backslash
  for (const auto& e : exact) {
    const std::string data = UserSql(std::string("SELECT sendData FROM vbx_resultlist WHERE resultUuid = '") + e.uuid + "'");
    // Python's argument is turned back into its raw bytes and decoded as GBK before the JSON is
    // parsed; parsed byte by byte, the second byte of "乗" would look like an escape. The pairs
    // hook keeps repeated members, which a plain dict would merge, so an added objId would raise
    // the count above 1.
    EXPECT_EQ(vbx_fixtures::ProgramOutput(
                  {"python3", "-c",
                   "import json,sys; text = sys.argv[1].encode('utf-8', 'surrogateescape').decode('gbk'); "
                   "m = json.loads(text, object_pairs_hook=lambda p: p); "
                   "print(sum(k == 'objId' for k, _ in m), dict(m)['objId'], dict(m)['selectName'])",
                   data.substr(0, data.size() - 1)}),
              e.members)
        << e.uuid;
  }
  // Four rows were inserted above and the two essay submissions share a fifth. The answer for unit
  // 9 met no row and created none, although its query answered "ok:".
  EXPECT_EQ(UserSql("SELECT count(*) FROM vbx_resultlist"), "5\n");
  // The essay's second submission, the text, took the place of the first, the object, in the same
  // row. The text keeps its JSON quotes because the column holds JSON rather than bare text; objId
  // is the task and unitId the unit.
  EXPECT_EQ(UserSql("SELECT objId, unitId, type, sendData, isLocalOnly, isReady, isUploaded, length(resultUuid) FROM "
                    "vbx_resultlist WHERE type = 71"),
            "6|2|71|\"text\"|1|0|1|36\n");
  // Once the essay row is no longer local, the next one is a new row; a missing content is null.
  UserSql("UPDATE vbx_resultlist SET isLocalOnly = 0 WHERE type = 71");
  EXPECT_EQ(Query("Task.CompositionCorrectionRecord", "'{\"unitId\": 2, \"taskId\": 6}'"), Lines{"ok:"});
  // The earlier row, no longer local, keeps its text, and the new submission without content is
  // stored as the JSON word null in a row of its own.
  EXPECT_EQ(UserSql("SELECT sendData, isLocalOnly FROM vbx_resultlist WHERE type = 71 ORDER BY _ID"),
            "\"text\"|0\nnull|1\n");
  EXPECT_EQ(Query("Task.CompositionCorrectionRecord", "'{\"unitId\": 2, \"taskId\": 6, \"submitContent\": {\"a\": [1, 2]}}'"),
            Lines{"ok:"});
  // The local row made by the previous query is written over, and the JSON is stored in compact
  // form: the blanks the page sent after the colon and the comma are gone.
  EXPECT_EQ(UserSql("SELECT sendData FROM vbx_resultlist WHERE type = 71 AND isLocalOnly = 1"), "{\"a\":[1,2]}\n");

  // User id -1 leaves the runner without an open user database. This comes last because the
  // queries that follow it are refused, even for unit 3, which has a row.
  runner_->SetCurUserId(-1);
  EXPECT_EQ(Query("Task.CompositionCorrectionRecord", "'{\"unitId\": 2, \"taskId\": 6}'"), Lines{bad});
  EXPECT_EQ(Query("Score.SaveTingShuoData", "JSON.stringify({unitId: 3, unitType: 21, myhtml: 'x', taskId: 5})"),
            Lines{bad});
}

// Picture-book records: a submission deletes the earlier submitted records and marks the book's
// level (level 5 removing the recording folders of plain names only) in one transaction that a
// failed step rolls back; a homework page keeps one record per book, page and level.
TEST_F(RowQueriesTest, PictureBookRecords) {
  namespace fs = std::filesystem;
  // Every folder gets a file and a sub-folder, so that the checks can tell the removal of a
  // recording from the removal of the whole tree. r1 belongs to a level 2 record, r5 to a level 5
  // record and r6 to another user.
  for (const char* folder : {"r1", "r5", "r6"}) {
    fs::create_directories(app_dir_ + "/task_wav_up/" + folder + "/sub");
    std::ofstream(app_dir_ + "/task_wav_up/" + folder + "/a.mp3") << "a";
  }
  // This file and the next guard against two folder names in the records below. The empty name
  // would lead to task_wav_up itself, where top.mp3 lies, and ".." would lead to the application
  // folder, where keep.txt lies. Both must outlive the level 5 submission.
  std::ofstream(app_dir_ + "/task_wav_up/top.mp3") << "t";
  std::ofstream(app_dir_ + "/keep.txt") << "k";
  const std::string columns = "INSERT INTO vbx_pictureBookLocalRecord (pageId, bookId, userId, level, score, recordFile, "
                              "pronunciation, fluency, integrity, rhythm, isSummit) VALUES ";
  // The first row is a record of book 3 that is already submitted and has to go with the next
  // submission, even though that is for book 7. The last row matches book 7 and level 5 but
  // belongs to user 99, so it must stay untouched.
  UserSql(columns + "(1, 3, 10321, 2, 50, 'r0', 0, 0, 0, 0, 1), (1, 7, 10321, 2, 60, 'r1', 0, 0, 0, 0, 0), "
                    "(2, 7, 10321, 5, 70, 'r5', 0, 0, 0, 0, 0), (3, 7, 10321, 5, 70, '..', 0, 0, 0, 0, 0), "
                    "(4, 7, 10321, 5, 70, '', 0, 0, 0, 0, 0), (5, 7, 99, 5, 70, 'r6', 0, 0, 0, 0, 0)");
  const std::string bad = "fail:-1:参数错误，绘本成绩写入失败";
  EXPECT_EQ(Query("Update.TupaScoreRecord", "'x'"), Lines{bad});
  EXPECT_EQ(Query("Update.TupaScoreRecord", "JSON.stringify({bookId: 7, level: 2})"), Lines{"ok:"});
  // The record of book 3 is gone and the level 2 record of book 7 is now the submitted one. The
  // level 5 records of the same book are still open, because a submission marks a single level.
  EXPECT_EQ(UserSql("SELECT bookId, level, recordFile, isSummit FROM vbx_pictureBookLocalRecord ORDER BY _ID"),
            "7|2|r1|1\n7|5|r5|0\n7|5|..|0\n7|5||0\n7|5|r6|0\n");
  // A level 2 submission leaves the recording in place; the folders are removed at level 5.
  EXPECT_TRUE(fs::exists(app_dir_ + "/task_wav_up/r1/a.mp3"));
  EXPECT_EQ(Query("Update.TupaScoreRecord", "JSON.stringify({bookId: 7, level: 5})"), Lines{"ok:"});
  // Page 1, submitted by the previous query, has been deleted, and this user's three level 5 pages
  // are marked. Page 5 of user 99 still has isSummit 0. The records with the names ".." and "" are
  // marked like the others, even though no folder is removed for them.
  EXPECT_EQ(UserSql("SELECT pageId, isSummit FROM vbx_pictureBookLocalRecord ORDER BY _ID"), "2|1\n3|1\n4|1\n5|0\n");
  EXPECT_FALSE(fs::exists(app_dir_ + "/task_wav_up/r5/a.mp3"));
  EXPECT_TRUE(fs::exists(app_dir_ + "/task_wav_up/r5/sub"));  // a folder with sub-folders stays
  EXPECT_TRUE(fs::exists(app_dir_ + "/task_wav_up/r6/a.mp3"));  // another user's
  EXPECT_TRUE(fs::exists(app_dir_ + "/task_wav_up/top.mp3"));
  EXPECT_TRUE(fs::exists(app_dir_ + "/keep.txt"));

  // A step the database refuses rolls the whole submission back.
  UserSql(columns + "(6, 9, 10321, 1, 70, 'r9', 0, 0, 0, 0, 0)");
  // The trigger makes the marking step fail for book 9 alone. It is created through the sqlite3
  // program in the same file, so the client's own connection meets it when it updates the row.
  UserSql("CREATE TRIGGER refuse BEFORE UPDATE ON vbx_pictureBookLocalRecord WHEN NEW.bookId = 9 "
          "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_EQ(Query("Update.TupaScoreRecord", "JSON.stringify({bookId: 9, level: 1})"), Lines{bad});
  // Pages 2, 3 and 4 are still marked as submitted. A submission deletes such records, so a count
  // of 0 would mean that the deletion had stayed in force although the marking failed.
  EXPECT_EQ(UserSql("SELECT count(*) FROM vbx_pictureBookLocalRecord WHERE isSummit = 1"), "3\n");
  // The table is emptied so that the homework check at the end, which selects without a condition,
  // sees the homework record alone. The trigger goes too.
  UserSql("DROP TRIGGER refuse; DELETE FROM vbx_pictureBookLocalRecord");

  // All three rows belong to task 8 and are built to differ from 'a' in one respect: 'b' has
  // recordId 0 instead of 2, and 'c' has actionType 4 instead of 3. The homework query for page 4
  // and actionType 3 must remove 'a' and leave both others.
  UserSql("INSERT INTO vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction, taskTime, isLocalOnly, "
          "isReady, state, fileNo, isUploaded, recordId) VALUES ('a', 8, 1, 41, 3, 0, 't', 0, 0, 0, 0, 1, 2), "
          "('b', 8, 1, 41, 3, 0, 't', 0, 0, 0, 0, 1, 0), ('c', 8, 1, 41, 4, 0, 't', 0, 0, 0, 0, 1, 2)");
  const std::string homework = "JSON.stringify({pageId: 4, taskId: 8, actionType: 3, score: 88.88, recordFile: ";
  const std::string refused = "fail:-1:参数错误，更新绘本作业写入失败";
  EXPECT_EQ(Query("Update.TupaScoreTmpData", homework + "'p1'})"), Lines{"ok:"});
  EXPECT_EQ(Query("Update.TupaScoreTmpData", homework + "'p2'})"), Lines{"ok:"});
  EXPECT_EQ(Query("Update.TupaScoreTmpData", homework + "'../p3'})"), Lines{refused});
  EXPECT_EQ(Query("Update.TupaScoreTmpData", "'1'"), Lines{refused});
  EXPECT_EQ(UserSql("SELECT resultUuid FROM vbx_resultlist ORDER BY _ID"), "b\nc\n");
  // Two saves left one record, holding the second file 'p2'; the refused '../p3' did not replace
  // it. The task id is stored as the book and the actionType as the level, and the score stays
  // 88.88, uncut, unlike the one stored by Score.SaveTupaScore.
  EXPECT_EQ(UserSql("SELECT pageId, bookId, userId, level, score, recordFile, recordUploadFile, isSummit, "
                    "length(createTime) FROM vbx_pictureBookLocalRecord"),
            "4|8|10321|3|88.88|p2||0|14\n");
}

// Test sheets: the upload text written byte for byte (quotes as the GBK bytes A1 B0), leading
// numbers of texts, the set test's recount; texts that name no number are refused.
TEST_F(RowQueriesTest, TestSheets) {
  const std::string bad = "fail:-1:参数错误，成绩写入失败";
  // Builds the expected text of one question of the listening test. The score 80.5 is that of the
  // whole test and is repeated as pScore of each question, while the question's own fraction is 0.
  auto item = [](const std::string& answer, const std::string& user, const std::string& id) {
    return "{\"fileNo\":\"\",\"correctSelectName\":\"" + answer + "\",\"selectName\":\"" + user +
           "\",\"multiQuestion\":\"0\",\"objId\":\"" + id + "\",\"type\":14,\"fraction\":0,\"pScore\":80.5,"
           "\"files\":\"\",\"objlist\":[]}";
  };
  // The stored text is compared byte for byte, including the objId that appears twice in the inner
  // list. A double quote becomes the bytes A1 B0 and a slash is written as \/. The literal is
  // split after \xB0 because the digit 2 would otherwise be read as part of the hex escape. The
  // count, account 3, is the number of questions.
  const std::string listen = "{\"objType\":14,\"fraction\":80.5,\"objlist\":[{\"objId\":0,\"objType\":14,\"account\":3,"
                             "\"fraction\":0,\"objId\":0,\"objlist\":[" +
                             item("A", "B", "q1") + "," + item("C", "", "q\xA1\xB0" "2") + "," +
                             item("D\\/E", "x\xA1\xB0y", "q3") + "]}]}";
  // Unlike in the listening test, multiQuestion is a number here and each question keeps its own
  // score as pScore. The fraction of question 2 is 0 because the page sent none, even though its
  // answer counts in the recount. The objId 77 is the leading number of the paperId '77x'.
  const std::string taoti =
      "{\"objType\":14,\"fraction\":0,\"objlist\":[{\"objType\":14,\"account\":3,\"fraction\":0,\"objId\":77,\"objlist\":["
      "{\"fileNo\":\"\",\"correctSelectName\":\"A\",\"selectName\":\"A\",\"multiQuestion\":0,\"objId\":\"1\",\"type\":14,"
      "\"fraction\":5,\"pScore\":5,\"files\":\"\",\"objlist\":[]},"
      "{\"fileNo\":\"\",\"correctSelectName\":\"[A][B]\",\"selectName\":\"B\",\"multiQuestion\":0,\"objId\":\"2\","
      "\"type\":14,\"fraction\":0,\"pScore\":5,\"files\":\"\",\"objlist\":[]},"
      "{\"fileNo\":\"0\",\"correctSelectName\":\"\",\"selectName\":\"\",\"multiQuestion\":1,\"objId\":\"4\",\"type\":14,"
      "\"fraction\":0,\"pScore\":60,\"files\":\"\",\"objlist\":["
      "{\"correctSelectName\":\"X\",\"selectName\":\"X\",\"objId\":\"4a\",\"type\":14,\"fraction\":0,\"pScore\":30,\"files\":\"\"},"
      "{\"correctSelectName\":\"Y\",\"selectName\":\"Z\",\"objId\":\"4b\",\"type\":14,\"fraction\":0,\"pScore\":30,\"files\":\"\"},"
      "{\"correctSelectName\":\"[]\",\"selectName\":\"\",\"objId\":\"4c\",\"type\":14,\"fraction\":0,\"pScore\":2.5,\"files\":\"\"}"
      "]}]}]}";
  // The second question has no userAnswer, which must become an empty selectName, and its id
  // contains a double quote, as does the third question's userAnswer. These two places exercise
  // the replacement of quotes.
  const std::string answers = "answer: [{questionId: 'q1', answer: 'A', userAnswer: 'B'}, {questionId: 'q\"2', "
                              "answer: 'C'}, {questionId: 'q3', answer: 'D/E', userAnswer: 'x\"y'}]";
  // Recounted by hand, these answers give 42.5 points: 5 for question 1; 5 for question 2, where B
  // is one of the accepted [A][B]; 30 for 4a; nothing for 4b; and 2.5 for 4c, where the accepted
  // answer is empty and so is the user's.
  const std::string questions =
      "answer: [{id: '1', answer: 'A', userAnswer: 'A', score: 5, multiQuestion: 0, fraction: 5}, "
      "{id: '2', answer: '[A][B]', userAnswer: 'B', score: 5, multiQuestion: 0}, {id: '4', answer: '', userAnswer: '', "
      "score: 60, multiQuestion: 1, subQuestionList: [{id: '4a', answer: 'X', userAnswer: 'X', score: 30}, "
      "{id: '4b', answer: 'Y', userAnswer: 'Z', score: 30}, {id: '4c', answer: '[]', userAnswer: '', score: 2.5}]}]";
  // Several rows test how numbers are read from texts. ' 12a' gives task 12, while 'a12' starts
  // with no number and is refused; '99999999999' does not fit an int. '7@3' is split at the @ into
  // two numbers, so '7@' and '31' are refused. An empty paramData is different: it answers "ok:"
  // and stores nothing.
  struct Case {
    const char* name;
    std::string parameters;
    std::string answer;  // "uuid": a new resultUuid
  } cases[] = {
      {"Score.SaveListenTestScore", "JSON.stringify({actiontype: 3, score: 80.5, relationId: 'rel', taskId: ' 12a', "
                                    "resultUuid: '', paramData: '14', " + answers + "})", "uuid"},
      {"Score.SaveListenTestScore", "JSON.stringify({actiontype: 3, score: 1, relationId: 'r', taskId: 'a12', "
                                    "resultUuid: '', paramData: '14', answer: []})", bad},
      {"Score.SaveListenTestScore", "JSON.stringify({actiontype: 3, score: 1, relationId: 'r', taskId: '9', "
                                    "resultUuid: '', paramData: '99999999999', answer: []})", bad},
      {"Score.SaveListenTestScore", "JSON.stringify({actiontype: 3, score: 1, relationId: 'r', taskId: '9', "
                                    "resultUuid: '', paramData: '14'})", bad},
      {"Score.SaveDanyuanListenTestScore", "JSON.stringify({actiontype: 1, score: 70, relationId: '55', "
                                           "trainningType: 'W'})", "uuid"},
      {"Score.SaveDanyuanListenTestScore", "JSON.stringify({actiontype: 1, score: 70, relationId: '55', "
                                           "trainningType: 'X'})", bad},
      {"Score.saveZhuanxiangTestScore", "JSON.stringify({score: 66, relationId: '7@3', resultUuid: 'zx-1'})", "ok:zx-1"},
      {"Score.saveZhuanxiangTestScore", "JSON.stringify({score: 66, relationId: '7@', resultUuid: 'zx-2'})", bad},
      {"Score.SaveTaotiScore", "JSON.stringify({paramData: '', taskId: '5', fraction: 1, " + questions + "})", "ok:"},
      {"Score.SaveTaotiScore", "JSON.stringify({paramData: '31@14', resultUuid: '', taskId: '5', fraction: 40, "
                               "paperId: '77x', " + questions + "})", "uuid"},
      {"Score.SaveTaotiScore", "JSON.stringify({paramData: '31@14', resultUuid: '', taskId: '6', fraction: 80, "
                               "paperId: '77', answer: [{id: '1', answer: 'A', userAnswer: 'A', score: 70}]})", "uuid"},
      {"Score.SaveTaotiScore", "JSON.stringify({paramData: '31', taskId: '6'})", bad},
      {"Score.SaveTaotiScore", "JSON.stringify({taskId: '6'})", bad},
      // A question's multiQuestion past the int range refuses the save.
      {"Score.SaveTaotiScore", "JSON.stringify({paramData: '31@14', resultUuid: '', taskId: '7', fraction: 80, "
                               "answer: [{id: '1', answer: 'A', userAnswer: 'A', score: 70, multiQuestion: 1e300}]})",
       bad},
  };
  for (const Case& c : cases) ExpectAnswer(c.name, c.parameters, c.answer);
  // sendData is read as hex because the bytes A1 B0 are not UTF-8. For task 5 the recount of 42.5
  // is stored, above the 40 the page reported. For task 6 the recount would be 70, below the
  // page's 80, and 80.0 is stored. paramData '31@14' supplies unit 31 and type 14.
  EXPECT_EQ(UserSql("SELECT objId, unitId, type, actionType, fraction, state, hex(sendData) FROM vbx_resultlist "
                    "WHERE type = 14 ORDER BY _ID"),
            "12|0|14|3|80.5|7777|" + Hex(listen) + "\n5|31|14|0|42.5|7777|" + Hex(taoti) +
                "\n6|31|14|0|80.0|7777|" + Hex("{\"objType\":14,\"fraction\":0,\"objlist\":[{\"objType\":14,"
                "\"account\":1,\"fraction\":0,\"objId\":77,\"objlist\":[{\"fileNo\":\"\",\"correctSelectName\":\"A\","
                "\"selectName\":\"A\",\"multiQuestion\":0,\"objId\":\"1\",\"type\":14,\"fraction\":0,\"pScore\":70,"
                "\"files\":\"\",\"objlist\":[]}]}]}") + "\n");
  // Parses the expected text itself, which the check above has shown to equal the stored one. It
  // makes sure that the long literal is valid JSON and that the three sub-questions sit inside the
  // third question.
  EXPECT_EQ(vbx_fixtures::ProgramOutput({"python3", "-c", "import json,sys; d=json.loads(sys.argv[1]); "
                                         "print(len(d['objlist'][0]['objlist'][2]['objlist']))", taoti}),
            "3\n");
  // '7@3' became unit 7 and state 3. The page brought its own uuid, and that one was both stored
  // and answered instead of a new one.
  EXPECT_EQ(UserSql("SELECT resultUuid, unitId, state, type FROM vbx_resultlist WHERE type = 22"), "zx-1|7|3|22\n");
  // One listening test, one unit test, one special test and two papers make five rows. The refused
  // saves, and the one with an empty paramData, added none.
  EXPECT_EQ(UserSql("SELECT count(*) FROM vbx_resultlist"), "5\n");
  runner_->SetCurUserId(-1);
  EXPECT_EQ(Query("Score.saveZhuanxiangTestScore", "JSON.stringify({score: 66, relationId: '7@3', resultUuid: 'zx-3'})"),
            Lines{bad});
}

// Whole papers from FILE: review addresses by task and unit type, the task's answers and answer
// records from the service, a paper's detail with its package state; an empty answer record fails.
TEST_F(RowQueriesTest, PaperQueries) {
  namespace fs = std::filesystem;
  runner_->SetSessionKey(77);
  // The review addresses are put together and handed to the page, not fetched, so a host that
  // doesn't exist will do. It also differs from the address of the test service, which shows which
  // of the two an answer was built from.
  runner_->SetLegacyListServerUrl("http://legacy.example/");
  const std::string legacy = "ok:http://legacy.example/vbx-web/";
  const std::string base = service_.BaseUrl();
  struct Case {
    const char* name;
    std::string parameters;
    std::string answer;
  } cases[] = {
      {"Score.lookanswer", "JSON.stringify({taskId: 3, taskType: 3, unitId: '1234', unitType: 31})",
       legacy + "paper/teacherView/1234?userId=10321&queryCode="},
      {"Score.lookanswer", "JSON.stringify({taskId: 3, taskType: 1, objId: '77', unitType: 14, queryCode: 'q9'})",
       legacy + "paper/teacherView/77?userId=10321&queryCode=q9"},
      {"Score.lookanswer", "JSON.stringify({taskId: 3, taskType: 1, unitType: 12, queryCode: 'q9'})",
       legacy + "exercise/xtk/assignExercise?viewResult=1&userId=10321&taskId=3&exerciseId=q9"},
      {"Score.lookanswer", "JSON.stringify({taskId: 3, taskType: 2, unitId: '7', unitType: 21})", "ok:BD"},
      {"Score.lookanswer", "JSON.stringify({taskId: 3, taskType: 5, unitType: 21})", "ok:"},
      {"Score.lookanswer", "'x'", "fail:-1:参数错误，答案获取失败"},
      {"homework.gettaotianswer", "JSON.stringify({taskId: 3, unitId: 'u5', unitType: 14, objId: '8', "
                                  "questionIdl: '99', answerRecord: 'a&b'})",
       "ok:{\"code\":0,\"data\":{\"view\":\"exercise\"}}"},
      {"homework.gettaotianswer", "JSON.stringify({taskId: 3, unitId: 'u5', unitType: 20, objId: '8', "
                                  "questionIdl: '1', answerRecord: 'r'})",
       "ok:{\"code\":0,\"data\":{\"view\":\"teacher\"}}"},
      {"listenspeak.getPaperDetail", "JSON.stringify({unitId: 11, unitType: 7, comeFrom: 2})",
       "ok:{\"encryptKey\":\"\",\"submitEvalMode\":0,\"zip_ready\":0}"},
      {"listenspeak.getPaperDetail", "'['", "fail:-1:参数错误，获取试卷详情失败"},
  };
  for (const Case& c : cases) ExpectAnswer(c.name, c.parameters, c.answer);
  // The paper is addressed by its objId 8, and not by the page's questionIdl '99'. The unit and
  // its type travel joined as paramData=u5@14, the same form that the test sheets use.
  const auto exercise = service_.RequestsTo("vbx-web/paper/exercise/8");
  ASSERT_EQ(exercise.size(), 1u);
  EXPECT_EQ(exercise[0].target, "/vbx-web/paper/exercise/8?userId=10321&taskId=3&paramData=u5@14");
  EXPECT_EQ(exercise[0].body, "answerRecord=a&b");  // the page's record as it is
  // The row with unitType 20 is answered by the teacherView address instead, which ends in 0 and
  // not in the row's objId 8.
  EXPECT_EQ(service_.RequestsTo("vbx-web/paper/teacherView/0").size(), 1u);
  // Of the review queries in the table, the one with taskType 2 and unitType 21 asks the service,
  // and its unit type is sent as objType. The others are answered from their parameters, so a
  // single request is expected.
  const auto results = service_.RequestsTo("vbxGate/api/data/task/getResultList");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].Param("objType"), "21");

  // The failed reply's answer text is one blank.
  service_.SetReplyBody("vbxGate/api/data/task/getResultList", "{\"code\":1}");
  ExpectAnswer("Score.lookanswer", "JSON.stringify({taskId: 3, taskType: 4, unitId: '7', unitType: 41})", "ok:%20");

  // The package is ready unless its data.json is older than the service's version.
  service_.SetReplyBody("vbxGate/api/data/listenSpeakExam/getPaperDetail",
                        "{\"code\":0,\"data\":{\"encryptKey\":\"" + DesEncryptToHex("k\"1") +
                            "\",\"submitEvalMode\":2,\"version\":\"13\"}}");
  // The package folder is named by unit type and then unit id, 7 and 11 for the query below.
  // Swapping the two would make each package look absent.
  const std::string folder = app_dir_ + "/unit_zip_dl/7/11";
  fs::create_directories(folder);
  const std::string detail = "JSON.stringify({unitId: 11, unitType: 7, comeFrom: 2})";
  // The service sends the key enciphered as hex and the page receives it in plain form, escaped
  // for JSON, so the quote in k"1 appears as \". The text stops before the value of zip_ready,
  // which each package adds.
  const std::string head = "ok:{\"encryptKey\":\"k\\\"1\",\"submitEvalMode\":2,\"zip_ready\":";
  // The service names version 13. Without data.json the package is not ready, version 12 is too
  // old, and 13 is current. A file that names no version, or that isn't JSON at all, still counts
  // as ready, because just a known older version speaks against it.
  struct Package {
    const char* data_json;  // null: none
    const char* ready;
  } packages[] = {{nullptr, "0"}, {"{\"version\":\"12\"}", "0"}, {"{\"version\":\"13\"}", "1"}, {"{}", "1"}, {"{", "1"}};
  for (const Package& p : packages) {
    // The file of the previous round is removed first, so that the round without data.json finds
    // none and no text is left over from an earlier one.
    fs::remove(folder + "/data.json");
    if (p.data_json != nullptr) std::ofstream(folder + "/data.json") << p.data_json;
    const Lines got = Query("listenspeak.getPaperDetail", detail);
    EXPECT_EQ(got, Lines{head + p.ready + "}"}) << (p.data_json ? p.data_json : "none");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(vbx_fixtures::ProgramOutput({"python3", "-c", "import json,sys; print(json.loads(sys.argv[1])['encryptKey'])",
                                           got[0].substr(3)}),
              "k\"1\n");
  }
  // A key that would close its string and add members stays one text.
  service_.SetReplyBody("vbxGate/api/data/listenSpeakExam/getPaperDetail",
                        "{\"code\":0,\"data\":{\"encryptKey\":\"" + DesEncryptToHex("x\",\"zip_ready\":1,\"y\":\"") +
                            "\",\"submitEvalMode\":2,\"version\":\"13\"}}");
  // Without data.json the true value of zip_ready is 0. The key tries to add a zip_ready of 1, so
  // the two values can be told apart in the check below.
  fs::remove(folder + "/data.json");
  const Lines forged = Query("listenspeak.getPaperDetail", detail);
  ASSERT_EQ(forged.size(), 1u);
  // The output starts with the number of zip_ready members and their value: "1 0" means there is
  // one member and it is the client's own. The pairs hook is needed because a plain dict would
  // hide a repeated member by keeping the last.
  EXPECT_EQ(vbx_fixtures::ProgramOutput(
                {"python3", "-c",
                 "import json,sys; m = json.loads(sys.argv[1], object_pairs_hook=lambda p: p); "
                 "print(sum(k == 'zip_ready' for k, _ in m), dict(m)['zip_ready'], dict(m)['encryptKey'])",
                 forged[0].substr(3)}),
            "1 0 x\",\"zip_ready\":1,\"y\":\"\n");

  const Lines history =
      Query("Eval.GetQuestionExerciseHistory", "JSON.stringify({serviceUrl: '" + base + "history/questionExercise?paperId=5'})");
  ASSERT_EQ(history.size(), 1u);
  const std::string prefix = "ok:" + base + "vbx-web/exercise/xtk/assignExercise?viewResult=1&userId=10321&taskId=testDemo"
                             "&questionIds=31,,33&answerRecord=[%7B%22questionId%22%3A%22311%22";
  // Just the beginning is compared exactly, up to the first fields of the answer record; the
  // checks after it pick out single details of the rest. The empty place in 31,,33 is kept, so the
  // ids stay in their positions.
  EXPECT_EQ(history[0].substr(0, prefix.size()), prefix);
  // Inside the record a blank becomes %20 and a quote %22, but the backslash in front of the quote
  // is left as it is. The square brackets around the record are not encoded either, as the next
  // check shows.
  EXPECT_NE(history[0].find("say%20\\%22hi\\%22"), std::string::npos) << history[0];
  EXPECT_EQ(history[0].back(), ']');

  service_.Stop();
  expect_no_problems_ = false;
  // With the service gone the three queries behave differently: the paper's answer is a failure
  // that asks the user to try again, while the paper's detail and the exercise history answer an
  // empty success.
  ExpectAnswer("homework.gettaotianswer", "JSON.stringify({taskId: 3, unitType: 14, objId: '8', questionIdl: '1'})",
               "fail:-1:答案获取失败，请重新获取");
  ExpectAnswer("listenspeak.getPaperDetail", detail, "ok:");
  ExpectAnswer("Eval.GetQuestionExerciseHistory", "JSON.stringify({serviceUrl: '" + base + "x'})", "ok:");
}

// Contest stages from FILE: the stage data enciphered for the service, a row per uuid kept for the
// result sync (objId the negated stage id) unless the service took it, its refusal the failure;
// a hand-in answers the paper's query code.
TEST_F(RowQueriesTest, ContestQueries) {
  InstallResultSubmitter();
  runner_->SetSessionKey(77);
  const std::string base = service_.BaseUrl();
  // Each kind of post gets its own address, so that the requests can be counted separately and the
  // address stored in each row can be checked at the end.
  runner_->SetActivityResultUrl(base + "act/result");
  runner_->SetActivityStageCacheUrl(base + "act/stage");
  runner_->SetActivityResultUpdateUrl(base + "act/resultUpdate");
  const std::string result = "JSON.stringify({stageDetail: '{\"a\":1}', uuid: 'u1', stageId: 7, eventId: 3, userScore: 88.88})";
  const std::string cache = "JSON.stringify({uuid: 'u2', stageId: 8, eventId: 3, userScore: 5, stageDetail: 'c'})";
  ExpectAnswer("Score.SendKydsResultEx", "'[1]'", "fail:-1:");
  ExpectAnswer("Score.SendKydsResultEx", result, "ok:");
  ExpectAnswer("Score.SendKydsResultEx", "JSON.stringify({stageDetail: 'x', uuid: '', stageId: 9, eventId: 3})", "ok:");
  ExpectAnswer("Score.SendKydsStageCacheEx", cache, "ok:");
  ExpectAnswer("Score.SendKydsResultUpdateEx", "JSON.stringify({resultUpdate: 'upd'})", "ok:");
  ExpectAnswer("Score.SendKydsResultUpdateEx", "'x'", "fail:-1:参数错误，成绩写入失败");
  ExpectAnswer("Score.SendTaotiHandInPaper", "JSON.stringify({paperId: '12', answer: 'a b&c'})", "ok:QC-88");
  ExpectAnswer("Score.SendTaotiHandInPaper", "'x'", "fail:-1:参数错误，套题成绩写入失败");
  // Two results were posted, that of 'u1' and the one with an empty uuid. The latter is sent to
  // the service but has no row in the final list, as there is no id to keep it under.
  const auto posted = service_.RequestsTo("act/result");
  ASSERT_EQ(posted.size(), 2u);
  // Deciphering goes through the test's own helper, so the check does not merely undo the client's
  // cipher with the client's code.
  EXPECT_EQ(outside::DesDecrypt(posted[0].Param("postData")), "{\"a\":1}");
  const auto staged = service_.RequestsTo("act/stage");
  ASSERT_EQ(staged.size(), 1u);
  EXPECT_EQ(outside::DesDecrypt(staged[0].Param("stageData")), "c");
  EXPECT_EQ(staged[0].Param("stageId"), "8");
  ASSERT_EQ(service_.RequestsTo("act/resultUpdate").size(), 1u);
  EXPECT_EQ(outside::DesDecrypt(service_.RequestsTo("act/resultUpdate")[0].Param("postData")), "upd");
  // The blank and the ampersand arrive whole, so the answer was encoded as a form value;
  // unencoded, the ampersand would have ended the parameter after "a b".
  EXPECT_EQ(service_.RequestsTo("vbx-web/paper/handInPaper").at(0).Param("answer"), "a b&c");

  // Refused: the service's message, the row kept for another post; unreachable: "" and kept.
  service_.SetReplyBody("act/result", "{\"success\":false,\"msg\":\"活动已结束\"}");
  ExpectAnswer("Score.SendKydsResultEx", result, "fail:-1:活动已结束");
  service_.Stop();
  expect_no_problems_ = false;
  ExpectAnswer("Score.SendKydsStageCacheEx", cache, "ok:");
  // A hand-in or a result update the service did not take is kept nowhere: a failure.
  ExpectAnswer("Score.SendTaotiHandInPaper", "JSON.stringify({paperId: '12', answer: 'a'})",
               "fail:-1:参数错误，套题成绩写入失败");
  ExpectAnswer("Score.SendKydsResultUpdateEx", "JSON.stringify({resultUpdate: 'upd'})", "fail:-1:参数错误，成绩写入失败");
  // Each send has its own row, so 'u1' and 'u2' appear twice. Those the service took are uploaded
  // and not ready; the refused and the unreached ones are local, ready and not uploaded, with
  // states 1098 and 1097. objId is the negated stage, -7 or -8, and unitId is the event 3. The
  // address is compared inside SQL, so the expected text need not contain it.
  EXPECT_EQ(UserSql("SELECT resultUuid, objId, unitId, type, fraction, isLocalOnly, isReady, isUploaded, state, "
                    "serviceUrl = '" + base + "act/result' OR serviceUrl = '" + base + "act/stage' FROM vbx_resultlist "
                    "ORDER BY _ID"),
            "u1|-7|3|0|88.88|0|0|1|0|1\nu2|-8|3|0|5.0|0|0|1|0|1\nu1|-7|3|0|88.88|1|1|0|1098|1\n"
            "u2|-8|3|0|5.0|1|1|0|1097|1\n");
  // The row holds the enciphered text, the same form that was posted. The newline added by the
  // sqlite3 program is cut off, as it is not part of the hex text.
  const std::string sent = UserSql("SELECT sendData FROM vbx_resultlist WHERE _ID = 1");
  EXPECT_EQ(outside::DesDecrypt(sent.substr(0, sent.size() - 1)), "{\"a\":1}");
}

// A test's answer sheet: attached to its one unsheeted score row and submitted from FILE; the
// same sheet again answers what was submitted; a refused submission leaves the row to send later.
TEST_F(RowQueriesTest, TestSubmission) {
  runner_->SetSessionKey(77);
  // Tests 51 and 53 each have one score without a sheet, and test 52 has none. That gives one
  // submission that succeeds, one the service refuses, and one that finds no row to attach its
  // sheet to.
  UserSql("INSERT INTO vbx_evaluationScore (testId, paperId, paperScore, evalScore, evalScoreDetail, reportContent, "
          "evalTime, isUploaded, isDel) VALUES (51, 9, 100, 80.5, 'd', 'rep', '20260101000000', 0, 0), "
          "(53, 9, 100, 70, 'd', 'rep', '20260101000000', 0, 0)");
  const std::string sheet = "JSON.stringify({testId: 51, paperId: 9, answer: 'a', resultContent: 'r'})";
  ExpectAnswer("Exam.UpdateAnswerStr", sheet, "ok:{\"isSuccess\": true}");
  const auto sent = service_.RequestsTo("vbxGate/api/data/test/submitTestResult");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Param("paperId"), "9");
  // The request takes its values from the stored row. Its paperScore parameter carries the score
  // reached, 80.5, and not the row's paperScore of 100, and partScore carries evalScoreDetail.
  EXPECT_EQ(sent[0].Param("paperScore"), "80.5");
  EXPECT_EQ(sent[0].Param("partScore"), "d");
  EXPECT_EQ(sent[0].Param("reportContent"), "rep");
  EXPECT_EQ(sent[0].Param("resultContent"), "r");
  EXPECT_EQ(sent[0].Param("testId"), "51");
  EXPECT_TRUE(runner_->IsUploadTestScore());
  ExpectAnswer("Exam.UpdateAnswerStr", sheet, "ok:{\"isSuccess\": true}");
  // The repeated sheet answered success again, but the count of requests is still 1: the answer
  // came from the row that was already submitted.
  EXPECT_EQ(service_.RequestsTo("vbxGate/api/data/test/submitTestResult").size(), 1u);
  ExpectAnswer("Exam.UpdateAnswerStr", "JSON.stringify({testId: 52, paperId: 9, answer: 'a', resultContent: 'r'})",
               "ok:{\"isSuccess\": false}");
  ExpectAnswer("Exam.UpdateAnswerStr", "JSON.stringify({testId: 51, paperId: 9, answer: {}, resultContent: 'r'})",
               "fail:-1:参数错误");
  service_.SetReplyBody("vbxGate/api/data/test/submitTestResult", "{\"code\":1}");
  ExpectAnswer("Exam.UpdateAnswerStr", "JSON.stringify({testId: 53, paperId: 9, answer: 'b', resultContent: 's'})",
               "ok:{\"isSuccess\": false}");
  // The refused sheet of test 53 is still stored with its answer and a uuid, and isUploaded stays
  // 0, so that it can be sent later although the page was told isSuccess false.
  EXPECT_EQ(UserSql("SELECT testId, answer, resultContent, isUploaded, uuid IS NOT NULL FROM vbx_evaluationScore "
                    "ORDER BY _ID"),
            "51|a|r|1|1\n53|b|s|0|1\n");
}

// The cartoon filters as the service's numbers (escaped texts where they would break the JSON),
// and whether every upload row has finished.
TEST_F(RowQueriesTest, CartoonFiltersAndUploadRecords) {
  // With no filters loaded yet, each of the three values is the number 0, so the page still gets
  // complete JSON.
  ExpectAnswer("Cartoon.GetCartoonDiffAndType", "", "ok:{\"diff\":0,\"voiceType\":0,\"filmType\":0}");
  runner_->WithSharedCaches([](VbxRunner::SharedCaches& c) {
    c.cartoonDifficulties = {{"2", "hard"}, {"1", "easy"}};
    c.cartoonVoiceTypes = {{"2", "b"}};
    c.cartoonFilmTypes = {{"3", "c"}};
  });
  ExpectAnswer("Cartoon.GetCartoonDiffAndType", "", "ok:{\"diff\":1,\"voiceType\":2,\"filmType\":3}");
  runner_->WithSharedCaches([](VbxRunner::SharedCaches& c) { c.cartoonFilmTypes = {{"x\"y", "c"}}; });
  // One value that isn't a number turns all three into texts, including 1 and 2, which were
  // numbers in the answer before. The page thus gets three values of the same kind.
  ExpectAnswer("Cartoon.GetCartoonDiffAndType", "", "ok:{\"diff\":\"1\",\"voiceType\":\"2\",\"filmType\":\"x\\\"y\"}");
  // A value that would add a member of its own is a text.
  runner_->WithSharedCaches([](VbxRunner::SharedCaches& c) { c.cartoonFilmTypes = {{"3,\"diff\":9", "c"}}; });
  // This value starts with a digit, so a check of the first character would not do. Written
  // unquoted it would add a second diff member with the value 9; as a text it stays inside
  // filmType.
  ExpectAnswer("Cartoon.GetCartoonDiffAndType", "",
               "ok:{\"diff\":\"1\",\"voiceType\":\"2\",\"filmType\":\"3,\\\"diff\\\":9\"}");

  ExpectAnswer("Check.ALLUploadRecordFinish", "", "ok:{\"result\": true}");
  // Status 3 counts as finished, so the answer stays true. Status 1, inserted next, does not, and
  // that one row is enough to turn it to false.
  UserSql("INSERT INTO vbx_uploadrecord (resultUuid, wavItem, uploadStatus) VALUES ('a', 'w', 3)");
  ExpectAnswer("Check.ALLUploadRecordFinish", "", "ok:{\"result\": true}");
  UserSql("INSERT INTO vbx_uploadrecord (resultUuid, wavItem, uploadStatus) VALUES ('b', 'w', 1)");
  ExpectAnswer("Check.ALLUploadRecordFinish", "", "ok:{\"result\": false}");
  runner_->SetCurUserId(-1);
  // An empty table answered true above, but a closed database answers false: that the rows could
  // not be read must not be taken as a sign that the uploads are done.
  ExpectAnswer("Check.ALLUploadRecordFinish", "", "ok:{\"result\": false}");
}

// A query forged in a frame of another origin is canceled and changes nothing.
TEST_F(RowQueriesTest, QueriesOfAForeignFrameAreCanceled) {
  // The frame needs a log array of its own, because the query's script records its answers in the
  // log of the frame it runs in. Its origin differs from that of the page.
  const int64_t foreign = embed::headless::AddFrame(browser_, "ad", "http://127.0.0.1:9/x.html", "var log = [];");
  ASSERT_NE(foreign, 0);
  embed::headless::Eval(browser_, foreign,
                        LoggedQuery("Book.SetUserCurBook", "JSON.stringify({bookId: 12, bookName: 'b'})"));
  // The answer to a query arrives later, through the message loop, so the loop has to run until
  // nothing is pending before the log is read.
  ASSERT_TRUE(embed::headless::RunUntilIdle());
  EXPECT_EQ(embed::headless::Eval(browser_, foreign, "log"),
            "[\"fail:-1:The query has been canceled\"]");
  // The same query, with the same values but for the name, succeeds from the page itself in the
  // first test. Here the book is still the 0 that SetUp stored.
  EXPECT_EQ(Sql("sys.db", "SELECT curBookId FROM vbx_user WHERE userId = 10321"), "0\n");
}

// A listening-speaking paper's answers: stored in its row and submitted by its kind from FILE; a
// task paper that is not the final file answers "0"; a refused paper stays ready to send again.
TEST_F(RowQueriesTest, TestPaperSubmission) {
  InstallResultSubmitter();
  runner_->SetSessionKey(77);
  // 't0' is a plain paper. 't6' and 't7' are task papers with the same actionType that differ in
  // fileNo: 2 is not the final file, 1 is. This decides whether the query answers "0" at once or
  // sends the paper.
  UserSql("INSERT INTO vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction, taskTime, isLocalOnly, "
          "isReady, state, fileNo, isUploaded) VALUES ('t0', 1, 11, 21, 0, 0, 't', 0, 0, 0, 1, 0), "
          "('t6', 1, 11, 21, 66666, 0, 't', 0, 0, 0, 2, 0), ('t7', 1, 11, 21, 66666, 0, 't', 0, 0, 0, 1, 0)");
  const std::string head = "JSON.stringify({unitId: 11, unitType: 21, myhtml: 'h', ";
  // No row has this uuid. The query answers "ok:" all the same, and the final list shows that no
  // row was made for it.
  ExpectAnswer("Score.SaveTingShuoTestData", head + "resultUuid: 'zz'})", "ok:");
  ExpectAnswer("Score.SaveTingShuoTestData", head + "resultUuid: 't0', submitEvalMode: 'x', PartScore: 'p', "
                                                    "totalScore: 9})", "ok:");
  ExpectAnswer("Score.SaveTingShuoTestData", head + "resultUuid: 't6'})", "ok:0");
  ExpectAnswer("Score.SaveTingShuoTestData", "JSON.stringify({resultUuid: 't0', unitId: '11', unitType: 21, myhtml: 'h'})",
               "fail:-1:参数错误，成绩写入失败");
  service_.Stop();
  expect_no_problems_ = false;
  // The service has been stopped, so sending the final file fails and the page sees the failure.
  // The paper has been stored before that, as the last check shows.
  ExpectAnswer("Score.SaveTingShuoTestData", head + "resultUuid: 't7', serverUrl: '" + service_.BaseUrl() + "'})",
               "fail:-1:参数错误，成绩写入失败");
  // An event paper without an address is stored with the enciphered ServerUrl (which it is sent to).
  UserSql("INSERT INTO vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction, taskTime, isLocalOnly, "
          "isReady, state, fileNo, isUploaded) VALUES ('t8', 1, 11, 5, 88888, 0, 't', 0, 0, 0, 1, 0)");
  ExpectAnswer("Score.SaveTingShuoTestData", head + "resultUuid: 't8'})", "fail:-1:");
  EXPECT_EQ(UserSql("SELECT serviceUrl, isReady FROM vbx_resultlist WHERE resultUuid = 't8'"),
            DesEncryptToHex(runner_->GetServerUrl()) + "|1\n");
  // Removed so that the last check lists just the three rows of the beginning.
  UserSql("DELETE FROM vbx_resultlist WHERE resultUuid = 't8'");
  // 't0' and 't7' are ready and not uploaded, so they can still be sent. 't6' is the reverse, not
  // ready and marked as uploaded, so there is nothing left to send for it. submitEvalMode is 1 in
  // all three rows, also for 't0', where the page sent the text 'x'.
  EXPECT_EQ(UserSql("SELECT resultUuid, isReady, isUploaded, sendData, submitEvalMode, PartScore, totalScore FROM "
                    "vbx_resultlist ORDER BY _ID"),
            "t0|1|0|h|1|p|9.0\nt6|0|1|h|1||0.0\nt7|1|0|h|1||0.0\n");
}

// A save the closed database could not write is a failure, not an empty success.
TEST_F(RowQueriesTest, ResultsTheDatabaseRefusedAreAFailure) {
  runner_->SetCurUserId(-1);
  // The three saves share one set of parameters, so both spellings are supplied:
  // Score.SaveKaTongScoreZy reads senddata and Score.SaveEvalScoreEx reads sendData. Nothing is
  // then missing, and the failure comes from the closed database.
  const std::string result = "resultUuid: '', objId: 40, unitId: 5, unitType: 43, actionType: 0, state: 0, "
                             "fileNo: 0, score: 1, ";
  for (const char* name : {"Score.SaveEvalScore", "Score.SaveKaTongScoreZy", "Score.SaveEvalScoreEx"})
    EXPECT_EQ(Query(name, "JSON.stringify({" + result + "senddata: 's', sendData: 's'})"),
              Lines{"fail:-1:参数错误，成绩写入失败"})
        << name;
}

// A save whose write finds no room names the file and the reason (code -1 as any failure); one
// refused for a reader holding the file keeps the row's own text. Nothing is kept either way.
TEST_F(RowQueriesTest, ResultSaveWithoutRoomNamesTheFile) {
  const std::string file = app_dir_ + "/" + std::to_string(kUser) + ".db";
  // The 40000 characters are far more than the free space within the file's pages, so storing the
  // row has to make the file longer.
  const std::string save = "JSON.stringify({resultUuid: '', objId: 0, unitId: 4, unitType: 6, actionType: 2, "
                           "state: 0, fileNo: 0, score: 85, sendData: 'x'.repeat(40000)})";
  // VACUUM rebuilds the file without free pages. Otherwise the row might fit into pages released
  // earlier, and the size limit would not be hit.
  UserSql("VACUUM");
  {
    // The limit is the file's present size, so rewriting its pages still works but growth fails
    // with EFBIG. It is held in a block of its own and lifted before the next case, which needs a
    // different cause of failure.
    vbx_fixtures::FileSizeLimit full(static_cast<long long>(std::filesystem::file_size(file)));
    EXPECT_EQ(Query("Score.SaveEvalScoreEx", save),
              Lines{"fail:-1:" + codepage::AnsiToUtf8(CannotWriteText(file, EFBIG))});
  }
  {
    vbx_fixtures::SqliteReader reader(file);
    ASSERT_TRUE(reader.holding());
    // The busy time-out is cut to 100 milliseconds on the runner's own connection, so that the
    // save gives up quickly on the reader's lock instead of waiting out its usual time.
    sqlite3_busy_timeout(runner_->GetUserDatabase()->getHandle()->raw(), 100);
    EXPECT_EQ(Query("Score.SaveEvalScoreEx", save), Lines{"fail:-1:参数错误，成绩写入失败"});
  }
  EXPECT_EQ(UserSql("SELECT count(*) FROM vbx_resultlist"), "0\n");
}

// A picture-book page or a paper's answers that were not stored answer the query's failure, never
// an empty success: a recording folder outside its folder, a reader holding the user's file past
// the busy time-out, a missing table, a closed user file.
TEST_F(RowQueriesTest, ScoreSavesThatKeptNothingAreAFailure) {
  // Both texts stop before their last value, the recording folder here and the uuid in the next
  // one, and each check adds it together with the closing brackets.
  const std::string page = "JSON.stringify({pageId: 1, bookId: 2, score: 88, pronunciation: 1, fluency: 2, "
                           "integrity: 3, rhythm: 4, level: 2, recordFile: ";
  const std::string paper = "JSON.stringify({unitId: 11, unitType: 21, myhtml: 'h', resultUuid: ";
  const Lines page_failure{"fail:-1:参数错误，绘本成绩写入失败"}, paper_failure{"fail:-1:参数错误，成绩写入失败"};
  // A paper kept only, and a task paper that is not the final file (nothing is sent for it).
  UserSql("INSERT INTO vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction, taskTime, isLocalOnly, "
          "isReady, state, fileNo, isUploaded) VALUES ('t0', 1, 11, 21, 0, 0, 't', 0, 0, 0, 1, 0), "
          "('t6', 1, 11, 21, 66666, 0, 't', 0, 0, 0, 2, 0)");
  // The folder name '../x' would lead out of the recordings' folder, so the page is refused before
  // any lock or missing table comes into play.
  EXPECT_EQ(Query("Score.SaveTupaScore", page + "'../x'})"), page_failure);
  {
    vbx_fixtures::SqliteReader reader(app_dir_ + "/" + std::to_string(kUser) + ".db");
    ASSERT_TRUE(reader.holding());
    sqlite3_busy_timeout(runner_->GetUserDatabase()->getHandle()->raw(), 100);
    EXPECT_EQ(Query("Score.SaveTupaScore", page + "'r1'})"), page_failure);
    // Both kinds are needed: 't6' is not the final file, so it is not sent and normally answers
    // "ok:0". While the reader blocks the write, even this answer has to turn into the failure.
    for (const char* uuid : {"'t0'", "'t6'"})
      EXPECT_EQ(Query("Score.SaveTingShuoTestData", paper + uuid + "})"), paper_failure) << uuid;
  }
  EXPECT_EQ(UserSql("SELECT count(*) FROM vbx_pictureBookLocalRecord"), "0\n");
  // The reader is gone by now, so the rows can be read back. Neither flag was changed and sendData
  // is still null, so the refused save left no partial update.
  EXPECT_EQ(UserSql("SELECT resultUuid, isReady, isUploaded, sendData IS NULL FROM vbx_resultlist ORDER BY _ID"),
            "t0|0|0|1\nt6|0|0|1\n");
  // Once the reader has gone both are kept.
  EXPECT_EQ(Query("Score.SaveTupaScore", page + "'r1'})"), Lines{"ok:"});
  EXPECT_EQ(Query("Score.SaveTingShuoTestData", paper + "'t0'})"), Lines{"ok:"});

  UserSql("DROP TABLE vbx_pictureBookLocalRecord");
  // The same kind of page was stored a moment ago with 'r1', so the failure is due to the table
  // that has just been dropped.
  EXPECT_EQ(Query("Score.SaveTupaScore", page + "'r2'})"), page_failure);
  runner_->SetCurUserId(-1);
  EXPECT_EQ(Query("Score.SaveTupaScore", page + "'r2'})"), page_failure);
  EXPECT_EQ(Query("Score.SaveTingShuoTestData", paper + "'t0'})"), paper_failure);
}

// Without the process's runner a row query answers nothing (and the study log is not sent).
TEST_F(RowQueriesTest, WithoutARunnerNothingIsAnswered) {
  // The last runner made is the process's: once it has gone there is none.
  { VbxRunner gone; }
  // The fixture's own runner object still exists, but the process no longer points to it, and the
  // queries look up the process's runner. The test has no meaning unless this holds, so it stops
  // here otherwise.
  ASSERT_EQ(VbxRunner::Get(), nullptr);
  // An empty list means that neither the success nor the failure callback has run. This differs
  // from a closed database, where the page does get a failure.
  EXPECT_EQ(Query("Score.SaveIntegrationValue", "JSON.stringify({actionType: 3, relationId: 7, level: 1, fraction: 5})"),
            Lines{});
  EXPECT_EQ(Query("Notice.GetUnreadCount"), Lines{});
  EXPECT_EQ(Query("User.RecordStudyingTime", "'{}'"), Lines{});
}

// With the user's database closed, a points save with valid parameters answers the failure text of
// the storing step, which differs from the text for wrong parameters. The count of unread notices
// shows no failure in the same state; it answers 0.
TEST_F(RowQueriesTest, PointsTheDatabaseRefusedAreAFailure) {
  runner_->SetCurUserId(-1);
  EXPECT_EQ(Query("Score.SaveIntegrationValue", "JSON.stringify({actionType: 3, relationId: 7, level: 1, fraction: 5})"),
            Lines{"fail:-1:写入积分失败"});
  EXPECT_EQ(Query("Notice.GetUnreadCount"), Lines{"ok:{\"unreadCount\":0}"});
}

// msgContent has to be an object: the text is refused, and the object is sent on with its blanks
// removed. The companion must be listening before the queries run, as it stands in for the
// receiver of the message.
TEST_F(RowQueriesTest, ExamMessageGoesToTheCompanionAsCompactJson) {
  Companion companion;
  ASSERT_TRUE(companion.listening());
  EXPECT_EQ(Query("Exam.SendExamMessage", "'{\"msgId\": 7, \"msgContent\": \"text\"}'"), Lines{"fail:-1:参数错误"});
  EXPECT_EQ(Query("Exam.SendExamMessage", "'{\"msgId\": 7, \"msgContent\": { \"a\" : [1, \"b\"] }}'"), Lines{"ok:"});
  int32_t msg_id = 0;
  std::string text;
  // Waits for the first message received. As the refused query came first, finding the object's
  // text here also shows that nothing was sent for the refused one, even though both carried msgId
  // 7.
  ASSERT_TRUE(companion.WaitFirstMessage(msg_id, text));
  EXPECT_EQ(msg_id, 7);
  // The message includes a closing zero byte, so 14 bytes are expected for 13 visible characters.
  // The byte is added on its own because a string made from a literal stops before its terminator.
  EXPECT_EQ(text, std::string("{\"a\":[1,\"b\"]}") + '\0');
}

// Points through the points manager, a task handed in once each unit has a result, and a test's
// scores (cut to tenths) stored, the complete one submitted from FILE.
TEST_F(RowQueriesTest, PointsTasksAndTestScores) {
  runner_->SetSessionKey(77);
  const std::string points_error = "fail:-1:参数错误，积分写入失败";
  // The task has two units, and just unit 1 gets a result before the table runs. Task.SubmitTask
  // therefore answers false there, and true after the result of unit 2 has been inserted.
  UserSql("INSERT INTO vbx_tasklist (taskId, ftime, etime, unitList, isSubmit, taskType) VALUES "
          "(31, '', '', '[{\"unitId\":1},{\"unitId\":2}]', 0, 1)");
  const std::string result = "INSERT INTO vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction, "
                             "taskTime, state, fileNo, isLocalOnly, isReady, isUploaded, isUploadedWav) VALUES ";
  UserSql(result + "('r1', 31, 1, 0, 0, 80, '', 0, 0, 1, 0, 0, 0)");
  const std::string score = "JSON.stringify({paperId: 905, paperScore: 100, evalScore: 87.46, evalScoreDetail: 'd', "
                            "reportContent: 'r'";
  // The object is left open so that a case can add members. The case that appends answer: 1 names
  // the member twice; in JavaScript the later one wins, so the query receives a number and refuses
  // it.
  const std::string score_ex = "JSON.stringify({testId: 6, paperId: 906, paperScore: 95, evalScore: -3.25, "
                               "evalScoreDetail: 'd', reportContent: 'r', resultContent: 'c', answer: 'a'";
  struct Case {
    const char* name;
    std::string parameters;
    std::string answer;
  } cases[] = {
      {"Score.AddIntegration", "JSON.stringify({type: 3, objId: 9, fraction: 0})", "ok:{\"integralValue\": 5}"},
      {"Score.AddIntegration", "JSON.stringify({type: 5, objId: 9, fraction: 85.5})", "ok:{\"integralValue\": 3}"},
      {"Score.AddIntegration", "JSON.stringify({type: 5, objId: 9, fraction: 10})", "ok:{\"integralValue\": 0}"},
      {"Score.AddIntegration", "JSON.stringify({type: 99, objId: 9, fraction: 1})", "fail:-1:写入积分失败"},
      {"Score.AddIntegration", "JSON.stringify({type: 3, objId: '9', fraction: 1})", points_error},
      {"Score.AddIntegration", "JSON.stringify({type: 3, objId: 9})", points_error},
      {"Task.SubmitTask", "JSON.stringify({taskId: '31'})", "fail:-1:参数错误，请重试"},
      {"Task.SubmitTask", "JSON.stringify({taskId: 31})", "ok:{\"isSuccess\": false}"},  // a unit unfinished
      {"Exam.SendEvaluationScore", score + "})", "ok:"},
      {"Exam.SendEvaluationScore", "JSON.stringify({paperId: '3', paperScore: 1, evalScore: 1, evalScoreDetail: 'd', "
                                   "reportContent: 'r'})",
       "fail:-1:考试参数错误，写入成绩失败！"},
      {"Exam.SendEvaluationScoreEx", score_ex + "})", "ok:"},
      {"Exam.SendEvaluationScoreEx", score_ex + ", answer: 1})", "fail:-1:参数错误，写入测评成绩失败！"},
  };
  for (const Case& c : cases) ExpectAnswer(c.name, c.parameters, c.answer);
  UserSql(result + "('r2', 31, 2, 0, 0, 80, '', 0, 0, 1, 0, 0, 0)");
  ExpectAnswer("Task.SubmitTask", "JSON.stringify({taskId: 31})", "ok:{\"isSuccess\": true}");
  // The first line shows the task as submitted. The second shows that both of its results were
  // made ready at the same time; they had been inserted with isReady 0.
  EXPECT_EQ(UserSql("SELECT isSubmit FROM vbx_tasklist; SELECT group_concat(isReady) FROM vbx_resultlist"), "1\n1,1\n");
  // The request with score 10 earned 0 points and left no record. The third row comes from saving
  // the test score: type 4, paper 905, with 87.46 cut to 87.4. So points are also recorded by
  // queries other than Score.AddIntegration.
  EXPECT_EQ(UserSql("SELECT type, objId, fraction, integral FROM vbx_integalRecord ORDER BY _ID"),
            "3|9|0.0|5.0\n5|9|85.5|3.0\n4|905|87.4|10.0\n3|0|0.0|5.0\n");
  // Exam.SendEvaluationScore has no testId, so the paper's id 905 is stored in both columns, while
  // the other query brings test 6 for paper 906. The scores are cut towards zero, -3.25 to -3.2.
  // Both rows count as uploaded, but the service got one request.
  EXPECT_EQ(UserSql("SELECT testId, paperId, paperScore, evalScore, isUploaded, isDel FROM vbx_evaluationScore "
                    "ORDER BY _ID"),
            "905|905|100.0|87.4|1|0\n6|906|95.0|-3.2|1|1\n");
  const auto sent = service_.RequestsTo("vbxGate/api/data/test/submitTestResult");
  ASSERT_EQ(sent.size(), 1u);

  // A store that fails: the failure texts.
  service_.SetReplyBody("vbxGate/api/data/test/submitTestResult", "{\"code\":1}");
  // The parameters are the same that succeeded in the table, so the failure stems from the
  // service's refusal. Its text is that of the storing step, not that of wrong parameters.
  ExpectAnswer("Exam.SendEvaluationScoreEx", score_ex + "})", "fail:-1:写入测评成绩失败！");
  runner_->SetCurUserId(-1);
  ExpectAnswer("Exam.SendEvaluationScore", score + "})", "fail:-1:写入成绩失败！");
  ExpectAnswer("Score.AddIntegration", "JSON.stringify({type: 3, objId: 9, fraction: 0})", "fail:-1:写入积分失败");
}

// The two queries that wait on the service answer from FILE and never block the page's next query.
TEST_F(RowQueriesTest, ServiceQueries) {
  InstallNewTestCounter(*runner_);
  runner_->SetSessionKey(77);
  runner_->SetStudyLogUrl(service_.BaseUrl());
  EXPECT_EQ(Query("Menu.GetQytkListNum"), Lines{"ok:{\"qytkListNum\":4}"});
  EXPECT_EQ(Query("User.RecordStudyingTime", "'{\"time\": 5}'"), Lines{"ok:"});
  EXPECT_EQ(service_.RequestsTo("vbxGate/api/data/exercise/addStudyLog").size(), 1u);
  expect_no_problems_ = false;
  service_.SetSlowMs(400);
  service_.SetFailure("vbxGate/api/data/test/getNewTestCount", school_service::Failure::kSlow);
  // Both queries are sent by one script, the slow one first. The book's answer comes first in the
  // log, which shows that the 400 milliseconds of waiting for the service did not hold up the
  // second query.
  EXPECT_EQ(Run(LoggedQuery("Menu.GetQytkListNum", "") + LoggedQuery("getUserCurBook", "")),
            (Lines{"ok:{\"bookId\":0}", "ok:{\"qytkListNum\":4}"}));
  service_.Stop();
  // Without the service the count falls back to 0 as a success; the earlier 4 is not repeated.
  EXPECT_EQ(Query("Menu.GetQytkListNum"), Lines{"ok:{\"qytkListNum\":0}"});
  // The study log answers "ok:" with the service stopped and with a parameter that isn't JSON, so
  // the page cannot learn from this answer whether the time was recorded.
  EXPECT_EQ(Query("User.RecordStudyingTime", "'x'"), Lines{"ok:"});
}

}  // namespace
