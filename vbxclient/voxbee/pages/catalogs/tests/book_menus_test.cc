/*
 * Renders the book menu pages through the shared catalog fixture and compares the variables and
 * lesson rows they yield with expected text. The tests seed the inputs first (the user's row in
 * sys.db, the user's own catalog table, picture files, scripted service replies), then render with
 * Menu and read the result with Var and Table. The service double also logs requests, so a test
 * can check which book id was asked for and how often. Seeds and replies stay in force until
 * changed within a test, so their order matters and the log is cleared before a new count.
 */
#include <gtest/gtest.h>

#include <string>

#include "testing/school_service/school_service.h"
#include "vbxclient/voxbee/pages/catalogs/tests/catalog_fixture.h"
#include "vbxclient/voxbee/util/crypto_util.h"

namespace {

using catalog_test::CatalogTest;
using page_templates::Var;

// The paths serve both as the key a reply is scripted under and as the filter on the request log,
// so both uses must name the same endpoint.
constexpr char kBooks[] = "vbxGate/api/data/textbook/getBookList";
constexpr char kLessons[] = "vbxGate/api/data/textbook/getLessonList";

class BookMenus : public CatalogTest {
 protected:
  // One template covers all the menu pages; the page name picks the case, and the query is the
  // raw, still percent-encoded text without its "?".
  rapidjson::Document Menu(const std::string& page, const std::string& query = "") {
    return Page("book_menu.tpl", page, query);
  }
  // A lesson list of n lessons: ids 21.., numbers "N1".., names "Lesson 1"...
  static std::string LessonReply(int n) {
    // With n = 0 the loop adds nothing and the reply is still a successful one with an empty list.
    std::string data;
    for (int i = 1; i <= n; ++i) {
      if (i > 1) data += ",";
      // Ids start at 21 and numbers at N1, so a page that mixes up id, number and position shows a
      // wrong cell: i = 3 gives 23, N3, Lesson 3.
      data += R"({"lessonId":)" + std::to_string(20 + i) + R"(,"lessonNo":"N)" + std::to_string(i) +
              R"(","lessonName":"Lesson )" + std::to_string(i) + "\"}";
    }
    return R"({"code":0,"data":[)" + data + "]}";
  }
};

TEST_F(BookMenus, ExerciseBookHeaderAndLessons) {
  // An UPDATE is enough because SetUp has already inserted the row of user 7.
  SysSql("UPDATE vbx_user_ext SET curBookExerciseId = 40, curBookExerciseName = 'Drill' WHERE userId = 7;");
  // Only relation 21, the first lesson, gets a value, so INTEGRATION_VALUE1 is 5 in the first row
  // and the other lessons must fall back to 0.
  Sql("INSERT INTO vbx_integrationvalue (actionType, actionValue, relationId, isDel) VALUES (2, 5, 21, 0);");
  // Three lessons at two to a row leave the second row half filled: its second lesson's four cells
  // are empty and HAS_SIBLING_ITEM is 0.
  service_.SetReplyBody(kLessons, LessonReply(3));
  struct Case {
    const char* page;
    const char* query;
    const char* name;
    const char* local;
    // A string and not a pointer, as the expected address is built at run time from the service's
    // base address.
    std::string web;
    bool asks;
    const char* lessons;
  } cases[] = {
      {"main_trainingUnit.tpl", "bookType=0&mode=4&picurl=c/x.png", "Drill", "../activity_img_dl/book/x.png",
       service_.BaseUrl() + "c/x.png", true,
       "21,N1,Lesson 1,5,22,N2,Lesson 2,0,1 / 23,N3,Lesson 3,0,,,,,0"},
      // Lesson page of another book type: the header without name or cover, no request.
      {"main_trainingUnit.tpl", "bookType=1&mode=2&picurl=c/x.png", "", "", "", false, ""},
      // The header page takes the name and cover for every book type.
      {"main_trainingSpecial.tpl", "bookType=1&picurl=http://cdn/y.png", "Drill", "../activity_img_dl/bookext/y.png",
       "http://cdn/y.png", false, ""},
      {"main_trainingSpecial.tpl", "bookType=3&picurl=c/x.png", "Drill", "x.png", service_.BaseUrl() + "c/x.png",
       false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.page) + "?" + c.query);
    // Drops the log only; the lesson reply scripted above has to survive it, since the first case
    // still needs it.
    service_.ClearRequests();
    const rapidjson::Document page = Menu(c.page, c.query);
    EXPECT_EQ(Var(page, "SERVER_URL"), service_.BaseUrl());
    EXPECT_EQ(Var(page, "BOOK_ID"), "40");
    EXPECT_EQ(Var(page, "BOOK_NAME"), c.name);
    // No picture file is made in this test, so the flag stays 0 although the local path is named.
    EXPECT_EQ(Var(page, "BOOK_HAS_PIC"), "0");
    // The last part of picurl is the file name, and the book type picks the folder: c/x.png gives
    // book/x.png for type 0, while type 3 gets the bare x.png.
    EXPECT_EQ(Var(page, "BOOK_IMG_LOCAL"), c.local);
    // A relative cover gets the base address put before it; one that is already absolute stays as
    // it is.
    EXPECT_EQ(Var(page, "BOOK_IMG_WEB"), c.web);
    EXPECT_EQ(Table(page, "LESSON_INFO",
                    {"LESSON_ID_1", "LESSON_NO_1", "LESSON_NAME_1", "INTEGRATION_VALUE1", "LESSON_ID_2", "LESSON_NO_2",
                     "LESSON_NAME_2", "INTEGRATION_VALUE2", "HAS_SIBLING_ITEM"}),
              c.lessons);
    EXPECT_EQ(Var(page, "LESSON_ID_0"), c.asks ? "21" : "");
    const auto sent = service_.RequestsTo(kLessons);
    // An ASSERT, because sent[0] is read next and would be out of range on an empty list.
    ASSERT_EQ(sent.size(), c.asks ? 1u : 0u);
    if (c.asks) {
      EXPECT_EQ(sent[0].Param("bookId"), "40");
    }
  }
  // No exercise book: book 0 is asked for, the query's name shown.
  SysSql("UPDATE vbx_user_ext SET curBookExerciseId = NULL, curBookExerciseName = NULL WHERE userId = 7;");
  service_.ClearRequests();
  const rapidjson::Document page = Menu("main_trainingUnit.tpl", "bookType=0&bookName=From%20Query");
  // The NULL id reads as 0, and the same 0 must reach the service.
  EXPECT_EQ(Var(page, "BOOK_ID"), "0");
  EXPECT_EQ(Var(page, "BOOK_NAME"), "From Query");
  ASSERT_EQ(service_.RequestsTo(kLessons).size(), 1u);
  EXPECT_EQ(service_.RequestsTo(kLessons)[0].Param("bookId"), "0");
}

