// The request classes of the one frame against the double: every class's request byte for
// byte (split again by python3), its success rule and each faulty reply of its path.
#include <functional>
#include <memory>
#include <set>

#include "vbxclient/voxbee/runner/activities.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/ids.h"
#include "vbxclient/voxbee/runner/transfers.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/util/machine_id.h"
#include "vbxclient/voxbee/web/httpclient_activity.h"
#include "vbxclient/voxbee/web/httpclient_answerRecord.h"
#include "vbxclient/voxbee/web/httpclient_bookExercise.h"
#include "vbxclient/voxbee/web/httpclient_cartoon.h"
#include "vbxclient/voxbee/web/httpclient_correct.h"
#include "vbxclient/voxbee/web/httpclient_eventResults.h"
#include "vbxclient/voxbee/web/httpclient_homework.h"
#include "vbxclient/voxbee/web/httpclient_libraries.h"
#include "vbxclient/voxbee/web/httpclient_listenSpeakExam.h"
#include "vbxclient/voxbee/web/httpclient_notice.h"
#include "vbxclient/voxbee/web/httpclient_partlist.h"
#include "vbxclient/voxbee/web/httpclient_pictureBook.h"
#include "vbxclient/voxbee/web/httpclient_pictureBookDetail.h"
#include "vbxclient/voxbee/web/httpclient_pictureBookProgress.h"
#include "vbxclient/voxbee/web/httpclient_results.h"
#include "vbxclient/voxbee/web/httpclient_taskList.h"
#include "vbxclient/voxbee/web/httpclient_testList.h"
#include "vbxclient/voxbee/web/httpclient_textbook.h"
#include "vbxclient/voxbee/web/request_sign.h"
#include "vbxclient/voxbee/web/tests/outside_tools.h"
#include "vbxclient/voxbee/web/tests/service_request_env.h"

