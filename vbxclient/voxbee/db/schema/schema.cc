/*
 * Holds the database layouts as constant data: lists of late columns feed the table lists, and the
 * user tables and views are merged into one creation order at compile time. Nothing here opens a
 * file or runs SQL; callers receive spans over arrays that live as long as the program, so the
 * spans and the pointers inside them may be kept. The lists depend on each other by name and by
 * position: a view or an index may use a late column, and a table's place in the user list decides
 * whether it comes before the views.
 */
#include "vbxclient/voxbee/db/schema/schema.h"

#include <array>
#include <cstddef>
#include <iterator>

namespace schema {
namespace {

using sql::type_bool;
using sql::type_float;
using sql::type_int;
using sql::type_text;

// Late columns, in the order in which the upgrade appends them. curBookExerciseId is appended as TEXT although
// a new vbx_user_ext declares it INTEGER, and isUploaded without the NOT NULL of a new vbx_resultlist: files
// upgraded by earlier versions hold exactly these declarations.

constexpr LateColumn kUserLate[] = {
    {"evaluationTimeStamp", type_text},
    {"testHistoryTimeStamp", type_text},
    {"curBookName", type_text},
};
// Each line is read from left to right before the next one, so curBookNameExt is appended third
// and curBookExerciseName fourth.
constexpr LateColumn kUserExtLate[] = {
    {"curBookExerciseId", type_text},  {"bookExerciseTimeStamp", type_text}, {"curBookNameExt", type_text},
    {"curBookExerciseName", type_text}, {"curBookPhonicsName", type_text},   {"curBookPhonicsPicUrl", type_text},
};
constexpr LateColumn kTaskListLate[] = {
    {"taskScore", type_text},     {"resultRemark", type_text}, {"resultTime", type_text}, {"allowShowScore", type_bool},
    {"correctRead", type_int},    {"showCorrect", type_int},   {"title", type_text},
};
// SQLite ignores ASCII case in column names, so the capital of PartScore does not matter to a
// query. The submitEvalMode here and the submitEvalModel of vbx_evaluation do differ, and one
// cannot stand for the other.
constexpr LateColumn kResultListLate[] = {
    {"isUploaded", type_int}, {"isUploadedWav", type_int}, {"serviceUrl", type_text}, {"submitEvalMode", type_int},
    {"paramData", type_text}, {"totalScore", type_float},  {"PartScore", type_text},  {"recordId", type_int},
};
constexpr LateColumn kPartAbcCatalogLate[] = {
    {"isFilter", type_int},
};
// Both views select these two columns. SQLite resolves the columns of a view when it is queried,
// so in an older file the views can be read only after both have been appended.
constexpr LateColumn kTestTimeInfoLate[] = {
    {"testType", type_int},
    {"showResult", type_int},
};
// Both views join on testId, and the index vbx_evaluation_testId is built on it, so the column
// must exist before that index is made. Rows older than the column hold NULL in it; NULL equals
// nothing in a join, so they stay out of the views until a testId is written.
constexpr LateColumn kEvaluationLate[] = {
    {"testId", type_int},
    {"zipKeys", type_text},
    {"submitEvalModel", type_int},
};
// The history view joins on testId and selects resultContent, and vbx_evaluationScore_testId
// indexes testId. An older file needs these columns before that view can be read or that index
// made.
constexpr LateColumn kEvaluationScoreLate[] = {
    {"testId", type_int}, {"answer", type_text},    {"resultContent", type_text},
    {"uuid", type_text},  {"machineId", type_text}, {"vbxAccessToken", type_text},
};
constexpr LateColumn kFilmTrackCatalogLate[] = {
    {"isOpen", type_int},
};
constexpr LateColumn kFilmTrackNewCatalogLate[] = {
    {"filmType", type_int},
    {"voiceType", type_int},
    {"albumUnitId", type_int},
};
constexpr LateColumn kFilmMyDubUploadLate[] = {
    {"previewImg", type_text},
    {"zipUrl", type_text},
};
// The index vbx_filmsharedtrack_resultUuid covers one of these late columns. CREATE INDEX fails on
// a missing column, so the append has to come first.
constexpr LateColumn kFilmSharedTrackLate[] = {
    {"unitType", type_int},    {"paramData", type_text}, {"serviceUrl", type_text},
    {"resultUuid", type_text}, {"isNewFlow", type_bool}, {"commitId", type_text},
};
constexpr LateColumn kActivityListLate[] = {
    {"belongType", type_int},
    {"isJoined", type_bool},
};
// Shared by vbx_activitystageinfo and vbx_activityhistorystageinfo, so an entry added here is
// appended to both tables and belongs at the end of both definitions.
constexpr LateColumn kStageInfoLate[] = {
    {"showScore", type_int},
    {"trainingType", type_int},
    {"paramData", type_text},
};
constexpr LateColumn kUploadRecordLate[] = {
    {"type", type_int},
};
// The same three columns, in the same order, also end the list of vbx_evaluationScore, but the two
// lists are independent and a change to one does not reach the other.
constexpr LateColumn kIntegalRecordLate[] = {
    {"uuid", type_text},
    {"machineId", type_text},
    {"vbxAccessToken", type_text},
};
constexpr LateColumn kPictureBookCatalogLate[] = {
    {"adapterLesson", type_text},
};

// An empty third member means that there is nothing to append. A column added to such a table's
// definition later also needs a late list here, or files that already hold the table will not gain
// it.
constexpr TableSpec kSysTables[] = {
    {"vbx_system", vbx_system_fields, {}},
    {"vbx_system_ext", vbx_system_ext_fields, {}},
    {"vbx_user", vbx_user_fields, kUserLate},
    {"vbx_user_ext", vbx_user_ext_fields, kUserExtLate},
    {"vbx_wordExBookCatalog", vbx_wordExBookCatalog_fields, {}},
    {"vbx_listenLibCatalog", vbx_listenLibCatalog_fields, {}},
    {"vbx_listenLibItem", vbx_listenLibItem_fields, {}},
    {"vbx_lexiconLibCatalog", vbx_lexiconLibCatalog_fields, {}},
    {"vbx_lexiconLibItem", vbx_lexiconLibItem_fields, {}},
    {"vbx_grammarLibCatalog", vbx_grammarLibCatalog_fields, {}},
    {"vbx_grammarLibItem", vbx_grammarLibItem_fields, {}},
};

// The user database's tables in creation order; the two views follow the first kTablesBeforeViews of them.
constexpr TableSpec kUserTables[] = {
    {"vbx_tasklist", vbx_tasklist_fields, kTaskListLate},
    {"vbx_taskremark", vbx_taskremark_fields, {}},
    {"vbx_resultlist", vbx_resultlist_fields, kResultListLate},
    {"vbx_bookcatalog", vbx_bookcatalog_fields, {}},
    {"vbx_bookexercise", vbx_bookexercise_fields, {}},
    {"vbx_bookextcatalog", vbx_bookextcatalog_fields, {}},
    {"vbx_phonicscatalog", vbx_phonicscatalog_fields, {}},
    {"vbx_phoneticcatalog", vbx_phoneticcatalog_fields, {}},
    {"vbx_partabccatalog", vbx_partabccatalog_fields, kPartAbcCatalogLate},
    {"vbx_testTimeInfo", vbx_testTimeInfo_fields, kTestTimeInfoLate},
    {"vbx_evaluation", vbx_evaluation_fields, kEvaluationLate},
    {"vbx_evaluationScore", vbx_evaluationScore_fields, kEvaluationScoreLate},
    {"vbx_taskAnswerInfo", vbx_taskAnswerInfo_fields, {}},
    // The views are created here.
    {"vbx_initializeInfo", vbx_initializeInfo_fields, {}},
    {"vbx_filmtrackcatalog", vbx_filmtrackcatalog_fields, kFilmTrackCatalogLate},
    {"vbx_filmtrackNewcatalog", vbx_filmtrackNewcatalog_fields, kFilmTrackNewCatalogLate},
    {"vbx_cartoonTempData", vbx_cartoonTempData_fields, {}},
    {"vbx_cartoonAlbumList", vbx_cartoonAlbumList_fields, {}},
    {"vbx_filmMyDubUpload", vbx_filmMyDubUpload_fields, kFilmMyDubUploadLate},
    {"vbx_filmsharedtrack", vbx_filmsharedtrack_fields, kFilmSharedTrackLate},
    {"vbx_testcatalog", vbx_testcatalog_fields, {}},
    {"vbx_playlist", vbx_playlist_fields, {}},
    {"vbx_playwavlist", vbx_playwavlist_fields, {}},
    {"vbx_activitylist", vbx_activitylist_fields, kActivityListLate},
    {"vbx_activityhistorylist", vbx_activityhistorylist_fields, {}},
    {"vbx_activitystageinfo", vbx_activitystageinfo_fields, kStageInfoLate},
    {"vbx_activityhistorystageinfo", vbx_activityhistorystageinfo_fields, kStageInfoLate},
    {"vbx_integrationvalue", vbx_integrationvalue_fields, {}},
    {"vbx_integrationvaluerecord", vbx_integrationvaluerecord_fields, {}},
    {"vbx_noticelist", vbx_noticelist_fields, {}},
    {"vbx_uploadrecord", vbx_uploadrecord_fields, kUploadRecordLate},
    {"vbx_integralInfo", vbx_integralInfo_fields, {}},
    {"vbx_integalRecord", vbx_integalRecord_fields, kIntegalRecordLate},
    {"vbx_pictureBookCatalog", vbx_pictureBookCatalog_fields, kPictureBookCatalogLate},
    {"vbx_pictureBookRecordCatalog", vbx_pictureBookRecordCatalog_fields, {}},
    {"vbx_pictureBookLocalRecord", vbx_pictureBookLocalRecord_fields, {}},
    {"vbx_compositionCorrectionRecord", vbx_compositionCorrectionRecord_fields, {}},
};
// Must grow with each table added to the first group. If one were inserted above
// vbx_taskAnswerInfo while this stayed 13, vbx_taskAnswerInfo would become entry 14 and move
// behind the views. The three tables that the views read, vbx_evaluation, vbx_testTimeInfo and
// vbx_evaluationScore, all lie within the first 13.
constexpr std::size_t kTablesBeforeViews = 13;

// Marker texts: a stored view lacking one of them is dropped and created again. The SELECT texts are kept
// exactly, double blanks and final blank included.
constexpr const char* kListViewMarkers[] = {"testType", "showResult", "zipKeys", "submitEvalModel"};
// evalScore and resultContent are selected from the score table, which the list view does not
// join.
constexpr const char* kHistoryViewMarkers[] = {"testType", "showResult",      "evalScore",
                                               "zipKeys",  "submitEvalModel", "resultContent"};

// The joins are inner, so an evaluation appears only with a matching time row, and in the history
// view also with a score of the same testId and paperId. An evaluation with one time row and two
// such scores, none deleted, gives one row in the list view and two in the history view. The
// string pieces are joined without a separator, so the blank at the end of a piece keeps two words
// apart.
constexpr ViewSpec kUserViews[] = {
    {"vbx_qytklist_view", vbx_qytklist_view_fields,
     "SELECT eval.*, info.ftime, info.etime, info.remark, info.sendDat, info.testLong, info.testType, "
     "info.showResult FROM vbx_evaluation AS eval INNER JOIN vbx_testtimeinfo as info ON eval.testId = "
     "info.testId WHERE  eval.isDel == 0 AND info.isDel == 0 ",
     kListViewMarkers},
    {"vbx_qytkhistory_view", vbx_qytkhistory_view_fields,
     "SELECT eval.*, info.ftime, info.etime, info.remark, info.sendDat, info.testLong, info.testType, "
     "score.evalTime, score.evalScore, info.showResult, score.resultContent  FROM vbx_evaluation AS eval "
     "INNER JOIN vbx_testtimeinfo as info ON eval.testId = info.testId INNER JOIN vbx_evaluationScore as "
     "score ON  eval.testId = score.testId AND eval.paperId = score.paperId WHERE  eval.isDel == 0 AND "
     "info.isDel == 0 AND score.isDel == 0 ",
     kHistoryViewMarkers},
};

// Tables and views of the user database in creation order, built from the two lists above.
constexpr auto kUserObjects = [] {
  constexpr std::size_t kTables = std::size(kUserTables);
  constexpr std::size_t kViews = std::size(kUserViews);
  // Sized for exactly one entry per table and view, here 37 + 2 = 39. Both pointers start as null,
  // and each loop sets one of them.
  std::array<SchemaObject, kTables + kViews> objects{};
  std::size_t n = 0;
  // Fills entries 0 to 12. The address of a table is stored, not a copy, so this list and
  // UserTables() share the same specs.
  for (std::size_t i = 0; i < kTablesBeforeViews; ++i) objects[n++] = {&kUserTables[i], nullptr};
  // The views take entries 13 and 14.
  for (std::size_t i = 0; i < kViews; ++i) objects[n++] = {nullptr, &kUserViews[i]};
  // The index goes on at 13 in kUserTables while n is already 15, so vbx_initializeInfo lands in
  // entry 15 and the last table in entry 38.
  for (std::size_t i = kTablesBeforeViews; i < kTables; ++i) objects[n++] = {&kUserTables[i], nullptr};
  return objects;
}();

// Results by UUID and by task, remarks, answers and tasks by task, upload records by result, dubbing
// tracks by result and unit; the rows of the service's lists by the most selective column of their
// identity.
constexpr IndexSpec kUserIndexes[] = {
    {"vbx_resultlist_resultUuid", "vbx_resultlist", "resultUuid"},
    {"vbx_resultlist_objId", "vbx_resultlist", "objId"},
    {"vbx_tasklist_taskId", "vbx_tasklist", "taskId"},
    {"vbx_taskremark_taskId", "vbx_taskremark", "taskId"},
    {"vbx_taskAnswerInfo_taskId", "vbx_taskAnswerInfo", "taskId"},
    {"vbx_uploadrecord_resultUuid", "vbx_uploadrecord", "resultUuid"},
    {"vbx_filmsharedtrack_resultUuid", "vbx_filmsharedtrack", "resultUuid"},
    {"vbx_filmsharedtrack_unitId", "vbx_filmsharedtrack", "unitId"},
    {"vbx_partabccatalog_unitId", "vbx_partabccatalog", "unitId"},
    {"vbx_pictureBookCatalog_objId", "vbx_pictureBookCatalog", "objId"},
    {"vbx_pictureBookRecordCatalog_recordId", "vbx_pictureBookRecordCatalog", "recordId"},
    {"vbx_testTimeInfo_testId", "vbx_testTimeInfo", "testId"},
    {"vbx_evaluation_testId", "vbx_evaluation", "testId"},
    {"vbx_evaluationScore_testId", "vbx_evaluationScore", "testId"},
    {"vbx_bookexercise_bookId", "vbx_bookexercise", "bookId"},
    {"vbx_activitystageinfo_stageId", "vbx_activitystageinfo", "stageId"},
    {"vbx_activityhistorystageinfo_stageId", "vbx_activityhistorystageinfo", "stageId"},
    {"vbx_activitylist_activityId", "vbx_activitylist", "activityId"},
    {"vbx_integrationvalue_relationId", "vbx_integrationvalue", "relationId"},
    {"vbx_integrationvaluerecord_relationId", "vbx_integrationvaluerecord", "relationId"},
    {"vbx_noticelist_msgId", "vbx_noticelist", "msgId"},
    {"vbx_cartoonAlbumList_unitId", "vbx_cartoonAlbumList", "unitId"},
    {"vbx_filmtrackNewcatalog_unitId", "vbx_filmtrackNewcatalog", "unitId"},
    {"vbx_filmMyDubUpload_resultId", "vbx_filmMyDubUpload", "resultId"},
};

constexpr TableSpec kSettingTables[] = {
    {"vbx_microphoneInfo", vbx_microphoneInfo_fields, {}},
};

// exam_evaluationscore has its own definition and no late columns; the late list of
// vbx_evaluationScore does not apply to it.
constexpr TableSpec kExaminationTables[] = {
    {"exam_evaluationscore", exam_evaluationscore_fields, {}},
};

// A user's results by test: the companion's copy of a result and the client's look for its twin.
constexpr IndexSpec kExaminationIndexes[] = {
    {"exam_evaluationscore_testId", "exam_evaluationscore", "testId"},
};

}  // namespace

// The arrays are constant-initialized, so this and the functions below can be called even while
// other static objects are being built.
std::span<const TableSpec> SysTables() { return kSysTables; }
std::span<const TableSpec> UserTables() { return kUserTables; }
std::span<const ViewSpec> UserViews() { return kUserViews; }
// Has 39 entries against the 37 of UserTables(). A caller must check which pointer of an entry is
// set before using it.
std::span<const SchemaObject> UserObjects() { return kUserObjects; }
std::span<const IndexSpec> UserIndexes() { return kUserIndexes; }
std::span<const TableSpec> SettingTables() { return kSettingTables; }
std::span<const TableSpec> ExaminationTables() { return kExaminationTables; }
std::span<const IndexSpec> ExaminationIndexes() { return kExaminationIndexes; }

}  // namespace schema
