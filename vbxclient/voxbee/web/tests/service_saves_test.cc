// The saves of the request classes: rows read back with the sqlite3 program after each save,
// paging, the kept columns and marks, and the rollback that keeps old rows.
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/web/httpclient_activity.h"
#include "vbxclient/voxbee/web/httpclient_bookExercise.h"
#include "vbxclient/voxbee/web/httpclient_cartoon.h"
#include "vbxclient/voxbee/web/httpclient_notice.h"
#include "vbxclient/voxbee/web/httpclient_partlist.h"
#include "vbxclient/voxbee/web/httpclient_pictureBook.h"
#include "vbxclient/voxbee/web/httpclient_testList.h"
#include "vbxclient/voxbee/web/tests/outside_tools.h"
#include "vbxclient/voxbee/web/tests/service_request_env.h"

namespace {

using school_service::Failure;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The value differs from the 20260102030405 expected of getTimestamp in the catalogue test, so a
// getter that merely echoed the request's own stamp would be caught there.
constexpr char kStamp[] = "20260101120000";

// Saves go through the connection the runner holds open, while checks and edits run sqlite3 on the
// same database file. A check therefore sees only what a save has committed; rows left in an open
// transaction would be missing.
class ServiceSaveTest : public ServiceRequestTest {
 protected:
  // The base set-up runs first because the user database is looked up straight after it. If it is
  // not open, the fatal assertion keeps the test body from running, so a missing database shows up
  // here and not as a row of failed saves.
  void SetUp() override {
    ServiceRequestTest::SetUp();
    ASSERT_TRUE(runner::UserDatabase()->isOpen());
  }
  // Each row comes back as one string with its columns joined by "|". A null prints like an empty
  // text, which is why some queries below use quote() or IS NULL, and a real column keeps its
  // decimal point, as in "10.0".
  std::vector<std::string> Rows(const std::string& sql) { return outside::Sqlite(UserDbFile(), sql); }
  // Changes the file behind the back of the request classes, to plant old rows, local marks or
  // stale values. The statement commits by itself, so the next save already finds the change.
  void Sql(const std::string& sql) { outside::Sqlite(UserDbFile(), sql); }
};

// Runs the whole cycle for one page: parameters, request, success check, save. False can come from
// the request, from a refusal or from the save itself. The page total is handed out before the
// save, so the caller has it even when the save then fails.
bool SaveAlbumPage(const std::string& base, int page, bool clearFirst, int* total = nullptr) {
  httpclient_getCartoonAlbumList r(base);
  r.setParams("sess-key-1", kStamp, std::to_string(page));
  if (!r.excuteRequest() || !r.isSuccess()) return false;
  if (total != nullptr) *total = r.getTotalPage();
  return r.saveData(clearFirst);
}

TEST_F(ServiceSaveTest, AlbumPagesFillTheTableAndTheFirstPageClearsIt) {
  // Album 99 is not among the albums served, so only the clearing can make it disappear. An update
  // in place would leave it in the table.
  Sql("INSERT INTO vbx_cartoonAlbumList (unitId, unitName, previewImg) VALUES (99, 'old', 'o.png')");
  int total = 0;
  ASSERT_TRUE(SaveAlbumPage(Base(), 1, true, &total));
  EXPECT_EQ(total, 3);
  // Only page 1 may clear. Passing true here as well would wipe the pages stored just before, and
  // the last page alone would remain.
  for (int page = 2; page <= total; ++page) ASSERT_TRUE(SaveAlbumPage(Base(), page, false));
  // In these rows cartoonCount follows the list in cartoonIds: "71,72" gives 2, "73" gives 1 and
  // the empty list of album 3 gives 0.
  EXPECT_THAT(Rows("SELECT unitId, unitName, previewImg, createTime, cartoonIds, enable, isDelete, priority, "
                   "cartoonCount FROM vbx_cartoonAlbumList ORDER BY unitId"),
              ElementsAre("1|Album 1|a1.png|1767225600000|71,72|1|0|3|2", "2|Album 2|a2.png|1767225600001|73|1|0|2|1",
                          "3|Album 3|a3.png|0||0|0|0|0", "4|Album 4|a4.png|0|74|1|0|0|1", "5|Album 5|a5.png|0|75|1|0|0|1"));
  // A page saved again updates its rows in place.
  const auto ids = Rows("SELECT _ID FROM vbx_cartoonAlbumList WHERE unitId IN (1, 2) ORDER BY unitId");
  // The stale name tells an update from a skip: if the save passed over ids it already has,
  // 'stale' would still be there afterwards.
  Sql("UPDATE vbx_cartoonAlbumList SET unitName = 'stale' WHERE unitId = 1");
  ASSERT_TRUE(SaveAlbumPage(Base(), 1, false));
  // An unchanged _ID shows that the rows were updated and not deleted and inserted anew. The count
  // of 5 further down rules out duplicates.
  EXPECT_EQ(Rows("SELECT _ID FROM vbx_cartoonAlbumList WHERE unitId IN (1, 2) ORDER BY unitId"), ids);
  EXPECT_THAT(Rows("SELECT unitName FROM vbx_cartoonAlbumList WHERE unitId = 1"), ElementsAre("Album 1"));
  EXPECT_THAT(Rows("SELECT count(*) FROM vbx_cartoonAlbumList"), ElementsAre("5"));
}

TEST_F(ServiceSaveTest, AFailedWriteRollsBackTheClearingAndTheConnectionStaysUsable) {
  // Page 1 leaves albums 1 and 2 in the table. These are the rows that the failing save below
  // first deletes and must then bring back.
  ASSERT_TRUE(SaveAlbumPage(Base(), 1, true));
  // A table without a written column: the insert fails inside the transaction.
  Sql("ALTER TABLE vbx_cartoonAlbumList DROP COLUMN cartoonCount");
  // clearFirst is true, so the delete has already run when the insert fails. Albums 1 and 2 can
  // only still be there if the delete and the inserts share one transaction that is rolled back as
  // a whole.
  EXPECT_FALSE(SaveAlbumPage(Base(), 2, true));
  EXPECT_THAT(Rows("SELECT unitId FROM vbx_cartoonAlbumList ORDER BY unitId"), ElementsAre("1", "2"));
  // The next save on the same connection commits.
  httpclient_getNoticeList notices(Base());
  ASSERT_TRUE(notices.excuteRequest());
  std::string json;
  // The returned 2 is the number of unread notices. Had the failed save left its transaction open,
  // the new rows would not be visible to the separate sqlite3 process in the check that follows.
  EXPECT_EQ(notices.saveNoticeList(json), 2);
  EXPECT_THAT(Rows("SELECT msgId FROM vbx_noticelist ORDER BY msgId"), ElementsAre("1", "2"));
}

TEST_F(ServiceSaveTest, HomeActivitiesWalkBackwardsKeepTheJoinedMarkAndEmptyBothTables) {
  // This stage has nothing to do with the activities being saved. It is there to show that
  // clearing the activity list also empties the stage table.
  Sql("INSERT INTO vbx_activitystageinfo (stageId, name) VALUES (5, 'old stage')");
  httpclient_getHomeActivity home(Base());
  home.setParams(10086, -1, kStamp);
  ASSERT_TRUE(home.excutePost());
  ASSERT_TRUE(home.saveData(true));
  // Sorting by _ID gives the order of insertion, which is how the backward walk shows: 22 goes in
  // before 21. Sorting by activityId would hide it.
  EXPECT_THAT(Rows("SELECT activityId, stageId, cityId, name, startTime, endTime, isHome, isHot, activityType, "
                   "status, statusDesc, url, organizer, belongType, isJoined FROM vbx_activitylist ORDER BY _ID"),
              ElementsAre("22|221|0571|Summer|1|2|0|1|2|0||||0|0",
                          "21|211|0571|Spring contest|1600000000000|1700000000000|1|0|1|1|open|http://127.0.0.1/a21|"
                          "school|1|0"));
  EXPECT_THAT(Rows("SELECT count(*) FROM vbx_activitystageinfo"), ElementsAre("0"));
  // Two changes with opposite expectations: isJoined is a local mark that the next save must leave
  // at 1, while the stale name must be replaced by the served one.
  Sql("UPDATE vbx_activitylist SET isJoined = 1, name = 'stale' WHERE activityId = 21");
  httpclient_getHomeActivity again(Base());
  again.setParams(10086, -1, kStamp);
  ASSERT_TRUE(again.excutePost());
  // No clearing here, because deleting the row would take the isJoined mark with it and the row
  // would come back with 0.
  ASSERT_TRUE(again.saveData(false));
  EXPECT_THAT(Rows("SELECT name, isJoined FROM vbx_activitylist WHERE activityId = 21"),
              ElementsAre("Spring contest|1"));
  // A reply without "activityList" still empties both tables.
  for (const char* body : {R"({"code":0})", R"({"code":0,"data":{}})"}) {
    service_.SetReplyBody("vbxGate/api/user/getHomeActivity", body);
    httpclient_getHomeActivity empty(Base());
    empty.setParams(10086, -1, kStamp);
    ASSERT_TRUE(empty.excutePost());
    // A missing list counts as a successful save of nothing, so the result is true and the
    // clearing is committed. Callers cannot read true as "rows were stored".
    EXPECT_TRUE(empty.saveData(true)) << body;
    EXPECT_THAT(Rows("SELECT count(*) FROM vbx_activitylist"), ElementsAre("0"));
  }
  // A refusal touches nothing, also with clearFirst.
  Sql("INSERT INTO vbx_activitylist (stageId, activityId, cityId, name, startTime, endTime, activityType, status, "
      "isHome, isHot) VALUES (1, 1, '', 'kept', '0', '0', 0, 0, 0, 0)");
  service_.SetFailure("vbxGate/api/user/getHomeActivity", Failure::kUnauthorized);
  httpclient_getHomeActivity refused(Base());
  refused.setParams(10086, -1, kStamp);
  // The request itself reports success although the service refuses it. Only saveData looks at the
  // refusal, so a caller that checks nothing but the request would miss it.
  ASSERT_TRUE(refused.excutePost());
  EXPECT_FALSE(refused.saveData(true));
  EXPECT_THAT(Rows("SELECT name FROM vbx_activitylist"), ElementsAre("kept"));
}

TEST_F(ServiceSaveTest, StageTextsSurviveEscapesAndOnlyArraysAreSaved) {
  httpclient_getActivityListStage stages(Base());
  stages.setStage("211,221", true);
  ASSERT_TRUE(stages.excuteRequest());
  ASSERT_TRUE(stages.saveData(false));
  // Parsed first, then turned into the ANSI code page: the escaped quote and the escaped
  // character both arrive ("\xD6\xD0" is the character in the ANSI code page).
  const auto name = Rows("SELECT hex(name) FROM vbx_activitystageinfo WHERE stageId = 211");
  // hex() compares the stored bytes themselves, so the check does not depend on how the output of
  // sqlite3 is decoded. Each 22 is one of the quotes, now without its backslash.
  EXPECT_THAT(name, ElementsAre("537461676520226F6E652220D6D0"));
  // resGroupList holds the nested array as JSON text in a single column. The insertion order is
  // again backwards: stage 221 comes before 211.
  EXPECT_THAT(Rows("SELECT stageId, actionOneTitle, areaTips, showScore, trainingType, paramData, resGroupList "
                   "FROM vbx_activitystageinfo ORDER BY _ID"),
              ElementsAre("221|||0|0||", "211|Go|a|1|4|pd|[{\"id\":1,\"name\":\"g1\"}]"));
  const auto group = Rows("SELECT resGroupList FROM vbx_activitystageinfo WHERE stageId = 211");
  // Both sides are normalised because the order of keys in an object carries no meaning: the
  // stored text has "id" first, the expected one "name".
  EXPECT_EQ(outside::NormalJson(group.at(0)), outside::NormalJson(R"([{"name":"g1","id":1}])"));
  // The history table: first of two equal ids stays; no trainingType or paramData written.
  service_.SetReplyBody("vbxInterface/action/getActivityListStage.do",
                        R"([{"stageId":7,"name":"first","actionOneTitle":"","actionOneUrl":"","actionTwoTitle":"",)"
                        R"("actionTwoUrl":"","areaTips":"","noneAreaTips":"","trainingType":9,"paramData":"p"},)"
                        R"({"stageId":7,"name":"second"}])");
  httpclient_getActivityListStageHistory history(Base());
  history.setStageId("7");
  ASSERT_TRUE(history.excuteRequest());
  // With equal ids in one reply the first entry wins here. The picture book save does the opposite
  // and lets the later entry overwrite the earlier one.
  ASSERT_TRUE(history.saveData(false));
  EXPECT_THAT(Rows("SELECT stageId, name FROM vbx_activityhistorystageinfo"), ElementsAre("7|first"));
  // Replies that are not arrays, and an empty array, change nothing.
  for (const char* body : {R"({"code":0,"data":[]})", "not json", "[]"}) {
    service_.SetReplyBody("vbxInterface/action/getActivityListStage.do", body);
    httpclient_getActivityListStage other(Base());
    other.setStage("211", false);
    ASSERT_TRUE(other.excuteRequest());
    // clearFirst is true for the three bodies and their order matters. The two that are not arrays
    // must fail and leave both stages in place. Then "[]" is accepted as a valid, empty list, so
    // the save succeeds and the clearing takes the table down to 0 rows.
    EXPECT_EQ(other.saveData(true), std::string(body) == "[]") << body;
    EXPECT_THAT(Rows("SELECT count(*) FROM vbx_activitystageinfo"), ElementsAre(std::string(body) == "[]" ? "0" : "2"));
  }
}

TEST_F(ServiceSaveTest, ClipsOfAnAlbumAndTheFilteredCatalogShareTheirRows) {
  httpclient_getCartoonListByAlbumId album(Base());
  album.setParams("sess-key-1", kStamp, "37");
  ASSERT_TRUE(album.excuteRequest());
  Sql("UPDATE vbx_filmtrackNewcatalog SET filmType = 5");
  ASSERT_TRUE(album.saveData(true));
  // Gives clip 71 filter values that no later request in this test asks for, so it is visible
  // which save overwrites filmType and voiceType and which one leaves them alone.
  Sql("UPDATE vbx_filmtrackNewcatalog SET filmType = 5, voiceType = 6 WHERE unitId = 71");
  EXPECT_THAT(Rows("SELECT unitId, unitType, gradeId, name, zipUrl, albumUnitId, filmType, voiceType FROM "
                   "vbx_filmtrackNewcatalog"),
              ElementsAre("71|131|3|Clip 71|71.zip|37|5|6"));
  httpclient_getCartoonList filtered(Base());
  filtered.setParams("sess-key-1", kStamp, "1", "-1", "2", "0");
  ASSERT_TRUE(filtered.excuteRequest());
  // Unlike saveData, this also writes the filter of the request into the rows. Clip 71 goes from 5
  // and 6 to 0 and 2 but keeps album 37; clip 72 is new and has no album yet.
  ASSERT_TRUE(filtered.saveFilteredData());
  EXPECT_THAT(Rows("SELECT unitId, unitType, albumUnitId, filmType, voiceType FROM vbx_filmtrackNewcatalog ORDER BY "
                   "unitId"),
              ElementsAre("71|131|37|0|2", "72|131||0|2"));
  // The unfiltered catalogue leaves the album and the filters alone; a refusal deletes nothing.
  httpclient_getCartoonList plain(Base());
  plain.setParams("sess-key-1", kStamp, "1", "", "", "");
  ASSERT_TRUE(plain.excuteRequest());
  EXPECT_EQ(plain.getTimestamp(), "20260102030405");
  ASSERT_TRUE(plain.saveData(false));
  // voiceType is still the 2 from the filtered save and the album is still 37, so a plain save
  // must not reset columns it has no values for.
  EXPECT_THAT(Rows("SELECT albumUnitId, voiceType FROM vbx_filmtrackNewcatalog WHERE unitId = 71"), ElementsAre("37|2"));
  service_.SetFailure("vbxGate/api/data/cartoon/getCartoonList", Failure::kUnauthorized);
  httpclient_getCartoonList refused(Base());
  refused.setParams("sess-key-1", kStamp, "1", "", "", "");
  ASSERT_TRUE(refused.excuteRequest());
  EXPECT_FALSE(refused.saveData(true));
  EXPECT_THAT(Rows("SELECT count(*) FROM vbx_filmtrackNewcatalog"), ElementsAre("2"));
}

TEST_F(ServiceSaveTest, DubbingResultsStoreSinglePrecisionScores) {
  // Pages count from 1 here, whereas the part list and the tests count from 0. Only the first page
  // clears.
  for (int page = 1; page <= 2; ++page) {
    httpclient_getMyCartoonDubResultList list(Base());
    list.setListParams("sess-key-1", kStamp, std::to_string(page), "pd");
    ASSERT_TRUE(list.excuteRequest());
    EXPECT_EQ(list.getTotalPage(), 2);
    ASSERT_TRUE(list.saveData(page == 1));
  }
  // The score 90.3 is narrowed to a float, which is about 90.30000305, and that is what the range
  // tests for. Stored as a double it would equal 90.3 and fail the first comparison. Results 602
  // and 603 show 0 simply because their scores lie elsewhere. cartoonName stays null; the title
  // goes to cartoonTitle.
  EXPECT_THAT(Rows("SELECT resultId, userId, cartoonId, score > 90.3 AND score < 90.3000031, resultUUID, createTime, paramData, "
                   "eventData, cartoonTitle, previewImg, zipUrl, cartoonName IS NULL FROM vbx_filmMyDubUpload ORDER BY "
                   "resultId"),
              ElementsAre("601|10086|71|1|r-601|1767225600000|p1|e1|Frozen|f.png|f.zip|1",
                          "602|10086|72|0|r-602|1767225600001||||||1", "603|10086|73|0|r-603|0||||||1"));
  // 75 and 60.5 are exact in binary, so narrowing to single precision does not change them and
  // they can be compared as printed.
  EXPECT_THAT(Rows("SELECT score FROM vbx_filmMyDubUpload WHERE resultId > 601 ORDER BY resultId"),
              ElementsAre("75.0", "60.5"));
  httpclient_getMyCartoonDubResultList one(Base());
  // The same class also asks for a single result by its UUID. In that case the answer is read
  // through getVideoUrl and getScore and no save is needed.
  one.setResultParams("sess-key-1", kStamp, "r-601");
  ASSERT_TRUE(one.excuteRequest());
  EXPECT_EQ(one.getVideoUrl(), "http://127.0.0.1/v601.mp4");
  // The getter returns the full double, so equality with 90.3 holds. Precision is lost only on the
  // way into the table.
  EXPECT_EQ(one.getScore(), 90.3);
  service_.SetReplyBody("vbxGate/api/data/cartoon/getMyCartoonDubResultList",
                        R"({"code":0,"data":{"dataList":[{"videoUrl":"a","score":1},{"videoUrl":"b","score":2}]}})");
  httpclient_getMyCartoonDubResultList two(Base());
  two.setResultParams("sess-key-1", kStamp, "r-601");
  ASSERT_TRUE(two.excuteRequest());
  // With two entries it is not clear which one was meant, so neither is used and the getters give
  // an empty text and 0.
  EXPECT_EQ(two.getVideoUrl(), "");
  EXPECT_EQ(two.getScore(), 0);
}

TEST_F(ServiceSaveTest, NoticesKeepTheirLocalMarksAndCountTheUnread) {
  httpclient_getNoticeList first(Base());
  ASSERT_TRUE(first.excuteRequest());
  std::string json;
  EXPECT_EQ(first.saveNoticeList(json), 2);
  EXPECT_EQ(outside::NormalJson(json),
            outside::NormalJson(R"([{"msgId":1,"title":"Welcome","content":"Hello","type":1,"sendTime":"2026-01-01 08:00"},)"
                                R"({"msgId":2,"title":"Exam","content":"Friday","type":2,"sendTime":"2026-01-02 08:00"}])"));
  // Marks the notice read as the local user would, and makes its title stale. The next save must
  // refresh the title without touching isRead.
  Sql("UPDATE vbx_noticelist SET isRead = 1, title = 'stale' WHERE msgId = 1");
  httpclient_getNoticeList second(Base());
  ASSERT_TRUE(second.excuteRequest());
  // The same two notices arrive again, but notice 1 is marked read, so only notice 2 counts. The
  // return value is the number of unread notices, not of saved ones.
  EXPECT_EQ(second.saveNoticeList(json), 1);
  EXPECT_THAT(Rows("SELECT msgId, title, type, isRead, isDel FROM vbx_noticelist ORDER BY msgId"),
              ElementsAre("1|Welcome|1|1|0", "2|Exam|2|0|0"));
  // "code" 0 is a failure for this path: nothing saved, the text untouched.
  service_.SetFailure("voxbeeweb/index/getNoticeList.do", Failure::kWrongCode);
  httpclient_getNoticeList wrong(Base());
  ASSERT_TRUE(wrong.excuteRequest());
  // A text that no reply contains, so the check below can tell an output left alone from one that
  // was cleared or filled.
  json = "untouched";
  EXPECT_EQ(wrong.saveNoticeList(json), 0);
  EXPECT_EQ(json, "untouched");
}

TEST_F(ServiceSaveTest, PointsAddTheLocalUnsentAwards) {
  // The awards differ in what should count: two unsent ones for id 9, one unsent for id 12, and
  // one for id 12 that is already uploaded and so must not be added on top of the reported value.
  Sql("INSERT INTO vbx_integrationvaluerecord (actionType, relationId, level, isUploaded, isDel) VALUES "
      "(3, 9, 2, 0, 0), (3, 9, 2, 0, 0), (3, 12, 1, 0, 0), (3, 12, 2, 1, 0)");
  httpclient_getIntegrationValue points(Base());
  points.setParams(10086, 3, "5@9@12");
  ASSERT_TRUE(points.excuteRequest());
  std::string result;
  ASSERT_TRUE(points.saveData(result));
  // Reported ids come first, then asked ids known only from local awards. Id 9 is worth 2 from its
  // two unsent awards. Id 12 has 3 reported; its unsent award adds less than one point, which is
  // cut off, so it stays 3. Counting the uploaded award too would push it higher.
  EXPECT_EQ(result, "5:10;12:3;9:2");
  // Only the reported values are stored. Id 9 appears in the result text but gets no row, since
  // its points come from the local award table.
  EXPECT_THAT(Rows("SELECT actionType, relationId, actionValue, isDel FROM vbx_integrationvalue ORDER BY relationId"),
              ElementsAre("3|5|10.0|0", "3|12|3.0|0"));
  // A single id without "@": only the reported items.
  httpclient_getIntegrationValue single(Base());
  single.setParams(10086, 3, "7");
  ASSERT_TRUE(single.excuteRequest());
  ASSERT_TRUE(single.saveData(result));
  // Id 7 was asked for but not reported, and it gets no entry, not even a zero. The reported ids 5
  // and 12 are listed although they were not asked for.
  EXPECT_EQ(result, "5:10;12:3");
  // A failed reply: the local awards alone, truncated.
  Sql("INSERT INTO vbx_integrationvaluerecord (actionType, relationId, level, isUploaded, isDel) VALUES (3, 4, 1, 0, 0)");
  service_.SetFailure("vbxInterface/data/getIntegrationValue.do", Failure::kWrongCode);
  httpclient_getIntegrationValue failed(Base());
  failed.setParams(10086, 3, "4@8");
  ASSERT_TRUE(failed.excuteRequest());
  // Unlike the other saves, this one still succeeds after a failed reply, because the local awards
  // are enough to build a result.
  ASSERT_TRUE(failed.saveData(result));
  // The single level 1 award for id 4 is worth less than one point and is cut to 0. Id 8 has no
  // award and is still listed with 0.
  EXPECT_EQ(result, "4:0;8:0");
}

TEST_F(ServiceSaveTest, ExerciseBooksAddNewIdsOnly) {
  // Book 12 is marked as deleted locally. The reply contains it again, and the mark must survive,
  // so known ids are skipped and not updated.
  Sql("INSERT INTO vbx_bookexercise (bookId, isDel) VALUES (12, 1)");
  httpclient_getExamQuestionExistBook books(Base());
  books.setParams("sess-key-1", kStamp, "0");
  ASSERT_TRUE(books.excuteRequest());
  ASSERT_TRUE(books.saveData(false));
  EXPECT_THAT(Rows("SELECT bookId, isDel FROM vbx_bookexercise ORDER BY _ID"), ElementsAre("12|1", "15|0"));
  service_.SetReplyBody("vbxInterface/action/getExamQuestionExistBook.do", R"({"code":0})");
  httpclient_getExamQuestionExistBook object(Base());
  ASSERT_TRUE(object.excuteRequest());
  // An object in place of the array is rejected before anything is lost: both books stay despite
  // clearFirst. The empty array further down is a valid answer and does empty the table.
  EXPECT_FALSE(object.saveData(true));
  EXPECT_THAT(Rows("SELECT count(*) FROM vbx_bookexercise"), ElementsAre("2"));
  service_.SetReplyBody("vbxInterface/action/getExamQuestionExistBook.do", "[]");
  httpclient_getExamQuestionExistBook empty(Base());
  ASSERT_TRUE(empty.excuteRequest());
  EXPECT_TRUE(empty.saveData(true));
  EXPECT_THAT(Rows("SELECT count(*) FROM vbx_bookexercise"), ElementsAre("0"));
}

TEST_F(ServiceSaveTest, WithoutAUserDatabaseNothingIsSaved) {
  // With no current user there is no user database to write to. The requests themselves do not
  // need one and still succeed.
  runner::SetCurrentUserId(-1);
  httpclient_getCartoonAlbumList albums(Base());
  albums.setParams("sess-key-1", kStamp, "1");
  ASSERT_TRUE(albums.excuteRequest());
  EXPECT_FALSE(albums.saveData(true));
  httpclient_getNoticeList notices(Base());
  ASSERT_TRUE(notices.excuteRequest());
  std::string json;
  EXPECT_EQ(notices.saveNoticeList(json), 0);
  // The text is filled from the reply even though nothing could be stored, so a count of 0 does
  // not mean that there are no notices to show.
  EXPECT_NE(json, "");
}

TEST_F(ServiceSaveTest, PartListPagesFromZeroSkipUnitsWithoutTheirKeys) {
  // Unit 999 is not served and can only go through the clearing. Unit 802 is served, so its old
  // name must give way to the new one.
  Sql("INSERT INTO vbx_partabccatalog (unitId, unitName, unitType) VALUES (999, 'gone', 1), (802, 'old', 1)");
  int total = 0;
  std::string stamp;
  // The total is known only after the first reply, so page 0 runs unconditionally. With a total of
  // 2 the loop asks for pages 0 and 1.
  for (int page = 0; page == 0 || page < total; ++page) {
    httpclient_partlist r(Base());
    r.setParams("4242", "20250101000000", std::to_string(page));
    ASSERT_TRUE(r.excuteRequest());
    ASSERT_TRUE(r.isSuccess());
    if (page == 0) total = r.getTotalPage();
    ASSERT_TRUE(r.saveData(page == 0));
    stamp = r.getTimestamp();
  }
  EXPECT_EQ(total, 2);
  EXPECT_EQ(stamp, "20260101080000");
  // 999 went with the clearing; the unit without "unitId" was skipped.
  EXPECT_THAT(Rows("SELECT unitId, unitType, unitName, picurl, content, gradeName, zipFile, isDel, isFilter FROM "
                   "vbx_partabccatalog ORDER BY unitId"),
              ElementsAre("801|5|Part A|a.png|ca|G3|a.zip|1|1", "802|5|Part B|b.png|cb|G3|b.zip|0|0",
                          "804|6|Part D|||||0|2"));
  // Saved again without clearing: updated in place.
  httpclient_partlist again(Base());
  again.setParams("4242", "20250101000000", "0");
  ASSERT_TRUE(again.excuteRequest());
  const std::string now802 = Rows("SELECT _ID FROM vbx_partabccatalog WHERE unitId = 802").at(0);
  ASSERT_TRUE(again.saveData(false));
  EXPECT_EQ(Rows("SELECT _ID FROM vbx_partabccatalog WHERE unitId = 802").at(0), now802);
  // A reply without a true "result" or without "unitList" saves nothing.
  for (const char* body : {R"({"code":200,"data":{"result":false,"unitList":[]}})",
                           R"({"code":200,"data":{"result":true}})", R"({"code":0,"data":{"result":true,"unitList":[]}})"}) {
    service_.SetReplyBody("voxbeeweb/index/partlist.do", body);
    httpclient_partlist bad(Base());
    bad.setParams("4242", "", "0");
    ASSERT_TRUE(bad.excuteRequest());
    // This path wants code 200, so the third body fails on its code 0 although its data is
    // complete. Each body is saved with clearFirst, and the three units must still be there
    // afterwards.
    EXPECT_FALSE(bad.saveData(true)) << body;
    EXPECT_EQ(bad.getTotalPage(), -1) << body;
    EXPECT_THAT(Rows("SELECT count(*) FROM vbx_partabccatalog"), ElementsAre("3"));
  }
}

TEST_F(ServiceSaveTest, TestsWithTheirPapersAndResultsAddedOnce) {
  for (int round = 0; round < 2; ++round) {
    int total = 0;
    for (int page = 0; page == 0 || page < total; ++page) {
      httpclient_testlist tests(Base());
      tests.setParams("4242", "", std::to_string(page));
      ASSERT_TRUE(tests.excuteRequest());
      ASSERT_TRUE(tests.getResult());
      if (page == 0) total = tests.getTotalPage();
      // The second round clears again on page 0, so the outcome must be the same as after one
      // round and not twice the rows.
      ASSERT_TRUE(tests.saveData(page == 0));
      EXPECT_EQ(tests.getTimestamp(), "20260101080000");
    }
    EXPECT_EQ(total, 2);
    // Runs only after the first round, so that the second one has something to repair. If it did
    // not write the rows again, remark would read 'stale' and isDel would be 1 in the check below.
    if (round == 0) Sql("UPDATE vbx_testTimeInfo SET remark = 'stale', isDel = 1");
  }
  // Saved twice: one row per test and per paper, with the values of the last save.
  EXPECT_THAT(Rows("SELECT testId, ftime, etime, remark, sendDat, testLong, isDel, testType, showResult FROM "
                   "vbx_testTimeInfo ORDER BY testId"),
              ElementsAre("61|20260101|20260201|r61|d|30|0|2|1", "62|20260102|20260202|||20|0|0|0",
                          "63|20260103|20260203|||0|0|0|0"));
  EXPECT_THAT(Rows("SELECT testId, paperId, unitType, paperName, content, zipFile, isDel, zipKeys, submitEvalModel "
                   "FROM vbx_evaluation ORDER BY paperId"),
              ElementsAre("61|611|92|P611||611.zip|1||3", "61|612|93|P612|c|612.zip|0|k|3", "61|613|7|P613|||0||3",
                          "62|621|91|P621|||0||1"));
  for (int round = 0; round < 2; ++round) {
    httpclient_getPaperResultList results(Base());
    results.setParams("4242", "", "0");
    ASSERT_TRUE(results.excuteRequest());
    ASSERT_TRUE(results.saveData(true));
    Sql("UPDATE vbx_evaluationScore SET evalScoreDetail = 'kept'");
  }
  // Two rounds leave one row per paper. The IS NULL columns are needed because answer and uuid are
  // null, which sqlite3 would print just like an empty text.
  EXPECT_THAT(Rows("SELECT testId, paperId, paperScore, evalScore, evalScoreDetail, reportContent, evalTime, "
                   "isUploaded, isDel, resultContent, answer IS NULL, uuid IS NULL FROM vbx_evaluationScore ORDER BY "
                   "paperId"),
              ElementsAre("61|611|0.0|88.5|kept|rep|20260105|1|0|rc|1|1", "62|621|0.0|70.0|kept|||1|0||1|1"));
  // A reply without a true "result" touches nothing.
  service_.SetReplyBody("index.do", R"({"result":false,"taskList":[{"testId":99}]})");
  httpclient_testlist refused(Base());
  refused.setParams("4242", "", "1");
  ASSERT_TRUE(refused.excuteRequest());
  // Test 99 is in the list but must not be stored, and the three earlier tests must not be
  // cleared. The getters then give -1 pages and an empty timestamp, which callers can tell from a
  // real reply.
  EXPECT_FALSE(refused.saveData(true));
  EXPECT_EQ(refused.getTotalPage(), -1);
  EXPECT_EQ(refused.getTimestamp(), "");
  EXPECT_THAT(Rows("SELECT count(*) FROM vbx_testTimeInfo"), ElementsAre("3"));
}

TEST_F(ServiceSaveTest, PictureBooksOfEveryGroupAndTheContentListsOfAStoredBook) {
  // Book 41 is also in the reply, so this row goes through the update path. Its pageList and
  // orderInfo are filled because the save treats the two differently.
  Sql("INSERT INTO vbx_pictureBookCatalog (objId, gradeTermId, level, versionId, name, pageList, orderInfo) VALUES (41, 1, 1, 1, 'old', 'pages', 'order')");
  httpclient_getPictureBookList books(Base());
  books.setParams(kStamp, "x", "7");
  ASSERT_TRUE(books.excutePost());
  // Saved without clearing, since the planted row has to be there for the update path to run at
  // all.
  ASSERT_TRUE(books.saveData(false));
  // The book given twice holds the later values; a stored book loses its page list but keeps
  // its order information; a new book leaves the content lists null.
  EXPECT_THAT(Rows("SELECT objId, name, isRead, level, versionId, imageUrl, adapterLesson, myStar, wordCount, "
                   "quote(pageList), quote(questionList), quote(orderInfo) FROM vbx_pictureBookCatalog ORDER BY objId"),
              ElementsAre("41|Cat again|0|0|0|||0|120|''|''|'order'", "42|Dog|0|1|0|||0|0|NULL|NULL|NULL"));
  httpclient_getPictureBookList cleared(Base());
  cleared.setParams(kStamp, "1", "7");
  ASSERT_TRUE(cleared.excutePost());
  // After clearing, book 41 is inserted as a new row, so the order information that an update
  // would have kept is gone.
  ASSERT_TRUE(cleared.saveData(true));
  EXPECT_THAT(Rows("SELECT objId, quote(orderInfo) FROM vbx_pictureBookCatalog ORDER BY objId"),
              ElementsAre("41|NULL", "42|NULL"));
  // Code 0 without an array "data" empties the catalogue with clearFirst; a refusal changes nothing.
  service_.SetReplyBody("vbxGate/api/data/picturebook/getBookList", R"({"code":0,"data":{}})");
  httpclient_getPictureBookList none(Base());
  none.setParams(kStamp, "1", "7");
  ASSERT_TRUE(none.excutePost());
  // Without clearFirst the same reply is a success that changes nothing, so both books stay.
  EXPECT_TRUE(none.saveData(false));
  EXPECT_THAT(Rows("SELECT count(*) FROM vbx_pictureBookCatalog"), ElementsAre("2"));
  service_.SetFailure("vbxGate/api/data/picturebook/getBookList", Failure::kWrongCode);
  httpclient_getPictureBookList refused(Base());
  refused.setParams(kStamp, "1", "7");
  ASSERT_TRUE(refused.excutePost());
  EXPECT_FALSE(refused.saveData(true));
  EXPECT_THAT(Rows("SELECT count(*) FROM vbx_pictureBookCatalog"), ElementsAre("2"));
  // Lifting the failure brings back the reply body set above, the one without an array, and not
  // the list of books. That is why the save below ends with an empty catalogue.
  service_.SetFailure("vbxGate/api/data/picturebook/getBookList", Failure::kNone);
  httpclient_getPictureBookList emptied(Base());
  emptied.setParams(kStamp, "1", "7");
  ASSERT_TRUE(emptied.excutePost());
  EXPECT_TRUE(emptied.saveData(true));
  EXPECT_THAT(Rows("SELECT count(*) FROM vbx_pictureBookCatalog"), ElementsAre("0"));
}

TEST_F(ServiceSaveTest, ReadingRecordsAreAddedOnceWithTheirBookOrItsDefaults) {
  int total = 0;
  // Pages start at 1, so the loop runs up to and including the total, which is taken from the
  // first reply.
  for (int page = 1; page == 1 || page <= total; ++page) {
    httpclient_getPictureBookRecord records(Base());
    records.setParams(kStamp, "0", std::to_string(page), 10);
    ASSERT_TRUE(records.excutePost());
    ASSERT_TRUE(records.isSuccess());
    if (page == 1) total = records.getTotalPage();
    ASSERT_TRUE(records.saveData(page == 1));
  }
  EXPECT_EQ(total, 2);
  // Record 91 carries its book's name, image, level and grade term. Record 92 gets the defaults
  // instead: empty texts, book level 1 and grade term 10031. The score is checked as a range
  // because 87.3 is stored in single precision, as about 87.30000305.
  EXPECT_THAT(Rows("SELECT recordId, bookId, userId, score > 87.3 AND score < 87.3000031, detailData, comeFrom, "
                   "createTime, level, paramData, recordType, relationId, name, imageUrl, bookLevel, gradeTermId FROM "
                   "vbx_pictureBookRecordCatalog ORDER BY _ID"),
              ElementsAre("91|41|10086|1|dd|1|1767225600000|2|pd|3|5|Cat|41.png|3|10032",
                          "92|42|10086|0||0|0|0||7|0|||1|10031"));
  service_.SetFailure("vbxGate/api/data/picturebook/getPictureBookRecord", Failure::kWrongCode);
  httpclient_getPictureBookRecord refused(Base());
  refused.setParams(kStamp, "0", "1", 10);
  ASSERT_TRUE(refused.excutePost());
  EXPECT_FALSE(refused.saveData(true));
  // A refused reply gives 0 pages here, while the part list and the tests give -1. A caller has to
  // check for the value of the class it uses.
  EXPECT_EQ(refused.getTotalPage(), 0);
  EXPECT_THAT(Rows("SELECT count(*) FROM vbx_pictureBookRecordCatalog"), ElementsAre("2"));
}

}  // namespace