namespace {

using school_service::Failure;
using school_service::RecordedRequest;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kStamp[] = "20260101120000";
// The signed block, signature first and last; {T} and {U} are the request's own timestamp and
// uuid where the class takes them itself, {S} its signature.
const std::string kFirst = "sign={S}&vbxAccessToken={K}&machineId={M}&terminalType=3&terminalVersion={V}&timestamp={T}&uuid={U}";
const std::string kLast = "vbxAccessToken={K}&machineId={M}&terminalType=3&terminalVersion={V}&timestamp={T}&uuid={U}&sign={S}";

struct Case {
  const char* name;
  const char* method;
  std::string path;   // as the double records it
  std::string pairs;  // the query or the body, with the placeholders
  bool ownStamp;      // the class takes its timestamp itself
  bool freshUuid;
  std::function<std::unique_ptr<service_request>(ServiceRequestTest&)> make;
  std::string query = "";  // the signed query of a class that also sends a body
};

template <typename R, typename F>
std::function<std::unique_ptr<service_request>(ServiceRequestTest&)> Make(F configure, const std::string& suffix = "") {
  return [configure, suffix](ServiceRequestTest& t) -> std::unique_ptr<service_request> {
    auto r = std::make_unique<R>(t.Base() + suffix);
    configure(*r, t);
    return r;
  };
}

std::vector<Case> Cases() {
  const std::string exam = "vbxGate/api/data/listenSpeakExam/";
  const std::string pb = "vbxGate/api/data/picturebook/";
  return {
      {"getPaperCategoryList", "POST", exam + "getCategoryList", kFirst, false, false,
       Make<httpclient_getPaperCategoryList>([](auto& r, auto&) { r.setParams("sess-key-1", kStamp); })},
      {"getPaperList", "POST", exam + "getPaperList", kFirst + "&categoryId=4&page=2&pageSize=1000", false, false,
       Make<httpclient_getPaperList>([](auto& r, auto&) { r.setParams("sess-key-1", kStamp, 4, 2); })},
      {"getPaperDetail", "POST", exam + "getPaperDetail", kFirst + "&paperId=11&comeFrom=2", false, false,
       Make<httpclient_getPaperDetail>([](auto& r, auto&) { r.setParams("sess-key-1", kStamp, 11, 2); })},
      {"getPaperHistoryList", "POST", exam + "getPaperHistoryList", kLast + "&page=1&pageSize=1000", false, false,
       Make<httpclient_getPaperHistoryList>([](auto& r, auto&) { r.setParams(kStamp, 1); })},
      {"getPaperHistoryDetail", "POST", exam + "getPaperHistoryDetail", kLast + "&resultId=501", false, false,
       Make<httpclient_getPaperHistoryDetail>([](auto& r, auto&) { r.setParams(kStamp, 501); })},
      {"getQuestionExerciseHistory", "GET", "history/questionExercise", "paperId=5&" + kLast, true, false,
       Make<httpclient_getQuestionExerciseHistory>([](auto& r, auto&) { r.setUserId(10086); },
                                                   "history/questionExercise?paperId=5")},
      {"getResultList task", "POST", "vbxGate/api/data/task/getResultList", kFirst + "&taskId=3&objType=21", true,
       false, Make<httpclient_getResultList>([](auto& r, auto&) { r.setTaskParams("sess-key-1", 21, 3, "7"); })},
      {"getResultList answer", "POST", "vbx-web/paper/teacherView/55", R"(answerRecord=[{"questionId":"1"}])", false,
       false, Make<httpclient_getResultList>([](auto& r, auto& t) {
         r.setTaskParams("sess-key-1", -1, -1, "");
         r.setAnswerParams(t.Base() + "vbx-web/paper/teacherView/55", R"([{"questionId":"1"}])");
       })},
      {"getCurrentTaskList", "POST", "vbxGate/api/data/task/getCurrentTaskList", kFirst + "&page=3", false, false,
       Make<httpclient_getCurrentTaskList>([](auto& r, auto&) { r.setParams("sess-key-1", kStamp, 3); })},
      {"getHistoryTaskList", "POST", "vbxGate/api/data/task/getHistoryTaskList", kFirst + "&page=1", false, false,
       Make<httpclient_getHistoryTaskList>([](auto& r, auto&) { r.setParams("sess-key-1", kStamp, 1); })},
      {"getTextbookList", "POST", "vbxGate/api/data/textbook/getBookList",
       kFirst + "&gradeId=5&bookType=1&filterQuestionExercise=0&filterTextbookAudio=0", false, false,
       Make<httpclient_getTextbookList>([](auto& r, auto&) { r.setParams(kStamp, 5, 1, 0, 0); })},
      {"getLessonList", "POST", "vbxGate/api/data/textbook/getLessonList", kFirst + "&bookId=8", false, false,
       Make<httpclient_getLessonList>([](auto& r, auto&) { r.setParams(kStamp, 8); })},
      {"getLessonPartList", "POST", "vbxGate/api/data/textbook/getLessonPartList", kFirst + "&unitType=3&lessonId=12",
       false, false, Make<httpclient_getLessonPartList>([](auto& r, auto&) { r.setParams(kStamp, 12, 3); })},
      {"getLessonUnitTextList", "POST", "vbxGate/api/data/textbook/getLessonUnitTextList", kLast + "&unitId=300", true,
       true, Make<httpclient_getLessonUnitTextList>([](auto& r, auto&) { r.setUnitId("300"); })},
      {"getNoticeList", "GET", "voxbeeweb/index/getNoticeList.do", "vbxAccessToken={K}&machineId={M}", false, false,
       Make<httpclient_getNoticeList>([](auto& r, auto&) { r.setParams(9007199254740993LL, "kept-text", 77); })},
      {"getPCMenu", "GET", "vbxInterface/action/getPCMenu.do", "userId=10086&machineId={M}", false, false,
       Make<httpclient_getPCMenu>([](auto& r, auto&) { r.setUserId(10086); })},
      {"getNewTestCount", "POST", "vbxGate/api/data/test/getNewTestCount", kFirst, false, false,
       Make<httpclient_getNewTestCount>([](auto& r, auto&) { r.setParams("sess-key-1", kStamp); })},
      {"getSpecialTrainingList", "GET", "vbxInterface/data/getSpecialTrainingList.do",
       "userId=10086&bookId=5&machineId={M}", false, false,
       Make<httpclient_getSpecialTrainingList>([](auto& r, auto&) { r.setParams(10086, 5); })},
      {"getMyCartoonDubResultList list", "GET", "vbxGate/api/data/cartoon/getMyCartoonDubResultList",
       kLast + "&page=1&paramData=pd", false, false, Make<httpclient_getMyCartoonDubResultList>([](auto& r, auto&) {
         r.setListParams("sess-key-1", kStamp, "1", "pd");
       })},
      {"getMyCartoonDubResultList result", "GET", "vbxGate/api/data/cartoon/getMyCartoonDubResultList",
       kLast + "&resultUUID=r-601", false, false, Make<httpclient_getMyCartoonDubResultList>([](auto& r, auto&) {
         r.setListParams("sess-key-1", kStamp, "1", "pd");
         r.setResultParams("sess-key-1", kStamp, "r-601");
       })},
      {"getCartoonAlbumList", "GET", "vbxGate/api/data/cartoon/getCartoonAlbumList", kLast + "&page=2", false, false,
       Make<httpclient_getCartoonAlbumList>([](auto& r, auto&) { r.setParams("sess-key-1", kStamp, "2"); })},
      {"getCartoonListByAlbumId", "GET", "vbxGate/api/data/cartoon/getCartoonListByAlbumId", kLast + "&albumId=37",
       false, false,
       Make<httpclient_getCartoonListByAlbumId>([](auto& r, auto&) { r.setParams("sess-key-1", kStamp, "37"); })},
      {"getCartoonParams", "GET", "vbxGate/api/data/cartoon/getCartoonParams", kLast, false, false,
       Make<httpclient_getCartoonParams>([](auto& r, auto&) { r.setParams("sess-key-1", kStamp, "third"); })},
      {"getCartoonList", "GET", "vbxGate/api/data/cartoon/getCartoonList",
       "vbxAccessToken={K}&difficulty=&machineId={M}&terminalType=3&terminalVersion={V}&timestamp={T}&uuid={U}"
       "&sign={S}&page=1&pageSize=1000",
       false, false,
       Make<httpclient_getCartoonList>([](auto& r, auto&) { r.setParams("sess-key-1", kStamp, "1", "", "", ""); })},
      {"getCartoonList filtered", "GET", "vbxGate/api/data/cartoon/getCartoonList",
       "vbxAccessToken={K}&difficulty=&voiceType=2&filmType=&machineId={M}&terminalType=3&terminalVersion={V}"
       "&timestamp={T}&uuid={U}&sign={S}&page=2&pageSize=1000",
       false, false,
       Make<httpclient_getCartoonList>([](auto& r, auto&) { r.setParams("sess-key-1", kStamp, "2", "-1", "2", "0"); })},
      {"getCartoonDubRoles", "POST", "vbxGate/api/data/cartoon/getCartoonDubRoles",
       "trainningMode=activity&" + kFirst + "&id=71", false, false,
       Make<httpclient_getCartoonDubRoles>([](auto& r, auto&) { r.setParams(kStamp, 71); })},
      {"getHomeActivity", "POST", "vbxGate/api/user/getHomeActivity",
       "sign={S}&vbxAccessToken={K}&terminalType=3&terminalVersion={V}&timestamp={T}&uuid={U}&machineId={M}"
       "&homeType=1",
       false, false, Make<httpclient_getHomeActivity>([](auto& r, auto&) { r.setParams(10086, -1, kStamp); })},
      {"getActivityListStage list", "GET", "vbxInterface/action/getActivityListStage.do",
       "version=v2&stageIds=211,221&vbxAccessToken={K}&machineId={M}", false, false,
       Make<httpclient_getActivityListStage>([](auto& r, auto&) { r.setStage("211,221", true); })},
      {"getActivityListStage one", "GET", "vbxInterface/action/getActivityListStage.do",
       "version=v2&stageId=211&vbxAccessToken={K}&machineId={M}", false, false,
       Make<httpclient_getActivityListStage>([](auto& r, auto&) { r.setStage("211", false); })},
      {"getActivityListStageHistory", "GET", "vbxInterface/action/getActivityListStage.do",
       "version=v2&stageId=211&machineId={M}", false, false,
       Make<httpclient_getActivityListStageHistory>([](auto& r, auto&) { r.setStageId("211"); })},
      {"saveEventPaperResult", "POST", "act/result",
       kLast + "&paperId=11&questionContent=qc&submitEvalMode=1&paramData=event@pd", false, false,
       Make<httpclient_saveEventPaperResult>(
           [](auto& r, auto&) { r.setParams(kStamp, 11, "qc", "kept-text", 1, "pd"); }, "act/result")},
      {"activityEventRequest", "GET", "act/stageCacheQuery", kLast + "&stageId=211&eventId=77", false, false,
       Make<httpclient_activityEventRequest>(
           [](auto& r, auto& t) { r.setParams("sess-key-1", kStamp, t.Base() + "act/stageCacheQuery", "211", "77"); })},
      {"limitDurationPop", "POST", "act/limitDurationPop", kLast + "&eventCode=EV2026&popType=1&state=1", true, true,
       Make<httpclient_limitDurationPop>([](auto&, auto& t) {
         runner::SetActivityLimitDurationPopUrl(t.Base() + "act/limitDurationPop");
         runner::SetActivityEventCode("EV2026");
       })},
      {"addActivityTimeLog", "POST", "vbxGate/api/data/exercise/addActivityTimeLog", kLast + "&data={D}", true, true,
       Make<httpclient_addActivityTimeLog>([](auto& r, auto&) { r.setParams(60, 2, 77, "1767225600000", 5); })},
      {"getIntegrationValue", "GET", "vbxInterface/data/getIntegrationValue.do",
       "userId=10086&actionType=3&relationIds=5@9@12&machineId={M}", false, false,
       Make<httpclient_getIntegrationValue>([](auto& r, auto&) { r.setParams(10086, 3, "5@9@12"); })},
      {"getApply", "GET", "voxbeeweb/index/getApply.do", "accessToken=ACCESS456&machineId={M}", false, false,
       Make<httpclient_getApply>([](auto& r, auto&) { r.setSessionKey("sess-key-1"); })},
      {"event", "GET", "vbxGate/api/event", kLast + "&eventCode=EV2026", false, false,
       Make<httpclient_event>([](auto& r, auto&) { r.setParams("sess-key-1", kStamp, "EV2026"); }, "not-this-base/")},
      {"activityStageRequest", "GET", "act/stage", kLast + "&stageId=211&grade=3", false, false,
       Make<httpclient_activityStageRequest>(
           [](auto& r, auto& t) { r.setParams("sess-key-1", kStamp, t.Base() + "act/stage", "211", "3"); })},
      {"imgDiscern", "POST", "vbxGate/api/data/correct/imgDiscern", kLast + "&filePath=http://127.0.0.1/img.png", true,
       true, Make<httpclient_imgDiscern>([](auto& r, auto&) { r.setFilePath("http://127.0.0.1/img.png"); })},
      {"recordDetail", "POST", "vbxGate/api/data/correct/recordDetail", kLast + "&taskId=9&resultId=4", true, true,
       Make<httpclient_recordDetail>([](auto& r, auto&) { r.setParams(9, 4); })},
      {"viewModel", "POST", "vbxGate/api/data/correct/viewModel", kLast + "&taskId=9&exerciseId=4", true, true,
       Make<httpclient_viewModel>([](auto& r, auto&) { r.setParams(9, 4); })},
      {"submitCorrectTaskResult", "POST", "vbxGate/api/data/task/submitTaskResult",
       kLast + "&taskId=51&taskType=7&data=hello%2520world", true, true,
       Make<httpclient_submitCorrectTaskResult>([](auto& r, auto&) { r.setParams(51, "hello world"); })},
      {"addStudyLog", "POST", "vbxGate/api/data/exercise/addStudyLog",
       "vbxAccessToken={K}&data={D}&displayRecord=1&machineId={M}&terminalType=3&terminalVersion={V}&timestamp={T}"
       "&uuid={U}&sign={S}",
       true, false,
       Make<httpclient_addStudyLog>(
           [](auto& r, auto& t) {
             runner::SetStudyLogUrl(t.Base());
             runner::SetActivityDisplayRecord(1);
             r.setParams("VBXTOKEN123", R"({"seconds":30,"a":"b&c=d"})");
           },
           "not-this-base/")},
      {"getCommonConfig", "POST", "vbxGate/api/common/getConfig",
       "vbxAccessToken={K}&systemVersion={O}&machineId={M}&terminalType=3&terminalVersion={V}&timestamp={T}"
       "&uuid={U}&sign={S}",
       false, true, Make<httpclient_getCommonConfig>([](auto& r, auto&) { r.setParams(kStamp); })},
      {"savePaperResult", "POST", "vbxGate/api/data/listenSpeakExam/savePaperResult",
       kLast + "&paperId=11&questionContent=qc&submitEvalMode=1&paramData=exam@pd", false, false,
       Make<httpclient_savePaperResult>([](auto& r, auto&) { r.setParamsEx(kStamp, 11, "qc", "kept-text", 1, "pd"); })},
      {"savePaperResult without paramData", "POST", "vbxGate/api/data/listenSpeakExam/savePaperResult",
       kLast + "&paperId=11&questionContent=qc&submitEvalMode=2", false, false,
       Make<httpclient_savePaperResult>([](auto& r, auto&) { r.setParams(kStamp, 11, "qc", "kept-text", 2); })},
      {"saveTempPaperResult", "POST", "vbxGate/api/data/listenSpeakExam/saveTempPaperResult",
       kLast + "&paperId=11&actionId=2&questionContent=qc", false, false,
       Make<httpclient_saveTempPaperResult>([](auto& r, auto&) { r.setParams(kStamp, 11, 2, "qc", "kept-text"); })},
      {"sendActivityResult", "POST", "vbxGate/api/activity/sendActivityResult",
       kFirst + "&objId=&unitId=&activityId=21&stageId=211&resGroupId=3&resId=4&type=5&actionType=6&fraction=85.5"
                "&UUID=res-uuid&taskTime=20260101&state=1&fileNo=2&files=a.mp3",
       true, false, Make<httpclient_sendActivityResult>([](auto& r, auto&) {
         r.setParams("kept-text", 21, 211, 3, 4, 5, 6, 85.5f, "res-uuid", "20260101", 1, 2, "a.mp3");
       })},
      {"submitTestResult", "POST", "vbxGate/api/data/test/submitTestResult",
       kFirst + "&paperId=11&paperScore=100&partScore=1,2&reportContent=rep&resultContent=rc&testId=9"
                "&submitEvalMode=1",
       true, false, Make<httpclient_submitTestResult>([](auto& r, auto&) {
         r.setParams("kept-text", 11, 77.7, 100.0, "1,2", "rc", "rep", 9);
       })},
      {"sendIntegration", "GET", "vbxGate/api/web/h5/store/sendIntegration", "data={D}&" + kFirst, true, false,
       Make<httpclient_sendIntegration>(
           [](auto& r, auto&) { r.setParams("kept-text", R"(great "job")", 5, 0.5, "20260101120000", 1e-05, 3); })},
      {"partlist", "GET", "voxbeeweb/index/partlist.do",
       "sessionKey=4242&timestamp=20250101000000&pageNum=0&machineId={M}", false, false,
       Make<httpclient_partlist>([](auto& r, auto&) { r.setParams("4242", "20250101000000", "0"); })},
      {"testlist", "GET", "index.do",
       "action=testlist&sessionKey=4242&timestamp=20250101000000&pageNum=1&machineId={M}", false, false,
       Make<httpclient_testlist>([](auto& r, auto&) { r.setParams("4242", "20250101000000", "1"); }, "not-this-base/")},
      {"getPaperResultList", "GET", "index.do",
       "action=getPaperResultList&sessionKey=4242&timestamp=20250101000000&pageSize=5&pageNum=1&machineId={M}", false,
       false,
       Make<httpclient_getPaperResultList>([](auto& r, auto&) { r.setParams("4242", "20250101000000", "1"); },
                                           "not-this-base/")},
      {"getHistoryTestList", "POST", "vbxGate/api/data/test/getHistoryTestList", kFirst + "&page=1", false, false,
       Make<httpclient_getHistoryTestList>([](auto& r, auto&) { r.setParams("sess-key-1", kStamp, 1); })},
      {"getCurrentTestList", "POST", "vbxGate/api/data/test/getCurrentTestList", kFirst + "&page=2", false, false,
       Make<httpclient_getCurrentTestList>([](auto& r, auto&) { r.setParams("sess-key-1", kStamp, 2); })},
      {"getPictureBookList", "POST", "vbxGate/api/data/picturebook/getBookList",
       "vbxAccessToken={K}&categoryId=gradeId@1006&versionId=7&machineId={M}&terminalType=3&terminalVersion={V}"
       "&timestamp={T}&uuid={U}&sign={S}",
       false, true, Make<httpclient_getPictureBookList>([](auto& r, auto&) { r.setParams(kStamp, "3", "7"); })},
      {"getPictureBookRecord", "POST", "vbxGate/api/data/picturebook/getPictureBookRecord",
       "vbxAccessToken={K}&bookId=41&page=1&pageSize=10&machineId={M}&terminalType=3&terminalVersion={V}"
       "&timestamp={T}&uuid={U}&sign={S}",
       true, true, Make<httpclient_getPictureBookRecord>([](auto& r, auto&) { r.setParams(kStamp, "41", "1", 10); })},
      {"deletePictureBookRecord", "POST", "vbxGate/api/data/picturebook/deletePictureBookRecord",
       "vbxAccessToken={K}&recordId=91&machineId={M}&terminalType=3&terminalVersion={V}&timestamp={T}&uuid={U}"
       "&sign={S}",
       true, true, Make<httpclient_deletePictureBookRecord>([](auto& r, auto&) { r.setParams(kStamp, "91"); })},
      {"getBookCategoryList", "POST", "vbxGate/api/data/picturebook/getCategoryList", kLast, false, true,
       Make<httpclient_getBookCategoryList>([](auto& r, auto&) { r.setParams(kStamp); })},
      {"submitTaskResult", "POST", "vbxGate/api/data/task/submitTaskResult", "data=%255B%255D", true, false,
       Make<httpclient_submitTaskResult>([](auto& r, auto&) { r.setTask("sess-key-1", 51); })},
      {"submitTaskResultV2", "POST", "vbxGate/api/data/task/submitTaskResultV2",
       "vbxAccessToken={K}&taskId=51&taskType=3&data=a%20b%26c&machineId={M}&terminalType=3&terminalVersion={V}"
       "&timestamp={T}&uuid={U}&sign={S}",
       true, true, Make<httpclient_submitTaskResultV2>([](auto& r, auto&) { r.setParams(51, 3, "a b&c"); })},
      {"submitPaperTrainingRecord", "POST", "vbxGate/api/data/exercise/submitPaperTrainingRecord",
       "vbxAccessToken={K}&paperId=11&answers=x%3D1%26y&machineId={M}&terminalType=3&terminalVersion={V}"
       "&timestamp={T}&uuid={U}&sign={S}&comeFrom=4",
       true, true, Make<httpclient_submitPaperTrainingRecord>([](auto& r, auto&) { r.setParams(11, "x=1&y"); })},
      {"submitQuestionExercise", "POST", "vbxGate/api/data/exercise/submitQuestionExercise",
       "vbxAccessToken={K}&relationId=12&answers=x%3D1%26y&machineId={M}&terminalType=3&terminalVersion={V}"
       "&timestamp={T}&uuid={U}&sign={S}&comeFrom=2&needAddIntegral=1&actionType=0",
       true, true, Make<httpclient_submitQuestionExercise>([](auto& r, auto&) { r.setParams(12, "x=1&y"); })},
      {"submitEvaluationResult", "POST", "vbxGate/api/data/textbook/submitEvaluationResult",
       kLast + "&taskId=51&data=x%253D1%2526y", true, true,
       Make<httpclient_submitEvaluationResult>([](auto& r, auto&) { r.setParams(1, 2, 51, 4, "x=1&y"); })},
      {"saveTaskPaperResult", "POST", "vbxGate/api/data/listenSpeakExam/savePaperResult",
       kLast + "&paperId=11&questionContent=qc&submitEvalMode=1&paramData=task@", false, false,
       Make<httpclient_saveTaskPaperResult>([](auto& r, auto&) { r.setParams(kStamp, 11, "qc", "kept-text", 1, ""); })},
      {"postResultData", "POST", "act/result", R"(postData={"score":90})", true, false,
       Make<httpclient_postResultData>([](auto& r, auto&) { r.setParams("sess-key-1", R"({"score":90})"); },
                                       "act/result"),
       kLast},
      {"postResultDataEx", "POST", "act/resultUpdate", "postData=pd", true, false,
       Make<httpclient_postResultDataEx>(
           [](auto& r, auto& t) {
             runner::SetActivityResultUpdateUrl(t.Base() + "act/resultUpdate");
             r.setParams("sess-key-1", "pd");
           },
           "not-this-base/"),
       kLast},
      {"submitStageData", "POST", "act/stage", "eventId=77&stageId=211&stageData=sd", true, false,
       Make<httpclient_submitStageData>([](auto& r, auto&) { r.setParams("sess-key-1", 77, 211, "sd"); }, "act/stage"),
       kLast},
      {"handInPaper", "POST", "vbx-web/paper/handInPaper",
       "paperId=P9&userId=10086&checkRecordUnique=0&taskId=kydstaotiId&queryCode=&time=%7B%7D&answer=a1"
       "&machineId={M}",
       false, false, Make<httpclient_handInPaper>([](auto& r, auto&) { r.setParams("sess-key-1", "a1", "P9"); })},
      {"sendResult", "POST", "vbxGate/api/data/result/sendResult",
       kFirst + "&objId=5&unitId=6&type=11&actionType=0&fraction=85.5&UUID=res-uuid&taskTime=20260101&state=1"
                "&fileNo=2&files=a.mp3",
       true, false, Make<httpclient_sendResult>([](auto& r, auto&) {
         r.setParams("kept-text", 5, 6, 0, 3, 85.5f, "res-uuid", "20260101", 1, 2, "a.mp3");
       })},
      {"saveMyCartoonDubResult 99", "POST", "vbxGate/api/data/cartoon/saveMyCartoonDubResult",
       "vbxAccessToken={K}&score=85.5&paramData=pd&cartoonId=601&resultUUID=r-1&videoUrl=v.mp4&machineId={M}"
       "&terminalType=3&terminalVersion={V}&timestamp={T}&uuid={U}&sign={S}&scoreDataDetail=dd",
       true, false, Make<httpclient_saveMyCartoonDubResult>([](auto& r, auto&) {
         r.setParams("kept-text", 601, "r-1", 99, "kept-text", 85.5f, "kept-text", "v.mp4", "pd", "dd");
       })},
      {"saveMyCartoonDubResult 96", "POST", "vbxGate/api/data/cartoon/saveMyCartoonDubResult",
       "vbxAccessToken={K}&score=85.5&cartoonId=601&resultUUID=r-1&videoUrl=v.mp4&machineId={M}&terminalType=3"
       "&terminalVersion={V}&timestamp={T}&uuid={U}&sign={S}&paramData=task@pd&scoreDataDetail=dd",
       true, false, Make<httpclient_saveMyCartoonDubResult>([](auto& r, auto&) {
         r.setParams("kept-text", 601, "r-1", 96, "kept-text", 85.5f, "kept-text", "v.mp4", "pd", "dd");
       })},
      {"saveMyCartoonDubResult 98", "POST", "dub/target98",
       "vbxAccessToken={K}&score=85.5&paramData=pd&cartoonId=601&resultUUID=r-1&videoUrl=v.mp4&machineId={M}"
       "&terminalType=3&terminalVersion={V}&timestamp={T}&uuid={U}&sign={S}&scoreDataDetail=dd",
       true, false,
       Make<httpclient_saveMyCartoonDubResult>(
           [](auto& r, auto&) {
             r.setParams("kept-text", 601, "r-1", 98, "kept-text", 85.5f, "kept-text", "v.mp4", "pd", "dd");
           },
           "dub/target98")},
      {"saveMyCartoonDubResult 97", "POST", "dub/target97",
       "vbxAccessToken={K}&score=85.5&cartoonId=601&resultUUID=r-1&videoUrl=v.mp4&machineId={M}&terminalType=3"
       "&terminalVersion={V}&timestamp={T}&uuid={U}&sign={S}&scoreDataDetail=dd",
       true, false,
       Make<httpclient_saveMyCartoonDubResult>(
           [](auto& r, auto& t) {
             r.setParams("kept-text", 601, "r-1", 97, "kept-text", 85.5f, "kept-text", "v.mp4",
                         DesEncryptToHex(t.Base() + "dub/target97"), "dd");
           },
           "not-this-base/")},
      {"getPictureBookRecordDetail", "POST", pb + "getPictureBookRecordDetail",
       "vbxAccessToken={K}&recordId=91&machineId={M}&terminalType=3&terminalVersion={V}&timestamp={T}&uuid={U}&sign={"
       "S}",
       true, true, Make<httpclient_getPictureBookRecordDetail>([](auto& r, auto&) { r.setParams(kStamp, "91"); })},
      {"getBookDetail", "POST", pb + "getBookDetail",
       "vbxAccessToken={K}&bookId=41&paramData=pd&machineId={M}&terminalType=3&terminalVersion={V}&timestamp={T}&uuid={"
       "U}&sign={S}&taskId=0",
       false, true, Make<httpclient_getBookDetail>([](auto& r, auto&) { r.setParams(kStamp, 41, "pd", 0); })},
      {"getBookDetailSimple", "POST", pb + "getBookDetailSimple",
       "vbxAccessToken={K}&bookId=41&paramData=&machineId={M}&terminalType=3&terminalVersion={V}&timestamp={T}&uuid={U}"
       "&sign={S}",
       false, true, Make<httpclient_getBookDetailSimple>([](auto& r, auto&) { r.setParams(kStamp, 41, ""); })},
      {"getBookKeywordList", "POST", pb + "getBookKeywordList",
       "vbxAccessToken={K}&bookId=41&machineId={M}&terminalType=3&terminalVersion={V}&timestamp={T}&uuid={U}&sign={S}&"
       "taskId=8",
       true, true, Make<httpclient_getBookKeywordList>([](auto& r, auto&) { r.setParams(kStamp, 41, 8); })},
      {"getBookQuestionList", "POST", pb + "getBookQuestionList",
       "vbxAccessToken={K}&bookId=41&machineId={M}&terminalType=3&terminalVersion={V}&timestamp={T}&uuid={U}&sign={S}&"
       "taskId=0",
       true, true, Make<httpclient_getBookQuestionList>([](auto& r, auto&) { r.setParams(kStamp, 41, 0); })},
      {"getBookCompositionList", "POST", pb + "getBookCompositionList",
       "vbxAccessToken={K}&bookId=41&machineId={M}&terminalType=3&terminalVersion={V}&timestamp={T}&uuid={U}&sign={S}",
       true, true, Make<httpclient_getBookCompositionList>([](auto& r, auto&) { r.setParams(kStamp, 41); })},
      {"getVersionList", "POST", pb + "getVersionList", kLast, true, true,
       Make<httpclient_getVersionList>([](auto& r, auto&) { r.setParams(kStamp); })},
      {"saveAndGetBookPageStar", "POST", pb + "saveAndGetBookPageStar",
       "vbxAccessToken={K}&data={D}&wordScoreDetail=w1&machineId={M}&terminalType=3&terminalVersion={V}&timestamp={T}&"
       "uuid={U}&sign={S}",
       true, true, Make<httpclient_saveAndGetBookPageStar>([](auto& r, auto&) {
         r.setParams(kStamp, 2, "20260101120000", "85.5", 41, "w1");
       })},
      {"saveBookFinishProgress", "POST", pb + "saveBookFinishProgress",
       "vbxAccessToken={K}&data={D}&machineId={M}&terminalType=3&terminalVersion={V}&timestamp={T}&uuid={U}&sign={S}",
       true, true, Make<httpclient_saveBookFinishProgress>([](auto& r, auto&) {
         r.setParams("kept-text", 41, 3, kStamp, 85.5, 6, 4);
       })},
      {"saveUserPictureBookRecord", "POST", pb + "saveUserPictureBookRecord",
       "vbxAccessToken={K}&bookId=41&level=5&data={D}&machineId={M}&terminalType=3&terminalVersion={V}&timestamp={T}&"
       "uuid={U}&sign={S}",
       true, true, Make<httpclient_saveUserPictureBookRecord>([](auto& r, auto&) { r.setParams(kStamp, 41, 5); })},
      {"saveUserPictureBookRecordActivity", "POST", "act/pictureBookRecord",
       "vbxAccessToken={K}&eventId=77&level=3&data={D}&machineId={M}&terminalType=3&terminalVersion={V}&timestamp={T}&"
       "uuid={U}&sign={S}",
       true, true,
       Make<httpclient_saveUserPictureBookRecordActivity>(
           [](auto& r, auto& t) {
             r.setParams(kStamp, "77", R"({"pages":[]})", t.Base() + "act/pictureBookRecord", 3);
           },
           "not-this-base/")},
      {"saveUserPictureBookRecordZy", "POST", pb + "saveUserPictureBookRecord",
       "vbxAccessToken={K}&taskId=51&bookId=41&level=3&data={D}&machineId={M}&terminalType=3&terminalVersion={V}&"
       "timestamp={T}&uuid={U}&sign={S}",
       true, true, Make<httpclient_saveUserPictureBookRecordZy>([](auto& r, auto&) {
         r.setParams("kept-text", 51, 41, 3, R"({"pages":[]})");
       })},
      {"grammarLibCatalog", "GET", "oss/GrammarLib/libCatalog.xml", "", false, false,
       Make<httpclient_grammarLibCatalog>([](auto&, auto&) {}, "oss/")},
      {"lexiconLibCatalog", "GET", "oss/LexiconLib/libCatalog.xml", "", false, false,
       Make<httpclient_lexiconLibCatalog>([](auto&, auto&) {}, "oss")},
      {"listenLibCatalog", "GET", "oss/ListenLib/libCatalog.xml", "", false, false,
       Make<httpclient_listenLibCatalog>([](auto&, auto&) {}, "oss/")},
      {"libBookXml", "GET", "oss/GrammarLib/11/lib.xml", "", false, false,
       Make<httpclient_libBookXml>([](auto& r, auto&) { r.setParams(11, "/GrammarLib/11/lib.xml"); }, "oss/")},
      {"wordExVersion", "GET", "oss/WordExLib/version.xml", "", false, false,
       Make<httpclient_wordExVersion>([](auto&, auto&) {}, "oss")},
      {"wordExBookCatalog", "GET", "oss/WordExLib/bookCatalog@v7f3.xml", "", false, false,
       Make<httpclient_wordExBookCatalog>([](auto& r, auto&) { r.setVersion("v7f3"); }, "oss")},
      {"getExamQuestionExistBook", "GET", "vbxInterface/action/getExamQuestionExistBook.do", "machineId={M}", false,
       false,
       Make<httpclient_getExamQuestionExistBook>([](auto& r, auto&) { r.setParams("sess-key-1", kStamp, "0"); })},
  };
}

bool Transfer(service_request& r) { return r.row().post ? r.excutePost() : r.excuteRequest(); }

std::string Replace(std::string text, const std::string& mark, const std::string& value) {
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
    text.replace(at, mark.size(), value);
  return text;
}

// The query (after the address's own) or the body of a recorded request.
std::string Pairs(const RecordedRequest& r) {
  if (!r.body.empty()) return r.body;
  const size_t q = r.target.find('?');
  return q == std::string::npos ? "" : r.target.substr(q + 1);
}

std::vector<std::string> Split(const std::string& pairs) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= pairs.size() && !pairs.empty()) {
    size_t end = pairs.find('&', start);
    if (end == std::string::npos) end = pairs.size();
    out.push_back(pairs.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

TEST_F(ServiceRequestTest, EveryClassSendsItsRequestByteForByteAndPassesItsSuccessRule) {
  std::set<std::string> classes;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    service_.ClearRequests();
    auto request = c.make(*this);
    classes.insert(request->row().name);
    ASSERT_TRUE(Transfer(*request));
    EXPECT_TRUE(request->isSuccess());
    const auto requests = service_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& r = requests[0];
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.path, c.path);
    std::string want = c.pairs;
    want = Replace(want, "{K}", "VBXTOKEN123");
    want = Replace(want, "{M}", GetMachineId());
    want = Replace(want, "{V}", runner::ClientVersion());
    want = Replace(want, "{T}", c.ownStamp ? r.Param("timestamp") : kStamp);
    want = Replace(want, "{U}", c.freshUuid ? r.Param("uuid") : kLoginUuid);
    want = Replace(want, "{S}", r.Param("sign"));
    want = Replace(want, "{D}", r.Param("data"));
    want = Replace(want, "{O}", runner::OsVersionName());
    EXPECT_EQ(Pairs(r), want);
    if (!c.query.empty()) {
      std::string query = Replace(c.query, "{K}", "VBXTOKEN123");
      query = Replace(query, "{M}", GetMachineId());
      query = Replace(query, "{V}", runner::ClientVersion());
      query = Replace(query, "{T}", r.Param("timestamp"));
      query = Replace(query, "{U}", kLoginUuid);
      query = Replace(query, "{S}", r.Param("sign"));
      EXPECT_EQ(r.target.substr(r.target.find('?') + 1), query);
    }
    if (c.ownStamp) {

      EXPECT_EQ(r.Param("timestamp").size(), 14u);
    }
    if (c.freshUuid) {
      EXPECT_NE(r.Param("uuid"), kLoginUuid);
    }
    // A task-result query leaves the body empty; answer records carry no signed key.
    if (std::string(c.name) == "getResultList task") {

      EXPECT_EQ(r.body, "");
    }
    // python3 splits the pairs into the same names and values, in the same order.
    auto split = outside::SplitQuery(Pairs(r));
    auto mine = Split(want);
    ASSERT_EQ(split.size(), mine.size());
    for (size_t i = 0; i < mine.size(); ++i) EXPECT_EQ(split[i].substr(0, split[i].find('=')), mine[i].substr(0, mine[i].find('=')));
    // Values kept by the setters never travel.
    EXPECT_THAT(r.target + r.body, Not(HasSubstr("sess-key-1")));
    EXPECT_THAT(r.target + r.body, Not(HasSubstr("kept-text")));
    EXPECT_THAT(r.target + r.body, Not(HasSubstr("9007199254740993")));
    // Time-outs and plain flag as the row says.
    EXPECT_EQ(request->getConnectTimeout(), request->row().connectTimeout);
    EXPECT_EQ(request->getTimeout(), request->row().timeout);
  }
  // Every row of the table is exercised; the older classes have tests of their own.
  const std::set<std::string> older = {"httpclient_getConfig", "httpclient_getKeyWord", "httpclient_modifyUnitList",
                                       "httpclient_getServerInfo", "httpclient_readNotice",
                                       // a dubbing result of an unknown type sends nothing (its own test)
                                       "httpclient_saveMyCartoonDubResult"};
  for (const RequestRow* row : AllRequestRows()) EXPECT_TRUE(classes.count(row->name) || older.count(row->name)) << row->name;
}

