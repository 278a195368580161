// The column definitions and the creation lists against the file format, written out here column by column
// as "name TYPE [NOT NULL]" (BOOL: a truth value stored as INTEGER), and checked in SQLite itself.
#include "vbxclient/voxbee/db/schema/schema.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// One row of the expectation table: a definition array of the schema paired with its columns
// written out by hand. The tests flatten both sides to Column vectors, so a change to a definition
// has to be repeated here before the tests pass again.
struct Expected {
  // The SQL name in its exact spelling. FindExpected compares it with regard to case, although
  // SQLite itself would not.
  const char* name;
  // Points at the key entry of the definition and owns nothing.
  // CataloguesListEveryFileInCreationOrder compares this pointer itself, so it must be the very
  // array that the catalogue uses and not an equal copy.
  const sql::Field* fields;
  const char* columns;  // every column after "_ID", in file order
};

// clang-format off
const Expected kExpected[] = {
    // sys.db
    {"vbx_system", vbx_system_fields,
     "lastLoginUserId INTEGER, zipLogTimeStamp TEXT"},
    {"vbx_system_ext", vbx_system_ext_fields,
     "wordExVerMd5 TEXT"},
    {"vbx_user", vbx_user_fields,
     "userId INTEGER NOT NULL, username TEXT NOT NULL, userNames TEXT, pwd TEXT, picurl TEXT, gradeName TEXT, "
     "area TEXT, className TEXT, isRememberMe BOOL, curBookId INTEGER, bookCatalogTimeStamp TEXT, "
     "partAbcCatalogTimeStamp TEXT, testCatalogTimeStamp TEXT, taskListTimeStamp TEXT, taskRemarkTimeStamp TEXT, "
     "resultListTimeStamp TEXT, evaluationTimeStamp TEXT, testHistoryTimeStamp TEXT, curBookName TEXT"},
    {"vbx_user_ext", vbx_user_ext_fields,
     "userId INTEGER NOT NULL, curBookExtId INTEGER, curBookPhonicsId INTEGER, filmTrackCatalogTimeStamp TEXT, "
     "filmSharedTrackTimeStamp TEXT, curBookExerciseId INTEGER, bookExerciseTimeStamp TEXT, curBookNameExt TEXT, "
     "curBookExerciseName TEXT, curBookPhonicsName TEXT, curBookPhonicsPicUrl TEXT"},
    {"vbx_wordExBookCatalog", vbx_wordExBookCatalog_fields,
     "bookId INTEGER NOT NULL, bookName TEXT NOT NULL, lessonList TEXT"},
    {"vbx_listenLibCatalog", vbx_listenLibCatalog_fields,
     "libId INTEGER NOT NULL, libName TEXT, gradRange TEXT, schemeId INTEGER NOT NULL, libXml TEXT, libZip TEXT, "
     "libXml_old TEXT, tagScheme TEXT"},
    {"vbx_listenLibItem", vbx_listenLibItem_fields,
     "libId INTEGER NOT NULL, bookId INTEGER NOT NULL, bookName TEXT, itemId TEXT NOT NULL, itemCnt TEXT, "
     "itemMp3 TEXT, itemCnt_old TEXT, itemMp3_old TEXT, hitCount INTEGER, itemTags TEXT"},
    {"vbx_lexiconLibCatalog", vbx_lexiconLibCatalog_fields,
     "libId INTEGER NOT NULL, libName TEXT, gradRange TEXT, schemeId INTEGER NOT NULL, libXml TEXT, libZip TEXT, "
     "libXml_old TEXT, tagScheme TEXT"},
    {"vbx_lexiconLibItem", vbx_lexiconLibItem_fields,
     "libId INTEGER NOT NULL, bookId INTEGER NOT NULL, bookName TEXT, itemId TEXT NOT NULL, itemCnt TEXT, "
     "itemMp3 TEXT, itemCnt_old TEXT, itemMp3_old TEXT, hitCount INTEGER, itemTags TEXT"},
    {"vbx_grammarLibCatalog", vbx_grammarLibCatalog_fields,
     "libId INTEGER NOT NULL, libName TEXT, gradRange TEXT, schemeId INTEGER NOT NULL, libXml TEXT, libZip TEXT, "
     "libXml_old TEXT, tagScheme TEXT"},
    {"vbx_grammarLibItem", vbx_grammarLibItem_fields,
     "libId INTEGER NOT NULL, bookId INTEGER NOT NULL, bookName TEXT, itemId TEXT NOT NULL, itemCnt TEXT, "
     "itemMp3 TEXT, itemCnt_old TEXT, itemMp3_old TEXT, hitCount INTEGER, itemTags TEXT"},

    // A user's database: tasks, results and tests.
    {"vbx_tasklist", vbx_tasklist_fields,
     "taskId INTEGER NOT NULL, ftime TEXT NOT NULL, etime TEXT NOT NULL, remark TEXT, sendDat TEXT, unitList TEXT, "
     "isSubmit BOOL NOT NULL, taskType INTEGER NOT NULL, taskScore TEXT, resultRemark TEXT, resultTime TEXT, "
     "allowShowScore BOOL, correctRead INTEGER, showCorrect INTEGER, title TEXT"},
    {"vbx_taskremark", vbx_taskremark_fields,
     "taskId INTEGER NOT NULL, content TEXT, createTime TEXT"},
    {"vbx_resultlist", vbx_resultlist_fields,
     "resultUuid TEXT NOT NULL, objId INTEGER NOT NULL, unitId INTEGER NOT NULL, type INTEGER NOT NULL, "
     "actionType INTEGER NOT NULL, fraction REAL NOT NULL, taskTime TEXT NOT NULL, isLocalOnly BOOL NOT NULL, "
     "isReady BOOL NOT NULL, sendData TEXT, state INTEGER NOT NULL, fileNo INTEGER NOT NULL, "
     "isUploaded INTEGER NOT NULL, isUploadedWav INTEGER, serviceUrl TEXT, submitEvalMode INTEGER, paramData TEXT, "
     "totalScore REAL, PartScore TEXT, recordId INTEGER"},
    {"vbx_testTimeInfo", vbx_testTimeInfo_fields,
     "testId INTEGER NOT NULL, ftime TEXT NOT NULL, etime TEXT NOT NULL, remark TEXT, sendDat TEXT, "
     "testLong INTEGER, isDel BOOL, testType INTEGER, showResult INTEGER"},
    {"vbx_evaluation", vbx_evaluation_fields,
     "paperId INTEGER NOT NULL, unitType INTEGER NOT NULL, paperName TEXT NOT NULL, content TEXT, gradeName TEXT, "
     "zipFile TEXT, isDel BOOL, testId INTEGER, zipKeys TEXT, submitEvalModel INTEGER"},
    {"vbx_evaluationScore", vbx_evaluationScore_fields,
     "paperId INTEGER NOT NULL, paperScore REAL NOT NULL, evalScore REAL NOT NULL, evalScoreDetail TEXT, "
     "reportContent TEXT, evalTime TEXT, isUploaded BOOL, isDel BOOL, testId INTEGER, answer TEXT, "
     "resultContent TEXT, uuid TEXT, machineId TEXT, vbxAccessToken TEXT"},
    {"vbx_taskAnswerInfo", vbx_taskAnswerInfo_fields,
     "taskId INTEGER NOT NULL, unitId INTEGER NOT NULL, unitType INTEGER, actionType INTEGER, "
     "paperScore REAL NOT NULL, evalScore REAL NOT NULL, evalScoreDetail TEXT, answer TEXT, resultContent TEXT, "
     "reportContent TEXT, evalTime TEXT, isReady BOOL NOT NULL, isUploaded BOOL, isDel BOOL"},
    {"vbx_testcatalog", vbx_testcatalog_fields,
     "testId INTEGER NOT NULL, testName TEXT NOT NULL, picurl TEXT, gradeName TEXT, unitList TEXT, isDel BOOL"},
    {"vbx_partabccatalog", vbx_partabccatalog_fields,
     "unitId INTEGER NOT NULL, unitName TEXT NOT NULL, unitType INTEGER NOT NULL, picurl TEXT, content TEXT, "
     "gradeName TEXT, zipFile TEXT, isDel BOOL, isFilter INTEGER"},
    {"vbx_initializeInfo", vbx_initializeInfo_fields,
     "initItem TEXT NOT NULL, initValue TEXT"},
    {"vbx_uploadrecord", vbx_uploadrecord_fields,
     "resultUuid TEXT NOT NULL, wavItem TEXT NOT NULL, uploadTotal INTEGER, uploadNow INTEGER, "
     "uploadSpeed INTEGER, uploadStatus INTEGER, isDel BOOL, type INTEGER"},
    {"vbx_qytklist_view", vbx_qytklist_view_fields,
     "paperId INTEGER NOT NULL, unitType INTEGER NOT NULL, paperName TEXT NOT NULL, content TEXT, gradeName TEXT, "
     "zipFile TEXT, isDel BOOL, testId INTEGER, zipKeys TEXT, submitEvalModel INTEGER, ftime TEXT NOT NULL, "
     "etime TEXT NOT NULL, remark TEXT, sendDat TEXT, testLong INTEGER, testType INTEGER, showResult INTEGER"},
    {"vbx_qytkhistory_view", vbx_qytkhistory_view_fields,
     "paperId INTEGER NOT NULL, unitType INTEGER NOT NULL, paperName TEXT NOT NULL, content TEXT, gradeName TEXT, "
     "zipFile TEXT, isDel BOOL, testId INTEGER, zipKeys TEXT, submitEvalModel INTEGER, ftime TEXT NOT NULL, "
     "etime TEXT NOT NULL, remark TEXT, sendDat TEXT, testLong INTEGER, testType INTEGER, evalTime TEXT, "
     "evalScore REAL, showResult INTEGER, resultContent TEXT"},

    // A user's database: books and media catalogs.
    {"vbx_bookcatalog", vbx_bookcatalog_fields,
     "bookId INTEGER NOT NULL, bookName TEXT NOT NULL, picurl TEXT, gradeName TEXT, lessonList TEXT, isDel BOOL"},
    {"vbx_bookextcatalog", vbx_bookextcatalog_fields,
     "bookId INTEGER NOT NULL, bookName TEXT NOT NULL, picurl TEXT, gradeName TEXT, lessonList TEXT, isDel BOOL, "
     "publishName TEXT"},
    {"vbx_phonicscatalog", vbx_phonicscatalog_fields,
     "bookId INTEGER NOT NULL, bookName TEXT NOT NULL, picurl TEXT, gradeName TEXT, lessonList TEXT, isDel BOOL"},
    {"vbx_phoneticcatalog", vbx_phoneticcatalog_fields,
     "bookId INTEGER NOT NULL, bookName TEXT NOT NULL, picurl TEXT, gradeName TEXT, lessonList TEXT, isDel BOOL"},
    {"vbx_bookexercise", vbx_bookexercise_fields,
     "bookId INTEGER NOT NULL, isDel BOOL"},
    {"vbx_filmtrackcatalog", vbx_filmtrackcatalog_fields,
     "unitId INTEGER NOT NULL, unitName TEXT NOT NULL, unitType INTEGER NOT NULL, picurl TEXT, content TEXT, "
     "gradeName TEXT, zipFile TEXT, isDel BOOL, isOpen INTEGER"},
    {"vbx_filmtrackNewcatalog", vbx_filmtrackNewcatalog_fields,
     "unitId INTEGER NOT NULL, unitType INTEGER NOT NULL, name TEXT NOT NULL, gradeId INTEGER NOT NULL, "
     "video TEXT, bgMusic TEXT, previewImg TEXT, content TEXT, datFile TEXT, enable INTEGER, isDel INTEGER, "
     "priority INTEGER, isNew INTEGER, zipUrl TEXT, difficulty INTEGER, filmType INTEGER, voiceType INTEGER, "
     "albumUnitId INTEGER"},
    {"vbx_cartoonAlbumList", vbx_cartoonAlbumList_fields,
     "unitId INTEGER NOT NULL, unitName TEXT NOT NULL, previewImg TEXT NOT NULL, enable INTEGER, "
     "createTime INTEGER, isDelete INTEGER, priority INTEGER, cartoonIds TEXT, cartoonCount INTEGER"},
    {"vbx_cartoonTempData", vbx_cartoonTempData_fields,
     "resultUuid TEXT NOT NULL, objId INTEGER NOT NULL, unitId INTEGER NOT NULL, type TEXT NOT NULL, "
     "actionType INTEGER NOT NULL, detailList TEXT, paramData TEXT, role TEXT"},
    {"vbx_filmMyDubUpload", vbx_filmMyDubUpload_fields,
     "resultId INTEGER NOT NULL, userId INTEGER NOT NULL, cartoonId INTEGER NOT NULL, videoUrl TEXT, "
     "resultUUID TEXT, score REAL NOT NULL, createTime INTEGER, cartoonName TEXT, paramData TEXT, eventData TEXT, "
     "cartoonTitle TEXT, previewImg TEXT, zipUrl TEXT"},
    {"vbx_filmsharedtrack", vbx_filmsharedtrack_fields,
     "unitId INTEGER NOT NULL, userId INTEGER NOT NULL, publicName TEXT NOT NULL, publicType INTEGER NOT NULL, "
     "mp3File TEXT, fraction REAL NOT NULL, taskTime TEXT NOT NULL, isPublished BOOL NOT NULL, "
     "isReady BOOL NOT NULL, sendData TEXT, isDel BOOL, unitType INTEGER, paramData TEXT, serviceUrl TEXT, "
     "resultUuid TEXT, isNewFlow BOOL, commitId TEXT"},
    {"vbx_playlist", vbx_playlist_fields,
     "playListId TEXT NOT NULL, playListName TEXT NOT NULL"},
    {"vbx_playwavlist", vbx_playwavlist_fields,
     "playListId TEXT NOT NULL, unitId INTEGER NOT NULL, type INTEGER NOT NULL, wavUrl TEXT NOT NULL"},
    {"vbx_pictureBookCatalog", vbx_pictureBookCatalog_fields,
     "objId INTEGER NOT NULL, gradeTermId INTEGER NOT NULL, level INTEGER NOT NULL, versionId INTEGER NOT NULL, "
     "cartoonId INTEGER, cartoonParamData TEXT, tag TEXT, difficulty INTEGER, displayMode INTEGER, enable INTEGER, "
     "finishProgress INTEGER, gradeIds TEXT, imageUrl TEXT, isDelete INTEGER, isRead BOOL, levelDesc TEXT, "
     "levelTitle TEXT, lock INTEGER, lockInfo TEXT, minute INTEGER, myAllStar INTEGER, myStar INTEGER, "
     "totalStar INTEGER, name TEXT, orderInfo TEXT, paramData TEXT, priority INTEGER, progressLevelList TEXT, "
     "relationId INTEGER, reportId INTEGER, selected INTEGER, videoQuestionList TEXT, videoUrl TEXT, "
     "wordCount INTEGER, intro TEXT, pageList TEXT, questionList TEXT, keywordList TEXT, compositionList TEXT, "
     "adapterLesson TEXT"},
    {"vbx_pictureBookRecordCatalog", vbx_pictureBookRecordCatalog_fields,
     "recordId INTEGER NOT NULL, bookId INTEGER NOT NULL, userId INTEGER NOT NULL, score REAL, detailData TEXT, "
     "comeFrom INTEGER, createTime TEXT, level INTEGER, paramData TEXT, recordType INTEGER, relationId INTEGER, "
     "imageUrl TEXT, name TEXT, gradeTermId INTEGER, bookLevel INTEGER"},
    {"vbx_pictureBookLocalRecord", vbx_pictureBookLocalRecord_fields,
     "pageId INTEGER NOT NULL, bookId INTEGER NOT NULL, userId INTEGER NOT NULL, level INTEGER NOT NULL, "
     "score REAL, recordFile TEXT, recordUploadFile TEXT, createTime TEXT, pronunciation INTEGER NOT NULL, "
     "fluency INTEGER NOT NULL, integrity INTEGER NOT NULL, rhythm INTEGER NOT NULL, isSummit BOOL"},

    // A user's database: activities, points and notices.
    {"vbx_activitylist", vbx_activitylist_fields,
     "stageId INTEGER NOT NULL, activityId INTEGER NOT NULL, cityId TEXT NOT NULL, name TEXT NOT NULL, "
     "description TEXT, img TEXT, startTime TEXT NOT NULL, endTime TEXT NOT NULL, activityType INTEGER NOT NULL, "
     "status INTEGER NOT NULL, statusDesc TEXT, isHome BOOL NOT NULL, isHot BOOL NOT NULL, url TEXT, "
     "organizer TEXT, belongType INTEGER, isJoined BOOL"},
    {"vbx_activityhistorylist", vbx_activityhistorylist_fields,
     "stageId INTEGER NOT NULL, activityId INTEGER NOT NULL, cityId TEXT NOT NULL, name TEXT NOT NULL, "
     "description TEXT, img TEXT, startTime TEXT NOT NULL, endTime TEXT NOT NULL, activityType INTEGER NOT NULL, "
     "status INTEGER NOT NULL, statusDesc TEXT, isHome BOOL NOT NULL, isHot BOOL NOT NULL, url TEXT, "
     "organizer TEXT, belongType INTEGER, isJoined BOOL"},
    {"vbx_activitystageinfo", vbx_activitystageinfo_fields,
     "stageId INTEGER NOT NULL, name TEXT NOT NULL, actionOneTitle TEXT, actionOneUrl TEXT, actionTwoTitle TEXT, "
     "actionTwoUrl TEXT, resGroupList TEXT, areaTips TEXT, noneAreaTips TEXT, showScore INTEGER, "
     "trainingType INTEGER, paramData TEXT"},
    {"vbx_activityhistorystageinfo", vbx_activityhistorystageinfo_fields,
     "stageId INTEGER NOT NULL, name TEXT NOT NULL, actionOneTitle TEXT, actionOneUrl TEXT, actionTwoTitle TEXT, "
     "actionTwoUrl TEXT, resGroupList TEXT, areaTips TEXT, noneAreaTips TEXT, showScore INTEGER, "
     "trainingType INTEGER, paramData TEXT"},
    {"vbx_integrationvalue", vbx_integrationvalue_fields,
     "actionType INTEGER NOT NULL, actionValue REAL NOT NULL, relationId INTEGER NOT NULL, isDel INTEGER"},
    {"vbx_integrationvaluerecord", vbx_integrationvaluerecord_fields,
     "actionType INTEGER NOT NULL, relationId INTEGER NOT NULL, level INTEGER NOT NULL, fraction REAL, "
     "isUploaded INTEGER, isDel INTEGER"},
    {"vbx_integralInfo", vbx_integralInfo_fields,
     "loginGainTime TEXT NOT NULL, signInGainTime TEXT NOT NULL, highScoreGainTime TEXT NOT NULL, "
     "seriesHighScoreCount INTEGER NOT NULL, seriesHighScoreTime TEXT NOT NULL, seriesNonZeroCount INTEGER NOT NULL, "
     "seriesNonZeroTime TEXT NOT NULL, todayIntegralGained INTEGER NOT NULL, isDel BOOL"},
    {"vbx_integalRecord", vbx_integalRecord_fields,
     "type INTEGER NOT NULL, objId INTEGER NOT NULL, fraction REAL NOT NULL, integral REAL NOT NULL, "
     "createTime TEXT NOT NULL, remark TEXT NOT NULL, isUploaded INTEGER, isDel BOOL, uuid TEXT, machineId TEXT, "
     "vbxAccessToken TEXT"},
    {"vbx_noticelist", vbx_noticelist_fields,
     "msgId INTEGER NOT NULL, title TEXT NOT NULL, content TEXT, type INTEGER, sendTime TEXT, isRead BOOL, "
     "isDel BOOL"},
    {"vbx_compositionCorrectionRecord", vbx_compositionCorrectionRecord_fields,
     "objId INTEGER NOT NULL, taskType INTEGER NOT NULL, userId INTEGER NOT NULL, unitId INTEGER NOT NULL, "
     "unitType INTEGER NOT NULL, fraction REAL, content TEXT, title TEXT, imgUrl TEXT, wordNum INTEGER, "
     "account INTEGER, isSummit BOOL"},

    // setting.db and the companion's examination.db.
    {"vbx_microphoneInfo", vbx_microphoneInfo_fields,
     "userId INTEGER NOT NULL, deviceCount INTEGER, isDefaultDevice BOOL, deviceId INTEGER, deviceName TEXT, "
     "deviceType INTEGER, deviceVolume INTEGER, isUseMME BOOL, isProcessAGC BOOL, isProcessEcho BOOL, "
     "isProcessNoise BOOL"},
    {"exam_evaluationscore", exam_evaluationscore_fields,
     "userId INTEGER NOT NULL, paperId INTEGER NOT NULL, paperScore REAL NOT NULL, evalScore REAL NOT NULL, "
     "evalScoreDetail TEXT, reportContent TEXT, evalTime TEXT, testId INTEGER, answer TEXT, resultContent TEXT, "
     "isUploaded INTEGER, isDel INTEGER"},
};

