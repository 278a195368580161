// The exam result page against the school-service double: score classes for the score bands, the
// part and label tree with its node names, the preview rule and the failed replies.
#include <gtest/gtest.h>

#include <string>

#include "platform/codepage/codepage.h"
#include "testing/school_service/school_service.h"
#include "vbxclient/voxbee/pages/catalogs/tests/catalog_fixture.h"
#include "vbxclient/voxbee/runner/pages.h"

namespace {

using page_templates::Var;

constexpr char kDetail[] = "vbxGate/api/data/listenSpeakExam/getPaperHistoryDetail";

// A test sets the reply for kDetail, renders through Result and then looks in two places: the
// score cells are in the page itself, while the tree is a text stored by the runner under
// "JSON_MP3REC431".
class ExamResult : public catalog_test::CatalogTest {
 protected:
  void SetUp() override {
    CatalogTest::SetUp();
    fixtures_ = "exams";
  }
  rapidjson::Document Result(const std::string& query, const char* page = "pop_listenspeakexamtest_answer.tpl") {
    // The stored tree outlives a render, so it is emptied first; otherwise Tree could read the
    // text of an earlier case and pass when the page stored nothing.
    runner::SetHtmlTemplateData("JSON_MP3REC431", "");
    return Page("exam_answer.tpl", page, query);
  }
  std::string Tree() {
    const std::string text = codepage::AnsiToUtf8(runner::HtmlTemplateData("JSON_MP3REC431"));
    // Python parses the text and writes it again in compact form, which proves that it is valid
    // JSON without stray blanks before the tests compare it byte for byte.
    EXPECT_EQ(page_templates::PythonCompact(text), text);
    return text;
  }
  // Cells that were not set read as empty, so a page without scores gives two blanks and a slash,
  // the text the failure test expects.
  static std::string Scores(const rapidjson::Value& page) {
    return Var(page, "UNIT_SCORE_TYPE") + " " + Var(page, "UNIT_SCOREIMAGE_TYPE") + " " + Var(page, "UNIT_SCORE") +
           "/" + Var(page, "UNIT_ALLSCORE");
  }
};

// This root node comes first in each expected tree, and it is the whole tree when the reply gives
// no parts.
constexpr char kRoot[] = R"({"id":1,"pId":0,"name":"","open":true,"canPlay":false})";

// The colour and the star image have different steps. The colour is red at 60, yellow at 70 and 80
// and green from 85; the image changes at 60, 70, 80 and 100. 45 of 50 gets the classes of 90 of
// 100, so the ratio counts, and 0 of 0 gets those of a full score.
TEST_F(ExamResult, ScoreClassesAndTextsForTheScoreBands) {
  struct Case {
    const char* score;
    const char* all;
    const char* expected;
  } cases[] = {
      {"0", "0", "fmt_green listenspeak_StarImg5 0/0"},          // not a number
      {"100", "100", "fmt_green listenspeak_StarImg5 100/100"},
      {"50", "100", "fmt_red listenspeak_StarImg1 50.0/100"},
      {"60", "100", "fmt_red listenspeak_StarImg2 60.0/100"},
      {"70", "100", "fmt_yellow listenspeak_StarImg3 70.0/100"},
      {"80", "100", "fmt_yellow listenspeak_StarImg4 80.0/100"},
      {"90", "100", "fmt_green listenspeak_StarImg4 90.0/100"},
      {"85", "100", "fmt_green listenspeak_StarImg4 85.0/100"},
      {"59.9", "100", "fmt_red listenspeak_StarImg1 59.9/100"},
      {"99.9", "100", "fmt_green listenspeak_StarImg4 99.9/100"},
      {"0", "100", "fmt_red listenspeak_StarImg1 0/100"},
      {"-5", "100", "fmt_green listenspeak_StarImg1 -5.0/100"},
      {"45", "50", "fmt_green listenspeak_StarImg4 45.0/50.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.score) + " of " + c.all);
    // Both values are pasted as bare JSON numbers. The page writes 0 and 100 as they are and other
    // values with one decimal, so 50 becomes "50.0".
    service_.SetReplyBody(kDetail, std::string(R"({"code":0,"data":{"score":)") + c.score + R"(,"allScore":)" + c.all +
                                       "}}");
    const auto page = Result("caller=x&resultID=501");
    EXPECT_EQ(Scores(page), c.expected);
    // These replies have no detailList, so the root stands alone whatever the score is.
    EXPECT_EQ(Tree(), std::string("[") + kRoot + "]");
  }
  const auto sent = service_.RequestsTo(kDetail);
  // One request for each case shows that a render asks the service once and does not reuse the
  // detail of the case before.
  ASSERT_EQ(sent.size(), std::size(cases));
  EXPECT_EQ(sent[0].Param("resultId"), "501");
  EXPECT_EQ(sent[0].Param("timestamp").size(), 14u);
}

// A part with a 30-byte name and text scores, a detail whose questionContent is no text, a part
// without a name whose labels still follow, a Chinese label name.
constexpr char kReply[] = R"({"code":0,"data":{"score":42.5,"allScore":50,"detailList":[
{"htmlContent":"h1.html","previewResultUrl":"p1.html","questionContent":
 "{\"partName\":\"Part One: Listen and Speak now\",\"score\":\"3.5\",\"allScore\":10,\"labelList\":[{\"labelName\":\"Q1\",\"score\":\"3.5\",\"allScore\":100,\"questionId\":71},{\"labelName\":\"第一题\",\"score\":0,\"allScore\":\"5\",\"questionId\":72}]}"},
{"htmlContent":"h2.html","previewResultUrl":"p2.html","questionContent":{"partName":"object"}},
{"htmlContent":"h3.html","previewResultUrl":"p3.html","questionContent":
 "{\"score\":1,\"labelList\":[{\"labelName\":\"Q3\",\"score\":7,\"allScore\":10,\"questionId\":73}]}"}]}})";