TEST_F(BookMenus, PhonicsBookWithItsLessonsThreeToARow) {
  // The stored cover images/a.png is looked up by its file name in the phonics folder, so this
  // file is what turns BOOK_HAS_PIC to 1.
  MakeImage("activity_img_dl/phonics/a.png", "png");
  SysSql("UPDATE vbx_user_ext SET curBookPhonicsId = 9, curBookPhonicsName = 'Phonics One', curBookPhonicsPicUrl = '" +
         DesEncryptToHex("images/a.png") + "' WHERE userId = 7;");
  // Five lessons give a full row and a row of two whose HAS_ROW_3 is 0; exactly three give one row
  // with no empty one after it; none gives no row at all.
  struct Case {
    int lessons;
    const char* rows;
  } cases[] = {
      {5, "21,Lesson 1,1,22,Lesson 2,1,23,Lesson 3 / 24,Lesson 4,1,25,Lesson 5,0,,"},
      {1, "21,Lesson 1,0,,,0,,"},
      {3, "21,Lesson 1,1,22,Lesson 2,1,23,Lesson 3"},
      {0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lessons);
    service_.ClearRequests();
    service_.SetReplyBody(kLessons, LessonReply(c.lessons));
    // The stored name and cover win over the query's.
    const rapidjson::Document page =
        Menu("main_phonics.tpl", "bookName=Other&picurl=" + DesEncryptToHex("http://cdn/q.png"));
    EXPECT_EQ(Var(page, "BOOK_ID"), "9");
    EXPECT_EQ(Var(page, "BOOK_NAME"), "Phonics One");
    EXPECT_EQ(Var(page, "BOOK_HAS_PIC"), "1");
    EXPECT_EQ(Var(page, "BOOK_IMG_LOCAL"), "../activity_img_dl/phonics/a.png");
    // With the picture already on disk the web address stays empty.
    EXPECT_EQ(Var(page, "BOOK_IMG_WEB"), "");
    // Each row holds only its own lessons' cells.
    EXPECT_EQ(Table(page, "LESSON_INFO",
                    {"LESSON_ID_1", "LESSON_NAME_1", "HAS_ROW_2", "LESSON_ID_2", "LESSON_NAME_2", "HAS_ROW_3",
                     "LESSON_ID_3", "LESSON_NAME_3"}),
              c.rows);
    // The first lesson is also set outside the loop, and must be empty when the list is.
    EXPECT_EQ(Var(page, "LESSON_ID_0"), c.lessons > 0 ? "21" : "");
    EXPECT_EQ(Var(page, "LESSON_NO_0"), c.lessons > 0 ? "N1" : "");
    ASSERT_EQ(service_.RequestsTo(kLessons).size(), 1u);
    EXPECT_EQ(service_.RequestsTo(kLessons)[0].Param("bookId"), "9");
  }

  // A stored cover that decrypts to nothing still wins; without a stored book the query's name and
  // cover, made absolute, and book 0 asked for.
  SysSql("UPDATE vbx_user_ext SET curBookPhonicsPicUrl = 'ABC' WHERE userId = 7;");
  rapidjson::Document page = Menu("main_phonics.tpl", "picurl=" + DesEncryptToHex("http://cdn/q.png"));
  EXPECT_EQ(Var(page, "BOOK_HAS_PIC"), "0");
  EXPECT_EQ(Var(page, "BOOK_IMG_LOCAL"), "");
  EXPECT_EQ(Var(page, "BOOK_IMG_WEB"), "");
  SysSql("UPDATE vbx_user_ext SET curBookPhonicsId = NULL, curBookPhonicsName = NULL, curBookPhonicsPicUrl = NULL"
         " WHERE userId = 7;");
  // The render above sent a lesson request too, so without this the count of one below would fail.
  service_.ClearRequests();
  // The cover in the query is encrypted here, whereas the exercise pages above take theirs as
  // plain text.
  page = Menu("main_phonics.tpl", "bookName=Query%20Book&picurl=" + DesEncryptToHex("up/b.png"));
  EXPECT_EQ(Var(page, "BOOK_ID"), "0");
  EXPECT_EQ(Var(page, "BOOK_NAME"), "Query Book");
  EXPECT_EQ(Var(page, "BOOK_IMG_LOCAL"), "../activity_img_dl/phonics/b.png");
  EXPECT_EQ(Var(page, "BOOK_IMG_WEB"), service_.BaseUrl() + "up/b.png");
  ASSERT_EQ(service_.RequestsTo(kLessons).size(), 1u);
  EXPECT_EQ(service_.RequestsTo(kLessons)[0].Param("bookId"), "0");
}