TEST_F(ServiceRequestTest, EveryFaultyReplyFailsEverySuccessRule) {
  expect_no_problems_ = true;
  // Nesting too deep to parse is a faulty reply as well, not a crash.
  const Failure failures[] = {Failure::kMalformedJson, Failure::kWrongCode, Failure::kCodeAsText,
                              Failure::kUnauthorized, Failure::kHttp500Html, Failure::kDeepNesting};
  for (const Case& c : Cases()) {
    for (Failure f : failures) {
      SCOPED_TRACE(std::string(c.name) + " failure " + std::to_string(static_cast<int>(f)));
      std::string route = c.path;
      for (const char* prefix : {"vbx-web/paper/teacherView/", "dub/", "oss/"})
        if (c.path.rfind(prefix, 0) == 0) route = prefix;
      service_.SetFailure(route, f);
      runner::SetServerCode(0);
      auto request = c.make(*this);
      ASSERT_TRUE(Transfer(*request));  // a reply is a completed transfer
      EXPECT_FALSE(request->isSuccess());
      // A 401 reaches the runner unless a plain GET skips the check.
      const bool checked = !(request->row().plain && !request->row().post);
      if (f == Failure::kUnauthorized) {
        EXPECT_EQ(runner::ServerCode(), checked ? 401 : 0);
      }
      service_.SetFailure(route, Failure::kNone);
    }
  }
}

