// Picture-book requests against the double: the encrypted records (openssl, python3 json), the
// page texts marked with local results, the kept lists and stars (sqlite3) and the queued pages.
#include <cmath>
#include <filesystem>
#include <fstream>

#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/web/httpclient_pictureBook.h"
#include "vbxclient/voxbee/web/httpclient_pictureBookDetail.h"
#include "vbxclient/voxbee/web/httpclient_pictureBookProgress.h"
#include "vbxclient/voxbee/web/tests/outside_tools.h"
#include "vbxclient/voxbee/web/tests/service_request_env.h"

namespace {

using school_service::Failure;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr char kStamp[] = "20260101120000";
const std::string kPb = "vbxGate/api/data/picturebook/";

class PictureBookTest : public ServiceRequestTest {
 protected:
  void SetUp() override {
    ServiceRequestTest::SetUp();
    ASSERT_TRUE(runner::UserDatabase()->isOpen());
  }
  std::vector<std::string> Rows(const std::string& sql) { return outside::Sqlite(UserDbFile(), sql); }
  void Sql(const std::string& sql) { outside::Sqlite(UserDbFile(), sql); }
  void Book(int objId, const std::string& pageList, int myStar = 3, int totalStar = 5) {
    Sql("INSERT INTO vbx_pictureBookCatalog (objId, gradeTermId, level, versionId, myStar, totalStar, pageList) "
        "VALUES (" + std::to_string(objId) + ", 1, 1, 7, " + std::to_string(myStar) + ", " +
        std::to_string(totalStar) + ", '" + pageList + "')");
  }
  // A recorded page: book (or task), user, level, page, score, files, submitted.
  void Page(int bookId, int userId, int level, int pageId, double score, const std::string& file,
            const std::string& upload, int summit, int parts = 0) {
    Sql("INSERT INTO vbx_pictureBookLocalRecord (pageId, bookId, userId, level, score, recordFile, recordUploadFile, "
        "pronunciation, fluency, integrity, rhythm, isSummit) VALUES (" +
        std::to_string(pageId) + ", " + std::to_string(bookId) + ", " + std::to_string(userId) + ", " +
        std::to_string(level) + ", " + std::to_string(score) + ", '" + file + "', '" + upload + "', " +
        std::to_string(parts) + ", " + std::to_string(parts + 1) + ", " + std::to_string(parts + 2) + ", " +
        std::to_string(parts + 3) + ", " + std::to_string(summit) + ")");
  }
  // The record a reading-record body carried, decrypted by openssl.
  std::string SentRecord(int level) {
    httpclient_saveUserPictureBookRecord r(Base());
    r.setParams(kStamp, 41, level);
    EXPECT_TRUE(r.excutePost());
    EXPECT_TRUE(r.isSuccess());
    const auto sent = service_.Requests().back();
    EXPECT_EQ(sent.decrypted, outside::DesDecrypt(sent.Param("data")));
    return outside::DesDecrypt(sent.Param("data"));
  }
};

const std::string kUrl = std::string(kRecordingBucketUrl);

TEST_F(PictureBookTest, ReadingRecordsCarryThePagesOfTheirLevel) {
  Book(41, R"([[{"id":1},{"id":2}],"x",[{"id":3},{"name":"no id"}]])");
  Page(41, 10086, 3, 3, 90.5, "f3", "u3", 1, 10);
  Page(41, 10086, 3, 1, 80, "f1", "u1", 1, 20);
  Page(41, 10086, 3, 2, 70, "f2", "u2", 0);  // not submitted
  Page(41, 999, 3, 2, 70, "g2", "v2", 1);    // another user
  Page(41, 10086, 7, 0, 66.25, "c1", "w1", 1);
  Page(41, 10086, 7, 0, 11, "c2", "w2", 1);
  const std::string level3 = SentRecord(3);
  EXPECT_EQ(level3,
            R"({"myStar":3,"totalStar":5,"pageList":[)"
            R"({"pageId":3,"score":90.5,"recordFile":")" + kUrl + R"(f3@10086@100@u3@0@user@example.com3",)"
            R"("pronunciation":10,"fluency":11,"integrity":12,"rhythm":13},)"
            R"({"pageId":1,"score":80.0,"recordFile":")" + kUrl + R"(f1@10086@100@u1@0@user@example.com3",)"
            R"("pronunciation":20,"fluency":21,"integrity":22,"rhythm":23},)"
            R"({"pageId":2,"score":0.0,"recordFile":"","pronunciation":0,"fluency":0,"integrity":0,"rhythm":0},)"
            R"({"pageId":0,"score":0.0,"recordFile":"","pronunciation":0,"fluency":0,"integrity":0,"rhythm":0}]})");
  EXPECT_FALSE(outside::NormalJson(level3).empty());
  const std::string level7 = SentRecord(7);
  EXPECT_EQ(level7, R"({"score":66.25,"recordFile":")" + kUrl + R"(c1@10086@100@w1@0@user@example.com3"})");
  EXPECT_FALSE(outside::NormalJson(level7).empty());
  // Another level, or a level without submitted pages, sends the encryption of empty text.
  EXPECT_EQ(SentRecord(5), "");
  Sql("UPDATE vbx_pictureBookLocalRecord SET isSummit = 0");
  EXPECT_EQ(SentRecord(3), "");
}

TEST_F(PictureBookTest, DeliveredRecordsQueueEachPageOnceWhileItWaits) {
  Page(41, 10086, 3, 1, 80.5, "f1", "u1", 1);
  Page(41, 10086, 3, 2, 70, "f''2", "u2", 1);
  Page(41, 10086, 3, 4, 60, "f4", "u4", 0);
  // A page queues only with its upload file (the prepared MP3, or the recording it names): page 5
  // has none, and the queue would hand it out for ever.
  Page(41, 10086, 3, 5, 50, "f5", "u5", 1);
  for (const char* file : {"f1/f1@10086@100@u1@0@1@0.mp3", "f'2/u2"}) {
    const std::filesystem::path path = std::filesystem::path(app_dir_) / "task_wav_up" / file;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "mp3";
  }
  httpclient_saveUserPictureBookRecord r(Base());
  r.setParams(kStamp, 41, 3);
  ASSERT_TRUE(r.excutePost());
  ASSERT_TRUE(r.saveResultRows());
  const std::string columns =
      "SELECT resultUuid, objId, unitId, fraction, sendData, type, actionType, isLocalOnly, isReady, state, fileNo, "
      "isUploaded, isUploadedWav, length(taskTime) FROM vbx_resultlist ORDER BY _ID";
  const auto queued = Rows(columns);
  EXPECT_THAT(queued, ElementsAre("f1|41|3|80.5|100@u1@0@1@0|9|1|0|1|0|0|0|0|14",
                                  "f'2|41|3|70.0|100@u2@0@1@0|9|2|0|1|0|0|0|0|14"));
  // Saved again while the recordings wait: nothing more; once a page's upload is done it is queued again.
  ASSERT_TRUE(r.saveResultRows());
  EXPECT_EQ(Rows(columns), queued);
  Sql("UPDATE vbx_resultlist SET isUploadedWav = 3 WHERE resultUuid = 'f1'");
  ASSERT_TRUE(r.saveResultRows());
  EXPECT_THAT(Rows("SELECT resultUuid, isUploadedWav FROM vbx_resultlist ORDER BY _ID"),
              ElementsAre("f1|3", "f'2|0", "f1|0"));
}

TEST_F(PictureBookTest, PageStarsAndFinishedLevels) {
  Book(41, "[]");
  httpclient_saveAndGetBookPageStar star(Base());
  star.setParams(kStamp, 2, "20260101120000", "85.5", 41, "w1");
  ASSERT_TRUE(star.excutePost());
  const auto sent = service_.Requests().back();
  EXPECT_EQ(outside::DesDecrypt(sent.Param("data")), R"({"pageId":2,"timestamp":"20260101120000","score":85.5})");
  EXPECT_EQ(star.getMyBookTotalStar(), 12);
  EXPECT_EQ(star.getCurrentAddStar(), 2);
  EXPECT_EQ(star.getCurrentStar(), 3);
  EXPECT_EQ(star.getMyTotalStar(), 140);
  EXPECT_EQ(star.getPageRichText(), "<b>Good</b>");
  ASSERT_TRUE(star.saveStar(star.getMyBookTotalStar(), star.getMyTotalStar()));
  EXPECT_THAT(Rows("SELECT myStar, myAllStar FROM vbx_pictureBookCatalog WHERE objId = 41"), ElementsAre("12|140"));
  httpclient_saveAndGetBookPageStar unknown(Base());
  unknown.setParams(kStamp, 2, "t", "1", 42, "");
  ASSERT_TRUE(unknown.excutePost());
  EXPECT_FALSE(unknown.saveStar(1, 1));

  httpclient_saveBookFinishProgress progress(Base());
  progress.setParams("kept", 41, 3, "20260101120000", 1e-05, 6, 4);
  ASSERT_TRUE(progress.excutePost());
  EXPECT_EQ(outside::DesDecrypt(service_.Requests().back().Param("data")),
            R"({"bookId":41,"progress":3,"timestamp":"20260101120000","score":1e-05,"progressTotalStar":6,)"
            R"("progressGotStar":4})");
  EXPECT_EQ(progress.getCurrentAddStar(), 5);
  EXPECT_EQ(progress.getMyTotalStar(), 145);
  EXPECT_EQ(progress.getProgressGotStar(), 4);
  EXPECT_EQ(progress.getProgressTotalStar(), 6);

  httpclient_saveUserPictureBookRecordZy task(Base());
  task.setParams("kept", 51, 41, 3, R"({"a":1})");
  ASSERT_TRUE(task.excutePost());
  EXPECT_EQ(task.getRecordId(), 7001);
  EXPECT_EQ(outside::DesDecrypt(service_.Requests().back().Param("data")), R"({"a":1})");
}

// Page texts stay inside their JSON strings; a score that is not a finite number is refused
// before anything is sent. python3's json reads what went out.
TEST_F(PictureBookTest, PageTextsStayInsideTheirJsonValues) {
  Book(41, "[]");
  httpclient_saveAndGetBookPageStar star(Base());
  ASSERT_TRUE(star.setParams(kStamp, 2, "2026-01-01 \"08\":00\\", " 41 ", 41, "[]"));
  ASSERT_TRUE(star.excutePost());
  EXPECT_EQ(outside::NormalJson(outside::DesDecrypt(service_.Requests().back().Param("data"))),
            R"({"pageId":2,"score":41,"timestamp":"2026-01-01 \"08\":00\\"})");
  const size_t sent = service_.Requests().size();
  for (const char* score : {"", " ", "1,\"x\":2", "nan", "inf", "1e400", "0x10", "85.5abc", "+1", "- 1"}) {
    httpclient_saveAndGetBookPageStar refused(Base());
    EXPECT_FALSE(refused.setParams(kStamp, 2, "t", score, 41, "")) << score;
  }
  for (double score : {NAN, INFINITY, -INFINITY}) {
    httpclient_saveBookFinishProgress refused(Base());
    EXPECT_FALSE(refused.setParams("", 41, 3, "t", score, 6, 4)) << score;
  }
  EXPECT_EQ(service_.Requests().size(), sent);

