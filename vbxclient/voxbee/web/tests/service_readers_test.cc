// The readers of the request classes on shaped replies: tables of cases per class.
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/web/httpclient_activity.h"
#include "vbxclient/voxbee/web/httpclient_answerRecord.h"
#include "vbxclient/voxbee/web/httpclient_cartoon.h"
#include "vbxclient/voxbee/web/httpclient_correct.h"
#include "vbxclient/voxbee/web/httpclient_listenSpeakExam.h"
#include "vbxclient/voxbee/web/httpclient_notice.h"
#include "vbxclient/voxbee/web/httpclient_taskList.h"
#include "vbxclient/voxbee/web/httpclient_textbook.h"
#include "vbxclient/voxbee/web/tests/outside_tools.h"
#include "vbxclient/voxbee/web/tests/service_request_env.h"

namespace {

constexpr char kStamp[] = "20260101120000";

class ServiceReaderTest : public ServiceRequestTest {
 protected:
  // Runs the request against a fixed reply of its path.
  template <typename R>
  void Answer(R& request, const std::string& path, const std::string& body) {
    service_.SetReplyBody(path, body);
    ASSERT_TRUE(request.row().post ? request.excutePost() : request.excuteRequest()) << body;
  }
};

TEST_F(ServiceReaderTest, TotalPagesOfThePagedLists) {
  struct {
    const char* body;
    int total;
  } cases[] = {{R"({"code":0,"data":{"totalPage":4}})", 4},   {R"({"code":0,"data":{"totalPage":"4"}})", -1},
               {R"({"code":0})", -1},                          {R"({"code":0,"data":[]})", -1},
               {R"({"code":"0","data":{"totalPage":4}})", -1}, {R"({"code":401,"data":{"totalPage":4}})", -1},
               {"[1]", -1}};
  for (const auto& c : cases) {
    httpclient_getPaperList papers(Base());
    papers.setParams("sess-key-1", kStamp, 1, 1);
    Answer(papers, "vbxGate/api/data/listenSpeakExam/getPaperList", c.body);
    EXPECT_EQ(papers.getTotalPage(), c.total) << c.body;
    httpclient_getCurrentTaskList tasks(Base());
    tasks.setParams("sess-key-1", kStamp, 1);
    Answer(tasks, "vbxGate/api/data/task/getCurrentTaskList", c.body);
    EXPECT_EQ(tasks.getTotalPage(), c.total) << c.body;
    httpclient_getCartoonAlbumList albums(Base());
    albums.setParams("sess-key-1", kStamp, "1");
    Answer(albums, "vbxGate/api/data/cartoon/getCartoonAlbumList", c.body);
    EXPECT_EQ(albums.getTotalPage(), c.total) << c.body;
  }
  EXPECT_EQ(runner_->GetServerCode(), 401);  // the 401 reply reached the runner
}

TEST_F(ServiceReaderTest, LessonTextsTakeTheirPositionAndATail) {
  httpclient_getLessonUnitTextList texts(Base());
  texts.setUnitId("300");
  ASSERT_TRUE(texts.excutePost());
  const auto list = texts.getTextList(true);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].id, 39);
  EXPECT_EQ(list[0].unitName, "Unit 1");
  EXPECT_EQ(list[0].datIndex, 0);
  EXPECT_EQ(list[1].datIndex, 1);
  EXPECT_EQ(list[0].createTime, 1600000000000);
  EXPECT_EQ(list[0].duration, 2.5);
  EXPECT_EQ(list[0].evalSecond, 0);  // an integral number is not read
  EXPECT_EQ(list[2].id, 41);
  EXPECT_EQ(list[2].datIndex, 2);
  EXPECT_EQ(list[2].unitId, 300);
  EXPECT_EQ(list[2].content, "");
  struct {
    const char* body;
    bool success;
    size_t count;
  } cases[] = {
      {R"({"code":500,"data":{"textList":[{"id":1},{"id":2}]}})", false, 3},
      {R"({"code":0,"data":{"textList":[{"id":1,"datIndex":7},5]}})", true, 1},  // no tail after a non-object
      {R"({"code":0,"data":{"textList":{}}})", true, 0},
      {R"({"code":0,"data":{"textList":[{"id":"x","unitName":3}]}})", true, 2},
      {"<html>", false, 0},
  };
  for (const auto& c : cases) {
    httpclient_getLessonUnitTextList r(Base());
    Answer(r, "vbxGate/api/data/textbook/getLessonUnitTextList", c.body);
    EXPECT_EQ(r.isSuccess(), c.success) << c.body;
    const auto got = r.getTextList(true);
    EXPECT_EQ(got.size(), c.count) << c.body;
    for (const LessonUnitText& t : got) EXPECT_EQ(t.unitName, "") << c.body;
  }
}