TEST_F(ServiceRequestTest, AReplyPastTheTimeOutFailsTheTransfer) {
  service_.SetSlowMs(4600);
  service_.SetFailure("vbxInterface/data/getIntegrationValue.do", Failure::kSlow);
  httpclient_getIntegrationValue slow(Base());
  slow.setParams(10086, 3, "5");
  EXPECT_FALSE(slow.excuteRequest());
  EXPECT_FALSE(slow.isSuccess());
}

TEST_F(ServiceRequestTest, OwnTimestampsRiseByOneWithinASecondAndFreshUuidsNeverRepeat) {
  std::set<std::string> uuids;
  std::string last;
  for (int i = 0; i < 20; ++i) {
    httpclient_viewModel r(Base());
    r.setParams(1, 2);
    const std::string body = r.getPostData();
    const std::string stamp = body.substr(body.find("timestamp=") + 10, 14);
    if (!last.empty()) {

      EXPECT_GT(std::stoll(stamp), std::stoll(last));
    }
    if (!last.empty() && stamp.substr(0, 12) == last.substr(0, 12) && std::stoll(stamp) - std::stoll(last) > 1)
      ADD_FAILURE() << last << " then " << stamp;
    last = stamp;
    uuids.insert(body.substr(body.find("uuid=") + 5, 36));
  }
  EXPECT_EQ(uuids.size(), 20u);
}