  httpclient_saveBookFinishProgress progress(Base());
  ASSERT_TRUE(progress.setParams("", 41, 3, "\"x\":1", 87.5, 6, 4));
  ASSERT_TRUE(progress.excutePost());
  EXPECT_EQ(outside::NormalJson(outside::DesDecrypt(service_.Requests().back().Param("data"))),
            R"({"bookId":41,"progress":3,"progressGotStar":4,"progressTotalStar":6,"score":87.5,"timestamp":"\"x\":1"})");
}

TEST_F(PictureBookTest, FaultyRepliesGiveFailureValuesAndWriteNothing) {
  expect_no_problems_ = true;
  Book(41, "[]", 3, 5);
  Page(41, 10086, 3, 1, 80, "f1", "u1", 1);
  const std::string before = Rows("SELECT * FROM vbx_pictureBookCatalog")[0];
  for (Failure f : {Failure::kRefuse, Failure::kWrongCode, Failure::kMalformedJson, Failure::kHttp500Html,
                    Failure::kCodeAsText}) {
    SCOPED_TRACE(static_cast<int>(f));
    for (const char* path : {"saveAndGetBookPageStar", "getBookDetail", "getBookKeywordList",
                             "getBookQuestionList", "getBookCompositionList"})
      service_.SetFailure(kPb + path, f);
    httpclient_saveAndGetBookPageStar star(Base());
    star.setParams(kStamp, 1, "t", "1", 41, "");
    ASSERT_TRUE(star.excutePost());
    EXPECT_EQ(star.getCurrentAddStar(), 0);
    EXPECT_EQ(star.getPageRichText(), "");
    EXPECT_FALSE(star.saveStar(9, 9));
    httpclient_getBookDetail detail(Base());
    detail.setParams(kStamp, 41, "", 51);
    ASSERT_TRUE(detail.excutePost());
    EXPECT_FALSE(detail.saveData(true));
    EXPECT_EQ(detail.getPageData(), "");
    httpclient_getBookKeywordList keywords(Base());
    keywords.setParams(kStamp, 41, 0);
    ASSERT_TRUE(keywords.excutePost());
    EXPECT_FALSE(keywords.saveData());
    httpclient_getBookCompositionList compositions(Base());
    compositions.setParams(kStamp, 41);
    ASSERT_TRUE(compositions.excutePost());
    EXPECT_FALSE(compositions.saveData());
  }
  EXPECT_THAT(Rows("SELECT * FROM vbx_pictureBookCatalog"), ElementsAre(before));
  EXPECT_THAT(Rows("SELECT count(*) FROM vbx_resultlist"), ElementsAre("0"));
  // A list reply that is not JSON reaches the page as it came.
  service_.SetFailure(kPb + "getBookQuestionList", Failure::kHttp500Html);
  httpclient_getBookQuestionList questions(Base());
  questions.setParams(kStamp, 41, 51);
  ASSERT_TRUE(questions.excutePost());
  EXPECT_EQ(questions.getPageData(), questions.getResponse());
  // No transfer at all.
  httpclient_saveBookFinishProgress unreachable("http://127.0.0.1:1/");
  unreachable.setParams("", 41, 3, kStamp, 1, 1, 1);
  EXPECT_FALSE(unreachable.excutePost());
  EXPECT_EQ(unreachable.getMyTotalStar(), 0);
}