TEST_F(BookMenus, PhoneticBookFromTheUsersCatalog) {
  // The deleted book comes first to prove that it is skipped. The third lesson of book 12 has a
  // text id, a numeric number and no name, to show what wrongly typed fields turn into.
  Sql("INSERT INTO vbx_phoneticcatalog (bookId, bookName, picurl, lessonList, isDel) VALUES"
      " (13, 'Deleted', 'd.png', '[]', 1),"
      " (12, 'Sounds', '', '[{\"lessonId\":40,\"lessonNo\":\"P1\",\"lessonName\":\"One\"},"
      "{\"lessonId\":41,\"lessonNo\":\"P2\",\"lessonName\":\"Two\"},{\"lessonId\":\"x\",\"lessonNo\":3}]', 0),"
      " (14, 'Second', 's.png', '[]', 0);");
  // Confirms the seed and the row order the page depends on: 12 is listed before 14.
  ASSERT_EQ(Select("SELECT bookId FROM vbx_phoneticcatalog WHERE isDel <> 1;"), "12\n14\n");
  rapidjson::Document page = Menu("main_phonetic.tpl", "bookId=14");
  // The first undeleted book wins; the bookId=14 of the query has no effect.
  EXPECT_EQ(Var(page, "BOOK_ID"), "12");
  EXPECT_EQ(Var(page, "BOOK_NAME"), "Sounds");
  // An empty picurl falls back to a default picture, a different one from that shown when there is
  // no book.
  EXPECT_EQ(Var(page, "BOOK_PICURL"), "images/jiaocai1.jpg");
  // Only the first row is active. The badly typed lesson keeps its row, with id 0 and empty number
  // and name.
  EXPECT_EQ(Table(page, "LESSON_INFO", {"CHOOSE_ACTIVED", "LESSON_ID", "LESSON_NO", "LESSON_NAME"}),
            "active,40,P1,One / blnormal,41,P2,Two / blnormal,0,,");

  // A lesson list that is no array: the book without lessons; no row: the no-book values.
  Sql("UPDATE vbx_phoneticcatalog SET lessonList = '{\"lessonId\":1}', picurl = 'p.png' WHERE bookId = 12;");
  page = Menu("main_phonetic.tpl");
  EXPECT_EQ(Var(page, "BOOK_PICURL"), "p.png");
  EXPECT_EQ(Table(page, "LESSON_INFO", {"LESSON_ID"}), "");
  Sql("UPDATE vbx_phoneticcatalog SET isDel = 1;");
  page = Menu("main_phonetic.tpl");
  EXPECT_EQ(Var(page, "BOOK_ID"), "0");
  EXPECT_EQ(Var(page, "BOOK_NAME"), "");
  EXPECT_EQ(Var(page, "BOOK_PICURL"), "images/jiaocai-none-01.jpg");
  EXPECT_EQ(Var(page, "LESSON_INFO_SET"), "<absent>");
}