// Late columns with the type as appended; every other table has none.
const std::map<std::string, std::string> kExpectedLate = {
    {"vbx_user", "evaluationTimeStamp TEXT, testHistoryTimeStamp TEXT, curBookName TEXT"},
    {"vbx_user_ext", "curBookExerciseId TEXT, bookExerciseTimeStamp TEXT, curBookNameExt TEXT, "
                     "curBookExerciseName TEXT, curBookPhonicsName TEXT, curBookPhonicsPicUrl TEXT"},
    {"vbx_tasklist", "taskScore TEXT, resultRemark TEXT, resultTime TEXT, allowShowScore BOOL, "
                     "correctRead INTEGER, showCorrect INTEGER, title TEXT"},
    {"vbx_resultlist", "isUploaded INTEGER, isUploadedWav INTEGER, serviceUrl TEXT, submitEvalMode INTEGER, "
                       "paramData TEXT, totalScore REAL, PartScore TEXT, recordId INTEGER"},
    {"vbx_partabccatalog", "isFilter INTEGER"},
    {"vbx_testTimeInfo", "testType INTEGER, showResult INTEGER"},
    {"vbx_evaluation", "testId INTEGER, zipKeys TEXT, submitEvalModel INTEGER"},
    {"vbx_evaluationScore", "testId INTEGER, answer TEXT, resultContent TEXT, uuid TEXT, machineId TEXT, "
                            "vbxAccessToken TEXT"},
    {"vbx_filmtrackcatalog", "isOpen INTEGER"},
    {"vbx_filmtrackNewcatalog", "filmType INTEGER, voiceType INTEGER, albumUnitId INTEGER"},
    {"vbx_filmMyDubUpload", "previewImg TEXT, zipUrl TEXT"},
    {"vbx_filmsharedtrack", "unitType INTEGER, paramData TEXT, serviceUrl TEXT, resultUuid TEXT, isNewFlow BOOL, "
                            "commitId TEXT"},
    {"vbx_activitylist", "belongType INTEGER, isJoined BOOL"},
    {"vbx_activitystageinfo", "showScore INTEGER, trainingType INTEGER, paramData TEXT"},
    {"vbx_activityhistorystageinfo", "showScore INTEGER, trainingType INTEGER, paramData TEXT"},
    {"vbx_uploadrecord", "type INTEGER"},
    {"vbx_integalRecord", "uuid TEXT, machineId TEXT, vbxAccessToken TEXT"},
    {"vbx_pictureBookCatalog", "adapterLesson TEXT"},
};
// clang-format on