TEST_F(PictureBookTest, BookPagesAreFlattenedAndMarkedWithTheTasksRecordings) {
  // Task 51's reading rows: position 0 twice (the first wins), 1 recorded, 2 without a file.
  Page(51, 10086, 3, 0, 80, "a.mp3", "", 1);
  Page(51, 10086, 3, 0, 10, "late.mp3", "", 1);
  Page(51, 10086, 3, 1, 70.5, "b.mp3", "", 1);
  Page(51, 10086, 3, 2, 50, "", "", 1);
  Page(51, 10086, 4, 2, 50, "x.mp3", "", 1);  // another activity
  const std::string marked =
      R"({"bookInfo":{"id":41,"name":"Cat"},"pageList":[)"
      R"({"id":1,"text":"One","startTime":"00:00.000","endTime":"00:03.500","score":80.0,"recordFile":"a.mp3",)"
      R"("done":true,"isAuto":true},{"id":2,"text":"Two","score":70.5,"recordFile":"b.mp3","done":true,"isAuto":true},)"
      R"({"cover":"c.png"},{"id":3,"text":"Three","startTime":"00:04.000","endTime":"59:59.999","score":-1.0,)"
      R"("recordFile":"","done":false,"isAuto":true}]})";
  const std::string plain =
      R"({"bookInfo":{"id":41,"name":"Cat"},"pageList":[)"
      R"({"id":1,"text":"One","startTime":"00:00.000","endTime":"00:03.500","score":-1.0,"recordFile":"",)"
      R"("done":false,"isAuto":true},{"id":2,"text":"Two","score":-1.0,"recordFile":"","done":false,"isAuto":true},)"
      R"({"cover":"c.png"},{"id":3,"text":"Three","startTime":"00:04.000","endTime":"59:59.999","score":-1.0,)"
      R"("recordFile":"","done":false,"isAuto":true}]})";
  httpclient_getBookDetail task(Base());
  task.setParams(kStamp, 41, "", 51);
  ASSERT_TRUE(task.excutePost());
  EXPECT_EQ(task.getPageData(), marked);
  httpclient_getBookDetail own(Base());
  own.setParams(kStamp, 41, "pd", 0);
  ASSERT_TRUE(own.excutePost());
  EXPECT_EQ(own.getPageData(), plain);
  httpclient_getBookDetailSimple simple(Base());
  simple.setParams(kStamp, 41, "");
  ASSERT_TRUE(simple.excutePost());
  EXPECT_EQ(simple.getPageData(), plain);
  // Without "bookInfo" and "pageList" the page text is an empty object.
  service_.SetReplyBody(kPb + "getBookDetailSimple", R"({"code":0,"data":{"bookInfo":[1]}})");
  httpclient_getBookDetailSimple bare(Base());
  bare.setParams(kStamp, 41, "");
  ASSERT_TRUE(bare.excutePost());
  EXPECT_EQ(bare.getPageData(), "{}");
}