TEST_F(ServiceRequestTest, CorrectionDataIsEncodedTwiceAsUtf8) {
  const std::string text = "I like \xC6\xBB\xB9\xFB";  // "I like 苹果" in the ANSI code page
  httpclient_submitCorrectTaskResult r(Base());
  r.setParams(51, text);
  ASSERT_TRUE(r.excutePost());
  const std::string sent = service_.Requests().back().body;
  const std::string data = sent.substr(sent.find("&data=") + 6);
  EXPECT_EQ(data, "I%2520like%2520%25E8%258B%25B9%25E6%259E%259C");
  EXPECT_EQ(outside::UnquoteTwice(data), "I like \xE8\x8B\xB9\xE6\x9E\x9C");
}

TEST_F(ServiceRequestTest, TimeLogDataDecryptsToItsRecord) {
  struct {
    int stageId;
    const char* startTime;
    const char* record;
  } cases[] = {{5, "1767225600000", R"({"duration":60,"type":2,"eventId":77,"startTime":1767225600000,"stageId":5})"},
               {0, "1767225600000", R"({"duration":60,"type":2,"eventId":77,"startTime":1767225600000})"},
               {-3, "soon", R"({"duration":60,"type":2,"eventId":77,"startTime":0})"},
               {1, "99999999999999999999", R"({"duration":60,"type":2,"eventId":77,"startTime":9223372036854775807,"stageId":1})"}};
  for (const auto& c : cases) {
    httpclient_addActivityTimeLog r(Base());
    r.setParams(60, 2, 77, c.startTime, c.stageId);
    ASSERT_TRUE(r.excutePost());
    EXPECT_TRUE(r.isSuccess());
    const RecordedRequest sent = service_.Requests().back();
    EXPECT_EQ(sent.decrypted, c.record);
    EXPECT_EQ(outside::DesDecrypt(sent.Param("data")), c.record);
    EXPECT_EQ(outside::NormalJson(outside::DesDecrypt(sent.Param("data"))), outside::NormalJson(c.record));
    // The signature decrypts to the sent token, version, timestamp and uuid.
    EXPECT_EQ(outside::DesDecrypt(sent.Param("sign")),
              "VBXTOKEN123@3@" + runner::ClientVersion() + "@" + sent.Param("timestamp") + "@" + sent.Param("uuid"));
  }
}

