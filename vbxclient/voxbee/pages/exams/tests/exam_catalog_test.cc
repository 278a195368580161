// The exam catalogue pages: the category list and one category's page from the runner's stored
// replies, the history from the school-service double; papers' package states against local
// "data.json" versions, saved answers against python3's quote, keys made by openssl.
#include <gtest/gtest.h>

#include <string>

#include "platform/codepage/codepage.h"
#include "testing/school_service/school_service.h"
#include "vbxclient/voxbee/pages/catalogs/tests/catalog_fixture.h"
#include "vbxclient/voxbee/runner/pages.h"
#include "vbxclient/voxbee/runner/shared_caches.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

using page_templates::Rows;
using page_templates::Var;

// The service double is seeded, asked for its recorded requests and given fixed replies under this
// one path, so the history test breaks at several places if the page starts to call another one.
constexpr char kHistory[] = "vbxGate/api/data/listenSpeakExam/getPaperHistoryList";

// The category and paper pages read their replies from the runner's shared caches, while the
// history page asks the service double. The tests therefore prepare a page by filling a cache
// through WithSharedCaches or by setting up service_, then render it and compare the cells.
class ExamCatalog : public catalog_test::CatalogTest {
 protected:
  // The base set-up runs first, so nothing it assigns to fixtures_ can replace the "exams" folder
  // chosen here.
  void SetUp() override {
    CatalogTest::SetUp();
    fixtures_ = "exams";
  }
  // The list, the category page and the history are rendered from one fixture template; what
  // differs between them is the page name and the query.
  rapidjson::Document List(const std::string& page, const std::string& query = "") {
    return Page("exam_lists.tpl", page, query);
  }
  // The rows of a loop, each as its named cells joined by ",", rows by " / ".
  static std::string Cells(const rapidjson::Value& page, const char* loop, std::initializer_list<const char*> names) {
    std::string out;
    for (const rapidjson::Value& r : Rows(page, loop).GetArray()) {
      // The separator depends on the text gathered so far. With two or more names even a row of
      // empty cells leaves its commas, as in ",, / "; with a single name an empty first row leaves
      // nothing.
      if (!out.empty()) out += " / ";
      bool first = true;
      for (const char* n : names) {
        out += (first ? "" : ",") + Var(r, n);
        first = false;
      }
    }
    return out;
  }
  // The text takes the place of a category reply the runner has already stored, so no service
  // request has to be prepared for it.
  void SetCategoryReply(const std::string& text) {
    runner::WithSharedCaches([&](runner::SharedCaches& c) { c.paperCategoryReply = text; });
  }
  // The lambda returns by value, so the caller gets a copy of the map and compares it after the
  // access to the shared caches has ended.
  std::map<int, std::string> Children() {
    return runner::WithSharedCaches([](runner::SharedCaches& c) { return c.categoryChildren; });
  }
};