const char* const kSysOrder[] = {
    "vbx_system",           "vbx_system_ext",        "vbx_user",           "vbx_user_ext",
    "vbx_wordExBookCatalog", "vbx_listenLibCatalog", "vbx_listenLibItem",  "vbx_lexiconLibCatalog",
    "vbx_lexiconLibItem",   "vbx_grammarLibCatalog", "vbx_grammarLibItem",
};

// Tables and views of a user's database in creation order.
const char* const kUserOrder[] = {
    "vbx_tasklist",          "vbx_taskremark",          "vbx_resultlist",
    "vbx_bookcatalog",       "vbx_bookexercise",        "vbx_bookextcatalog",
    "vbx_phonicscatalog",    "vbx_phoneticcatalog",     "vbx_partabccatalog",
    "vbx_testTimeInfo",      "vbx_evaluation",          "vbx_evaluationScore",
    "vbx_taskAnswerInfo",    "vbx_qytklist_view",       "vbx_qytkhistory_view",
    "vbx_initializeInfo",    "vbx_filmtrackcatalog",    "vbx_filmtrackNewcatalog",
    "vbx_cartoonTempData",   "vbx_cartoonAlbumList",    "vbx_filmMyDubUpload",
    "vbx_filmsharedtrack",   "vbx_testcatalog",         "vbx_playlist",
    "vbx_playwavlist",       "vbx_activitylist",        "vbx_activityhistorylist",
    "vbx_activitystageinfo", "vbx_activityhistorystageinfo", "vbx_integrationvalue",
    "vbx_integrationvaluerecord", "vbx_noticelist",     "vbx_uploadrecord",
    "vbx_integralInfo",      "vbx_integalRecord",       "vbx_pictureBookCatalog",
    "vbx_pictureBookRecordCatalog", "vbx_pictureBookLocalRecord", "vbx_compositionCorrectionRecord",
};