TEST_F(PictureBookTest, TheSelectedLevelIsKeptInTheBooksRow) {
  Book(41, "[]");
  Book(42, "[]");
  httpclient_getBookDetail detail(Base());
  detail.setParams(kStamp, 41, "", 0);
  ASSERT_TRUE(detail.excutePost());
  EXPECT_EQ(detail.getProgressLevelList(), "");
  ASSERT_TRUE(detail.saveData(false));
  EXPECT_EQ(detail.getProgressLevelList(), R"([{"level":3,"done":true}])");
  EXPECT_THAT(Rows("SELECT objId, finishProgress, totalStar, myStar, myAllStar, orderInfo, progressLevelList, "
                   "videoQuestionList, substr(pageList, 1, 38) FROM vbx_pictureBookCatalog ORDER BY objId"),
              ElementsAre(R"(41|2|15|6|20|{"paid":1}|[{"level":3,"done":true}]|null|[[{"id":1,"text":"One","startTime":"",)",
                          "42||5|3|||||[]"));
  // No selected level, or no row for it: nothing written.
  service_.SetReplyBody(kPb + "getBookDetail", R"({"code":0,"data":{"bookLevelList":[{"id":42,"selected":1}]}})");
  httpclient_getBookDetail none(Base());
  none.setParams(kStamp, 42, "", 0);
  ASSERT_TRUE(none.excutePost());
  EXPECT_FALSE(none.saveData(false));
  service_.SetReplyBody(kPb + "getBookDetail", R"({"code":0,"data":{"bookLevelList":[{"id":43,"selected":true}]}})");
  httpclient_getBookDetail missing(Base());
  missing.setParams(kStamp, 43, "", 0);
  ASSERT_TRUE(missing.excutePost());
  EXPECT_FALSE(missing.saveData(false));
  EXPECT_THAT(Rows("SELECT count(*) FROM vbx_pictureBookCatalog WHERE finishProgress IS NOT NULL"), ElementsAre("1"));
}