TEST_F(ServiceRequestTest, OnlyHttpAndHttpsAddressesAreRequested) {
  const std::string file = app_dir_ + "/secret.txt";
  { std::ofstream(file) << R"({"success":true})"; }
  httpclient_activityStageRequest local(Base());
  local.setParams("sess-key-1", kStamp, "file://" + file, "1", "3");
  EXPECT_FALSE(local.excuteRequest());
  EXPECT_EQ(local.getResponse(), "");
  httpclient_activityEventRequest other(Base());
  other.setParams("sess-key-1", kStamp, "ftp://127.0.0.1:" + std::to_string(service_.port()) + "/x", "1", "2");
  EXPECT_FALSE(other.excuteRequest());
}

TEST_F(ServiceRequestTest, TheDoubleGzipsAndAnswersHtmlWithStatus500) {
  const std::string base = "http://127.0.0.1:" + std::to_string(service_.port());
  const std::string gz = outside::Run("curl -s --noproxy '*' --compressed -H 'Accept-Encoding: gzip' -D - '" + base +
                                      "/voxbeeweb/index/getNoticeList.do?vbxAccessToken=&machineId=M' "
                                      "-H 'vbx_os: pc' -H 'vbx_key: " + DesEncryptToHex("1700000000000@900001") + "'");
  EXPECT_THAT(gz, HasSubstr("Content-Encoding: gzip"));
  EXPECT_THAT(gz, HasSubstr("\"noticeList\""));
  service_.SetFailure("voxbeeweb/index/getNoticeList.do", Failure::kHttp500Html);
  const std::string html = outside::Run("curl -s --noproxy '*' -D - '" + base +
                                        "/voxbeeweb/index/getNoticeList.do?machineId=M' -H 'vbx_os: pc' "
                                        "-H 'vbx_key: " + DesEncryptToHex("1700000000000@900002") + "'");
  EXPECT_THAT(html, HasSubstr("HTTP/1.1 500"));
  EXPECT_THAT(html, HasSubstr("<html>"));
}