// The exact text, blanks included, is compared with the schema's. `eval.*` supplies the key and
// the ten columns of vbx_evaluation, and the seven info columns follow, which gives the column
// order expected for vbx_qytklist_view. Both isDel columns may be NULL, and `NULL == 0` is not
// true in SQL, so of rows with isDel 0, 1 and NULL only the first kind passes. The lower-case
// vbx_testtimeinfo still names vbx_testTimeInfo, because SQLite ignores case in table names.
const char kListViewSql[] =
    "SELECT eval.*, info.ftime, info.etime, info.remark, info.sendDat, info.testLong, info.testType, "
    "info.showResult FROM vbx_evaluation AS eval INNER JOIN vbx_testtimeinfo as info ON eval.testId = info.testId "
    "WHERE  eval.isDel == 0 AND info.isDel == 0 ";
// Adds the score row to the join of the list view. The join needs both testId and paperId: with
// testId alone, a test with two papers and one score for each would give four rows instead of two.
// A paper without a score drops out, and one with several scores that are not deleted appears once
// for each. showResult stands between evalScore and resultContent here, and the expected columns
// of vbx_qytkhistory_view follow that order.
const char kHistoryViewSql[] =
    "SELECT eval.*, info.ftime, info.etime, info.remark, info.sendDat, info.testLong, info.testType, "
    "score.evalTime, score.evalScore, info.showResult, score.resultContent  FROM vbx_evaluation AS eval INNER JOIN "
    "vbx_testtimeinfo as info ON eval.testId = info.testId INNER JOIN vbx_evaluationScore as score ON  eval.testId "
    "= score.testId AND eval.paperId = score.paperId WHERE  eval.isDel == 0 AND info.isDel == 0 AND score.isDel "
    "== 0 ";