// The margin is 200 less 8 for each byte of the name in GBK, not in UTF-8. "Q1" gives 200 - 16 =
// 184, 第一题 with six bytes gives 152, and the part name with 30 bytes gives -40. Parts use font
// size 20 and labels 16.
std::string Name(const std::string& name, int margin, const char* colour, const char* size, const char* score,
                 const char* full) {
  return "<span style='margin-right:" + std::to_string(margin) + "px;'>" + name + "</span><span style='color:" + colour +
         ";font-size:" + size + "px'>" + score +
         "</span><span>/</span><span style='margin-right:0px;font-size:16px;color:#646E78'>" + full + "</span>";
}

// Escaping the double quote is enough here, because the names built above contain no backslash and
// no control character.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '"' ? std::string("\\\"") : std::string(1, c);
  return out;
}

// Text and number scores are mixed in the reply and must read alike: "3.5" of 10 is red, and 7 of
// 10 is yellow.
TEST_F(ExamResult, PartAndLabelTreeWithThePreviewRule) {
  service_.SetReplyBody(kDetail, kReply);
  // Ids run on in the order of the nodes. The second detail, whose questionContent is an object,
  // makes no node and uses no id, so the third part gets 5. That part has no name and its node no
  // "name" member, but its label still hangs below it as 6.
  auto tree = [](const char* h1, const char* h3) {
    return std::string("[") + kRoot + R"(,{"id":2,"pId":1,"name":")" +
           Escaped(Name("Part One: Listen and Speak now", -40, "#FF3C3C", "20", "3.5", "10.0")) +
           R"(","open":true,"canPlay":false},{"id":3,"pId":2,"name":")" +
           Escaped(Name("Q1", 184, "#FF3C3C", "16", "3.5", "100")) +
           R"(","answerItem":false,"answered":false,"questionId":71,"open":true,"canPlay":true,"htmlContent":")" + h1 +
           R"("},{"id":4,"pId":2,"name":")" + Escaped(Name("第一题", 152, "#FF3C3C", "16", "0", "5.0")) +
           R"(","answerItem":false,"answered":false,"questionId":72,"open":true,"canPlay":true,"htmlContent":")" + h1 +
           R"("},{"id":5,"pId":1,"open":true,"canPlay":false},{"id":6,"pId":5,"name":")" +
           Escaped(Name("Q3", 184, "#F6B10B", "16", "7.0", "10.0")) +
           R"(","answerItem":false,"answered":false,"questionId":73,"open":true,"canPlay":true,"htmlContent":")" + h3 +
           R"("}])";
  };
  // The preview address is taken for bPreviewResultUrl=1 or when the text "hideStandardAnswer=1"
  // occurs in the query. The third case has it inside the value of another parameter, and in the
  // fourth it is the beginning of "hideStandardAnswer=10".
  struct Case {
    const char* query;
    const char* h1;
    const char* h3;
  } cases[] = {
      {"resultID=501&bPreviewResultUrl=0", "h1.html", "h3.html"},
      {"resultID=501&bPreviewResultUrl=1", "p1.html", "p3.html"},
      {"resultID=501&bPreviewResultUrl=0&back=a%26xhideStandardAnswer=1", "p1.html", "p3.html"},
      {"resultID=501&hideStandardAnswer=10", "p1.html", "p3.html"},
  };
  // The four page names share one set of expectations, so each is run with each query, giving 16
  // renders.
  for (const char* page_name : {"pop_listenspeakexamtest_answer.tpl", "pop_kydslistenspeakexamtestEx_answer.tpl",
                                "pop_qytklistenspeakexamtest_answer.tpl", "pop_zuoyelistenspeakexamtest_answer.tpl"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(page_name) + " " + c.query);
      const auto page = Result(std::string(c.query) + "&caller=c&unitId=40&unitType=5&taskId=9z&unitname=Unit%201",
                               page_name);
      EXPECT_EQ(Scores(page), "fmt_green listenspeak_StarImg4 42.5/50.0");
      // The task id "9z" is read up to its digits, so the first group is c, 40, 5 and 9 joined.
      // TEMP_LOCAL is 0 because the query does not name it; the last check of this test passes a
      // value through.
      EXPECT_EQ(Var(page, "_CALLER_") + Var(page, "UNIT_ID") + Var(page, "UNIT_TYPE") + Var(page, "TASK_ID") + "|" +
                    Var(page, "EVAL_STATE") + Var(page, "USER_ID") + "|" + Var(page, "UNIT_NAME") + "|" +
                    Var(page, "TEMP_LOCAL") + "|" + Var(page, "JSON_ZNODES"),
                "c4059|17|Unit 1|0|JSON_MP3REC431");
      EXPECT_EQ(Tree(), tree(c.h1, c.h3));
    }
  }
  EXPECT_EQ(Var(Result("resultID=501&TempLocal=local"), "TEMP_LOCAL"), "local");
}