TEST_F(PictureBookTest, ExerciseListsAreKeptWholeAndMarkedForThePage) {
  Book(41, "[]");
  Page(51, 10086, 5, 1, 60, "k1.mp3", "", 1);
  Page(51, 10086, 4, 0, 88, "2", "", 1);
  httpclient_getBookKeywordList keywords(Base());
  keywords.setParams(kStamp, 41, 51);
  ASSERT_TRUE(keywords.excutePost());
  ASSERT_TRUE(keywords.saveData());
  EXPECT_EQ(keywords.getPageData(),
            R"({"code":0,"msg":"","data":{"bookId":41,"keywordList":[)"
            R"({"word":"cat","score":-1.0,"recordFile":"","done":false},)"
            R"({"word":"hat","done":true,"score":60.0,"recordFile":"k1.mp3"},)"
            R"({"word":"mat","score":-1.0,"recordFile":"","done":false}]}})");
  httpclient_getBookQuestionList questions(Base());
  questions.setParams(kStamp, 41, 51);
  ASSERT_TRUE(questions.excutePost());
  ASSERT_TRUE(questions.saveData());
  EXPECT_EQ(questions.getPageData(),
            R"({"code":0,"data":{"bookId":41,"questionList":[)"
            R"({"q":"Who?","score":88.0,"recordFile":"2","done":true,"select":2},)"
            R"({"q":"Where?","score":0.0,"recordFile":"","done":false,"select":-1}],"extra":[1]}})");
  httpclient_getBookCompositionList compositions(Base());
  compositions.setParams(kStamp, 41);
  ASSERT_TRUE(compositions.excutePost());
  ASSERT_TRUE(compositions.saveData());
  EXPECT_THAT(Rows("SELECT keywordList, questionList, compositionList FROM vbx_pictureBookCatalog"),
              ElementsAre(R"({"bookId":41,"keywordList":[{"word":"cat"},{"word":"hat","done":true},{"word":"mat"}]}|)"
                          R"({"bookId":41,"questionList":[{"q":"Who?"},{"q":"Where?"}],"extra":[1]}|)"
                          R"({"bookId":41,"compositionList":[{"title":"My cat"}]})"));
  // Without a task every question is unselected.
  httpclient_getBookQuestionList own(Base());
  own.setParams(kStamp, 41, 0);
  ASSERT_TRUE(own.excutePost());
  EXPECT_EQ(own.getPageData(),
            R"({"code":0,"data":{"bookId":41,"questionList":[)"
            R"({"q":"Who?","score":0.0,"recordFile":"","done":false,"select":-1},)"
            R"({"q":"Where?","score":0.0,"recordFile":"","done":false,"select":-1}],"extra":[1]}})");
  // A book without a row keeps nothing.
  httpclient_getBookCompositionList other(Base());
  other.setParams(kStamp, 99);
  ASSERT_TRUE(other.excutePost());
  EXPECT_FALSE(other.saveData());
}