TEST_F(ServiceRequestTest, EncryptedRecordsDecryptWithOpensslAndStayValidJson) {
  httpclient_sendIntegration points(Base());
  points.setParams("kept-text", R"(a "quoted" remark)", 5, 85.5, "20260101120000", 1e-05, 97);
  ASSERT_TRUE(points.excuteRequest());
  EXPECT_EQ(points.getResult(), 1);
  const RecordedRequest sent = service_.Requests().back();
  const std::string record = outside::DesDecrypt(sent.Param("data"));
  EXPECT_EQ(record, R"({"vbxAccessToken":"VBXTOKEN123","remark":"a \"quoted\" remark","objId":"5","fraction":"85.5",)"
                    R"("action_value":"1e-05","createTime":"20260101120000","type":"97"})");
  EXPECT_EQ(outside::NormalJson(record).empty(), false);
  EXPECT_EQ(sent.decrypted, record);

  runner::SetStudyLogUrl(Base());
  const std::string study = R"({"seconds":30,"note":"a&b=c"})";
  httpclient_addStudyLog log(Base() + "elsewhere/");
  log.setParams("VBXTOKEN123", study);
  ASSERT_TRUE(log.excutePost());
  const RecordedRequest logged = service_.Requests().back();
  EXPECT_EQ(logged.path, "vbxGate/api/data/exercise/addStudyLog");
  EXPECT_EQ(outside::DesDecrypt(logged.Param("data")), study);
  EXPECT_EQ(logged.Param("displayRecord"), "0");
}

TEST_F(ServiceRequestTest, ResultRepliesGiveTheirDataCodesAndMessages) {
  struct {
    const char* body;
    int paper, temp, integration;
    const char* msg;
  } cases[] = {
      {R"({"code":0,"msg":"ok","data":42,"result":true})", 42, 42, 1, "ok"},
      {R"({"code":0,"msg":"ok"})", -1, 0, 0, "ok"},
      {R"({"code":0,"data":"42","result":"true"})", -1, 0, 0, ""},
      {R"({"code":500,"msg":"busy","data":1,"result":true})", 1, 1, -1, "busy"},
      {R"({"code":"0","result":true})", -1, 0, -1, ""},
      {"<html>", -1, 0, -1, ""},
  };
  for (const auto& c : cases) {
    service_.SetReplyBody("vbxGate/api/data/listenSpeakExam/savePaperResult", c.body);
    service_.SetReplyBody("vbxGate/api/data/listenSpeakExam/saveTempPaperResult", c.body);
    service_.SetReplyBody("vbxGate/api/web/h5/store/sendIntegration", c.body);
    httpclient_savePaperResult paper(Base());
    paper.setParams(kStamp, 1, "q", "k", 1);
    ASSERT_TRUE(paper.excutePost());
    EXPECT_EQ(paper.getData(), c.paper) << c.body;
    EXPECT_EQ(paper.getMsg(), c.msg) << c.body;
    httpclient_saveTempPaperResult temp(Base());
    temp.setParams(kStamp, 1, 2, "q", "k");
    ASSERT_TRUE(temp.excutePost());
    EXPECT_EQ(temp.getData(), c.temp) << c.body;
    httpclient_sendIntegration points(Base());
    points.setParams("k", "r", 1, 1, "t", 1, 1);
    ASSERT_TRUE(points.excuteRequest());
    EXPECT_EQ(points.getResult(), c.integration) << c.body;
  }
  // No transfer: every accessor gives its failure value.
  httpclient_savePaperResult unreachable("http://127.0.0.1:1/");
  unreachable.setParams(kStamp, 1, "q", "k", 1);
  EXPECT_FALSE(unreachable.excutePost());
  EXPECT_EQ(unreachable.getData(), -1);
  httpclient_sendIntegration none("http://127.0.0.1:1/");
  EXPECT_FALSE(none.excuteRequest());
  EXPECT_EQ(none.getResult(), -1);
}

TEST_F(ServiceRequestTest, NumbersAreWrittenAsTheStreamWritesThem) {
  struct {
    double value;
    const char* text;
  } cases[] = {{85.5, "85.5"}, {100.0, "100"}, {0.125, "0.125"}, {1234567.0, "1.23457e+06"}, {1e-05, "1e-05"},
               {0.1, "0.1"}, {-2.5, "-2.5"}};
  for (const auto& c : cases) EXPECT_EQ(ShortNumber(c.value), c.text);
  // A float goes through single precision first.
  httpclient_sendActivityResult r(Base());
  r.setParams("k", 1, 2, 3, 4, 5, 6, 90.3f, "u", "t", 0, 0, "");
  const std::string body = r.getPostData();
  EXPECT_THAT(body, HasSubstr("&fraction=90.3&"));
}