TEST_F(BookMenus, TopicBookOfTheGradeBandWithItsLessons) {
  SetSessionKey(4242);
  MakeImage("activity_img_dl/topic/t.png", "png");
  // The file exists but holds HTML, so it must not count as a picture: the flag stays empty and
  // the web address is still given.
  Write("activity_img_dl/topic/bad.png", "<html>saved error page</html>");
  // A bracketed part in ASCII brackets moves to the front of the name, while full-width brackets
  // leave the name alone. The first list needs the j delimiter, as its text contains a bracket
  // followed by a quote, which would end a plain raw string.
  struct Case {
    const char* grade;
    const char* grade_id;
    std::string books;
    const char* name;
    const char* has;
    const char* local;
    std::string web;
  } cases[] = {
      {"五年级", "1004", R"j([{"bookId":70,"bookName":"小学日常话题(低年级)","bookCover":"img/t.png"}])j",
       "低年级 小学日常话题", "1", "../activity_img_dl/topic/t.png", ""},
      {"高三", "1010", R"([{"bookId":70,"bookName":"小学日常话题（低年级）","bookCover":"http://cdn/bad.png"}])",
       "小学日常话题（低年级）", "", "../activity_img_dl/topic/bad.png", "http://cdn/bad.png"},
      // A later book replaces the name and id; its empty cover leaves the first one's picture.
      {"", "0",
       R"([{"bookId":70,"bookName":"First","bookCover":"up/n.png"},{"bookId":71,"bookName":"Second","bookCover":""}])",
       "Second", "", "../activity_img_dl/topic/n.png", service_.BaseUrl() + "up/n.png"},
  };
  service_.SetReplyBody(kLessons, LessonReply(4));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grade);
    service_.ClearRequests();
    SetCurUserGradeName(c.grade);
    service_.SetReplyBody(kBooks, std::string(R"({"code":0,"data":)") + c.books + "}");
    const rapidjson::Document page = Menu("main_topic.tpl");
    EXPECT_EQ(Var(page, "BOOK_NAME"), c.name);
    EXPECT_EQ(Var(page, "BOOK_HAS_PIC"), c.has);
    EXPECT_EQ(Var(page, "BOOK_IMG_LOCAL"), c.local);
    EXPECT_EQ(Var(page, "BOOK_IMG_WEB"), c.web);
    // Four lessons: a full row and a row of the fourth alone.
    EXPECT_EQ(Table(page, "LESSON_INFO",
                    {"LESSON_ID1", "LESSON_NO1", "HAS_UN2", "LESSON_ID2", "HAS_UN3", "LESSON_ID3", "LESSON_NAME3"}),
              "21,N1,1,22,1,23,Lesson 3 / 24,N4,0,,0,,");
    EXPECT_EQ(Var(page, "LESSON_ID0") + "," + Var(page, "LESSON_NO0") + "," + Var(page, "LESSON_NAME0"),
              "21,N1,Lesson 1");
    const auto books = service_.RequestsTo(kBooks);
    const auto lessons = service_.RequestsTo(kLessons);
    ASSERT_EQ(books.size(), 1u);
    ASSERT_EQ(lessons.size(), 1u);
    // Checks the order of the fields as well as their names.
    EXPECT_EQ(BodyKeys(books[0].body), "timestamp,gradeId,bookType,filterQuestionExercise,filterTextbookAudio");
    EXPECT_EQ(books[0].Param("gradeId"), c.grade_id);
    EXPECT_EQ(books[0].Param("bookType"), "1");
    // The case with the empty grade has two books, and the later one's id, 71, is used for the
    // lessons.
    EXPECT_EQ(lessons[0].Param("bookId"), std::string(c.grade).empty() ? "71" : "70");
    // Two stamps, each made unique.
    EXPECT_LT(books[0].Param("timestamp"), lessons[0].Param("timestamp"));
  }

  // No book: nothing of the book set, book 0 asked for; no lessons.
  service_.ClearRequests();
  service_.SetReplyBody(kBooks, R"({"code":1})");
  // Replaces the four-lesson reply, which would otherwise still be served.
  service_.SetReplyBody(kLessons, R"({"code":0,"data":[]})");
  const rapidjson::Document page = Menu("main_topic.tpl");
  // The page variable stays unset while the request below still carries 0, unlike the other menus,
  // which show 0.
  EXPECT_EQ(Var(page, "BOOK_ID"), "");
  EXPECT_EQ(Var(page, "BOOK_IMG_LOCAL"), "");
  EXPECT_EQ(Var(page, "LESSON_ID0"), "");
  EXPECT_EQ(Var(page, "LESSON_INFO_SET"), "<absent>");
  ASSERT_EQ(service_.RequestsTo(kLessons).size(), 1u);
  EXPECT_EQ(service_.RequestsTo(kLessons)[0].Param("bookId"), "0");
}

}  // namespace