// The order of renders matters: the list page fills categoryChildren from the stored reply, and
// the category page then finds its sub-categories there by "paramData". The last part renders the
// list again with a reply that has no array.
TEST_F(ExamCatalog, CategoryListRowsAndTheChildrenKeptForTheCategoryPage) {
  // The four entries are a complete one, one with a text id and no name, one with a numeric name,
  // and a repeat of id 3. A text id gives no address and a numeric name gives an empty one, yet
  // both rows stay in the list; the repeat is listed too.
  SetCategoryReply(R"({"code":0,"data":[{"name":"期中","id":3,"children":[{"name":"A","id":31},{"name":"B","id":"x"}]},)"
                   R"({"id":"4","children":[]},{"name":5,"id":6},{"name":"again","id":3,"children":[{"id":99}]}]})");
  auto page = List("listenspeakexam_list.tpl");
  EXPECT_EQ(Cells(page, "UNIT_CATEGORYLIST_PARAM", {"UNIT_CATEGORYLIST_CLASS", "UNIT_CATEGORYLISTNAME", "UNIT_CATEGORYLIST_URL"}),
            "active,期中,listenspeakexam_ifm.tpl?paramData=3 / ,, / ,,listenspeakexam_ifm.tpl?paramData=6 / "
            ",again,listenspeakexam_ifm.tpl?paramData=3");
  EXPECT_EQ(Var(page, "UNIT_CATEGORY0_URL"), "listenspeakexam_ifm.tpl?paramData=3");
  EXPECT_EQ(Var(page, "UNIT_CATEGORYLISTNAME_"), "训练记录");
  EXPECT_EQ(Var(page, "UNIT_CATEGORYLIST_URL_"), "listenspeakexamhistory_ifm.tpl");
  // The first text of an id stays; an id that is no integer is kept under 0.
  const std::map<int, std::string> expected = {
      {0, ""}, {3, R"({"children":[{"name":"A","id":31},{"name":"B","id":"x"}]})"}, {6, ""}};
  // An empty children array and a missing one are both kept as "": the entry with id "4" lands
  // under 0 that way, and id 6 under its own number. The repeated id 3 brings a child 99 that must
  // not appear.
  EXPECT_EQ(Children(), expected);

  // The category page: its sub-categories with the second-level address.
  page = List("listenspeakexam_ifm.tpl", "paramData=3&second=2");
  // Child B has the id "x", which is no integer, so its row stays but has no address. The
  // "second=2" of the query is carried into the address of A.
  EXPECT_EQ(Cells(page, "UNIT_CATEGORYLIST_PARAM", {"UNIT_CATEGORYLIST_CLASS", "UNIT_CATEGORYLISTNAME", "UNIT_CATEGORYLIST_URL"}),
            "active,A,listenspeakexam_ifm.tpl?paramData=31&second=2 / ,B,");
  EXPECT_EQ(Var(page, "UNIT_CATEGORY0_URL"), "listenspeakexam_ifm.tpl?paramData=31&second=2");
  EXPECT_EQ(Var(page, "UNIT_PARAMDATA") + "|" + Var(page, "UNIT_PARAMSECOND") + "|" +
                Var(page, "UNIT_CATEGORYLIST_DISPLAY") + "|" + Var(page, "UNIT_CATEGORYLIST_DISPLAYTYPE"),
            "3|2|display:block|1");
  // Id 6 was kept with an empty text, so the page has no sub-categories: the first address is
  // empty, the list is hidden and the display type drops from 1 to 0.
  page = List("listenspeakexam_ifm.tpl", "paramData=6&second=2");
  EXPECT_EQ(Cells(page, "UNIT_CATEGORYLIST_PARAM", {"UNIT_CATEGORYLISTNAME"}), "");
  EXPECT_EQ(Var(page, "UNIT_CATEGORY0_URL") + "|" + Var(page, "UNIT_CATEGORYLIST_DISPLAY") + "|" +
                Var(page, "UNIT_CATEGORYLIST_DISPLAYTYPE"),
            "|display:none|0");

  // A reply without a category array: nothing set, and the children are dropped.
  SetCategoryReply(R"({"code":0,"data":{}})");
  page = List("listenspeakexam_list.tpl");
  EXPECT_EQ(Var(page, "UNIT_CATEGORYLISTNAME_") + Var(page, "UNIT_CATEGORY0_URL"), "");
  EXPECT_TRUE(Children().empty());
}

