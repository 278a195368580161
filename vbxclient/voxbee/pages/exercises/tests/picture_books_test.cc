/*
 * Renders the picture book index, book and detail pages over rows inserted into the catalog,
 * record and local record tables, and checks their variables, loop rows and stored JSON. The index
 * page also depends on a grade index held in the shared caches, so that is set before the render.
 * Some detail kinds put only a key's name in the page variable and store the list itself under
 * that key, where the tests read it with Data. The checks for a database error drop a table, so
 * they come last in their tests.
 */
#include <gtest/gtest.h>

#include "vbxclient/voxbee/pages/exercises/tests/exercise_fixture.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/shared_caches.h"
#include "vbxclient/voxbee/runner/web_session.h"

namespace exercise_test {
namespace {

// The opening tag the page puts before a highlighted key word. Expected texts are built from it,
// so it has to match the page's markup character for character.
constexpr char kSpan[] = "<span style='color:rgb(0,181,243)'>";

// Index, Book and Detail render the three pages of picture_books.tpl, and the static helpers build
// the SQL rows and the expected texts.
class PictureBooks : public ExerciseTest {
 protected:
  rapidjson::Document Index(const std::string& query) { return Exercise("picture_books.tpl", "pb_index.tpl", query); }
  rapidjson::Document Book(const std::string& query) { return Exercise("picture_books.tpl", "pb_book.tpl", query); }
  rapidjson::Document Detail(const std::string& query) {
    return Exercise("picture_books.tpl", "pb_detail.tpl", query);
  }
  // Takes the index as text, because cases such as "abc" and "-2" go through here too. The next
  // Index call picks it up.
  void GradeIndex(const std::string& index) {
    runner::WithSharedCaches([&](runner::SharedCaches& c) { c.pictureBookGradeIndex = index; });
  }
  // A catalog row: the columns given and the required ones, not deleted unless given.
  static std::string BookRow(int id, int grade_term, int level, std::string more_columns = "",
                             std::string more_values = "") {
    // A caller that names isDelete sets it itself; otherwise a 0 is added, so the column is not
    // listed twice.
    if (more_columns.find("isDelete") == std::string::npos) {
      more_columns += ",isDelete";
      more_values += ",0";
    }
    // The extra columns and values are pasted in as they are: both lists begin with a comma, keep
    // the same order, and texts bring their own SQL quotes.
    return "INSERT INTO vbx_pictureBookCatalog(objId,gradeTermId,level,versionId" + more_columns + ") VALUES(" +
           std::to_string(id) + "," + std::to_string(grade_term) + "," + std::to_string(level) + ",1" + more_values +
           ");";
  }
  static std::string LocalRow(int page, int book, int user, int level, double score, const std::string& file,
                              int summit = 0) {
    // The four partial marks differ, 81 to 84, so a mix-up between them shows in the JSON. The
    // upload name is derived from the file: r.wav gives up_r.wav.
    return "INSERT INTO vbx_pictureBookLocalRecord(pageId,bookId,userId,level,score,recordFile,recordUploadFile,"
           "pronunciation,fluency,integrity,rhythm,isSummit) VALUES(" + std::to_string(page) + "," +
           std::to_string(book) + "," + std::to_string(user) + "," + std::to_string(level) + "," +
           std::to_string(score) + ",'" + file + "','up_" + file + "',81,82,83,84," + std::to_string(summit) + ");";
  }
  // The loop's rows as "BOOKID,BOOKID,...".
  static std::string Ids(const rapidjson::Value& page, const char* loop, const char* cell) {
    // Keeps the row order, and a row with an empty cell still takes its place, so a missing date
    // followed by a real one begins with a comma.
    std::string out;
    const auto& rows = Rows(page, loop);
    for (rapidjson::SizeType i = 0; i < rows.Size(); ++i) out += (i ? "," : "") + Var(rows[i], cell);
    return out;
  }
  // `date -u` of a time in seconds, as the page shows it in China standard time.
  static std::string ChinaDate(int64_t seconds) {
    // Eight hours are added and the result is printed as UTC, so the machine's own time zone has
    // no effect. 1600027200 is 20:00 on 13 September and comes out as 2020-09-14.
    std::string out = page_templates::RunCommand("date -u -d @" + std::to_string(seconds + 8 * 3600) + " +%Y-%m-%d");
    // The command's output ends in a line break, which would spoil the comparison.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  void ExpectBlankOnDatabaseError(const std::string& page, const std::string& query, const std::string& table) {
    // The table stays dropped afterwards, so nothing later in the same test can use it; the
    // throwing flag is put back.
    Sql("DROP TABLE " + table + ";");
    runner::UserDatabase()->setThrowing(true);
    EXPECT_EQ(RenderPageHandler(path::FsPath::FromSystem(app_ / ("web/" + page)), query), "") << page;
    runner::UserDatabase()->setThrowing(false);
  }
};

TEST_F(PictureBooks, TheLibraryOfTheSelectedGradeInSixLists) {
  runner::SetCurUserGradeId(1005);
  // A gradeTermId is a category followed by a term digit: 10031 is category 1003, first term, and
  // 10032 the second. Book 4 is deleted and must appear in no list.
  Sql(BookRow(1, 10031, 1, ",difficulty,adapterLesson,isRead,name,minute,wordCount,myStar,totalStar,isDelete",
              ",3,'L1',1,'A',5,120,2,6,0") +
      BookRow(2, 10032, 1, ",difficulty,adapterLesson,name,isDelete", ",1,'','B',0") +
      BookRow(3, 10031, 2, ",name", ",'C'") + BookRow(4, 10031, 1, ",isDelete", ",1") + BookRow(5, 10041, 1) +
      BookRow(6, 10042, 2) + BookRow(7, 10151, 1) + BookRow(8, 10052, 2));
  // The cached index is added to 1003 to find the category, so 0 selects the third-grade books 1,
  // 2 and 3.
  GradeIndex("0");
  const auto page = Index("type=1");
  EXPECT_EQ(Var(page, "GRADE_ID"), "5");
  EXPECT_EQ(Var(page, "FIRSTBOOKID"), "1");
  EXPECT_EQ(Var(page, "LISTTAGCONTENTLEVEL1"), "三年级 level1");
  EXPECT_EQ(Var(page, "LISTTAGCONTENTLEVEL2_1"), "三年级 上册 level2");
  EXPECT_EQ(Var(page, "LISTTAGCONTENTLEVEL1_2"), "三年级 下册 level1");
  // A list without a term suffix joins both terms; _1 and _2 hold the first and second term. Book
  // 3 is of level 2 and first term, so LEVEL2_2 is empty.
  const std::pair<const char*, const char*> lists[] = {
      {"LEVEL1", "1,2"}, {"LEVEL2", "3"}, {"LEVEL1_1", "1"}, {"LEVEL1_2", "2"}, {"LEVEL2_1", "3"}, {"LEVEL2_2", ""},
  };
  for (const auto& [suffix, ids] : lists) {
    EXPECT_EQ(Ids(page, ("PICTUREBOOKLIST_INFO_" + std::string(suffix)).c_str(), "BOOKID"), ids) << suffix;
    // The flag is expected to be 0 exactly where the expected id list is empty.
    EXPECT_EQ(Var(page, ("HAS" + std::string(suffix)).c_str()), *ids ? "1" : "0") << suffix;
  }
  const auto& level1 = Rows(page, "PICTUREBOOKLIST_INFO_LEVEL1");
  // Both cells come from adapterLesson; for book 2, where it is empty, the text after the colon
  // means "none".
  EXPECT_EQ(Var(level1[0], "UNITINFOLEVEL1"), "适配：L1");
  EXPECT_EQ(Var(level1[0], "MODULEINFOLEVEL1"), "适配：L1");
  EXPECT_EQ(Var(level1[1], "UNITINFOLEVEL1"), "适配：无");
  EXPECT_EQ(Var(level1[0], "ISREAD"), "have-read");
  EXPECT_EQ(Var(level1[1], "ISREAD"), "");
  EXPECT_EQ(Var(level1[0], "NAME"), "A");
  EXPECT_EQ(Var(level1[0], "WORDCOUNT"), "120");
  EXPECT_EQ(Var(level1[0], "TOTALSTAR"), "6");
  // Difficulty 3 then 1: the second row has one star only.
  for (const auto& [row, stars] : {std::pair{0, 3}, {1, 1}})
    for (int i = 1; i <= 5; ++i)
      EXPECT_EQ(Var(level1[row], ("DIFFICULTY" + std::to_string(i)).c_str()), i <= stars ? "selected" : "") << row;
  // The lesson cell's name carries the suffix of its list, while cells such as BOOKID have the
  // same name throughout.
  EXPECT_EQ(Var(Rows(page, "PICTUREBOOKLIST_INFO_LEVEL1_2")[0], "UNITINFOLEVEL1_2"), "适配：无");

  // The category is 1003 plus the index: 1 gives 1004 with books 5 and 6, 12 gives 1015 with book
  // 7, and -2 gives 1001, which has no books. "abc" counts as 0.
  struct Case {
    const char* index;
    const char* first;
    const char* level1;
    const char* level2;
    const char* caption;
  } cases[] = {
      {"1", "5", "5", "6", "四年级 level1"},
      {"2", "8", "", "8", "五年级 level1"},  // level 2 only: the first level-2 book
      {"5", "0", "", "", "八年级 level1"},    // no books: captions all the same
      {"12", "7", "7", "", " level1"},        // outside the grades: no name, category 1015 still read
      {"abc", "1", "1,2", "3", "三年级 level1"},
      {"-2", "0", "", "", "一年级 level1"},
  };
  // The cached value changes between renders within one test, so the page has to read it afresh.
  for (const Case& c : cases) {
    GradeIndex(c.index);
    const auto p = Index("type=1");
    EXPECT_EQ(Var(p, "FIRSTBOOKID"), c.first) << c.index;
    EXPECT_EQ(Ids(p, "PICTUREBOOKLIST_INFO_LEVEL1", "BOOKID"), c.level1) << c.index;
    EXPECT_EQ(Ids(p, "PICTUREBOOKLIST_INFO_LEVEL2", "BOOKID"), c.level2) << c.index;
    EXPECT_EQ(Var(p, "LISTTAGCONTENTLEVEL1"), c.caption) << c.index;
  }
  GradeIndex("1");
  EXPECT_EQ(Var(Index("type=1"), "HASLEVEL1"), "1");
  // Book 6 has gradeTermId 10042 and level 2, so it belongs in the second term's level-2 list.
  EXPECT_EQ(Var(Index("type=1"), "HASLEVEL2_2"), "1");
  // Another tab, or none: the defaults only.
  for (const char* q : {"", "type=3", "type=01"}) {
    const auto p = Index(q);
    EXPECT_EQ(Var(p, "GRADE_ID"), "3") << q;
    EXPECT_EQ(Var(p, "HASLEVEL1"), "0") << q;
    EXPECT_EQ(Var(p, "LISTTAGCONTENTLEVEL1"), "") << q;
    EXPECT_EQ(Rows(p, "PICTUREBOOKLIST_INFO_LEVEL1").Size(), 0u) << q;
  }
  ExpectBlankOnDatabaseError("pb_index.tpl", "type=1", "vbx_pictureBookCatalog");
}

TEST_F(PictureBooks, TheRecordsNewestFirstWithTheirDatesInChinaTime) {
  // Level 3 records belong to the GD list and level 7 to the ZW list; record 3 has level 5 and
  // shows in neither. Times are texts in milliseconds, and records 1 and 5 lie 999 milliseconds
  // apart, so their order needs the full value although their dates are equal.
  Sql("INSERT INTO vbx_pictureBookRecordCatalog(recordId,bookId,userId,score,createTime,level,imageUrl,name,"
      "gradeTermId,bookLevel) VALUES"
      "(1,1,7,85.57,'1600000000000',3,'i1','One',10031,1),"
      "(2,1,7,59.99,'1600027200000',7,'i2','Two',10062,2),"
      "(3,1,7,70,'1600050000000',5,'i3','Three',10031,1),"
      "(4,1,7,90,'1600100000000',3,'i4','Four',10071,1),"
      "(5,1,7,0.04,'1600000000999',3,'i5','Five',10041,3),"
      "(6,1,7,100,'16x',7,'i6','Six',10051,1);");
  const auto page = Index("type=2");
  EXPECT_EQ(Ids(page, "GDRECORDLIST", "GDRECORDID"), "4,5,1");
  // Record 6 has the time 16x and comes first, which fits a descending order of texts, where x
  // ranks above 0.
  EXPECT_EQ(Ids(page, "ZWRECORDLIST", "ZWRECORDID"), "6,2");
  // Scores are cut to one decimal, not rounded: 85.57 gives 85.5, 59.99 below gives 59.9, and 0.04
  // gives a plain 0.
  EXPECT_EQ(Ids(page, "GDRECORDLIST", "GDSCORE"), "90,0,85.5");
  EXPECT_EQ(Ids(page, "ZWRECORDLIST", "ZWSCORE"), "100,59.9");
  EXPECT_EQ(Ids(page, "GDRECORDLIST", "GDDATE"),
            ChinaDate(1600100000) + "," + ChinaDate(1600000000) + "," + ChinaDate(1600000000));
  // A fixed date pins down the helper itself, which otherwise supplies the expected values.
  EXPECT_EQ(ChinaDate(1600000000), "2020-09-13");
  // 20:00 UTC is the next day in China; a time that is not digits has no date.
  EXPECT_EQ(Ids(page, "ZWRECORDLIST", "ZWDATE"), "," + ChinaDate(1600027200));
  EXPECT_EQ(ChinaDate(1600027200), "2020-09-14");
  // Record 4 is of grade 7, which has no name here, so the level stands alone. Record 5 has book
  // level 3, which gets no level text, and the blank after the grade name remains.
  EXPECT_EQ(Ids(page, "GDRECORDLIST", "GDGRADEINFO"), "Level1,四年级 ,三年级 Level1");
  EXPECT_EQ(Ids(page, "ZWRECORDLIST", "ZWGRADEINFO"), "五年级 Level1,六年级 Level2");
  EXPECT_EQ(Var(Rows(page, "GDRECORDLIST")[0], "GDNAME"), "Four");
  EXPECT_EQ(Var(Rows(page, "ZWRECORDLIST")[1], "ZWIMAGEURL"), "i2");
  ExpectBlankOnDatabaseError("pb_index.tpl", "type=2", "vbx_pictureBookRecordCatalog");
}

TEST_F(PictureBooks, OneBookWithItsTwoLevels) {
  // Book 10 stands alone, 20 and 21 point at each other, 30 points at a book that does not exist,
  // and 40 and 41 pair a level 3 with a level 2.
  Sql(BookRow(10, 10031, 1, ",relationId,levelDesc,name,imageUrl,difficulty,minute,wordCount,myStar,totalStar,"
                            "progressLevelList,orderInfo,finishProgress",
              ",0,'d1','A1','img',2,5,100,1,3,'[1]','',40") +
      BookRow(20, 10031, 1, ",relationId,levelDesc,name,orderInfo", ",21,'d20','B1','o1'") +
      BookRow(21, 10031, 2, ",relationId,levelDesc,name,orderInfo,finishProgress", ",20,'d21','B2','o2',70") +
      BookRow(30, 10031, 1, ",relationId,levelDesc,name", ",99,'d30','C1'") +
      BookRow(40, 10031, 3, ",relationId,levelDesc,name", ",41,'d40','D3'") +
      BookRow(41, 10031, 2, ",relationId,levelDesc,name", ",40,'d41','D2'"));
  // A level-1 book takes the first slot and its relation the second; a book of another level takes
  // the second slot itself, so 40 lands in BOOKIDLEVEL2 and 41 in BOOKIDLEVEL1. An absent partner
  // gives -1. LEVELDESC is numbered by the row's own level, hence LEVELDESC3 for book 40. Order
  // info is taken from the requested book alone: asking for 21 leaves ORDERINFO1 at "null"
  // although book 20 has o1.
  struct Case {
    const char* query;
    std::vector<std::pair<const char*, const char*>> vars;
  } cases[] = {
      {"bookId=010",
       {{"BOOKIDLEVEL1", "010"}, {"BOOKIDLEVEL2", "-1"}, {"ISLEVEL1", "1"}, {"TAGSELECT1", "selected"},
        {"TAGSELECT2", ""}, {"LEVELDESC1", "d1"}, {"LEVELDESC2", ""}, {"ORDERINFO1", "null"}, {"ORDERINFO2", "null"},
        {"TITTLENAME", "A1"}, {"IMAGEURL", "img"}, {"DIFFICULTY2", "selected"}, {"DIFFICULTY3", ""},
        {"WORDCOUNT", "100"}, {"TOTALSTAR", "3"}, {"CATEGORYLEVELLIST", "[1]"}, {"FINISHPROGRESS", "40"}}},
      {"bookId=21",
       {{"BOOKIDLEVEL1", "20"}, {"BOOKIDLEVEL2", "21"}, {"ISLEVEL1", "0"}, {"TAGSELECT1", ""},
        {"TAGSELECT2", "selected"}, {"LEVELDESC1", "d20"}, {"LEVELDESC2", "d21"}, {"NAME", "B2"},
        {"ORDERINFO1", "null"}, {"ORDERINFO2", "o2"}, {"FINISHPROGRESS", "70"}}},
      {"bookId=20", {{"BOOKIDLEVEL1", "20"}, {"BOOKIDLEVEL2", "21"}, {"NAME", "B1"}, {"ORDERINFO1", "o1"}}},
      {"bookId=30", {{"BOOKIDLEVEL1", "30"}, {"BOOKIDLEVEL2", "-1"}, {"NAME", "C1"}}},  // the relation is missing
      {"bookId=40",
       {{"BOOKIDLEVEL2", "40"}, {"BOOKIDLEVEL1", "41"}, {"ISLEVEL1", "0"}, {"NAME", "D2"}, {"LEVELDESC3", "d40"},
        {"LEVELDESC2", "d41"}}},
  };
  for (const Case& c : cases) {
    const auto page = Book(c.query);
    for (const auto& [name, value] : c.vars) EXPECT_EQ(Var(page, name), value) << c.query << " " << name;
  }
  // An id that leads to no book blanks the page. x10 is not read as 10, whereas 010 in the cases
  // above does find book 10.
  for (const char* q : {"", "bookId=", "bookId=99", "bookId=x10"})
    EXPECT_EQ(RenderPageHandler(path::FsPath::FromSystem(app_ / "web/pb_book.tpl"), q), "") << q;
  ExpectBlankOnDatabaseError("pb_book.tpl", "bookId=10", "vbx_pictureBookCatalog");
}

// Two pages of sentences: the second sentence lacks the first one's picture, the third holds
// members that are not texts, the fourth has no id.
constexpr char kPages[] =
    R"([[{"id":7,"evalText":"e","text":"The cat sat. Cat!","translation":"t","imageUrl":"i1","audioUrl":"a1",)"
    R"("duration":3,"startTime":"","endTime":"","keywords":"cat","customizedPron":"p"},)"
    R"({"id":8,"text":"x \"q\"","keywords":null,"startTime":"00:01.000","endTime":"00:02.000","duration":1.25}],)"
    R"("not a page",[{"id":9,"text":"Dog","keywords":"Dog","imageUrl":5,"customizedPron":3},{"id":"10","text":"y"}]])";