TEST_F(PictureBookTest, RecordDetailsForTheReadingAndTheCompositionPage) {
  httpclient_getPictureBookRecordDetail detail(Base());
  detail.setParams(kStamp, "91");
  ASSERT_TRUE(detail.excutePost());
  ASSERT_TRUE(detail.isSuccess());
  EXPECT_EQ(detail.getReadingDetail(),
            R"({"name":"Cat","score":87.4,"level":3,"totalStar":15,"myStar":6,"pageList":[)"
            R"({"pageId":1,"text":"One","imgeUrl":"1.png","duration":"3.5","score":"75","recordFile":"r1.mp3"},)"
            R"({"pageId":3,"text":"Three","imgeUrl":"3.png","duration":"0.25","score":"90","recordFile":"r3.mp3"},)"
            R"({"pageId":3,"text":"Three","imgeUrl":"3.png","duration":"0.25","score":"0","recordFile":"r3b.mp3"}],)"
            R"("pronunciation":60,"integrity":50,"rhythm":50,"fluency":50})");
  const std::string composition = detail.getCompositionDetail();
  EXPECT_EQ(outside::NormalJson(composition),
            outside::NormalJson(R"({"name":"Cat","score":87.46,"level":3,"detailData":)" +
                                std::string(R"("{\"totalStar\":15,\"myStar\":6,\"pageList\":[{\"pageId\":3,\"score\":\"90\",)"
                                            R"(\"recordFile\":\"r3.mp3\",\"pronunciation\":90,\"integrity\":80,\"rhythm\":70,)"
                                            R"(\"fluency\":60},{\"pageId\":1,\"score\":75,\"recordFile\":\"r1.mp3\",)"
                                            R"(\"pronunciation\":60,\"integrity\":70,\"rhythm\":80,\"fluency\":90},)"
                                            R"({\"pageId\":3,\"score\":1.5,\"recordFile\":\"r3b.mp3\",\"pronunciation\":30}]}")") +
                                R"(,"compositionList":"[{\"title\":\"My cat\",\"text\":\"a \\\"cat\\\"\"}]"})"));
  struct {
    const char* reply;
    const char* reading;
    const char* composition;
  } cases[] = {
      {R"({"code":0,"data":{"pictureBookRecord":{"score":85,"level":7,"detailData":""},"compositionList":[]}})",
       R"({"name":"","score":85.0,"level":7,"pronunciation":0,"integrity":0,"rhythm":0,"fluency":0})",
       R"({"score":85,"level":7,"detailData":"","compositionList":"[]"})"},
      {R"({"code":0,"data":{"bookInfo":{"name":"B"},"pageList":[[{"id":1}]],"pictureBookRecord":{"score":2.3,)"
       R"("detailData":"{\"myStar\":2}"}}})",
       R"({"name":"B","score":2.3,"level":0,"totalStar":0,"myStar":2,"pronunciation":0,"integrity":0,"rhythm":0,)"
       R"("fluency":0})",
       ""},
      {R"({"code":0,"data":{"bookInfo":{"name":"B"}}})", "", ""},
      {R"({"code":0,"data":[]})", "", ""},
  };
  for (const auto& c : cases) {
    service_.SetReplyBody(kPb + "getPictureBookRecordDetail", c.reply);
    httpclient_getPictureBookRecordDetail r(Base());
    r.setParams(kStamp, "91");
    ASSERT_TRUE(r.excutePost());
    EXPECT_EQ(r.getReadingDetail(), c.reading) << c.reply;
    EXPECT_EQ(r.getCompositionDetail(), c.composition) << c.reply;
  }
}

}  // namespace