TEST_F(ExamCatalog, PapersOfTheStoredPagesWithPackageStatesAndSavedAnswers) {
  // With this grade the rows are expected to carry unit type 5, which is also the folder the
  // packages are written to. A different grade here would need different "unit_zip_dl" paths
  // below.
  SetCurUserGradeName("八年级");
  // "encryptKey" made by openssl from "zip-pass".
  std::string des_key;
  // openssl takes the key as hex, so the first eight characters become sixteen digits. The cast to
  // unsigned char keeps a byte from 0x80 up from being sign-extended and printed with more than
  // two digits.
  for (char c : DesKeyText().substr(0, 8)) des_key += FormatString("%02X", static_cast<unsigned char>(c));
  // "zip-pass" fills one DES block of 8 bytes and the eight zero bytes fill a second, so -nopad is
  // accepted and the output is 16 bytes, or 32 upper-case hex digits. The legacy provider is named
  // because single DES is not in openssl's default one.
  const std::string key = page_templates::RunCommand(
      "printf 'zip-pass\\000\\000\\000\\000\\000\\000\\000\\000' | openssl enc -des-ecb -nopad -K " + des_key +
      " -provider legacy -provider default | od -An -tx1 | tr -d ' \\n' | tr a-f A-F");
  // A missing openssl or provider gives a text of another length; stopping here keeps that from
  // showing up later as a wrong package password.
  ASSERT_EQ(key.size(), 32u) << key;
  const std::string saved = R"([{"questionList":[{"questionId":7,"userAnswer":"答案 \"甲\" & b"}]}])";
  // The safe characters are the ones JavaScript's encodeURIComponent leaves alone, with \x27
  // standing for the apostrophe. The saved text is passed inside single shell quotes, so it must
  // not contain an apostrophe itself.
  const std::string twice = page_templates::RunCommand(
      "python3 -c 'import sys,urllib.parse as u; q=lambda s:u.quote(s,safe=\"-_.!~*()\\x27\");"
      "sys.stdout.write(q(q(sys.argv[1])))' '" + saved + "'");
  std::string escaped_saved;
  // The saved answers are JSON placed inside a JSON string of the list reply, so each quote and
  // backslash needs one more backslash; the \" around 甲 becomes \\\".
  for (char c : saved) escaped_saved += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
  // Local versions 3, 4 and 5 and a "data.json" without one against the list's 4; no package.
  Write("unit_zip_dl/5/11/data.json", R"({"version":"3"})");
  // The list offers version 4. Version 3 is older and counts as no package; 4, 5 and a file
  // without a version count as already there; paper 15 has no folder and counts as none.
  Write("unit_zip_dl/5/12/data.json", R"({"version":"4"})");
  Write("unit_zip_dl/5/13/data.json", R"({"version":"5"})");
  Write("unit_zip_dl/5/14/data.json", R"({"name":"x"})");
  // The scores are pasted in without quotes, so they must be valid JSON numbers, and temp must be
  // escaped already. The action id is the last digit of the paper's id, so paper 13 gets 3.
  auto paper = [](int id, const char* score, const char* all, const std::string& temp, const std::string& key) {
    return "{\"name\":\"卷" + std::to_string(id) + "\",\"id\":" + std::to_string(id) + ",\"zipUrl\":\"z/" +
           std::to_string(id) + ".zip\",\"encryptKey\":\"" + key + "\",\"recentScore\":" + score +
           ",\"recentAllScore\":" + all + ",\"submitEvalMode\":2,\"version\":\"4\",\"tempQuestionContent\":\"" + temp +
           "\",\"tempActionId\":" + std::to_string(id % 10) + "}";
  };
  runner::WithSharedCaches([&](runner::SharedCaches& c) {
    // Page 2 is stored before page 1, while the rows are expected from 11 to 15, so the listing
    // has to follow the page numbers and not the order of storing.
    c.paperListPages[2] = R"({"code":0,"data":{"dataList":[)" + paper(14, "0", "100", "", "") + "," +
                          paper(15, "0", "0", "", "") + "]}}";
    c.paperListPages[1] = R"({"code":0,"data":{"dataList":[)" + paper(11, "45.5", "60", escaped_saved, key) + "," +
                          paper(12, "0", "0", "", "") + "," + paper(13, "100", "100", "", "") + "]}}";
    // A page whose data is an array instead of an object adds no row and does not disturb the
    // others.
    c.paperListPages[3] = R"({"code":0,"data":[]})";
  });
  auto page = List("listenspeakexam_ifm.tpl", "paramData=3&second=2");
  // 45.5 of 60 is about 76 percent and yellow, 0 of 100 is red, and 0 of 0 is green and marked
  // none_test. Scores of 0 and 100 are written without decimals, others with one, so 60 reads
  // "60.0".
  EXPECT_EQ(Cells(page, "UNIT_INFO",
                  {"UNIT_NAME", "UNIT_TYPE", "UNIT_ID", "UNIT_IS_OPEN", "UNIT_ZIPFILE", "UNIT_ZIPPARASEXT",
                   "UNIT_RECENTSCORE", "UNIT_RECENTALLSCORE", "UNIT_SUBMITEVALMODE", "UNIT_ALLSCORE_TYPE",
                   "UNIT_ZIP_STATUS", "UNIT_TEMPACTIONID", "UNIT_TEMP_STATUS", "UNIT_NOTEST_STATUS"}),
            "卷11,5,11,1,z/11.zip,zip-pass,45.5,60.0,2,fmt_yellow,none_zipfile,1,already_savetemp, / "
            "卷12,5,12,1,z/12.zip,,0,0,2,fmt_green,already_zipfile,2,,none_test / "
            "卷13,5,13,1,z/13.zip,,100,100,2,fmt_green,already_zipfile,3,none_savetemp, / "
            "卷14,5,14,1,z/14.zip,,0,100,2,fmt_red,already_zipfile,4,none_savetemp, / "
            "卷15,5,15,1,z/15.zip,,0,0,2,fmt_green,none_zipfile,5,,none_test");
  // The saved answers as python's quote applied twice.
  ASSERT_GT(Rows(page, "UNIT_INFO").Size(), 0u);
  EXPECT_EQ(Var(Rows(page, "UNIT_INFO")[0], "UNIT_TEMPQUESTIONCONTENT"), twice);
  // The round trip: the paper page resumed with the catalogue's text shows the answer unchanged.
  Write("unit_zip_dl/5/11/data.json",
        R"({"version":"3","partList":[{"id":1,"actionList":[{"actionType":1,"id":2,"questionList":[{"id":7}]}]}]})");
  // The cell's text goes into the query without further encoding, since it is already quoted
  // twice. The new "data.json" gives paper 11 a question 7, the id the saved answer belongs to;
  // without it there would be nothing to merge the answer into.
  Page("exam_test.tpl", "pop_listenspeakexamtest_level2.tpl",
       "unitId=11&unitType=5&tempQuestionContent=" + Var(Rows(page, "UNIT_INFO")[0], "UNIT_TEMPQUESTIONCONTENT"));
  // Page data is stored in the program's ANSI code page, so it is converted before it is compared
  // with the UTF-8 literal.
  const std::string answering = codepage::AnsiToUtf8(runner::HtmlTemplateData("JSON_EVALSTR1751"));
  EXPECT_NE(answering.find(R"("userAnswer":"答案 \"甲\" & b")"), std::string::npos) << answering;
  // A first-level visit drops the pages of the earlier category.
  page = List("listenspeakexam_ifm.tpl", "paramData=3");
  EXPECT_EQ(Rows(page, "UNIT_INFO").Size(), 0u);
  // An empty page alone would not tell whether the stored pages were dropped or merely not shown,
  // so the cache itself is checked as well.
  EXPECT_TRUE(runner::WithSharedCaches([](runner::SharedCaches& c) { return c.paperListPages.empty(); }));
}

