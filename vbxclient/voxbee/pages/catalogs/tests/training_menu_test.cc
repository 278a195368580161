/*
 * Renders the training menu through the catalog fixture and compares its page variables and lesson
 * rows with expected text. Each test first prepares the state the page reads: SysSql sets the
 * user's current book and the extension catalog, Sql the points, and service_ the textbook lesson
 * reply. Menu then renders one query, and Lessons flattens the rows into a string that one
 * comparison can check. The databases and the recorded requests last through a whole test, so
 * later renders see earlier updates, and a request count covers everything since the last
 * ClearRequests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/school_service/school_service.h"
#include "vbxclient/voxbee/pages/catalogs/tests/catalog_fixture.h"

namespace {

using catalog_test::CatalogTest;
using page_templates::Rows;
using page_templates::Var;

// One key both scripts the service's reply and picks out the recorded requests, so it has to equal
// the path the page asks for.
constexpr char kLessons[] = "vbxGate/api/data/textbook/getLessonList";

class MainTraining : public CatalogTest {
 protected:
  rapidjson::Document Menu(const std::string& query) { return Page("main_training.tpl", "main_training.tpl", query); }
  // Each LESSON_INFO row as "id:no:name:points" cells joined by "|", rows by " / ".
  static std::string Lessons(const rapidjson::Value& page) {
    std::string out;
    for (const rapidjson::Value& r : Rows(page, "LESSON_INFO").GetArray()) {
      // The separator goes before every row but the first, so a page without rows gives "" and not
      // a stray " / ".
      if (!out.empty()) out += " / ";
      // Each half is status, id, number, name and points joined by commas, and the row closes with
      // HAS_SIBLING_ITEM. An odd last lesson therefore reads "blnormal,16,L5,Five,0|,,,,|0": five
      // empty cells and a 0.
      out += Var(r, "CHOOSE_ACTIVED_1") + "," + Var(r, "LESSON_ID_1") + "," + Var(r, "LESSON_NO_1") + "," +
             Var(r, "LESSON_NAME_1") + "," + Var(r, "INTEGRATION_VALUE1") + "|" + Var(r, "CHOOSE_ACTIVED_2") + "," +
             Var(r, "LESSON_ID_2") + "," + Var(r, "LESSON_NO_2") + "," + Var(r, "LESSON_NAME_2") + "," +
             Var(r, "INTEGRATION_VALUE2") + "|" + Var(r, "HAS_SIBLING_ITEM");
    }
    return out;
  }
};

TEST_F(MainTraining, TextbookLessonsFromTheServiceTwoToARowWithTheirPoints) {
  SysSql("UPDATE vbx_user SET curBookId = 5, curBookName = 'Book Five' WHERE userId = 7;");
  // Lesson 12 has points under both action types, so the mode decides which is shown: 3.5 for type
  // 1, 8 for type 2. Lesson 14 has type 1 points and drops to 0 in mode 4. The row for 15 is
  // marked deleted and must not count.
  Sql("INSERT INTO vbx_integrationvalue (actionType, actionValue, relationId, isDel) VALUES"
      " (1, 3.5, 12, 0), (2, 8, 12, 0), (1, 2, 14, 0), (1, 9, 15, 1);");
  // The database gives 14's points as 2.0 while the page shows 2, which is why the two
  // expectations differ in form.
  ASSERT_EQ(Select("SELECT relationId, actionValue FROM vbx_integrationvalue WHERE isDel == 0 AND actionType == 1;"),
            "12|3.5\n14|2.0\n");
  // Five lessons: a numeric lessonNo reads as "", a missing name as "", a text id as 0.
  service_.SetReplyBody(kLessons,
                        R"({"code":0,"data":[{"lessonId":12,"lessonNo":"L1","lessonName":"Hello"},)"
                        R"({"lessonId":13,"lessonNo":2,"lessonName":"Numbers"},{"lessonId":14,"lessonNo":"L3"},)"
                        R"({"lessonId":"15","lessonNo":"L4","lessonName":"Four"},)"
                        R"({"lessonId":16,"lessonNo":"L5","lessonName":"Five"}]})");
  // The first case leaves out bookType and mode, which then read as 0; the second names the same
  // book type but switches the points to action type 2 through mode 4.
  struct Case {
    const char* query;
    const char* mode;
    const char* lessons;
  } cases[] = {
      {"", "0",
       "active,12,L1,Hello,3.5|blnormal,13,,Numbers,0|1 / blnormal,14,L3,,2|blnormal,0,L4,Four,0|1 / "
       "blnormal,16,L5,Five,0|,,,,|0"},
      {"bookType=0&mode=4", "4",
       "active,12,L1,Hello,8|blnormal,13,,Numbers,0|1 / blnormal,14,L3,,0|blnormal,0,L4,Four,0|1 / "
       "blnormal,16,L5,Five,0|,,,,|0"},
  };
  // Stamps are compared as strings, which agrees with their numeric order while they have equally
  // many digits. The empty start lets any non-empty first stamp pass.
  std::string last_stamp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    // Without this the second render would find two requests and fail the count of one.
    service_.ClearRequests();
    const rapidjson::Document page = Menu(std::string(c.query) + "&bookName=Other&picurl=img/b.png");
    EXPECT_EQ(Var(page, "BOOK_ID"), "5");
    EXPECT_EQ(Var(page, "BOOK_TYPE"), "0");
    EXPECT_EQ(Var(page, "MODE"), c.mode);
    EXPECT_EQ(Var(page, "BOOK_NAME"), "Book Five");  // the stored name wins
    EXPECT_EQ(Var(page, "LESSON_ID_0"), "12");
    EXPECT_EQ(Var(page, "LESSON_NO_0"), "L1");
    // The textbook cover is not made absolute.
    EXPECT_EQ(Var(page, "BOOK_IMG_LOCAL"), "../activity_img_dl/book/b.png");
    EXPECT_EQ(Var(page, "BOOK_IMG_WEB"), "img/b.png");
    EXPECT_EQ(Lessons(page), c.lessons);
    const auto sent = service_.RequestsTo(kLessons);
    // An ASSERT, because the lines below index sent[0].
    ASSERT_EQ(sent.size(), 1u);
    // The keys are compared as one string, so their order in the body matters as well as their
    // presence.
    EXPECT_EQ(BodyKeys(sent[0].body), "timestamp,bookId");
    EXPECT_EQ(sent[0].Param("bookId"), "5");
    // Made unique: each render's stamp is above the last one.
    EXPECT_GT(sent[0].Param("timestamp"), last_stamp);
    last_stamp = sent[0].Param("timestamp");
  }
}

TEST_F(MainTraining, TextbookWithoutABookOrALessonList) {
  // No stored textbook: the request still goes out, for book 0; the query's name is decoded.
  service_.SetReplyBody(kLessons, R"({"code":0,"data":[]})");
  // The query has no bookType, which reads as 0 and so takes the textbook branch.
  rapidjson::Document page = Menu("bookName=Unit%20One");
  EXPECT_EQ(Var(page, "BOOK_ID"), "0");
  EXPECT_EQ(Var(page, "BOOK_NAME"), "Unit One");
  EXPECT_EQ(Var(page, "BOOK_HAS_PIC"), "0");
  EXPECT_EQ(Var(page, "BOOK_IMG_LOCAL"), "");
  ASSERT_EQ(service_.RequestsTo(kLessons).size(), 1u);
  EXPECT_EQ(service_.RequestsTo(kLessons)[0].Param("bookId"), "0");

  // Replies that give no lessons: the header is rendered as usual, no first lesson, one request each.
  struct Case {
    // In the first two cases lessons are there but must be ignored: one comes with a non-zero
    // code, the other sits under "lessons" instead of "data".
    const char* what;
    const char* body;
    school_service::Failure failure;
  } cases[] = {
      {"code 1", R"({"code":1,"data":[{"lessonId":12,"lessonNo":"L1"}]})", school_service::Failure::kNone},
      {"no data", R"({"code":0,"lessons":[{"lessonId":12,"lessonNo":"L1"}]})", school_service::Failure::kNone},
      {"data not an array", R"({"code":0,"data":{"lessonId":12}})", school_service::Failure::kNone},
      {"malformed", R"({"code":0,"data":[{"lessonId":12})", school_service::Failure::kMalformedJson},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    service_.ClearRequests();
    service_.SetReplyBody(kLessons, c.body);
    // Set on every turn, kNone included, so that no case inherits the failure of the one before.
    service_.SetFailure(kLessons, c.failure);
    page = Menu("bookType=0&bookName=Unit%20One");
    EXPECT_EQ(Var(page, "BOOK_NAME"), "Unit One");
    EXPECT_EQ(Var(page, "LESSON_ID_0"), "");
    EXPECT_EQ(Lessons(page), "");
    EXPECT_EQ(service_.RequestsTo(kLessons).size(), 1u);  // no retry
  }
}

TEST_F(MainTraining, AnyOtherBookTypeRendersOnlyTheHeader) {
  // A stored textbook exists, so the BOOK_ID of 0 below shows that type 2 does not read it.
  SysSql("UPDATE vbx_user SET curBookId = 5, curBookName = 'Book Five' WHERE userId = 7;");
  const rapidjson::Document page = Menu("bookType=2&mode=3&bookName=Named&picurl=img%2Fc1.png");
  EXPECT_EQ(Var(page, "BOOK_ID"), "0");
  EXPECT_EQ(Var(page, "BOOK_TYPE"), "2");
  EXPECT_EQ(Var(page, "MODE"), "3");
  // The query does carry a name and a picture, but the page writes them just for book types 0 and
  // 1.
  EXPECT_EQ(Var(page, "BOOK_NAME"), "");
  EXPECT_EQ(Var(page, "BOOK_IMG_LOCAL"), "");
  EXPECT_EQ(Var(page, "BOOK_IMG_WEB"), "");
  EXPECT_EQ(Lessons(page), "");
  EXPECT_TRUE(service_.RequestsTo(kLessons).empty());
}

TEST_F(MainTraining, ExtensionBookFromTheCatalog) {
  // Book 31 goes in before book 30, so taking the table's first row instead of matching bookId
  // would show the wrong book.
  SysSql("UPDATE vbx_user_ext SET curBookExtId = 30, curBookNameExt = 'Ext Stored' WHERE userId = 7;"
         "INSERT INTO vbx_wordExBookCatalog (bookId, bookName, lessonList) VALUES (31, 'Other', '[]'),"
         " (30, 'Catalog Name', '[{\"lessonNo\":3,\"lessonName\":\"Three\"},{\"lessonNo\":1,\"lessonName\":\"One\"},"
         "{\"lessonNo\":3,\"lessonName\":\"Three again\"},{\"lessonNo\":\"x\",\"lessonName\":\"Bad no\"}]');");
  ASSERT_EQ(SysSelect("SELECT bookId, bookName FROM vbx_wordExBookCatalog WHERE bookId == 30;"), "30|Catalog Name\n");
  // For an extension book relationId is matched with lessonNo, here 3. Mode 4 has to pick the 4 of
  // type 2; a 6 would mean the mode was ignored.
  Sql("INSERT INTO vbx_integrationvalue (actionType, actionValue, relationId, isDel) VALUES (2, 4, 3, 0), (1, 6, 3, 0);");
  rapidjson::Document page = Menu("bookType=1&mode=4&picurl=img/c1.png");
  EXPECT_EQ(Var(page, "BOOK_ID"), "30");
  EXPECT_EQ(Var(page, "BOOK_NAME"), "Ext Stored");
  // The second application, made absolute, replaces the first.
  EXPECT_EQ(Var(page, "BOOK_HAS_PIC"), "0");
  EXPECT_EQ(Var(page, "BOOK_IMG_LOCAL"), "../activity_img_dl/bookext/c1.png");
  EXPECT_EQ(Var(page, "BOOK_IMG_WEB"), service_.BaseUrl() + "img/c1.png");
  // Just the textbook branch fills the first-lesson variables, although this book has lessons.
  EXPECT_EQ(Var(page, "LESSON_ID_0"), "");
  // Repeated lessonNo: two entries, both with the later name; a text lessonNo reads as 0.
  EXPECT_EQ(Lessons(page),
            "active,3,,Three again,4|blnormal,1,,One,0|1 / blnormal,3,,Three again,4|blnormal,0,,Bad no,0|1");
  EXPECT_TRUE(service_.RequestsTo(kLessons).empty());

  // An existing cover is used locally.
  MakeImage("activity_img_dl/bookext/c1.png", "png");
  page = Menu("bookType=1&picurl=img/c1.png");
  EXPECT_EQ(Var(page, "BOOK_HAS_PIC"), "1");
  EXPECT_EQ(Var(page, "BOOK_IMG_WEB"), "");

  // Both names empty: the catalog's name, and the cover of the first application only.
  SysSql("UPDATE vbx_user_ext SET curBookNameExt = '' WHERE userId = 7;");
  page = Menu("bookType=1&picurl=img/c2.png");
  EXPECT_EQ(Var(page, "BOOK_NAME"), "Catalog Name");
  EXPECT_EQ(Var(page, "BOOK_IMG_LOCAL"), "../activity_img_dl/bookext/c2.png");
  // Still relative: taking the catalog's name also clears the picture, so the pass that makes it
  // absolute has nothing to work on.
  EXPECT_EQ(Var(page, "BOOK_IMG_WEB"), "img/c2.png");
  // The query's name instead.
  page = Menu("bookType=1&bookName=Query%20Name&picurl=img/c2.png");
  EXPECT_EQ(Var(page, "BOOK_NAME"), "Query Name");
  // A name from the query keeps the picture, so the absolute pass runs again.
  EXPECT_EQ(Var(page, "BOOK_IMG_WEB"), service_.BaseUrl() + "img/c2.png");

  // A book the catalog does not list, a lesson list that is no array, no book.
  struct Case {
    // The cases run in order on one database, each building on the updates before it. Book 32 has
    // no catalog row; book 30 has a row, but its list is an object; id 0 skips the catalog lookup.
    const char* update;
    const char* name;
    const char* lessons;
  } cases[] = {
      {"UPDATE vbx_user_ext SET curBookExtId = 32, curBookNameExt = 'N' WHERE userId = 7;", "", ""},
      {"UPDATE vbx_user_ext SET curBookExtId = 30, curBookNameExt = 'N' WHERE userId = 7;"
       "UPDATE vbx_wordExBookCatalog SET lessonList = '{\"lessonNo\":1}' WHERE bookId = 30;",
       "N", ""},
      {"UPDATE vbx_user_ext SET curBookExtId = 0 WHERE userId = 7;", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.update);
    SysSql(c.update);
    page = Menu("bookType=1&picurl=img/c1.png");
    EXPECT_EQ(Var(page, "BOOK_NAME"), c.name);
    // The middle case is left out because its catalog row exists, so its cover is set even though
    // the lessons are not.
    if (std::string(c.name).empty()) {
      EXPECT_EQ(Var(page, "BOOK_IMG_LOCAL"), "");
    }
    EXPECT_EQ(Lessons(page), c.lessons);
  }
}

// The database layer reads a column the table lacks as NULL (no sql::Exception): the book is
// named, without lessons.
TEST_F(MainTraining, ACatalogWithoutItsLessonColumn) {
  // Dropping the table also drops its rows, so book 30 is inserted again. The absent lessonList
  // then reads as empty text, which ends the lesson parsing before it starts.
  SysSql("UPDATE vbx_user_ext SET curBookExtId = 30, curBookNameExt = 'N' WHERE userId = 7;"
         "DROP TABLE vbx_wordExBookCatalog; CREATE TABLE vbx_wordExBookCatalog (_id INTEGER PRIMARY KEY,"
         " bookId INTEGER, bookName TEXT); INSERT INTO vbx_wordExBookCatalog (bookId, bookName) VALUES (30, 'N');");
  const rapidjson::Document page = Menu("bookType=1");
  EXPECT_EQ(Var(page, "BOOK_NAME"), "N");
  EXPECT_EQ(Lessons(page), "");
}

}  // namespace