// The common form into which both the definitions and the expectation strings are turned before
// they are compared. The key entry never takes this form, because Columns skips it and the strings
// leave it out.
struct Column {
  std::string name;
  int type;
  bool notNull;
  // Compares name, type and notNull member by member, the name with regard to case. Comparing two
  // vectors of these therefore also catches a missing, extra or moved column.
  bool operator==(const Column&) const = default;
};

// GoogleTest finds this operator when an expectation on columns fails and prints readable names
// with it instead of raw bytes. The type appears as its numeric code.
std::ostream& operator<<(std::ostream& os, const Column& c) {
  return os << c.name << " type " << c.type << (c.notNull ? " NOT NULL" : "");
}

// Maps a type word of the expectation strings to the code that Field::getType returns. BOOL is a
// word of these strings only and keeps truth values apart from plain integers, a difference that
// the column types stored in SQLite do not show. An unknown word is reported with ADD_FAILURE,
// which unlike the ASSERT macros may be used in a function that returns a value. The test has then
// already failed, and -1 merely lets it run on.
int TypeCode(std::string_view word) {
  if (word == "INTEGER") return sql::type_int;
  if (word == "TEXT") return sql::type_text;
  if (word == "REAL") return sql::type_float;
  if (word == "BOOL") return sql::type_bool;
  ADD_FAILURE() << "unknown type word " << word;
  return -1;
}

// "a INTEGER NOT NULL, b TEXT" -> columns.
std::vector<Column> Parse(std::string_view text) {
  // For "a INTEGER NOT NULL, b TEXT" the first separator is at 18, so the first item is "a INTEGER
  // NOT NULL" and the text goes on with "b TEXT". The name ends at the first blank, and cutting
  // the nine characters of " NOT NULL" leaves "INTEGER". An empty text gives no columns.
  std::vector<Column> columns;
  while (!text.empty()) {
    size_t end = text.find(", ");
    std::string_view item = text.substr(0, end);
    // The last item has no separator after it. Setting the text to an empty view then ends the
    // loop, whereas npos + 2 would wrap round to 1 and read the text again from its second
    // character.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
    size_t blank = item.find(' ');
    // In an item without a blank, npos + 1 wraps to 0, so the whole item counts as name and as
    // type word. TypeCode then reports it, and a forgotten type cannot pass unnoticed.
    std::string_view rest = item.substr(blank + 1);
    bool notNull = rest.ends_with(" NOT NULL");
    // " NOT NULL" is nine characters long with its leading blank. The blank has to go too, or
    // TypeCode would be given "INTEGER " and not know it.
    if (notNull) rest.remove_suffix(9);
    columns.push_back({std::string(item.substr(0, blank)), TypeCode(rest), notNull});
  }
  return columns;
}

