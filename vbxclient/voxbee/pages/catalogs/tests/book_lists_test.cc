#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "testing/school_service/school_service.h"
#include "vbxclient/voxbee/pages/catalogs/tests/catalog_fixture.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/util/crypto_util.h"

namespace {

using catalog_test::CatalogTest;
using page_templates::Var;

constexpr char kBooks[] = "vbxGate/api/data/textbook/getBookList";

class BookLists : public CatalogTest {
 protected:
  void SetUp() override {
    CatalogTest::SetUp();
    SetSessionKey(4242);
    SetCurUserGradeName("二年级");
  }
  rapidjson::Document List(const std::string& page, const std::string& query = "") {
    return Page("book_list.tpl", page, query);
  }
  static std::string Books(const rapidjson::Value& page) {
    return Table(page, "BOOK_INFO",
                 {"BOOK_ID", "BOOK_NAME", "GRADE_NAME", "BOOK_HAS_PIC", "BOOK_IMG_LOCAL", "BOOK_IMG_WEB"});
  }
  // The openssl program's DES-ECB decryption of a hex text with the client's key, zero bytes cut.
  static std::string OpensslDecrypt(const std::string& hex) {
    std::string key;
    for (unsigned char c : DesKeyText().substr(0, 8)) {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", c);
      key += two;
    }
    return page_templates::RunCommand("printf %s '" + hex + "' | xxd -r -p | openssl enc -d -des-ecb -nopad "
                                      "-provider legacy -provider default -K " + key + " | tr -d '\\000'");
  }
};

TEST_F(BookLists, SelectMaterialListsTheBooksOfTheSelectedGrade) {
  MakeImage("activity_img_dl/book/c.jpg", "jpeg");
  service_.SetReplyBody(kBooks, R"({"code":0,"data":[{"bookId":1,"bookName":"One","bookCover":"upload/c.jpg"},)"
                                R"({"bookId":2,"bookName":"Two","bookCover":"http://cdn/x/d.png"},)"
                                R"({"bookId":3,"bookName":"Three","bookCover":""}]})");
  const std::string c_web = "";
  const std::string books = "1,One,{g},1,../activity_img_dl/book/c.jpg, / 2,Two,{g},0,../activity_img_dl/book/d.png,"
                            "http://cdn/x/d.png / 3,Three,{g},0,,";
  struct Case {
    const char* query;
    const char* grade;
    const char* grade_id;
  } cases[] = {
      {"stageId=3&gradeId=4", "四年级", "1004"}, {"stageId=3&gradeId=2x", "二年级", "1002"},
      {"stageId=2&gradeId=3", "九年级", "1009"}, {"stageId=1&gradeId=1", "高一", "1010"},
      {"stageId=2&gradeId=4", "二年级", "1002"}, {"stageId=1&gradeId=0", "二年级", "1002"},
      {"stageId=4&gradeId=1", "二年级", "1002"}, {"stageId=3&gradeId=-1", "二年级", "1002"},
      {"", "二年级", "1002"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    service_.ClearRequests();
    const rapidjson::Document page = List("right_selectmaterial.tpl", c.query);
    std::string expected = books;
    for (size_t at; (at = expected.find("{g}")) != std::string::npos;) expected.replace(at, 3, c.grade);
    EXPECT_EQ(Books(page), expected);
    const auto sent = service_.RequestsTo(kBooks);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(BodyKeys(sent[0].body), "timestamp,gradeId,bookType,filterQuestionExercise,filterTextbookAudio");
    EXPECT_EQ(sent[0].Param("gradeId"), c.grade_id);
    EXPECT_EQ(sent[0].Param("bookType") + sent[0].Param("filterQuestionExercise") +
                  sent[0].Param("filterTextbookAudio"),
              "000");
    EXPECT_FALSE(sent[0].HasParam("sessionKey"));
  }

  // The exercise variant asks with the question-exercise filter; a grade outside the table sends 0.
  SetCurUserGradeName("幼儿园");
  service_.ClearRequests();
  rapidjson::Document page = List("right_selectmaterialExercise.tpl");
  EXPECT_EQ(Table(page, "BOOK_INFO", {"GRADE_NAME"}), "幼儿园 / 幼儿园 / 幼儿园");
  ASSERT_EQ(service_.RequestsTo(kBooks).size(), 1u);
  EXPECT_EQ(service_.RequestsTo(kBooks)[0].Param("gradeId"), "0");
  EXPECT_EQ(service_.RequestsTo(kBooks)[0].Param("filterQuestionExercise"), "1");

  // Replies without books.
  for (const char* body : {R"({"code":0,"data":[]})", R"({"code":0})", R"({"code":1,"data":[{"bookId":1}]})"}) {
    SCOPED_TRACE(body);
    service_.SetReplyBody(kBooks, body);
    page = List("right_selectmaterial.tpl");
    EXPECT_EQ(Books(page), "");
  }
}

TEST_F(BookLists, SelectMaterialOfTheWordExerciseCatalogAndOfPhonicsBooks) {
  // 4294967301 stored: its low 32 bits are 5.
  SysSql("INSERT INTO vbx_wordExBookCatalog (bookId, bookName) VALUES (4294967301, 'Five'), (2, 'Two'), (2, 'Again');");
  ASSERT_EQ(SysSelect("SELECT bookId FROM vbx_wordExBookCatalog;"), "4294967301\n2\n2\n");
  service_.SetReplyBody(kBooks, R"({"code":0,"data":[{"bookId":1,"bookName":"One","bookCover":"a/1.png"},)"
                                R"({"bookId":2,"bookName":"Two","bookCover":"a/2.png"},)"
                                R"({"bookId":5,"bookName":"Five","bookCover":""}]})");
  rapidjson::Document page = List("right_selectmaterialExt.tpl", "stageId=3&gradeId=1");
  EXPECT_EQ(Books(page), "2,Two,一年级,0,../activity_img_dl/bookext/2.png," + service_.BaseUrl() +
                             "a/2.png / 5,Five,一年级,0,,");
  SysSql("DELETE FROM vbx_wordExBookCatalog;");
  service_.ClearRequests();
  page = List("right_selectmaterialExt.tpl");
  EXPECT_EQ(Books(page), "");
  EXPECT_EQ(service_.RequestsTo(kBooks).size(), 1u);  // asked all the same

  // Phonics: the query is not read, bookType 3, the user's grade; the cover address made absolute
  // as DES hex text, also for an empty one.
  MakeImage("activity_img_dl/phonics/1.png", "png");
  for (const char* query : {"", "stageId=3&gradeId=4"}) {
    SCOPED_TRACE(query);
    service_.ClearRequests();
    page = List("right_selectmaterialPhonics.tpl", query);
    EXPECT_EQ(Table(page, "BOOK_INFO", {"BOOK_ID", "GRADE_NAME", "BOOK_HAS_PIC", "BOOK_IMG_LOCAL", "BOOK_IMG_WEB"}),
              "1,,1,../activity_img_dl/phonics/1.png, / 2,,0,../activity_img_dl/phonics/2.png," + service_.BaseUrl() +
                  "a/2.png / 5,,0,,");
    const rapidjson::Value& rows = page_templates::Rows(page, "BOOK_INFO");
    ASSERT_EQ(rows.Size(), 3u);
    EXPECT_EQ(OpensslDecrypt(Var(rows[0], "BOOK_PIC_URL")), service_.BaseUrl() + "a/1.png");
    EXPECT_EQ(Var(rows[2], "BOOK_PIC_URL"), DesEncryptToHex(""));
    const auto sent = service_.RequestsTo(kBooks);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Param("bookType"), "3");
    EXPECT_EQ(sent[0].Param("gradeId"), "1002");
  }
}

TEST_F(BookLists, SelectionPopUpListsFromTheUsersCatalogs) {
  Sql("INSERT INTO vbx_bookcatalog (bookId, bookName, picurl, gradeName, isDel) VALUES"
      " (1, 'High', 'h.png', '高一', 0), (2, 'High gone', '', '高一', 1), (3, 'High null', '', '高一', NULL),"
      " (4, 'High plain', '', '高一', 0), (5, 'No grade', '', '', 0), (6, 'Fourth', 'f.png', '四年级', 0);"
      "INSERT INTO vbx_phonicscatalog (bookId, bookName, picurl, isDel) VALUES (8, 'P', '', 0), (9, 'Q', 'q.png', 1),"
      " (10, 'R', 'r.png', 0);");
  ASSERT_EQ(Select("SELECT bookId FROM vbx_bookcatalog WHERE gradeName == '高一' AND isDel <> 1;"), "1\n4\n");
  auto books = [](const rapidjson::Value& p) { return Table(p, "BOOK_INFO", {"BOOK_ID", "BOOK_NAME", "BOOK_PICURL"}); };
  struct Case {
    const char* query;
    const char* books;
  } cases[] = {
      {"grade=g10", "1,High,h.png / 4,High plain,images/jiaocai1.jpg"},
      {"grade=g4", "6,Fourth,f.png"},
      {"grade=G10", "5,No grade,images/jiaocai1.jpg"},
      {"grade=g13", "5,No grade,images/jiaocai1.jpg"},
      {"grade=g1'%20OR%20'1'='1", "5,No grade,images/jiaocai1.jpg"},
      {"", "5,No grade,images/jiaocai1.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const rapidjson::Document page = List("pop_selectbook_ifm.tpl", c.query);
    EXPECT_EQ(books(page), c.books);
  }
  // Word-exercise books only.
  SysSql("INSERT INTO vbx_wordExBookCatalog (bookId, bookName) VALUES (4, 'a'), (6, 'b'), (99, 'c');");
  EXPECT_EQ(books(List("pop_selectbookExt_ifm.tpl", "grade=g10")), "4,High plain,images/jiaocai1.jpg");
  SysSql("DELETE FROM vbx_wordExBookCatalog;");
  rapidjson::Document page = List("pop_selectbookExt_ifm.tpl", "grade=g10");
  EXPECT_EQ(books(page), "");
  EXPECT_EQ(Var(page, "BOOK_INFO_SET"), "<absent>");
  // Phonics books of every grade, whatever the query.
  EXPECT_EQ(books(List("pop_selectbookPhonics_ifm.tpl", "grade=g10")), "8,P,images/jiaocai1.jpg / 10,R,r.png");

  // The pop-up pages hand on their caller.
  for (const char* page_name : {"pop_selectbook.tpl", "pop_selectbookExt.tpl", "pop_selectbookPhonics.tpl"}) {
    SCOPED_TRACE(page_name);
    EXPECT_EQ(Var(List(page_name, "caller=menu&grade=g1"), "_CALLER_"), "menu");
    EXPECT_EQ(Var(List(page_name), "_CALLER_"), "");
    EXPECT_EQ(Books(List(page_name, "grade=g10")), "");
  }
}

// No user logged in (the user database closed): the phonetic menu shows the no-book values, its
// lesson frame only EVAL_STATE, the book lists no rows.
TEST_F(BookLists, PagesOfTheUsersCatalogsWithoutAUserDatabase) {
  Sql("INSERT INTO vbx_phoneticcatalog (bookId, bookName, lessonList, isDel) VALUES (12, 'Sounds', '[]', 0);"
      "INSERT INTO vbx_bookcatalog (bookId, bookName, picurl, gradeName, isDel) VALUES (1, 'One', '', '一年级', 0);");
  SetCurUserId(-1);
  ASSERT_FALSE(runner::UserDatabase()->isOpen());
  rapidjson::Document page = Page("book_menu.tpl", "main_phonetic.tpl");
  EXPECT_EQ(Var(page, "BOOK_ID") + "," + Var(page, "BOOK_NAME") + "," + Var(page, "BOOK_PICURL"),
            "0,,images/jiaocai-none-01.jpg");
  page = Page("lesson_units.tpl", "main_phonetic_ifm.tpl", "bookId=12&lessonId=3");
  EXPECT_EQ(Var(page, "EVAL_STATE"), "1");
  EXPECT_EQ(Var(page, "BOOK_ID") + Var(page, "LESSON_ID") + Var(page, "INFOA_NORESULT"), "");
  EXPECT_EQ(Books(List("pop_selectbook_ifm.tpl", "grade=g1")), "");
}

}  // namespace