// A failed reply must not fail the page: the cells filled from the query are still set, and the
// tree is still stored with its root.
TEST_F(ExamResult, FailedRepliesLeaveTheScoresUnsetAndTheRootAlone) {
  struct Case {
    const char* what;
    const char* body;
    school_service::Failure failure;
  } cases[] = {
      {"code 1", R"({"code":1,"data":{"score":50,"allScore":100}})", school_service::Failure::kNone},
      {"no data", R"({"code":0,"result":{"score":50,"allScore":100}})", school_service::Failure::kNone},
      {"data not an object", R"({"code":0,"data":[1]})", school_service::Failure::kNone},
      {"malformed", R"({"code":0,"data":{"score":50)", school_service::Failure::kMalformedJson},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    service_.SetReplyBody(kDetail, c.body);
    // The failure is set for each case, also as kNone, so the setting of one case does not carry
    // over to the next.
    service_.SetFailure(kDetail, c.failure);
    const auto page = Result("resultID=7&caller=k");
    EXPECT_EQ(Scores(page), "  /");
    EXPECT_EQ(Var(page, "_CALLER_"), "k");
    EXPECT_EQ(Tree(), std::string("[") + kRoot + "]");
  }
  // Scores and texts of other kinds read as 0 and "".
  service_.SetFailure(kDetail, school_service::Failure::kNone);
  // The part has neither score nor full score, so both read 0 and take the green of 0 of 0. The
  // label's name, its question id and the page address are of another kind or missing, and become
  // "", 0 and "".
  service_.SetReplyBody(kDetail, R"({"code":0,"data":{"score":"50","detailList":[{"htmlContent":5,)"
                                 R"("questionContent":"{\"partName\":\"P\",\"labelList\":[{\"labelName\":1}]}"}]}})");
  Result("resultID=7");
  // A label name that is no text still gets its markup, with the full margin of 200 for a name of
  // no bytes, so the node keeps its place in the tree.
  EXPECT_EQ(Tree(), std::string("[") + kRoot + R"(,{"id":2,"pId":1,"name":")" +
                        Escaped(Name("P", 192, "#50C341", "20", "0", "0")) +
                        R"(","open":true,"canPlay":false},{"id":3,"pId":2,"name":")" +
                        Escaped(Name("", 200, "#50C341", "16", "0", "0")) +
                        R"(","answerItem":false,"answered":false,"questionId":0,"open":true,"canPlay":true,)"
                        R"("htmlContent":""}])");
}

}  // namespace