// The ordinary columns of a definition, between its key entry and its end marker.
std::vector<Column> Columns(const sql::Field* fields) {
  std::vector<Column> columns;
  // The array carries no length, so the walk depends on the end marker; a definition without one
  // would be read past its end. The first entry is skipped unchecked here, and
  // DefinitionsStartWithTheKeyAndEndWithTheMarker is the test that proves it to be the key.
  for (const sql::Field* f = fields + 1; !f->isEndingField(); ++f)
    columns.push_back({f->getName(), f->getType(), f->isNotNull()});
  return columns;
}

// Turns the late columns of a table into the same form. notNull is set to false because a late
// column is compared by name and type alone, which is also why the strings of kExpectedLate never
// say NOT NULL.
std::vector<Column> LateColumns(std::span<const schema::LateColumn> late) {
  std::vector<Column> columns;
  for (const schema::LateColumn& c : late) columns.push_back({c.name, c.type, false});
  return columns;
}

const Expected* FindExpected(std::string_view name) {
  // A linear search that returns the first entry with this name, or nullptr. The result points
  // into the static kExpected array and so stays valid for the whole run.
  for (const Expected& e : kExpected)
    if (name == e.name) return &e;
  return nullptr;
}

std::string Lower(std::string s) {
  // The parameter is unsigned char because std::tolower is undefined for negative values other
  // than EOF, and a plain char above 127 may be negative.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Every table and view of every file, as the catalogue lists them.
std::vector<std::pair<std::string, const sql::Field*>> CatalogueDefinitions() {
  std::vector<std::pair<std::string, const sql::Field*>> all;
  // The braces form one std::initializer_list, which works only while the four functions return
  // the same type. The tables come first and the views are added after them, so this is not the
  // creation order; callers look entries up by name.
  for (auto list : {schema::SysTables(), schema::UserTables(), schema::SettingTables(), schema::ExaminationTables()})
    for (const schema::TableSpec& t : list) all.emplace_back(t.name, t.fields);
  // Views have definitions in the same form as tables, so the caller can check both kinds in one
  // loop.
  for (const schema::ViewSpec& v : schema::UserViews()) all.emplace_back(v.name, v.fields);
  return all;
}

// Compares names, order, types and NOT NULL marks of each definition with its string. For
// vbx_taskremark, for example, that is taskId as a NOT NULL integer, then content and createTime
// as texts that may be NULL.
TEST(Schema, DefinitionsHoldTheColumnsInFileOrder) {
  for (const Expected& e : kExpected) {
    // Adds the table name to each failure in this round of the loop; without it a message would
    // show two column lists but not where they belong.
    SCOPED_TRACE(e.name);
    EXPECT_EQ(Columns(e.fields), Parse(e.columns));
  }
}

TEST(Schema, DefinitionsStartWithTheKeyAndEndWithTheMarker) {
  for (const Expected& e : kExpected) {
    SCOPED_TRACE(e.name);
    // The other helpers take the first entry for the key without looking: Columns skips it and
    // CreateTable writes it on its own. These checks are what entitles them to do so.
    const sql::Field& key = e.fields[0];
    EXPECT_TRUE(key.isKeyIdField());
    EXPECT_EQ(key.getName(), "_ID");
    EXPECT_EQ(key.getType(), sql::type_int);
    EXPECT_TRUE(key.isPrimaryKey());
    // Starts with the key's name in lower case because the loop below begins after the key. A
    // later column called "_ID" or "_id" would then fail as a duplicate.
    std::set<std::string> names = {"_id"};
    // Declared outside the loop so that it still points at the end marker when the loop is done
    // and the marker can be checked.
    const sql::Field* f = e.fields + 1;
    for (; !f->isEndingField(); ++f) {
      EXPECT_FALSE(f->isKeyIdField()) << f->getName();
      EXPECT_FALSE(f->isPrimaryKey()) << f->getName();
      EXPECT_EQ(f->getUse(), sql::FIELD_DEFAULT) << f->getName();
      // Clears the NOT NULL bit and expects nothing to be left, so a column may have no flag or
      // just that one. A new flag on an ordinary column fails here until the test is told about
      // it.
      EXPECT_EQ(f->getFlags() & ~sql::flag_not_null, 0) << f->getName();
      // SQLite compares column names without regard to case.
      EXPECT_TRUE(names.insert(Lower(f->getName())).second) << "duplicate column " << f->getName();
    }
    // The marker must be empty in name and undefined in type, so that it cannot be mistaken for a
    // column with data.
    EXPECT_TRUE(f->getName().empty());
    EXPECT_EQ(f->getType(), sql::type_undefined);
  }
}

// Checks which objects each file gets, in what order, and that each name leads to its own
// definition. The order lists and kExpected are separate tables, so a new table has to be entered
// in both.
TEST(Schema, CataloguesListEveryFileInCreationOrder) {
  std::vector<std::string> sys, user, userTables, views;
  for (const schema::TableSpec& t : schema::SysTables()) sys.push_back(t.name);
  for (const schema::SchemaObject& o : schema::UserObjects()) {
    // Comparing the two null tests demands that exactly one pointer is set. It is an ASSERT
    // because the next line would follow a null pointer if neither were set; with both set, the
    // view would go unnoticed behind the table.
    ASSERT_NE(o.table == nullptr, o.view == nullptr);
    user.push_back(o.table ? o.table->name : o.view->name);
  }
  for (const schema::TableSpec& t : schema::UserTables()) userTables.push_back(t.name);
  for (const schema::ViewSpec& v : schema::UserViews()) views.push_back(v.name);

  EXPECT_EQ(sys, std::vector<std::string>(std::begin(kSysOrder), std::end(kSysOrder)));
  EXPECT_EQ(user, std::vector<std::string>(std::begin(kUserOrder), std::end(kUserOrder)));
  // kUserOrder holds 39 names, and two of them are views.
  EXPECT_EQ(userTables.size(), 37u);
  EXPECT_EQ(views, (std::vector<std::string>{"vbx_qytklist_view", "vbx_qytkhistory_view"}));
  // UserObjects and UserTables are two lists of the same tables. Removing the names that end in
  // "_view" from the first must give the second in the same order, so neither list can gain, lose
  // or move a table alone. This relies on no table name having that ending.
  std::vector<std::string> withoutViews = user;
  std::erase_if(withoutViews, [](const std::string& n) { return n.ends_with("_view"); });
  EXPECT_EQ(userTables, withoutViews);

  // An ASSERT, because the next line takes element 0, which an empty list does not have. The same
  // holds for the examination tables below.
  ASSERT_EQ(schema::SettingTables().size(), 1u);
  EXPECT_STREQ(schema::SettingTables()[0].name, "vbx_microphoneInfo");
  ASSERT_EQ(schema::ExaminationTables().size(), 1u);
  EXPECT_STREQ(schema::ExaminationTables()[0].name, "exam_evaluationscore");

  // Each entry is bound to the definition named after it, and every definition is listed once.
  auto all = CatalogueDefinitions();
  // Equal sizes complete the proof of the loop below. It shows that each listed name is expected
  // and none comes twice; with as many names as kExpected has entries, no expected definition can
  // then be absent from the catalogue.
  EXPECT_EQ(all.size(), std::size(kExpected));
  std::set<std::string> seen;
  for (const auto& [name, fields] : all) {
    const Expected* e = FindExpected(name);
    // Stops the test at an unknown name, since the next line reads through the pointer.
    ASSERT_NE(e, nullptr) << name;
    // Compares addresses and not columns. vbx_phonicscatalog and vbx_phoneticcatalog have
    // identical columns, so if their definitions were swapped, a comparison of contents would not
    // notice.
    EXPECT_EQ(fields, e->fields) << name;
    EXPECT_TRUE(seen.insert(name).second) << name;
  }
}

// Late columns are the ones appended to a table that already exists, and SQLite puts an appended
// column at the end. They must therefore be the last columns of the definition in the same order,
// or an upgraded file and a new one would differ in their column order.
TEST(Schema, LateColumnsAreTheLastColumnsOfTheirTables) {
  // Gathers the tables of all four lists in a lambda that is called on the spot. Views are left
  // out because they have no late columns.
  auto tables = [] {
    std::vector<schema::TableSpec> all;
    for (auto list : {schema::SysTables(), schema::UserTables(), schema::SettingTables(), schema::ExaminationTables()})
      all.insert(all.end(), list.begin(), list.end());
    return all;
  }();
  // Counts the tables found in kExpectedLate. The loop goes over the catalogue and would never
  // visit an entry whose name is misspelt or belongs to no table; the comparison after the loop
  // catches that.
  size_t withLate = 0;
  for (const schema::TableSpec& t : tables) {
    SCOPED_TRACE(t.name);
    auto it = kExpectedLate.find(t.name);
    std::vector<Column> late = LateColumns(t.lateColumns);
    // A table without an entry must have no late columns at all. vbx_activityhistorylist is such a
    // case, although it has the same columns as vbx_activitylist, which has two late ones.
    if (it == kExpectedLate.end()) {
      EXPECT_TRUE(late.empty());
      continue;
    }
    ++withLate;
    EXPECT_EQ(late, Parse(it->second));
    std::vector<Column> columns = Columns(t.fields);
    // Has to hold before the tail is cut off: with more late columns than columns, the iterator
    // below would lie before the start of the vector.
    ASSERT_LE(late.size(), columns.size());
    // For vbx_tasklist, with 15 columns of which 7 are late, the tail starts at index 8 with
    // taskScore.
    std::vector<Column> tail(columns.end() - late.size(), columns.end());
    // Name and type are compared one by one instead of whole columns because the NOT NULL marks
    // may differ. isUploaded of vbx_resultlist is NOT NULL in the definition, while LateColumns
    // always gives false.
    for (size_t i = 0; i < late.size(); ++i) {
      EXPECT_EQ(late[i].name, tail[i].name);
      // Appended as declared, except the one column that older versions appended as TEXT.
      bool asText = std::string_view(t.name) == "vbx_user_ext" && late[i].name == "curBookExerciseId";
      // curBookExerciseId is an INTEGER in the definition but must be TEXT in the late list, so
      // both forms occur in files. Making the two agree would break this expectation and the
      // string in kExpectedLate.
      EXPECT_EQ(late[i].type, asText ? sql::type_text : tail[i].type) << late[i].name;
    }
  }
  EXPECT_EQ(withLate, kExpectedLate.size());
}

TEST(Schema, ViewsKeepTheirSelectTextsAndMarkers) {
  auto views = schema::UserViews();
  ASSERT_EQ(views.size(), 2u);
  // Compares the characters, so even a doubled blank that means nothing to SQLite has to stay as
  // it is.
  EXPECT_STREQ(views[0].selectSql, kListViewSql);
  EXPECT_STREQ(views[1].selectSql, kHistoryViewSql);
  // Copies the markers into strings, since comparing C string pointers would compare addresses.
  // The order of the markers counts as well.
  auto markers = [](const schema::ViewSpec& v) { return std::vector<std::string>(v.markers.begin(), v.markers.end()); };
  EXPECT_EQ(markers(views[0]), (std::vector<std::string>{"testType", "showResult", "zipKeys", "submitEvalModel"}));
  EXPECT_EQ(markers(views[1]), (std::vector<std::string>{"testType", "showResult", "evalScore", "zipKeys",
                                                         "submitEvalModel", "resultContent"}));
}

// An in-memory SQLite database for checking the definitions against SQLite itself.
class Memory {
 public:
  // Each object has a private database that exists until the handle is closed, so no test leaves
  // tables behind for another.
  Memory() { sqlite3_open(":memory:", &db_); }
  ~Memory() { sqlite3_close(db_); }
  // The destructor closes the handle, so a copy would close the same one a second time.
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;

  // Reports a failure together with the statement and SQLite's message, and returns false so that
  // the caller can stop with ASSERT_TRUE, which is not possible in here because the function
  // returns a value.
  bool Exec(const std::string& sql) {
    char* error = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) ADD_FAILURE() << sql << ": " << (error ? error : "");
    // SQLite allocates the message and the caller must free it, after the failure text has been
    // built from it. On success the pointer is null, which sqlite3_free accepts.
    sqlite3_free(error);
    return rc == SQLITE_OK;
  }
  // Rows of a statement, each cell as text.
  std::vector<std::vector<std::string>> Rows(const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    // The lambda captures nothing, because only then does it convert to the plain function pointer
    // that sqlite3_exec takes. The rows reach it through the void pointer instead.
    auto collect = [](void* out, int n, char** values, char**) {
      auto* r = static_cast<std::vector<std::vector<std::string>>*>(out);
      r->emplace_back();
      // A NULL cell arrives as a null pointer, from which no std::string may be built. It becomes
      // "", so callers cannot tell NULL from an empty text.
      for (int i = 0; i < n; ++i) r->back().push_back(values[i] ? values[i] : "");
      // Any value other than 0 would make SQLite abort the statement after this row.
      return 0;
    };
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), collect, &rows, nullptr), SQLITE_OK) << sql;
    return rows;
  }

 private:
  sqlite3* db_ = nullptr;
};