// Key words are found in the sentence's own text only, never inside a span already written, so
// words such as "color", "span", "style" or digits highlight like any other.
TEST_F(PictureBooks, KeyWordsHighlightOnceOutsideTheirMarkup) {
  // The word is passed as it stands in the text, since a highlight keeps the text's own capitals.
  auto span = [](const std::string& w) { return std::string(kSpan) + w + "</span>"; };
  // Matching ignores case and also finds parts of words. Where two key words fit at the same place
  // the one listed first wins: with "co,color" the word color has just its "co" marked. 181 occurs
  // in the markup but not in the sentence, so it marks nothing, and a lone comma yields no key
  // words.
  const struct {
    const char* text;
    const char* keywords;
    std::string shown;
  } cases[] = {
      {"What color is it?", "what,color", span("What") + " " + span("color") + " is it?"},
      {"a span of style 0", "span,style,0,181", "a " + span("span") + " of " + span("style") + " " + span("0")},
      {"Colour colour", "colour", span("Colour") + " " + span("colour")},
      {"co color", "co,color", span("co") + " " + span("co") + "lor"},
      {"no keys", ",", "no keys"},
  };
  // Builds a single page with one sentence per case, numbered from 1. The texts go into the JSON
  // and the SQL unescaped, so a new case must not contain quotes or backslashes.
  std::string pages = "[[";
  for (size_t i = 0; i < std::size(cases); ++i)
    pages += std::string(i ? "," : "") + R"({"id":)" + std::to_string(i + 1) + R"(,"text":")" + cases[i].text +
             R"(","keywords":")" + cases[i].keywords + R"("})";
  Sql(BookRow(5, 10031, 1, ",pageList", ",'" + pages + "]]'"));
  const auto detail = Detail("bookId=5&detailType=2");
  const auto& rows = Rows(detail, "WORDCONTENTLIST");
  // Has to hold before the loop below indexes the rows.
  ASSERT_EQ(rows.Size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(Var(rows[i], "TDENGLISHWORD"), cases[i].shown) << cases[i].text;
}