TEST_F(ServiceReaderTest, MenuCountTrainingRolesApplyAndMessages) {
  httpclient_getPCMenu menu(Base());
  menu.setUserId(10086);
  ASSERT_TRUE(menu.excuteRequest());
  std::string text;
  ASSERT_TRUE(menu.getMenu(text));
  EXPECT_EQ(text, R"({"items":["home","tasks"]})");
  std::string stored;
  ASSERT_TRUE(runner_->GetMenuString(stored));
  EXPECT_EQ(stored, text);
  for (const char* body : {"<menu/>", "<other>text</other>", "<menu>", "{\"code\":0}"}) {
    httpclient_getPCMenu bad(Base());
    Answer(bad, "vbxInterface/action/getPCMenu.do", body);
    EXPECT_FALSE(bad.isSuccess()) << body;
    EXPECT_FALSE(bad.getMenu(text)) << body;
  }
  struct {
    const char* body;
    int count;
  } counts[] = {{R"({"code":0,"data":{"newTestCount":4}})", 4}, {R"({"code":0,"data":{"newTestCount":"4"}})", 0},
                {R"({"code":1,"data":{"newTestCount":2}})", 2}, {"[]", 0}};
  for (const auto& c : counts) {
    httpclient_getNewTestCount r(Base());
    r.setParams("sess-key-1", kStamp);
    Answer(r, "vbxGate/api/data/test/getNewTestCount", c.body);
    EXPECT_EQ(r.getNewTestCount(), c.count) << c.body;
  }
  httpclient_getSpecialTrainingList training(Base());
  training.setParams(10086, 5);
  ASSERT_TRUE(training.excuteRequest());
  std::string json = "untouched";
  ASSERT_TRUE(training.getDataJson(json));
  EXPECT_EQ(outside::NormalJson(json), outside::NormalJson(R"([{"name":"Vowels","id":1}])"));
  httpclient_getSpecialTrainingList object(Base());
  Answer(object, "vbxInterface/data/getSpecialTrainingList.do", R"({"code":0,"data":{}})");
  json = "untouched";
  EXPECT_FALSE(object.getDataJson(json));
  EXPECT_EQ(json, "untouched");

  httpclient_getCartoonDubRoles roles(Base());
  roles.setParams(kStamp, 71);
  ASSERT_TRUE(roles.excutePost());
  EXPECT_EQ(roles.getData(), R"([{"role":"Anna"}])");
  httpclient_getCartoonDubRoles objectRoles(Base());
  Answer(objectRoles, "vbxGate/api/data/cartoon/getCartoonDubRoles", R"({"code":0,"data":{"role":1}})");
  EXPECT_EQ(objectRoles.getData(), "");

  httpclient_getApply apply(Base());
  ASSERT_TRUE(apply.excuteRequest());
  ASSERT_TRUE(apply.getResult());
  EXPECT_EQ(outside::NormalJson(apply.getData()),
            outside::NormalJson(R"({"result":true,"applyList":[{"id":1}],"note":"x"})"));
  const std::string refused = R"({"code":200,"data":{"result":false}})";
  httpclient_getApply no(Base());
  Answer(no, "voxbeeweb/index/getApply.do", refused);
  EXPECT_FALSE(no.getResult());
  EXPECT_EQ(no.getData(), refused);

  httpclient_saveEventPaperResult paper(Base() + "act/result");
  paper.setParams(kStamp, 1, "q", "k", 0, "");
  Answer(paper, "act/result", R"({"code":200,"msg":"try later"})");
  EXPECT_FALSE(paper.isSuccess());
  EXPECT_EQ(paper.getMsg(), "try later");
  httpclient_submitCorrectTaskResult accepted(Base());
  accepted.setParams(1, "x");
  Answer(accepted, "vbxGate/api/data/task/submitTaskResult", R"({"code":0,"msg":"ok"})");
  EXPECT_EQ(accepted.getErrorMsg(), "");
  httpclient_submitCorrectTaskResult refusedTask(Base());
  refusedTask.setParams(1, "x");
  Answer(refusedTask, "vbxGate/api/data/task/submitTaskResult", R"({"code":3,"msg":"closed"})");
  EXPECT_EQ(refusedTask.getErrorMsg(), "closed");
}