// "CREATE TABLE" text from the first `count` columns of a definition (all when count is -1).
std::string CreateTable(const char* name, const sql::Field* fields, int count = -1) {
  // The key is written in any case and is not part of `count`, so a count of 0 gives a table with
  // the key alone.
  std::string sql = std::string("CREATE TABLE ") + name + " (" + fields[0].getDefinition();
  // With -1 the counter moves on to -2, -3 and so on, never reaches 0 and leaves the end to the
  // marker. With 2 it writes two columns, reaches 0 and stops.
  for (const sql::Field* f = fields + 1; !f->isEndingField() && count != 0; ++f, --count)
    sql += ", " + f->getDefinition();
  return sql + ")";
}

// Name and declared type of each column of a table or view, as SQLite reports them.
std::vector<std::pair<std::string, std::string>> StoredColumns(Memory& db, const char* name) {
  std::vector<std::pair<std::string, std::string>> columns;
  for (const auto& row : db.Rows(std::string("PRAGMA table_info(") + name + ")")) columns.emplace_back(row[1], row[2]);
  return columns;
}

std::vector<std::pair<std::string, std::string>> DefinedColumns(const sql::Field* fields) {
  std::vector<std::pair<std::string, std::string>> columns;
  // Starts at the key, unlike Columns, because SQLite reports the key column too. It takes the
  // type words and not the codes, as those are what SQLite has stored.
  for (const sql::Field* f = fields; !f->isEndingField(); ++f) columns.emplace_back(f->getName(), f->getTypeStr());
  return columns;
}

