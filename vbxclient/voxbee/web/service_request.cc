#include "vbxclient/voxbee/web/service_request.h"

#include <rapidjson/document.h>

#include <cmath>
#include <cstdlib>

#include "vbxclient/voxbee/runner/ids.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/util/json_util.h"
#include "vbxclient/voxbee/util/log_helper.h"
#include "vbxclient/voxbee/util/machine_id.h"
#include "vbxclient/voxbee/util/string_util.h"
#include "vbxclient/voxbee/web/request_sign.h"

namespace {

using A = RequestAddress;
using C = RequestCarry;
using T = RequestStamp;
using U = RequestUuid;
using S = ReplySuccess;

// The signed block, signature first and signature last.
#define SIGN_FIRST "sign vbxAccessToken machineId terminalType terminalVersion timestamp uuid"
#define SIGN_LAST "vbxAccessToken machineId terminalType terminalVersion timestamp uuid sign"
// The rest of the token-first block, after the leading parameters.
#define DUB_BLOCK "machineId terminalType terminalVersion timestamp uuid sign"

constexpr bool kGet = false;
constexpr bool kPost = true;

const RequestRow kRows[] = {
    // Start-up, configuration and notices of the older paths.
    {"httpclient_getConfig", kGet, A::kBase, "vbxInterface/config/getConfig.do", 2, 4, false, C::kQuery,
     "os=windows userId terminalType machineId", T::kGiven, U::kLogin, S::kCode0},
    {"httpclient_getKeyWord", kGet, A::kBase, "voxbeeweb/index/getKeyWord.do", 6, 20, false, C::kQuery,
     "userId machineId", T::kGiven, U::kLogin, S::kCode200DataResult},
    {"httpclient_modifyUnitList", kGet, A::kBase, "voxbeeweb/index/modifyUnitList.do", 2, 4, false, C::kQuery,
     "timestamp machineId", T::kGiven, U::kLogin, S::kCode200DataResult},
    {"httpclient_getServerInfo", kGet, A::kBase, "vbxGate/gate/data/getServerInfo", 2, 4, false, C::kQuery,
     "machineId", T::kGiven, U::kLogin, S::kCode0},
    {"httpclient_readNotice", kGet, A::kBase, "voxbeeweb/index/readNotice.do", 6, 20, false, C::kQuery,
     "vbxAccessToken msgId machineId", T::kGiven, U::kLogin, S::kCode200},
    // Listening-and-speaking exams.
    {"httpclient_getPaperCategoryList", kPost, A::kBase, "vbxGate/api/data/listenSpeakExam/getCategoryList", 6, 20,
     false, C::kBody, SIGN_FIRST, T::kGiven, U::kLogin, S::kCode0},
    {"httpclient_getPaperList", kPost, A::kBase, "vbxGate/api/data/listenSpeakExam/getPaperList", 6, 20, false,
     C::kBody, SIGN_FIRST " categoryId page pageSize=1000", T::kGiven, U::kLogin, S::kCode0},
    {"httpclient_getPaperDetail", kPost, A::kBase, "vbxGate/api/data/listenSpeakExam/getPaperDetail", 6, 20, false,
     C::kBody, SIGN_FIRST " paperId comeFrom", T::kGiven, U::kLogin, S::kCode0},
    {"httpclient_getPaperHistoryList", kPost, A::kBase, "vbxGate/api/data/listenSpeakExam/getPaperHistoryList", 6,
     20, false, C::kBody, SIGN_LAST " page pageSize=1000", T::kGiven, U::kLogin, S::kCode0},
    {"httpclient_getPaperHistoryDetail", kPost, A::kBase, "vbxGate/api/data/listenSpeakExam/getPaperHistoryDetail",
     6, 20, false, C::kBody, SIGN_LAST " resultId", T::kGiven, U::kLogin, S::kCode0},
    // Answer records.
    {"httpclient_getQuestionExerciseHistory", kGet, A::kBase, "", 6, 20, false, C::kAmpQuery, SIGN_LAST,
     T::kLocal, U::kLogin, S::kCode0},
    {"httpclient_getResultList", kPost, A::kBase, "vbxGate/api/data/task/getResultList", 6, 20, false, C::kQuery,
     SIGN_FIRST " taskId objType", T::kUnique, U::kLogin, S::kCode0},
    {"httpclient_getResultList.answerRecord", kPost, A::kSetter, "", 6, 20, false, C::kBody, "answerRecord",
     T::kGiven, U::kLogin, S::kCode0},
    // Task lists.
    {"httpclient_getCurrentTaskList", kPost, A::kBase, "vbxGate/api/data/task/getCurrentTaskList", 6, 20, false,
     C::kBody, SIGN_FIRST " page", T::kGiven, U::kLogin, S::kCode0},
    {"httpclient_getHistoryTaskList", kPost, A::kBase, "vbxGate/api/data/task/getHistoryTaskList", 6, 20, false,
     C::kBody, SIGN_FIRST " page", T::kGiven, U::kLogin, S::kCode0},
    // Textbooks and lessons.
    {"httpclient_getTextbookList", kPost, A::kBase, "vbxGate/api/data/textbook/getBookList", 6, 20, false, C::kBody,
     SIGN_FIRST " gradeId bookType filterQuestionExercise filterTextbookAudio", T::kGiven, U::kLogin, S::kCode0},
    {"httpclient_getLessonList", kPost, A::kBase, "vbxGate/api/data/textbook/getLessonList", 6, 20, false, C::kBody,
     SIGN_FIRST " bookId", T::kGiven, U::kLogin, S::kCode0},
    {"httpclient_getLessonPartList", kPost, A::kBase, "vbxGate/api/data/textbook/getLessonPartList", 6, 20, false,
     C::kBody, SIGN_FIRST " unitType lessonId", T::kGiven, U::kLogin, S::kCode0},
    {"httpclient_getLessonUnitTextList", kPost, A::kBase, "vbxGate/api/data/textbook/getLessonUnitTextList", 6, 20,
     true, C::kBody, SIGN_LAST " unitId", T::kUnique, U::kFresh, S::kCode0},
    // Notices, menu and counts.
    {"httpclient_getNoticeList", kGet, A::kBase, "voxbeeweb/index/getNoticeList.do", 6, 20, false, C::kQuery,
     "vbxAccessToken machineId", T::kGiven, U::kLogin, S::kCode200},
    {"httpclient_getPCMenu", kGet, A::kBase, "vbxInterface/action/getPCMenu.do", 6, 20, false, C::kQuery,
     "userId machineId", T::kGiven, U::kLogin, S::kCode0},
    {"httpclient_getNewTestCount", kPost, A::kBase, "vbxGate/api/data/test/getNewTestCount", 6, 20, false, C::kBody,
     SIGN_FIRST, T::kGiven, U::kLogin, S::kCode0},
    {"httpclient_getSpecialTrainingList", kGet, A::kBase, "vbxInterface/data/getSpecialTrainingList.do", 2, 4, false,
     C::kQuery, "userId bookId machineId", T::kGiven, U::kLogin, S::kCode0},
    // Dubbing results: list mode sends page and paramData, result mode resultUUID.
    {"httpclient_getMyCartoonDubResultList", kGet, A::kBase, "vbxGate/api/data/cartoon/getMyCartoonDubResultList", 6,
     20, false, C::kQuery, SIGN_LAST " ?page ?paramData ?resultUUID", T::kGiven, U::kLogin, S::kCode0},
    // Cartoon albums and cartoons.
    {"httpclient_getCartoonAlbumList", kGet, A::kBase, "vbxGate/api/data/cartoon/getCartoonAlbumList", 6, 20, false,
     C::kQuery, SIGN_LAST " page", T::kGiven, U::kLogin, S::kCode0},
    {"httpclient_getCartoonListByAlbumId", kGet, A::kBase, "vbxGate/api/data/cartoon/getCartoonListByAlbumId", 6, 20,
     false, C::kQuery, SIGN_LAST " albumId", T::kGiven, U::kLogin, S::kCode0},
    {"httpclient_getCartoonParams", kGet, A::kBase, "vbxGate/api/data/cartoon/getCartoonParams", 6, 20, false,
     C::kQuery, SIGN_LAST, T::kGiven, U::kLogin, S::kCode0},
    {"httpclient_getCartoonList", kGet, A::kBase, "vbxGate/api/data/cartoon/getCartoonList", 6, 20, false, C::kQuery,
     "vbxAccessToken difficulty ?voiceType ?filmType machineId terminalType terminalVersion timestamp uuid sign page "
     "pageSize=1000",
     T::kGiven, U::kLogin, S::kCode0},
    {"httpclient_getCartoonDubRoles", kPost, A::kBase, "vbxGate/api/data/cartoon/getCartoonDubRoles", 6, 20, false,
     C::kBody, "trainningMode=activity " SIGN_FIRST " id", T::kGiven, U::kLogin, S::kCode0},
    // Activities: the stage paths answer bare arrays.
    {"httpclient_getHomeActivity", kPost, A::kBase, "vbxGate/api/user/getHomeActivity", 6, 20, true, C::kBody,
     "sign vbxAccessToken terminalType terminalVersion timestamp uuid machineId homeType=1", T::kGiven, U::kLogin,
     S::kCode0},
    {"httpclient_getActivityListStage", kGet, A::kBase, "vbxInterface/action/getActivityListStage.do", 6, 20, true,
     C::kQuery, "version=v2 ?stageId ?stageIds vbxAccessToken machineId", T::kGiven, U::kLogin, S::kArray},
    {"httpclient_getActivityListStageHistory", kGet, A::kBase, "vbxInterface/action/getActivityListStage.do", 6, 20,
     true, C::kQuery, "version=v2 stageId machineId", T::kGiven, U::kLogin, S::kArray},
    // Events.
    {"httpclient_saveEventPaperResult", kPost, A::kBase, "", 6, 20, false, C::kBody,
     SIGN_LAST " paperId questionContent submitEvalMode paramData", T::kGiven, U::kLogin, S::kCode0},
    {"httpclient_activityEventRequest", kGet, A::kSetter, "", 6, 20, false, C::kQuery, SIGN_LAST " stageId eventId",
     T::kGiven, U::kLogin, S::kSuccessTrue},
    {"httpclient_limitDurationPop", kPost, A::kLimitPop, "", 6, 20, true, C::kBody,
     SIGN_LAST " eventCode popType=1 state=1", T::kUnique, U::kFresh, S::kCode200},
    {"httpclient_addActivityTimeLog", kPost, A::kBase, "vbxGate/api/data/exercise/addActivityTimeLog", 6, 20, true,
     C::kBody, SIGN_LAST " data", T::kUnique, U::kFresh, S::kCode0},
    // Points, application, event description and stage.
    {"httpclient_getIntegrationValue", kGet, A::kBase, "vbxInterface/data/getIntegrationValue.do", 2, 4, false,
     C::kQuery, "userId actionType relationIds machineId", T::kGiven, U::kLogin, S::kCode0},
    {"httpclient_getApply", kGet, A::kBase, "voxbeeweb/index/getApply.do", 2, 4, false, C::kQuery,
     "accessToken machineId", T::kGiven, U::kLogin, S::kCode200DataResult},
    {"httpclient_event", kGet, A::kActUrl, "vbxGate/api/event", 6, 20, false, C::kQuery, SIGN_LAST " eventCode",
     T::kGiven, U::kLogin, S::kSuccessTrue},
    {"httpclient_activityStageRequest", kGet, A::kSetter, "", 6, 20, false, C::kQuery, SIGN_LAST " stageId grade",
     T::kGiven, U::kLogin, S::kSuccessTrue},
    // Corrections: signed with their own time id and uuid.
    {"httpclient_imgDiscern", kPost, A::kBase, "vbxGate/api/data/correct/imgDiscern", 6, 20, true, C::kBody,
     SIGN_LAST " filePath", T::kUnique, U::kFresh, S::kCode0},
    {"httpclient_recordDetail", kPost, A::kBase, "vbxGate/api/data/correct/recordDetail", 6, 20, true, C::kBody,
     SIGN_LAST " taskId resultId", T::kUnique, U::kFresh, S::kCode0},
    {"httpclient_submitCorrectTaskResult", kPost, A::kBase, "vbxGate/api/data/task/submitTaskResult", 6, 20, true,
     C::kBody, SIGN_LAST " taskId taskType data", T::kUnique, U::kFresh, S::kCode0},
    {"httpclient_viewModel", kPost, A::kBase, "vbxGate/api/data/correct/viewModel", 6, 20, true, C::kBody,
     SIGN_LAST " taskId exerciseId", T::kUnique, U::kFresh, S::kCode0},
    // Study log and common configuration.
    {"httpclient_addStudyLog", kPost, A::kStudyLog, "vbxGate/api/data/exercise/addStudyLog", 6, 16, false, C::kBody,
     "!vbxAccessToken #data displayRecord machineId terminalType terminalVersion timestamp uuid sign", T::kLocal,
     U::kLogin, S::kCode0},
    {"httpclient_getCommonConfig", kPost, A::kBase, "vbxGate/api/common/getConfig", 6, 20, true, C::kBody,
     "vbxAccessToken systemVersion machineId terminalType terminalVersion timestamp uuid sign", T::kGiven,
     U::kFresh, S::kCode0},
    // Exam, test, activity and points results.
    {"httpclient_savePaperResult", kPost, A::kBase, "vbxGate/api/data/listenSpeakExam/savePaperResult", 6, 20, false,
     C::kBody, SIGN_LAST " paperId questionContent submitEvalMode ?paramData", T::kGiven, U::kLogin, S::kCode0},
    {"httpclient_saveTempPaperResult", kPost, A::kBase, "vbxGate/api/data/listenSpeakExam/saveTempPaperResult", 6,
     20, false, C::kBody, SIGN_LAST " paperId actionId questionContent", T::kGiven, U::kLogin, S::kCode0},
    {"httpclient_sendActivityResult", kPost, A::kBase, "vbxGate/api/activity/sendActivityResult", 6, 20, false,
     C::kBody,
     SIGN_FIRST " objId= unitId= activityId stageId resGroupId resId type actionType fraction UUID taskTime state "
                "fileNo files",
     T::kUnique, U::kLogin, S::kCode0},
    {"httpclient_submitTestResult", kPost, A::kBase, "vbxGate/api/data/test/submitTestResult", 6, 20, false,
     C::kBody, SIGN_FIRST " paperId paperScore partScore reportContent resultContent testId submitEvalMode=1",
     T::kUnique, U::kLogin, S::kCode0},
    {"httpclient_sendIntegration", kGet, A::kBase, "vbxGate/api/web/h5/store/sendIntegration", 2, 4, false,
     C::kQuery, "data " SIGN_FIRST, T::kUnique, U::kLogin, S::kCode0},
    // The oral-test units.
    {"httpclient_partlist", kGet, A::kBase, "voxbeeweb/index/partlist.do", 6, 20, false, C::kQuery,
     "sessionKey timestamp pageNum machineId", T::kGiven, U::kLogin, S::kCode200DataResult},
    // Tests and test results: the legacy list server answers a top-level "result".
    {"httpclient_testlist", kGet, A::kLegacyList, "index.do?action=testlist", 6, 20, false, C::kAmpQuery,
     "sessionKey timestamp pageNum machineId", T::kGiven, U::kLogin, S::kResultTrue},
    {"httpclient_getPaperResultList", kGet, A::kLegacyList, "index.do?action=getPaperResultList", 6, 50, false,
     C::kAmpQuery, "sessionKey timestamp pageSize=5 pageNum machineId", T::kGiven, U::kLogin, S::kResultTrue},
    {"httpclient_getHistoryTestList", kPost, A::kBase, "vbxGate/api/data/test/getHistoryTestList", 6, 50, false,
     C::kBody, SIGN_FIRST " page", T::kGiven, U::kLogin, S::kCode0},
    {"httpclient_getCurrentTestList", kPost, A::kBase, "vbxGate/api/data/test/getCurrentTestList", 6, 20, false,
     C::kBody, SIGN_FIRST " page", T::kGiven, U::kLogin, S::kCode0},
    // Picture-book catalogue.
    {"httpclient_getPictureBookList", kPost, A::kBase, "vbxGate/api/data/picturebook/getBookList", 6, 20, true,
     C::kBody, "vbxAccessToken categoryId versionId machineId terminalType terminalVersion timestamp uuid sign",
     T::kGiven, U::kFresh, S::kCode0},
    {"httpclient_getBookCategoryList", kPost, A::kBase, "vbxGate/api/data/picturebook/getCategoryList", 6, 20, true,
     C::kBody, SIGN_LAST, T::kGiven, U::kFresh, S::kCode0},
    {"httpclient_getPictureBookRecord", kPost, A::kBase, "vbxGate/api/data/picturebook/getPictureBookRecord", 6, 20,
     true, C::kBody, "vbxAccessToken bookId page pageSize machineId terminalType terminalVersion timestamp uuid sign",
     T::kUnique, U::kFresh, S::kCode0},
    {"httpclient_deletePictureBookRecord", kPost, A::kBase, "vbxGate/api/data/picturebook/deletePictureBookRecord",
     6, 20, true, C::kBody, "vbxAccessToken recordId machineId terminalType terminalVersion timestamp uuid sign",
     T::kUnique, U::kFresh, S::kCode0},
    // Picture-book reading records, details, exercise lists and progress (token-first order).
    {"httpclient_getPictureBookRecordDetail", kPost, A::kBase,
     "vbxGate/api/data/picturebook/getPictureBookRecordDetail", 6, 20, true, C::kBody,
     "vbxAccessToken recordId " DUB_BLOCK, T::kUnique, U::kFresh, S::kCode0},
    {"httpclient_getBookDetail", kPost, A::kBase, "vbxGate/api/data/picturebook/getBookDetail", 6, 20, true,
     C::kBody, "vbxAccessToken bookId paramData " DUB_BLOCK " taskId", T::kGiven, U::kFresh, S::kCode0},
    {"httpclient_getBookDetailSimple", kPost, A::kBase, "vbxGate/api/data/picturebook/getBookDetailSimple", 6, 20,
     true, C::kBody, "vbxAccessToken bookId paramData " DUB_BLOCK, T::kGiven, U::kFresh, S::kCode0},
    {"httpclient_getBookKeywordList", kPost, A::kBase, "vbxGate/api/data/picturebook/getBookKeywordList", 6, 20,
     true, C::kBody, "vbxAccessToken bookId " DUB_BLOCK " taskId", T::kUnique, U::kFresh, S::kCode0},
    {"httpclient_getBookQuestionList", kPost, A::kBase, "vbxGate/api/data/picturebook/getBookQuestionList", 6, 20,
     true, C::kBody, "vbxAccessToken bookId " DUB_BLOCK " taskId", T::kUnique, U::kFresh, S::kCode0},
    {"httpclient_getBookCompositionList", kPost, A::kBase, "vbxGate/api/data/picturebook/getBookCompositionList", 6,
     20, true, C::kBody, "vbxAccessToken bookId " DUB_BLOCK, T::kUnique, U::kFresh, S::kCode0},
    {"httpclient_getVersionList", kPost, A::kBase, "vbxGate/api/data/picturebook/getVersionList", 6, 20, true,
     C::kBody, "vbxAccessToken " DUB_BLOCK, T::kUnique, U::kFresh, S::kCode0},
    {"httpclient_saveAndGetBookPageStar", kPost, A::kBase, "vbxGate/api/data/picturebook/saveAndGetBookPageStar", 6,
     20, true, C::kBody, "vbxAccessToken #data wordScoreDetail " DUB_BLOCK, T::kUnique, U::kFresh, S::kCode0},
    {"httpclient_saveBookFinishProgress", kPost, A::kBase, "vbxGate/api/data/picturebook/saveBookFinishProgress", 6,
     20, true, C::kBody, "vbxAccessToken #data " DUB_BLOCK, T::kUnique, U::kFresh, S::kCode0},
    {"httpclient_saveUserPictureBookRecord", kPost, A::kBase,
     "vbxGate/api/data/picturebook/saveUserPictureBookRecord", 6, 20, true, C::kBody,
     "vbxAccessToken bookId level #data " DUB_BLOCK, T::kUnique, U::kFresh, S::kCode0},
    {"httpclient_saveUserPictureBookRecordActivity", kPost, A::kSetter, "", 6, 20, true, C::kBody,
     "vbxAccessToken eventId level #data " DUB_BLOCK, T::kUnique, U::kFresh, S::kCode0},
    {"httpclient_saveUserPictureBookRecordZy", kPost, A::kBase,
     "vbxGate/api/data/picturebook/saveUserPictureBookRecord", 6, 20, true, C::kBody,
     "vbxAccessToken taskId bookId level #data " DUB_BLOCK, T::kUnique, U::kFresh, S::kCode0},
    // Homework task and exercise submissions (token-first order).
    {"httpclient_submitTaskResult", kPost, A::kBase, "vbxGate/api/data/task/submitTaskResult", 6, 20, false,
     C::kQuery, "vbxAccessToken taskId fraction_avg taskType machineId terminalType terminalVersion timestamp uuid sign",
     T::kUnique, U::kLogin, S::kCode0},
    {"httpclient_submitTaskResultV2", kPost, A::kBase, "vbxGate/api/data/task/submitTaskResultV2", 6, 20, true,
     C::kBody, "vbxAccessToken taskId taskType data machineId terminalType terminalVersion timestamp uuid sign",
     T::kUnique, U::kFresh, S::kCode0},
    {"httpclient_submitPaperTrainingRecord", kPost, A::kBase, "vbxGate/api/data/exercise/submitPaperTrainingRecord",
     6, 20, true, C::kBody,
     "vbxAccessToken paperId answers machineId terminalType terminalVersion timestamp uuid sign comeFrom=4", T::kUnique,
     U::kFresh, S::kCode0},
    {"httpclient_submitQuestionExercise", kPost, A::kBase, "vbxGate/api/data/exercise/submitQuestionExercise", 6, 20,
     true, C::kBody,
     "vbxAccessToken relationId answers machineId terminalType terminalVersion timestamp uuid sign comeFrom=2 "
     "needAddIntegral=1 actionType=0",
     T::kUnique, U::kFresh, S::kCode0},
    {"httpclient_submitEvaluationResult", kPost, A::kBase, "vbxGate/api/data/textbook/submitEvaluationResult", 6, 20,
     true, C::kBody, SIGN_LAST " taskId data", T::kUnique, U::kFresh, S::kCode0},
    {"httpclient_saveTaskPaperResult", kPost, A::kBase, "vbxGate/api/data/listenSpeakExam/savePaperResult", 6, 20,
     false, C::kBody, SIGN_LAST " paperId questionContent submitEvalMode paramData", T::kGiven, U::kLogin, S::kCode0},
    // Event, contest and practice results: the event's own result and stage addresses carry
    // the signed block in the query and the result in the body.
    {"httpclient_postResultData", kPost, A::kBase, "", 6, 20, false, C::kQuery, SIGN_LAST, T::kUnique, U::kLogin,
     S::kSuccessTrue, "postData"},
    {"httpclient_postResultDataEx", kPost, A::kResultUpdate, "", 6, 20, false, C::kQuery, SIGN_LAST, T::kLocal,
     U::kLogin, S::kSuccessTrue, "postData"},
    {"httpclient_submitStageData", kPost, A::kBase, "", 6, 20, false, C::kQuery, SIGN_LAST, T::kUnique, U::kLogin,
     S::kSuccessTrue, "eventId stageId stageData"},
    {"httpclient_handInPaper", kPost, A::kBase, "vbx-web/paper/handInPaper", 6, 20, false, C::kBody,
     "paperId userId checkRecordUnique=0 taskId=kydstaotiId queryCode= time=%7B%7D answer machineId", T::kGiven,
     U::kLogin, S::kSuccessTrue},
    {"httpclient_sendResult", kPost, A::kBase, "vbxGate/api/data/result/sendResult", 6, 20, false, C::kBody,
     SIGN_FIRST " objId unitId type actionType fraction UUID taskTime state fileNo files", T::kUnique, U::kLogin,
     S::kCode0},
    // Dubbing results by publication type; an unknown type has neither address nor body.
    {"httpclient_saveMyCartoonDubResult", kPost, A::kSetter, "", 6, 20, false, C::kBody, "", T::kLocal, U::kLogin,
     S::kCode0},
    {"httpclient_saveMyCartoonDubResult.99", kPost, A::kBase, "vbxGate/api/data/cartoon/saveMyCartoonDubResult", 6,
     20, false, C::kBody, "vbxAccessToken score paramData cartoonId resultUUID videoUrl " DUB_BLOCK " scoreDataDetail",
     T::kLocal, U::kLogin, S::kCode0},
    {"httpclient_saveMyCartoonDubResult.96", kPost, A::kBase, "vbxGate/api/data/cartoon/saveMyCartoonDubResult", 6,
     20, false, C::kBody, "vbxAccessToken score cartoonId resultUUID videoUrl " DUB_BLOCK " paramData scoreDataDetail",
     T::kLocal, U::kLogin, S::kCode0},
    {"httpclient_saveMyCartoonDubResult.98", kPost, A::kBase, "", 6, 20, false, C::kBody,
     "vbxAccessToken score paramData cartoonId resultUUID videoUrl " DUB_BLOCK " scoreDataDetail", T::kLocal,
     U::kLogin, S::kCode0},
    {"httpclient_saveMyCartoonDubResult.97", kPost, A::kSetter, "", 6, 20, false, C::kBody,
     "vbxAccessToken score cartoonId resultUUID videoUrl " DUB_BLOCK " scoreDataDetail", T::kLocal, U::kLogin,
     S::kCode0},
    // Resource libraries and word-exercise books: XML files on the resource host.
    {"httpclient_grammarLibCatalog", kGet, A::kBase, "/GrammarLib/libCatalog.xml", 6, 20, true, C::kNone, "",
     T::kGiven, U::kLogin, S::kXml},
    {"httpclient_lexiconLibCatalog", kGet, A::kBase, "/LexiconLib/libCatalog.xml", 6, 20, true, C::kNone, "",
     T::kGiven, U::kLogin, S::kXml},
    {"httpclient_listenLibCatalog", kGet, A::kBase, "/ListenLib/libCatalog.xml", 6, 20, true, C::kNone, "",
     T::kGiven, U::kLogin, S::kXml},
    {"httpclient_libBookXml", kGet, A::kBase, "", 6, 20, true, C::kNone, "", T::kGiven, U::kLogin, S::kXml},
    {"httpclient_wordExVersion", kGet, A::kBase, "/WordExLib/version.xml", 2, 4, true, C::kNone, "", T::kGiven,
     U::kLogin, S::kXml},
    {"httpclient_wordExBookCatalog", kGet, A::kBase, "", 6, 20, true, C::kNone, "", T::kGiven, U::kLogin, S::kXml},
    // The books that hold exercise questions: a bare array of ids.
    {"httpclient_getExamQuestionExistBook", kGet, A::kBase, "vbxInterface/action/getExamQuestionExistBook.do", 6, 20,
     false, C::kQuery, "machineId", T::kGiven, U::kLogin, S::kArray},
};

#undef SIGN_FIRST
#undef SIGN_LAST
#undef DUB_BLOCK

// Calls f(key) for every blank-separated key of the row.
template <typename F>
void ForEachKey(std::string_view keys, F&& f) {
  size_t start = 0;
  while (start < keys.size()) {
    size_t end = keys.find(' ', start);
    if (end == std::string_view::npos) end = keys.size();
    if (end > start) f(keys.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

std::string JoinUrl(const std::string& base, const std::string& path) {
  if (base.empty() || path.empty()) return base + path;
  const bool baseSlash = base.back() == '/';
  const bool pathSlash = path.front() == '/';
  if (baseSlash && pathSlash) return base + path.substr(1);
  if (!baseSlash && !pathSlash) return base + "/" + path;
  return base + path;
}

std::string ShortNumber(double value) { return StreamNumber(value); }

bool IsFiniteJsonNumber(std::string_view text) {
  // The parser would skip blanks around the number.
  if (text.empty() || text.find_first_of(" \t\n\r") != text.npos) return false;
  rapidjson::Document doc;
  return ParseJson(text, doc) && doc.IsNumber() && std::isfinite(doc.GetDouble());
}

const RequestRow& FindRequestRow(std::string_view name) {
  for (const RequestRow& row : kRows)
    if (name == row.name) return row;
  CLogHelper::Get().Write("service_request", "FindRequestRow", __LINE__, std::string(name).c_str());
  std::abort();
}

std::vector<const RequestRow*> AllRequestRows() {
  std::vector<const RequestRow*> rows;
  for (const RequestRow& row : kRows) rows.push_back(&row);
  return rows;
}

service_request::service_request(const std::string& baseUrl, std::string_view rowName)
    : httpclient_json(baseUrl, FindRequestRow(rowName).connectTimeout, FindRequestRow(rowName).timeout,
                      FindRequestRow(rowName).plain),
      row_(&FindRequestRow(rowName)) {}

void service_request::setField(std::string_view name, std::string value) {
  for (auto& [key, stored] : fields_) {
    if (key == name) {
      stored = std::move(value);
      return;
    }
  }
  fields_.emplace_back(std::string(name), std::move(value));
}

void service_request::clearField(std::string_view name) {
  for (auto it = fields_.begin(); it != fields_.end(); ++it) {
    if (it->first == name) {
      fields_.erase(it);
      return;
    }
  }
}

std::string service_request::field(std::string_view name) const {
  for (const auto& [key, value] : fields_)
    if (key == name) return value;
  return "";
}

bool service_request::hasField(std::string_view name) const {
  for (const auto& entry : fields_)
    if (entry.first == name) return true;
  return false;
}

std::string service_request::address() const {
  switch (row_->address) {
    case RequestAddress::kBase: return baseUrl;
    case RequestAddress::kActUrl: return runner::ActUrl();
    case RequestAddress::kSetter: return address_;
    case RequestAddress::kLimitPop: return runner::ActivityLimitDurationPopUrl();
    case RequestAddress::kStudyLog: return runner::StudyLogUrl();
    case RequestAddress::kLegacyList: return runner::LegacyListServerUrl();
    case RequestAddress::kResultUpdate: return runner::ActivityResultUpdateUrl();
  }
  return "";
}

std::string service_request::pairs(std::string_view keys, bool ampersandFirst) {
  const std::string token = runner::VbxAccessToken();
  std::string stamp;
  if (row_->stamp == RequestStamp::kGiven) {
    stamp = field("timestamp");
  } else {
    stamp = runner::LocalTimeString();
    if (row_->stamp == RequestStamp::kUnique) runner::MakeUniqueTimeId(stamp);
  }
  const std::string uuid = row_->uuid == RequestUuid::kFresh ? runner::CreateUuid() : runner::LoginUuid();
  std::string out;
  ForEachKey(keys, [&](std::string_view key) {
    std::string value;
    if (const size_t eq = key.find('='); eq != std::string_view::npos) {
      value = key.substr(eq + 1);
      key = key.substr(0, eq);
    } else if (key.front() == '!') {
      key.remove_prefix(1);
      value = field(key);
    } else if (key.front() == '#') {
      key.remove_prefix(1);
      value = DesEncryptToHex(field(key));
    } else if (key == "sign") {
      value = MakeRequestSign(token, stamp, uuid);
    } else if (key == "vbxAccessToken") {
      value = token;
    } else if (key == "accessToken") {
      value = runner::AccessToken();
    } else if (key == "machineId") {
      value = GetMachineId();
    } else if (key == "terminalType") {
      value = "3";
    } else if (key == "terminalVersion") {
      value = runner::ClientVersion();
    } else if (key == "timestamp") {
      value = stamp;
    } else if (key == "uuid") {
      value = uuid;
    } else {
      if (key.front() == '?') {
        key.remove_prefix(1);
        if (!hasField(key)) return;
      }
      value = field(key);
    }
    if (ampersandFirst || !out.empty()) out += '&';
    out.append(key).append("=").append(value);
  });
  return out;
}

std::string service_request::getUrl() {
  std::string url = JoinUrl(address(), row_->path);
  if (row_->carry == RequestCarry::kQuery)
    url += (url.find('?') == std::string::npos ? "?" : "&") + pairs(row_->keys, false);
  else if (row_->carry == RequestCarry::kAmpQuery) url += pairs(row_->keys, true);
  return url;
}

std::string service_request::getPostData() {
  if (row_->carry == RequestCarry::kBody) return pairs(row_->keys, false);
  return row_->bodyKeys != nullptr ? pairs(row_->bodyKeys, false) : std::string();
}