TEST_F(ServiceRequestTest, TaskItemsTravelTwiceEncodedWithTheLastFiguresInTheQuery) {
  httpclient_submitTaskResult task(Base());
  task.setTask("sess-key-1", 51);
  const std::string items[] = {R"({"objId":1,"score":"a b"})", R"({"objId":2})", R"({"objId":3,"x":"&"})"};
  task.setParams(1, 5, 60.0f, items[0]);
  task.setParams(2, 6, 70.25f, items[1]);
  task.setParams(3, 7, 87.5f, items[2]);
  ASSERT_TRUE(task.excutePost());
  EXPECT_TRUE(task.isSuccess());
  const RecordedRequest sent = service_.Requests().back();
  EXPECT_EQ(outside::UnquoteTwice(sent.body.substr(5)), "[" + items[0] + "," + items[1] + "," + items[2] + "]");
  EXPECT_EQ(outside::NormalJson(outside::UnquoteTwice(sent.body.substr(5))).empty(), false);
  const std::string query = sent.target.substr(sent.target.find('?') + 1);
  EXPECT_EQ(query, "vbxAccessToken=VBXTOKEN123&taskId=51&fraction_avg=87.5&taskType=7&machineId=" + GetMachineId() +
                       "&terminalType=3&terminalVersion=" + runner::ClientVersion() +
                       "&timestamp=" + sent.Param("timestamp") + "&uuid=" + kLoginUuid + "&sign=" + sent.Param("sign"));
}

TEST_F(ServiceRequestTest, ExerciseRepliesAndTheEvaluationRecordId) {
  httpclient_submitPaperTrainingRecord paper(Base());
  paper.setParams(11, "a");
  ASSERT_TRUE(paper.excutePost());
  EXPECT_EQ(paper.getQueryCode(), "Q77");
  EXPECT_EQ(paper.getScore(), 92.5);
  httpclient_submitQuestionExercise question(Base());
  question.setParams(12, "a");
  ASSERT_TRUE(question.excutePost());
  EXPECT_EQ(question.getExerciseId(), "E5");
  EXPECT_EQ(question.getScore(), 80);
  runner::UserDatabase();
  outside::Sqlite(app_dir_ + "/10086.db",
                  "INSERT INTO vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction, taskTime, "
                  "isLocalOnly, isReady, state, fileNo, isUploaded) VALUES "
                  "('r''1', 1, 1, 1, 1, 0, 't', 0, 0, 0, 0, 0), ('r''1', 2, 1, 1, 1, 0, 't', 0, 0, 0, 0, 0), "
                  "('other', 3, 1, 1, 1, 0, 't', 0, 0, 0, 0, 0)");
  httpclient_submitEvaluationResult evaluation(Base());
  evaluation.setParams(0, 0, 51, 0, "d");
  ASSERT_TRUE(evaluation.excutePost());
  ASSERT_EQ(evaluation.getRecordId(), 3301);
  evaluation.saveRecordId("r'1", evaluation.getRecordId());
  evaluation.saveRecordId("", 9);
  EXPECT_THAT(outside::Sqlite(app_dir_ + "/10086.db", "SELECT objId, quote(recordId) FROM vbx_resultlist ORDER BY _ID"),
              ::testing::ElementsAre("1|3301", "2|NULL", "3|NULL"));
  service_.SetReplyBody("vbxGate/api/data/textbook/submitEvaluationResult", R"({"code":0})");
  httpclient_submitEvaluationResult noData(Base());
  noData.setParams(0, 0, 51, 0, "d");
  ASSERT_TRUE(noData.excutePost());
  EXPECT_EQ(noData.getRecordId(), 0);
}

TEST_F(ServiceRequestTest, PracticeResultsMapTheirTypeAndActionType) {
  struct {
    int type, actionType, objId;
    const char* sentType;
    const char* sentAction;
  } cases[] = {{0, 3, 0, "10", "1"}, {0, 3, 5, "11", "0"}, {0, 2, 5, "8", "0"}, {1, 2, 0, "9", "1"},
               {1, 3, 5, "1", "0"},  {2, 2, -1, "2", "1"}, {2, 9, 3, "2", "0"}, {10, 0, 4, "11", "0"}};
  for (const auto& c : cases) {
    httpclient_sendResult r(Base());
    r.setParams("k", c.objId, 1, c.type, c.actionType, 90.3f, "u", "t", 0, 0, "");
    const std::string body = r.getPostData();
    SCOPED_TRACE(body);
    EXPECT_THAT(body, HasSubstr(std::string("&type=") + c.sentType + "&actionType=" + c.sentAction + "&fraction=90.3&"));
  }
}

TEST_F(ServiceRequestTest, EventResultsContestPapersAndDubbingResults) {
  expect_no_problems_ = true;
  // Two event results within one second carry different timestamps; an address with a query
  // gets the signed block after "&".
  httpclient_postResultData first(Base() + "act/result?round=2");
  first.setParams("sess-key-1", "a");
  ASSERT_TRUE(first.excutePost());
  EXPECT_TRUE(first.isSuccess());
  httpclient_postResultData second(Base() + "act/result");
  second.setParams("sess-key-1", "b");
  ASSERT_TRUE(second.excutePost());
  const auto sent = service_.Requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].target.rfind("/act/result?round=2&vbxAccessToken=VBXTOKEN123&", 0), 0u) << sent[0].target;
  EXPECT_NE(sent[0].Param("timestamp"), sent[1].Param("timestamp"));

  // A refusal passes the service's message on.
  service_.SetReplyBody("act/result", R"({"success":false,"msg":"closed"})");
  httpclient_postResultData refused(Base() + "act/result");
  refused.setParams("sess-key-1", "a");
  ASSERT_TRUE(refused.excutePost());
  EXPECT_FALSE(refused.isSuccess());
  EXPECT_EQ(refused.getMsg(), "closed");

  // Before any stage reply set the update address the URL is only the query: no transfer.
  runner::SetActivityResultUpdateUrl("");
  httpclient_postResultDataEx early(Base());
  early.setParams("sess-key-1", "a");
  EXPECT_FALSE(early.excutePost());

  // The contest paper's query code, and none from a refusal.
  httpclient_handInPaper paper(Base());
  paper.setParams("sess-key-1", "x", "P1");
  ASSERT_TRUE(paper.excutePost());
  EXPECT_EQ(paper.getQueryCode(), "QC-88");
  service_.SetReplyBody("vbx-web/paper/handInPaper", R"({"success":false,"queryCode":7})");
  httpclient_handInPaper other(Base());
  other.setParams("sess-key-1", "x", "P1");
  ASSERT_TRUE(other.excutePost());
  EXPECT_FALSE(other.isSuccess());
  EXPECT_EQ(other.getQueryCode(), "");

  // The dubbing result's data; an unknown type or an undecryptable target sends nothing.
  httpclient_saveMyCartoonDubResult dub(Base());
  dub.setParams("k", 601, "r-1", 99, "k", 85.5f, "k", "v", "pd", "dd");
  ASSERT_TRUE(dub.excutePost());
  EXPECT_EQ(dub.getData(), "share-601");
  const size_t before = service_.Requests().size();
  for (auto [type, paramData] : {std::pair{95, "pd"}, std::pair{100, "pd"}, std::pair{97, "zz"}}) {
    httpclient_saveMyCartoonDubResult none(Base());
    none.setParams("k", 601, "r-1", type, "k", 85.5f, "k", "v", paramData, "dd");
    if (type != 97) {
      EXPECT_EQ(none.getUrl(), "") << type;
      EXPECT_EQ(none.getPostData(), "") << type;
    }
    EXPECT_FALSE(none.excutePost()) << type;
    EXPECT_EQ(none.getData(), "") << type;
  }
  EXPECT_EQ(service_.Requests().size(), before);
}

}  // namespace