// Lets SQLite parse the definitions and the view texts and compares what it stored with what the
// definitions say, which finds errors that the comparisons with the strings above cannot see. NOT
// NULL marks are not part of this check.
TEST(Schema, SqliteCreatesEveryTableAndBothViewsWithTheDefinedColumns) {
  for (auto list : {schema::SysTables(), schema::SettingTables(), schema::ExaminationTables()}) {
    // A new database for each list, just as the lists belong to separate files, so equal names in
    // two of them could not clash.
    Memory db;
    for (const schema::TableSpec& t : list) {
      ASSERT_TRUE(db.Exec(CreateTable(t.name, t.fields)));
      EXPECT_EQ(StoredColumns(db, t.name), DefinedColumns(t.fields)) << t.name;
    }
  }
  Memory db;
  // Follows the creation order, which matters for the views: table_info has to resolve the SELECT
  // of a view to name its columns, so the tables it reads must exist by then.
  for (const schema::SchemaObject& o : schema::UserObjects()) {
    if (o.table) {
      ASSERT_TRUE(db.Exec(CreateTable(o.table->name, o.table->fields)));
      EXPECT_EQ(StoredColumns(db, o.table->name), DefinedColumns(o.table->fields)) << o.table->name;
    } else {
      ASSERT_TRUE(db.Exec(std::string("CREATE VIEW ") + o.view->name + " AS " + o.view->selectSql));
      // A view's columns take the declared types of the columns it selects.
      EXPECT_EQ(StoredColumns(db, o.view->name), DefinedColumns(o.view->fields)) << o.view->name;
    }
  }
}

// The upgrade finds a column by searching the table's stored CREATE text with LIKE '%name%'. For a file of any
// earlier version (some late columns present, the rest missing), no missing column may already be "found".
TEST(Schema, MissingLateColumnsAreNotFoundInOlderTables) {
  std::vector<schema::TableSpec> tables;
  // Setting and examination tables are left out because they have no late columns, which
  // LateColumnsAreTheLastColumnsOfTheirTables makes sure of.
  for (auto list : {schema::SysTables(), schema::UserTables()}) tables.insert(tables.end(), list.begin(), list.end());
  for (const schema::TableSpec& t : tables) {
    // Counts without the key, just as the `count` of CreateTable does, so the two fit together.
    int total = static_cast<int>(Columns(t.fields).size());
    int late = static_cast<int>(t.lateColumns.size());
    // Goes through each state a file can be in when its late columns were appended in order, from
    // none to all but the last. With all of them present nothing would be left to search for.
    for (int present = 0; present < late; ++present) {
      Memory db;
      // For vbx_tasklist the total is 15 and 7 are late: with 0 present the table gets the first 8
      // columns, and with 3 present it gets 11, up to resultTime.
      ASSERT_TRUE(db.Exec(CreateTable(t.name, t.fields, total - late + present)));
      // Looks at each missing column and not just the next one. In vbx_resultlist isUploaded comes
      // before isUploadedWav; in the opposite order, a table with isUploadedWav alone would
      // already match '%isUploaded%', and isUploaded would seem to be there.
      for (int k = present; k < late; ++k) {
        // LIKE ignores the case of ASCII letters and matches anywhere in the stored text, which
        // includes the table name and the type words. A new late column must therefore not be
        // contained in any of these: one called "remark" would be found in "resultRemark".
        std::string query = std::string("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = '") +
                            t.name + "' AND sql like '%" + t.lateColumns[k].name + "%'";
        // COUNT(*) gives one row with one cell, which Rows returns as text, hence "0" as a string
        // within two levels of braces.
        EXPECT_EQ(db.Rows(query), (std::vector<std::vector<std::string>>{{"0"}}))
            << t.name << " with " << present << " late columns finds " << t.lateColumns[k].name;
      }
    }
  }
}

}  // namespace