TEST_F(ServiceReaderTest, EventSuccessIsTheBoolTrue) {
  // The description comes from ActUrl whatever the base, and its addresses lead back to the double.
  httpclient_event described("http://elsewhere.invalid/");
  described.setParams("sess-key-1", kStamp, "EV2026");
  ASSERT_TRUE(described.excuteRequest());
  ASSERT_TRUE(described.isSuccess());
  EXPECT_THAT(described.getResponse(),
              ::testing::HasSubstr("\"stageCacheQueryURL\":\"" + Base() + "act/stageCacheQuery\""));
  struct {
    const char* body;
    bool success;
  } cases[] = {{R"({"success":true})", true}, {R"({"success":"true"})", false}, {R"({"success":1})", false},
               {R"({"code":0})", false}, {"[true]", false}};
  for (const auto& c : cases) {
    httpclient_event event(Base());
    event.setParams("sess-key-1", kStamp, "EV");
    Answer(event, "vbxGate/api/event", c.body);
    EXPECT_EQ(event.isSuccess(), c.success) << c.body;
  }
}

TEST_F(ServiceReaderTest, CartoonVocabulariesGoIntoTheSharedCachesFirstNameKept) {
  httpclient_getCartoonParams params(Base());
  params.setParams("sess-key-1", kStamp, "");
  ASSERT_TRUE(params.excuteRequest());
  params.saveParams();
  httpclient_getCartoonParams later(Base());
  Answer(later, "vbxGate/api/data/cartoon/getCartoonParams",
         R"({"code":0,"data":{"voiceType":[{"value":"1","name":"Renamed"},{"value":"3","name":"Child"},{"name":"x"}]}})");
  later.saveParams();
  runner_->WithSharedCaches([](VbxRunner::SharedCaches& c) {
    EXPECT_EQ(c.cartoonVoiceTypes, (std::map<std::string, std::string>{{"1", "Male"}, {"2", "Female"}, {"3", "Child"}}));
    EXPECT_EQ(c.cartoonFilmTypes, (std::map<std::string, std::string>{{"1", "Film"}}));
    EXPECT_EQ(c.cartoonDifficulties, (std::map<std::string, std::string>{{"0", "Easy"}}));
  });
  httpclient_getCartoonList list(Base());
  list.setParams("sess-key-1", kStamp, "1", "", "", "");
  Answer(list, "vbxGate/api/data/cartoon/getCartoonList", R"({"code":0,"result":false,"timestamp":"1"})");
  EXPECT_FALSE(list.getResult());
  EXPECT_EQ(list.getTimestamp(), "");
}

