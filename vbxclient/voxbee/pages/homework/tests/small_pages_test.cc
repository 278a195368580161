/*
 * Renders the small homework pages one at a time: the picture-book activity, the composition
 * pages, the message centre and pages that pass their query on. Each test stores the rows or
 * profile values it needs, renders with a chosen query and compares single variables, including
 * the fallbacks for a missing task or user. Some queries are near matches that must select
 * nothing.
 */
#include <gtest/gtest.h>

#include "vbxclient/voxbee/pages/homework/tests/homework_fixture.h"

namespace homework_test {
namespace {

using SmallPages = HomeworkTest;

TEST_F(SmallPages, PictureBookActivityNameScoreAndRecord) {
  // Three entries compete for pictureType 3. The expected 99 is 99.9 cut down, so neither the
  // first match with 80 is taken nor the last entry, whose actionType is the text "3" and not a
  // number.
  Sql("INSERT INTO vbx_tasklist(taskId,ftime,etime,isSubmit,taskType,title,unitList) VALUES(90,'a','b',0,1,'绘本',"
      "'[{\"actionType\":3,\"totalScore\":80},{\"actionType\":3,\"totalScore\":99.9},{\"actionType\":\"3\",\"totalScore\":1}]');"
      "INSERT INTO vbx_resultlist(resultUuid,objId,unitId,type,actionType,fraction,taskTime,isLocalOnly,isReady,state,"
      "fileNo,isUploaded,recordId) VALUES('p',90,1,51,3,0,'t',0,1,0,0,0,42);");
  auto page = Page("small.tpl", "pop_zyrokt.tpl", "caller=c&unitId=1&unitType=51&taskId=90&pictureType=3");
  EXPECT_EQ(Var(page, "UNIT_NAME"), "跟读");
  EXPECT_EQ(Var(page, "TITLE_NAME"), "绘本");
  EXPECT_EQ(Var(page, "STAGESCORE"), "99");
  EXPECT_EQ(Var(page, "RECORDID"), "42");
  EXPECT_EQ(Var(page, "USERID"), "7");
  EXPECT_EQ(Var(page, "TASKID"), "90");
  // No row has task 91, so each value falls back: unknown unit name, empty title, full score 100,
  // record id 1.
  auto other = Page("small.tpl", "pop_zyrokt.tpl", "taskId=91");
  EXPECT_EQ(Var(other, "UNIT_NAME"), "未知");
  EXPECT_EQ(Var(other, "TITLE_NAME"), "");
  EXPECT_EQ(Var(other, "STAGESCORE"), "100");
  EXPECT_EQ(Var(other, "RECORDID"), "1");
  // A task id that is no decimal number selects nothing.
  EXPECT_EQ(Var(Page("small.tpl", "pop_zyrokt.tpl", "taskId=90%20OR%201&pictureType=3"), "RECORDID"), "1");
}

// A full score beyond the integer range is held at its end; the fraction is cut towards zero.
TEST_F(SmallPages, PictureBookActivityScoreBeyondTheIntegerRange) {
  // The two long values are the ends of a signed 64-bit integer; -12.7 gives -12, where rounding
  // down would give -13.
  const struct {
    const char* total;
    const char* shown;
  } cases[] = {{"1e300", "9223372036854775807"}, {"-1e300", "-9223372036854775808"}, {"-12.7", "-12"}};
  // Each case stores its own task, 61 to 63, so no case reads a row left by the one before.
  int task = 60;
  for (const auto& c : cases) {
    Sql("INSERT INTO vbx_tasklist(taskId,ftime,etime,isSubmit,taskType,title,unitList) VALUES(" +
        std::to_string(++task) + ",'a','b',0,1,'t','[{\"actionType\":2,\"totalScore\":" + c.total + "}]');");
    auto page = Page("small.tpl", "pop_zyrokt.tpl", "taskId=" + std::to_string(task) + "&pictureType=2");
    EXPECT_EQ(Var(page, "STAGESCORE"), c.shown) << c.total;
  }
}

TEST_F(SmallPages, CompositionPages) {
  // Unit 7 appears under types 70 and 71, so finding R7 needs both to match. Results c1 and c2
  // share one unit: the checks expect the title of c1, and its empty content leaves HADDONEJSON
  // empty although c2 has text. In c3 the title is a number, which reads as no title.
  Sql("INSERT INTO vbx_tasklist(taskId,ftime,etime,isSubmit,taskType,allowShowScore,unitList) VALUES(95,'a','b',0,1,1,"
      "'[{\"unitId\":7,\"unitType\":70,\"resultOutId\":\"X\"},{\"unitId\":7,\"unitType\":71,\"resultOutId\":\"R7\"}]');"
      "INSERT INTO vbx_resultlist(resultUuid,objId,unitId,type,actionType,fraction,taskTime,isLocalOnly,isReady,state,"
      "fileNo,isUploaded,sendData) VALUES"
      "('c1',95,7,71,0,0,'t',1,0,0,0,0,'{\"content\":\"\",\"title\":\"我的作文\",\"imgUrl\":\"i.png\"}'),"
      "('c2',95,7,71,0,0,'t',1,0,0,0,0,'{\"content\":\"second\"}'),"
      "('c3',95,8,71,0,0,'t',1,0,0,0,0,'{\"content\":\"正文\",\"title\":5}');");
  auto index = Page("small.tpl", "pop_zycomposition_index.tpl", "caller=c&unitId=7&unitType=71&taskId=95");
  EXPECT_EQ(Var(index, "TITLE"), "我的作文");
  EXPECT_EQ(Var(index, "IMGURL"), "i.png");
  EXPECT_EQ(Var(index, "HADDONEJSON"), "");
  auto done = Page("small.tpl", "pop_zycomposition_index.tpl", "unitId=8&unitType=71&taskId=95");
  EXPECT_EQ(Var(done, "CONTENT"), "正文");
  EXPECT_EQ(Var(done, "TITLE"), "");
  EXPECT_EQ(Var(done, "HADDONEJSON"), "1");

  SetCurUserName("学生");
  auto detail = Page("small.tpl", "pop_zycomposition_detail.tpl", "unitId=7&unitType=71&taskId=95");
  EXPECT_EQ(Var(detail, "RESULT_ID"), "R7");
  EXPECT_EQ(Var(detail, "ALLOWSHOWSCORE"), "1");
  EXPECT_EQ(Var(detail, "USER_NAME"), "学生");
  auto zeros = Page("small.tpl", "pop_zycomposition_detail.tpl", "unitId=007&unitType=71&taskId=95");
  EXPECT_EQ(Var(zeros, "RESULT_ID"), "0");  // texts compared: 007 is not 7
  // The task is found by its own id, so the flag holds even where the unit does not match.
  EXPECT_EQ(Var(zeros, "ALLOWSHOWSCORE"), "1");
  auto none = Page("small.tpl", "pop_zycomposition_detail.tpl", "unitId=7&unitType=71");
  EXPECT_EQ(Var(none, "ALLOWSHOWSCORE"), "0");
}

TEST_F(SmallPages, MessageCentreNewestFirstWithTheOpenNotice) {
  // The order is by msgId downwards, not by time: by sendTime, 7 would come before 9. Message 10
  // is marked deleted and is left out.
  Sql("INSERT INTO vbx_noticelist(msgId,title,content,type,sendTime,isRead,isDel) VALUES"
      "(7,'七','<b>c7</b>',1,'20170305143012',1,0),(12,'十二','c12',2,'20170305143012xyz',0,0),"
      "(9,'九','c9',3,'201703051430',NULL,0),(10,'deleted','x',1,'20170305143012',0,1);");
  auto page = Page("msgcentre.tpl", "main_msgcentre.tpl", "openMsgId=9");
  const auto& rows = Rows(page, "NOTICE_LIST");
  ASSERT_EQ(rows.Size(), 3u);
  const char* ids[] = {"12", "9", "7"};
  // Message 12 has letters after its fourteen digits and they are ignored; the twelve digits of
  // message 9 are too short to format and stay as stored.
  const char* times[] = {"2017-03-05 14:30", "201703051430", "2017-03-05 14:30"};
  const char* open[] = {"0", "1", "0"};
  // Message 9 has NULL in isRead and counts as unread.
  const char* read[] = {"0", "0", "1"};
  for (rapidjson::SizeType i = 0; i < 3; ++i) {
    EXPECT_EQ(Var(rows[i], "NOTICE_ID"), ids[i]);
    EXPECT_EQ(Var(rows[i], "NUM"), std::to_string(i + 1));
    EXPECT_EQ(Var(rows[i], "SEND_TIME"), times[i]);
    EXPECT_EQ(Var(rows[i], "IS_OPEN"), open[i]);
    EXPECT_EQ(Var(rows[i], "IS_READ"), read[i]);
  }
  EXPECT_EQ(Var(rows[2], "CONTENT"), "<b>c7</b>");  // as stored; the template escapes
  EXPECT_EQ(Rows(Page("msgcentre.tpl", "main_msgcentre.tpl", "openMsgId=99"), "NOTICE_LIST").Size(), 3u);
  SetCurUserId(-1);
  EXPECT_EQ(Var(Page("msgcentre.tpl", "main_msgcentre.tpl"), "HAS_LIST"), "<absent>");
}

TEST_F(SmallPages, PassThroughPagesHandTheirQueryOn) {
  // The caller occurs twice and the first one wins; %7B is handed on still encoded.
  auto taoti = Page("small.tpl", "pop_zytaotitingliEx.tpl", "caller=c&unitId=1&userId=2&taskId=3&paramData=%7B&"
                                                         "answerRecord=r&caller=second");
  EXPECT_EQ(Var(taoti, "_CALLER_"), "c");
  EXPECT_EQ(Var(taoti, "PARAMDATA"), "%7B");
  EXPECT_EQ(Var(taoti, "ANSWERRECORD"), "r");
  EXPECT_EQ(Var(taoti, "USER_ID"), "2");
  EXPECT_EQ(Var(Page("small.tpl", "pop_zytaotitingliEx.tpl"), "UNIT_ID"), "");
  SetVbxAccessToken("tok-1");
  EXPECT_EQ(Var(Page("small.tpl", "main_center.tpl", "x=1"), "VBXACCESSTOKEN"), "tok-1");
  // A second token shows that the value is read at each rendering and not kept from the first.
  SetVbxAccessToken("tok-2");
  EXPECT_EQ(Var(Page("small.tpl", "main_center.tpl"), "VBXACCESSTOKEN"), "tok-2");
  EXPECT_EQ(Var(Page("small.tpl", "upload_info.tpl", "caller=c"), "_CALLER_"), "");
}

}  // namespace
}  // namespace homework_test