TEST_F(PictureBooks, TheBooksExercisesByKind) {
  // Texts such as [p] and [v] are not valid JSON, so finding them unchanged in the page shows that
  // those columns are passed through unparsed.
  Sql(BookRow(5, 10031, 1, ",name,myAllStar,totalStar,myStar,imageUrl,progressLevelList,videoQuestionList,videoUrl,"
                           "pageList,questionList,keywordList,compositionList",
              std::string(",'Book',11,12,13,'img','[p]','[v]','v.mp4','") + kPages + "','[q]','" +
                  R"({"keywordList":[{"id":7,"word":"a","done":1},{"id":8},{"id":9},"x",{"id":10}],"more":true})" +
                  "','[c]'"));
  // Kind 4 fills ZHCSDATALIST; the lists of other kinds hold the text "null".
  const auto head = Detail("bookId=5&detailType=4");
  for (const auto& [name, value] : std::vector<std::pair<const char*, const char*>>{
           {"BOOKID", "5"}, {"TITTLENAME", "Book"}, {"MYALLSTAR", "11"}, {"MYBOOKSTAR", "12"},
           {"MYBOOKTOTALSTAR", "13"}, {"IMAGEURL", "img"}, {"CATEGORYLEVELLIST", "[p]"}, {"ZHCSDATALIST", "[q]"},
           {"VIDEOQUESTIONSLIST", "null"}, {"GDDATALIST", "null"}, {"HTZWRECORDLIST", "null"}})
    EXPECT_EQ(Var(head, name), value) << name;
  const auto video = Detail("bookId=5&detailType=1");
  EXPECT_EQ(Var(video, "VIDEOQUESTIONSLIST"), "[v]");
  EXPECT_EQ(Var(video, "DDVIDEOURL"), "v.mp4");
  // A kind without a step blanks the page; a missing book leaves BOOKID alone.
  for (const char* q : {"bookId=5", "bookId=5&detailType=6", "bookId=5&detailType=-1", "bookId=5&detailType=8"})
    EXPECT_EQ(RenderPageHandler(path::FsPath::FromSystem(app_ / "web/pb_detail.tpl"), q), "") << q;
  // Without a row the page still renders, and its list variables are empty rather than "null".
  const auto missing = Detail("bookId=6&detailType=3");
  EXPECT_EQ(Var(missing, "BOOKID"), "6");
  EXPECT_EQ(Var(missing, "TITTLENAME"), "");
  EXPECT_EQ(Var(missing, "GDDATALIST"), "");

  // Kind 2: rows of their own cells only, key words highlighted (a capitalised one once).
  const auto along = Detail("bookId=5&detailType=2");
  const auto& rows = Rows(along, "WORDCONTENTLIST");
  // Four sentences from two pages: the text standing between the pages in the outer list is
  // skipped.
  ASSERT_EQ(rows.Size(), 4u);
  const std::string cat = std::string(kSpan) + "cat</span>", upper = std::string(kSpan) + "Cat</span>";
  EXPECT_EQ(Var(rows[0], "TDENGLISHWORD"), "The " + cat + " sat. " + upper + "!");
  // The sentence has empty start and end times, which become the widest range, 00:00.000 to
  // 59:59.999.
  EXPECT_EQ(Var(rows[0], "TDSTARTTIME"), "00:00.000");
  EXPECT_EQ(Var(rows[0], "TDENDTIME"), "59:59.999");
  EXPECT_EQ(Var(rows[0], "TDIMAGEURL"), "i1");
  EXPECT_EQ(Var(rows[0], "TDCHINESEWORD"), "t");
  EXPECT_EQ(Var(rows[1], "TDIMAGEURL"), "");  // not the first sentence's picture
  EXPECT_EQ(Var(rows[1], "TDAUDIOURL"), "");
  EXPECT_EQ(Var(rows[1], "TDENGLISHWORD"), "");  // key words null
  EXPECT_EQ(Var(rows[1], "TDENDTIME"), "00:02.000");
  EXPECT_EQ(Var(rows[2], "TDENGLISHWORD"), std::string(kSpan) + "Dog</span>");
  // The picture is the number 5 here, and a value that is not a text counts as empty.
  EXPECT_EQ(Var(rows[2], "TDIMAGEURL"), "");
  // The numbering runs on across pages instead of starting again at 0.
  EXPECT_EQ(Ids(along, "WORDCONTENTLIST", "TDAUDIONUM"), "0,1,2,3");

  // Kind 3 without records.
  EXPECT_EQ(Var(Detail("bookId=5&detailType=3"), "GDDATALIST"), "GDDATALIST_340");
  // What a sentence gets when it has no record; the score of -1.0 sets it apart from a real score
  // of 0.
  const std::string none = R"("recordFile":"","done":false,"isAuto":true,"score":-1.0,"currentStar":0,)"
                           R"("pronunciation":0,"fluency":0,"rhythm":0,"integrity":0})";
  // The part of each sentence written before its record. Absent, null or wrongly typed members are
  // dropped, except customizedPron, which becomes an empty text. Times that are present but empty
  // get the default range, whole durations gain a decimal (3 becomes 3.0), and the id "10" given
  // as a text counts as 0.
  const std::string sentences[] = {
      R"({"id":7,"evalText":"e","text":"The cat sat. Cat!","translation":"t","imageUrl":"i1","audioUrl":"a1",)"
      R"("duration":3.0,"startTime":"00:00.000","endTime":"59:59.999","keywords":"cat","customizedPron":"p",)",
      R"({"id":8,"text":"x \"q\"","duration":1.25,"startTime":"00:01.000","endTime":"00:02.000","customizedPron":"",)",
      R"({"id":9,"text":"Dog","keywords":"Dog","customizedPron":"",)",
      R"({"id":0,"text":"y","customizedPron":"",)",
  };
  std::string expected = "[";
  // The size is 1 while there is just the opening bracket, so the first sentence gets no comma
  // before it.
  for (const std::string& s : sentences) expected += (expected.size() > 1 ? "," : "") + s + none;
  EXPECT_EQ(Data("GDDATALIST_340"), expected + "]");

  // Kind 3 with the student's records: the last of a page wins; other books, users, kinds and
  // submitted records do not count.
  Sql(LocalRow(7, 5, 7, 3, 50, "old.wav") + LocalRow(7, 5, 7, 3, 85.5, "r.wav") + LocalRow(8, 5, 8, 3, 70, "u.wav") +
      LocalRow(8, 6, 7, 3, 70, "b.wav") + LocalRow(8, 5, 7, 3, 70, "s.wav", 1) + LocalRow(9, 5, 7, 5, 70, "k.wav") +
      LocalRow(7, 5, 7, 5, 60, "k7.wav") + LocalRow(8, 5, 7, 5, 59.9, "k8.wav") + LocalRow(3, 5, 7, 7, 88, "c.wav") +
      LocalRow(2, 5, 7, 7, 77.25, "d.wav"));
  // Rendered for its stored data: the list under the key is replaced now that records exist.
  Detail("bookId=5&detailType=3");
  const std::string read = Data("GDDATALIST_340");
  // The search gives the position of the first sentence's closing brace. Used as the length from
  // position 1, it takes in that brace and leaves out the opening bracket.
  EXPECT_EQ(read.substr(1, read.find("},{")),
            sentences[0] + R"("recordFile":"r.wav\\r.wav@7@100@up_r.wav@0@user@example.com3","done":true,)"
                           R"("isAuto":false,"score":85.5,"currentStar":0,"pronunciation":81,"fluency":82,)"
                           R"("rhythm":84,"integrity":83})");
  // Sentence 8 still looks unread: its rows belong to another user, another book or another kind,
  // or are marked as submitted.
  EXPECT_NE(read.find(sentences[1] + none), std::string::npos);
  EXPECT_EQ(page_templates::PythonCompact(read), read);

  // Kind 5: the list written back whole with four members more on each key word.
  const auto words = Detail("bookId=5&detailType=5");
  EXPECT_EQ(Var(words, "ZDDCDATALIST"), "ZDDCDATALIST_432");
  const std::string keywords = Data("ZDDCDATALIST_432");
  // Members are added at the end and existing ones stay, so id 7 keeps its done of 1 and gains
  // another. The star starts at 60: 60.0 earns it, 59.9 does not. The entry "x" is not an object
  // and passes through unchanged, and "more" outside the list survives.
  EXPECT_EQ(keywords,
            R"({"keywordList":[{"id":7,"word":"a","done":1,"recordFile":"k7.wav\\k7.wav@7@100@up_k7.wav@0@user@example.com3",)"
            R"("done":true,"score":60.0,"isGetStar":true},)"
            R"({"id":8,"recordFile":"k8.wav\\k8.wav@7@100@up_k8.wav@0@user@example.com3","done":true,"score":59.9,)"
            R"("isGetStar":false},)"
            R"({"id":9,"recordFile":"k.wav\\k.wav@7@100@up_k.wav@0@user@example.com3","done":true,"score":70.0,)"
            R"("isGetStar":true},"x",{"id":10,"recordFile":"","done":false,"score":-1.0,"isGetStar":false}],)"
            R"("more":true})");

  // Kind 7: the composition records in table order.
  const auto compositions = Detail("bookId=5&detailType=7");
  EXPECT_EQ(Var(compositions, "HTZWDATALIST"), "[c]");
  EXPECT_EQ(Var(compositions, "HTZWRECORDLIST"), "HTZWRECORDLIST_489");
  const std::string comp = Data("HTZWRECORDLIST_489");
  // Record 3 was inserted before record 2 and stays in front, so the ids do not decide the order.
  EXPECT_EQ(comp, R"([{"id":3,"score":88.0,"recordFile":"c.wav\\c.wav@7@100@up_c.wav@0@user@example.com3"},)"
                  R"({"id":2,"score":77.25,"recordFile":"d.wav\\d.wav@7@100@up_d.wav@0@user@example.com3"}])");
  EXPECT_EQ(page_templates::PythonCompact(comp), comp);
  // Throwing is off here, so the missing table leaves an empty list and the page still renders.
  Sql("DROP TABLE vbx_pictureBookLocalRecord;");
  Detail("bookId=5&detailType=7");
  EXPECT_EQ(Data("HTZWRECORDLIST_489"), "[]");
  ExpectBlankOnDatabaseError("pb_detail.tpl", "bookId=5&detailType=1", "vbx_pictureBookCatalog");
}

TEST_F(PictureBooks, ListsOfTheWrongShape) {
  // Book 5 has valid JSON of the wrong kind, an object for the pages and a bare list for the key
  // words. Book 6 has pages that cannot be parsed and a keywordList member that is an object
  // instead of a list.
  Sql(BookRow(5, 10031, 1, ",pageList,keywordList", ",'{\"a\":1}','[1,2]'") +
      BookRow(6, 10031, 1, ",pageList,keywordList", ",'not json','{\"keywordList\":{}}'"));
  for (const char* book : {"5", "6"}) {
    const std::string q = std::string("bookId=") + book;
    EXPECT_EQ(Rows(Detail(q + "&detailType=2"), "WORDCONTENTLIST").Size(), 0u) << book;
    Detail(q + "&detailType=3");
    // The list is still stored, as an empty one, so a reader of the key finds valid JSON.
    EXPECT_EQ(Data("GDDATALIST_340"), "[]") << book;
    // For kind 5 the variable itself becomes {} instead of naming a key.
    EXPECT_EQ(Var(Detail(q + "&detailType=5"), "ZDDCDATALIST"), "{}") << book;
  }
}

}  // namespace
}  // namespace exercise_test