TEST_F(ExamCatalog, HistoryPagesFromTheServiceWithTimesAndStates) {
  SetCurUserGradeName("高一");
  // Paper 22 gets a folder holding just a file "x" and no "data.json", and is still expected as
  // already_zipfile, so the history does not need a readable version for that state.
  Write("unit_zip_dl/6/22/x", "");
  // This must stay equal to the resultTime of the first item below. The page shows whole seconds,
  // so 1709598600123 becomes 1709598600 and the 123 milliseconds are dropped.
  const int64_t ms = 1709598600123;
  service_.fixture().pagedItems[kHistory] =
      R"([{"name":"一","id":21,"zipUrl":"z1","recentScore":45.5,"recentAllScore":60,"evalStatus":2,)"
      R"("resultTime":1709598600123,"resultId":501},)"
      R"({"name":"二","id":22,"zipUrl":"z2","recentScore":0,"recentAllScore":0,"evalStatus":1,"resultTime":0,"resultId":502},)"
      R"({"name":"三","id":23,"zipUrl":"z3","recentScore":90,"recentAllScore":100,"resultTime":1000,"resultId":503},)"
      R"({"name":"四","id":24,"zipUrl":"z4","recentScore":100,"recentAllScore":100,"evalStatus":2,"resultTime":1,"resultId":504},)"
      R"({"name":"五","id":25,"zipUrl":"z5","recentScore":70,"recentAllScore":100,"evalStatus":0,"resultTime":2,"resultId":505}])";
  // The expected texts come from the date tool with a fixed zone, so the result does not depend on
  // the zone of the machine; second 0 reads 1970-01-01 08:00:00.
  auto date = [](int64_t seconds) {
    return page_templates::RunCommand("TZ=Asia/Shanghai date -d @" + std::to_string(seconds) + " '+%Y-%m-%d %H:%M:%S' | tr -d '\\n'");
  };
  auto page = List("listenspeakexamhistory_ifm.tpl");
  // UNIT_EVALSTATUS_TYPE is 1 for status 2 and 0 for 0 and 1, and a missing status reads as 0.
  // Result times of 1 and 2 milliseconds both fall into second 0, and 1000 into second 1.
  EXPECT_EQ(Cells(page, "UNIT_INFO",
                  {"UNIT_NAME", "UNIT_TYPE", "UNIT_ID", "UNIT_IS_OPEN", "UNIT_ZIPFILE", "UNIT_RECENTSCORE",
                   "UNIT_RECENTALLSCORE", "UNIT_ALLSCORE_TYPE", "UNIT_ZIP_STATUS", "UNIT_EVALSTATUS",
                   "UNIT_EVALSTATUS_TYPE", "UNIT_RESULT_TIME", "UNIT_RESULT_ID"}),
            "一,6,21,1,z1,45.5,60.0,fmt_yellow,none_zipfile,2,1," + date(ms / 1000) + ",501 / "
            "二,6,22,1,z2,0,0,fmt_green,already_zipfile,1,0," + date(0) + ",502 / "
            "三,6,23,1,z3,90.0,100,fmt_green,none_zipfile,0,0," + date(1) + ",503 / "
            "四,6,24,1,z4,100,100,fmt_green,none_zipfile,2,1," + date(0) + ",504 / "
            "五,6,25,1,z5,70.0,100,fmt_yellow,none_zipfile,0,0," + date(0) + ",505");
  // Five items take three requests although a page size of 1000 is asked for, so the number of
  // requests follows the replies and not the asked size.
  EXPECT_EQ(service_.RequestsTo(kHistory).size(), 3u);
  EXPECT_EQ(service_.RequestsTo(kHistory)[2].Param("page"), "3");
  EXPECT_EQ(service_.RequestsTo(kHistory)[0].Param("pageSize"), "1000");
  // Without "totalPage" one page; a refusal on page 1 lists nothing.
  struct Case {
    const char* body;
    size_t rows;
  } cases[] = {{R"({"code":0,"data":{"dataList":[{"name":"a","id":1},{"name":"b","id":2}]}})", 2},
               {R"({"code":1,"data":{"totalPage":2,"dataList":[{"name":"a","id":1}]}})", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // The requests of the previous render are cleared, so the count of 1 below belongs to this
    // case alone. In the second case it also shows that a refused first page is not followed by
    // page 2, though its "totalPage" says 2.
    service_.ClearRequests();
    service_.SetReplyBody(kHistory, c.body);
    page = List("listenspeakexamhistory_ifm.tpl");
    EXPECT_EQ(Rows(page, "UNIT_INFO").Size(), c.rows);
    EXPECT_EQ(service_.RequestsTo(kHistory).size(), 1u);
  }
}

}  // namespace
