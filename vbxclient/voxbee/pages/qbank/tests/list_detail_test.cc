// A question-bank paper's detail over the fixture database and a package's "list.xml": the
// stored result, the sections, item scores and advice put through python3's json module. A
// variable left unset prints as the empty text.
#include <gtest/gtest.h>

#include "platform/codepage/codepage.h"
#include "vbxclient/voxbee/pages/qbank/tests/qbank_fixture.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/pages.h"

namespace qbank_test {
namespace {

// Sections A (items worth 2 and 3.5) and B (one item worth 4); a requirement with a quote and a
// proposal with a line break and an ampersand.
constexpr char kList[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<xml><preview>pic/a.jpg</preview><answerUrl>answer.html</answerUrl><reportUrl></reportUrl>
<sections>
 <section><secId>A</secId><secName>听力理解</secName><items>
  <item><itemId>1</itemId><itemScore>2</itemScore></item><item><itemId>2</itemId><itemScore>3.5</itemScore></item>
 </items></section>
 <section><secId>B</secId><secName>B</secName><items><item><itemId>1</itemId><itemScore>4</itemScore></item></items></section>
</sections>
<evaluation><requirement>say "it"</requirement>
 <item><level>A</level><proposals><proposal>line one
two &amp; more</proposal><proposal>&lt;b&gt;</proposal></proposals></item>
 <item><level>B</level><proposals/></item>
</evaluation></xml>)";

class QbankDetail : public QbankTest {
 protected:
  void SetUp() override {
    QbankTest::SetUp();
    SetCurUserGradeName("高一");
    SetCurUserArea("南山区");
    Sql("INSERT INTO vbx_evaluation(paperId,unitType,paperName,testId,isDel) VALUES(5,3,'卷一',17,0);"
        "INSERT INTO vbx_evaluation(paperId,unitType,paperName,testId,isDel) VALUES(6,3,'deleted',17,1);"
        "INSERT INTO vbx_evaluation(paperId,unitType,paperName,testId,isDel) VALUES(7,3,'null',17,NULL);"
        "INSERT INTO vbx_evaluationScore(paperId,paperScore,evalScore,testId,isDel,answer,resultContent,reportContent)"
        " VALUES(5,1,2,17,0,'a1','r1','p1'),(5,1,2,17,0,'a2','r2','p2');");
  }
  rapidjson::Document Detail(const std::string& query) {
    return Page("qytk_detail.tpl", "right_qytklistdetail.tpl", query);
  }
  std::string Stored(const char* key) {
    const std::string text = codepage::AnsiToUtf8(runner::HtmlTemplateData(key));
    EXPECT_EQ(page_templates::PythonCompact(text), text) << key;
    return text;
  }
};

TEST_F(QbankDetail, APackageGivesSectionsItemScoresAndAdvice) {
  Write("unit_zip_dl/3/17/list.xml", kList);
  auto page = Detail("testId=17&paperId=5&unitType=3&testType=2&mode=m%201");
  const std::pair<const char*, const char*> expected[] = {
      {"TEST_ID", "17"},
      {"TEST_ID_MARK", "-2147483631"},
      {"PAPER_ID", "5"},
      {"UNIT_TYPE", "3"},
      {"TEST_TYPE", "2"},
      {"MODE", "m%201"},
      {"GRADE_NAME", "高一"},
      {"USER_AREA", "南山区"},
      {"SHOW_ANSWER_TIPS", "true"},
      {"PAPER_NAME", "卷一"},
      {"ANSWER_STR", "a1"},
      {"RESULT_CONTENT", "r1"},
      {"REPORT_CONTENT", "p1"},
      {"PREVIEW_IMG_URL", "../unit_zip_dl/3/17/pic/a.jpg"},
      {"ANSWER_URL", "../unit_zip_dl/3/17/answer.html"},
      {"REPORT_URL", ""},
      {"TOTAL_SCORE", "9.5"},
      {"REQUIREMENT", R"(say \"it\")"},
      {"JSON_SECTION", "JSON_SECTION261"},
      {"PROPOSAL", "PROPOSAL315"},
      {"JSON_ZNODES", "JSON_ZNODES351"},
  };
  for (const auto& [name, value] : expected) EXPECT_EQ(Var(page, name), value) << name;
  EXPECT_EQ(Stored("JSON_SECTION261"), R"([{"secId":"A","secName":"听力理解","secScore":5.5},)"
                                       R"({"secId":"B","secName":"B","secScore":4.0}])");
  EXPECT_EQ(Stored("JSON_ZNODES351"), R"([{"itemId":"A.1","itemScore":2.0},{"itemId":"A.2","itemScore":3.5},)"
                                      R"({"itemId":"B.1","itemScore":4.0}])");
  EXPECT_EQ(Stored("PROPOSAL315"),
            R"([{"level":"A","proposals":["line onetwo &amp; more","&lt;b&gt;"]},{"level":"B","proposals":[]}])");

  // Stored tips hide them; an empty preview and a root other than "xml".
  Sql("INSERT INTO vbx_initializeInfo(initItem,initValue) VALUES('showAnswerTips','1');");
  Write("unit_zip_dl/3/17/list.xml", "<xml><preview></preview><reportUrl>r.html</reportUrl></xml>");
  auto plain = Detail("testId=17&paperId=5&unitType=3");
  EXPECT_EQ(Var(plain, "SHOW_ANSWER_TIPS"), "false");
  EXPECT_EQ(Var(plain, "PREVIEW_IMG_URL"), "images/poser1.jpg");
  EXPECT_EQ(Var(plain, "ANSWER_URL"), "");
  EXPECT_EQ(Var(plain, "REPORT_URL"), "../unit_zip_dl/3/17/r.html");
  Write("unit_zip_dl/3/17/list.xml", "<root><sections><section><secId>A</secId></section></sections></root>");
  auto other = Detail("testId=17&paperId=5&unitType=3");
  EXPECT_EQ(Var(other, "TOTAL_SCORE"), "0");
  EXPECT_EQ(Stored("JSON_SECTION261"), "[]");
  EXPECT_EQ(Stored("PROPOSAL315"), "[]");
  EXPECT_EQ(Stored("JSON_ZNODES351"), "[]");
  EXPECT_EQ(Var(other, "REQUIREMENT"), "");
}

TEST_F(QbankDetail, WithoutAPackageTheFixedValuesAndTheStoredResult) {
  struct Case {
    const char* query;
    const char* mark;
    const char* name;
  } cases[] = {
      {"testId=0&paperId=5", "-2147483648", ""},
      {"testId=5", "-2147483643", ""},
      {"testId=-1", "-1", ""},
      {"testId=2147483647", "-1", ""},
      {"testId=17&paperId=5&unitType=3", "-2147483631", "卷一"},  // no package folder
      {"testId=17&paperId=6&unitType=3", "-2147483631", ""},  // isDel 1
      {"testId=17&paperId=7&unitType=3", "-2147483631", ""},  // isDel NULL
  };
  std::filesystem::create_directories(app_ / "unit_zip_dl/3/18");
  Write("unit_zip_dl/3/19/list.xml", "<xml><sections>");  // not well-formed
  for (const Case& c : cases) {
    auto page = Detail(c.query);
    EXPECT_EQ(Var(page, "TEST_ID_MARK"), c.mark) << c.query;
    EXPECT_EQ(Var(page, "PAPER_NAME"), c.name) << c.query;
    const std::pair<const char*, const char*> fixed[] = {
        {"PREVIEW_IMG_URL", ""}, {"ANSWER_URL", ""},   {"REPORT_URL", "pop_qytk_report.tpl"},
        {"JSON_SECTION", "{}"},  {"TOTAL_SCORE", "100"}, {"REQUIREMENT", ""},
        {"PROPOSAL", ""},        {"JSON_ZNODES", "JSON_ZNODES351"}};
    for (const auto& [name, value] : fixed) EXPECT_EQ(Var(page, name), value) << c.query << " " << name;
  }
  for (const char* query : {"testId=18&paperId=5&unitType=3", "testId=19&paperId=5&unitType=3"})
    EXPECT_EQ(Var(Detail(query), "REPORT_URL"), "pop_qytk_report.tpl") << query;
  EXPECT_EQ(Stored("JSON_ZNODES351"), "[]");
  EXPECT_EQ(runner::HtmlTemplateData("JSON_SECTION261"), "");
  EXPECT_EQ(runner::HtmlTemplateData("PROPOSAL315"), "");
  auto result = Detail("testId=17&paperId=5");
  EXPECT_EQ(Var(result, "RESULT_CONTENT"), "r1");

  // Before login: no tips, no paper name, no result.
  SetCurUserId(-1);
  auto closed = Detail("testId=17&paperId=5&unitType=3");
  EXPECT_EQ(Var(closed, "SHOW_ANSWER_TIPS"), "false");
  EXPECT_EQ(Var(closed, "PAPER_NAME"), "");
  EXPECT_EQ(Var(closed, "ANSWER_STR"), "");
}

TEST_F(QbankDetail, DatabaseErrorsInTheResultEmptyThePageAndInTheTipsAreIgnored) {
  Sql("ALTER TABLE vbx_initializeInfo RENAME COLUMN initItem TO item;");
  runner::UserDatabase()->setThrowing(true);
  auto page = Detail("testId=17&paperId=5");
  EXPECT_EQ(Var(page, "SHOW_ANSWER_TIPS"), "false");
  EXPECT_EQ(Var(page, "PAPER_NAME"), "卷一");
  Sql("DROP TABLE vbx_evaluationScore;");
  EXPECT_EQ(Html("qytk_detail.tpl", "right_qytklistdetail.tpl", "testId=17&paperId=5"), "");
  runner::UserDatabase()->setThrowing(false);
}

}  // namespace
}  // namespace qbank_test