TEST_F(ServiceReaderTest, AnswerRecordsAndAnswerTexts) {
  httpclient_getQuestionExerciseHistory history(Base() + "history/questionExercise?paperId=5");
  ASSERT_TRUE(history.excuteRequest());
  std::string ids, answers;
  EXPECT_EQ(history.getAnswerRecords(ids, answers), "");
  EXPECT_EQ(ids, "31,,33");
  // The quoted answer is written escaped, so the record stays valid JSON.
  EXPECT_EQ(answers, R"({"questionId":"311","userAnswer":"A"},{"questionId":"312","userAnswer":"say \"hi\""},,)"
                     R"({"questionId":"33","userAnswer":"C"})");
  EXPECT_NE(outside::NormalJson("[" + std::string(R"({"questionId":"312","userAnswer":"say \"hi\""})") + "]"), "");
  httpclient_getQuestionExerciseHistory failed(Base() + "history/questionExercise?paperId=5");
  Answer(failed, "history/questionExercise", R"({"code":1,"data":{"questionList":[{"id":1,"subQuestionList":[]}]}})");
  ids = answers = "kept";
  failed.getAnswerRecords(ids, answers);
  EXPECT_EQ(ids, "kept");
  EXPECT_EQ(answers, "kept");

  const std::string list =
      R"({"code":0,"data":{"totalCount":%d,"dataList":[{"objId":7,"selectName":"B"},{"objId":8,"selectName":"C"},)"
      R"({"objId":7,"selectName":"D"},{"selectName":"E"}]}})";
  struct {
    int objType;
    const char* objId;
    int total;
    const char* text;
  } cases[] = {
      {21, "7", 3, "BD"},  {22, "7x", 9, "BD"},   {21, "9", 3, ""},  {41, "8", 3, "C"},
      {42, "9", 3, " "},   {41, "7", 0, ""},      {1, "0", 2, R"({"questionId":"7","userAnswer":"B"},{"questionId":"8","userAnswer":"C"})"},
      {5, "0", 9, R"({"questionId":"7","userAnswer":"B"},{"questionId":"8","userAnswer":"C"},{"questionId":"7","userAnswer":"D"},)"},
      {21, "", 9, "E"},
  };
  for (const auto& c : cases) {
    httpclient_getResultList r(Base());
    r.setTaskParams("sess-key-1", c.objType, 3, c.objId);
    char body[512];
    snprintf(body, sizeof body, list.c_str(), c.total);
    Answer(r, "vbxGate/api/data/task/getResultList", body);
    EXPECT_EQ(r.getAnswerText(), c.text) << c.objType << " " << c.objId << " " << c.total;
  }
  httpclient_getResultList refused(Base());
  refused.setTaskParams("sess-key-1", 21, 3, "7");
  Answer(refused, "vbxGate/api/data/task/getResultList", R"({"code":401})");
  EXPECT_EQ(refused.getAnswerText(), " ");
  EXPECT_EQ(refused.getResponseText(), R"({"code":401})");
}

// The answer is carried as the text it is: a backslash stays a backslash.
TEST(AnswerEntryTest, TheAnswerTextExactly) {
  struct {
    const char* answer;
    const char* entry;
  } cases[] = {
      {"A", R"({"questionId":"1","userAnswer":"A"})"},
      {R"(a\nb)", R"({"questionId":"1","userAnswer":"a\\nb"})"},
      {"a\nb", R"({"questionId":"1","userAnswer":"a\nb"})"},
      {R"(say "hi")", R"({"questionId":"1","userAnswer":"say \"hi\""})"},
      {R"(C:\dir)", R"({"questionId":"1","userAnswer":"C:\\dir"})"},
      {R"(x","questionId":"9)", R"({"questionId":"1","userAnswer":"x\",\"questionId\":\"9"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(AnswerEntry(1, c.answer), c.entry) << c.answer;
}

}  // namespace
