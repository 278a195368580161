// The oral test and question-bank test pages over fixture packages: variables read back with
// html.parser, page-data texts against python3's json, catalogue and test rows seeded with sqlite3.
#include <gtest/gtest.h>

#include <string>

#include "platform/codepage/codepage.h"
#include "vbxclient/voxbee/db/sql.h"
#include "vbxclient/voxbee/pages/homework/tests/homework_fixture.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/flags.h"
#include "vbxclient/voxbee/runner/pages.h"

namespace {

using page_templates::Var;

class OralTest : public homework_test::HomeworkTest {
 protected:
  void SetUp() override {
    fixtures_ = "exams";
    HomeworkTest::SetUp();
  }
  rapidjson::Document Render(const std::string& page, const std::string& query) {
    for (const char* key : {"JSON_ZNODES165", "JSON_ZNODES355", "JSON_MP3RECS363", "JSON_SECTION357", "PROPOSAL410",
                            "JSON_ZNODES420", "JSON_MP3RECS428"})
      runner::SetHtmlTemplateData(key, "");
    return Page("oral_test.tpl", page, query);
  }
  // The stored text as UTF-8, after checking python's compact form of it is the same text.
  std::string Stored(const char* key) {
    const std::string text = codepage::AnsiToUtf8(runner::HtmlTemplateData(key));
    EXPECT_EQ(page_templates::PythonCompact(text), text) << key;
    return text;
  }
  // The variables named, "NAME=value" joined by " ".
  static std::string Vars(const rapidjson::Value& page, std::initializer_list<const char*> names) {
    std::string out;
    for (const char* n : names) out += (out.empty() ? "" : " ") + std::string(n) + "=" + Var(page, n);
    return out;
  }
  void Xmllint(const std::string& file) {
    EXPECT_EQ(page_templates::RunCommand("xmllint --noout '" + file + "' 2>&1 && echo ok"), "ok\n");
  }
};

// Two sections of two items; item 3 of section 2 has two recording slots with fractional,
// over-long and two-part times.
constexpr char kOralList[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<xml><unitName>口语 "一"</unitName><videoUrl></videoUrl><overlayUrl>o v.png</overlayUrl>BEEP<preview>p.jpg</preview>
<sections>
 <section><secId>1</secId><secName>A</secName><stime>0:01:02.9</stime><etime>0:2:0</etime><items>
  <item><itemId>1</itemId><itemName>i1</itemName><itemScore>2</itemScore><stime>0:0:1</stime><etime>0:0:2</etime></item>
  <item><itemId>2</itemId><itemName>i2</itemName><itemScore>3.5</itemScore><stime>1:2</stime><etime>0:0:4</etime></item>
 </items></section>
 <section><secId>2</secId><secName>B</secName><stime>0:2:0</stime><etime>0:3:0</etime><items>
  <item><itemId>3</itemId><itemName>i3</itemName><stime>0:2:1</stime><etime>0:2:9</etime><mp3Recs>
   <mp3Rec><recId>1</recId><stime>0:01:02.5</stime><etime>0:01:02.1234</etime></mp3Rec>
   <mp3Rec><recId>2</recId><stime>01:02</stime><etime>0:0:0</etime></mp3Rec></mp3Recs></item>
  <item><itemId>4</itemId><itemName>i4</itemName><itemScore>0</itemScore><stime>0:2:10</stime><etime>0:2:20</etime></item>
 </items></section>
</sections></xml>)";

std::string WithBeep(const std::string& beep) {
  std::string xml = kOralList;
  xml.replace(xml.find("BEEP"), 4, beep);
  return xml;
}

TEST_F(OralTest, OralTestTreeSlotsAndAddresses) {
  Xmllint(Write("unit_zip_dl/31/60/list.xml", WithBeep("<playBeep>yes</playBeep>")));
  runner::SetXfSpeechEvaluationForTrainingEnable(true);
  for (const char* page_name : {"pop_oraltest_level2.tpl", "pop_orallistensay_level2.tpl"}) {
    SCOPED_TRACE(page_name);
    const auto page = Render(page_name, "caller=c%20d&unitId=60&unitType=31&mode=x2&taskId=12abc");
    EXPECT_EQ(Vars(page, {"_CALLER_", "UNIT_ID", "UNIT_TYPE", "EVAL_MODE", "USER_ID", "TASK_ID", "IFLY_TRAINING_ENABLE",
                          "PLAY_BEEP", "VIDEO_URL", "OVERLAY_URL", "TOTAL_SCORE", "JSON_ZNODES", "JSON_MP3RECS"}),
              "_CALLER_=c%20d UNIT_ID=60 UNIT_TYPE=31 EVAL_MODE=x2 USER_ID=7 TASK_ID=12 IFLY_TRAINING_ENABLE=1 "
              "PLAY_BEEP=1 VIDEO_URL= OVERLAY_URL=../unit_zip_dl/31/60/o v.png TOTAL_SCORE=5.5 "
              "JSON_ZNODES=JSON_ZNODES355 JSON_MP3RECS=JSON_MP3RECS363");
    EXPECT_EQ(Stored("JSON_ZNODES355"),
              R"([{"id":1,"pId":0,"name":"口语 \"一\"","open":true,"canPlay":false},)"
              R"({"id":2,"pId":1,"name":"A","open":true,"canPlay":true,"stime":62,"etime":120},)"
              R"({"id":3,"pId":2,"name":"i1","canPlay":true,"itemId":"1.1","stime":1,"etime":2,"itemScore":2.0},)"
              R"({"id":4,"pId":2,"name":"i2","canPlay":true,"itemId":"1.2","stime":-1,"etime":4,"itemScore":3.5},)"
              R"({"id":5,"pId":1,"name":"B","open":true,"canPlay":true,"stime":120,"etime":180},)"
              R"({"id":6,"pId":5,"name":"i3","canPlay":true,"itemId":"2.3","stime":121,"etime":129,"itemScore":0.0},)"
              R"({"id":7,"pId":5,"name":"i4","canPlay":true,"itemId":"2.4","stime":130,"etime":140,"itemScore":0.0}])");
    EXPECT_EQ(Stored("JSON_MP3RECS363"),
              R"([{"recId":"2.3.1","stime":62.5,"etime":62.123,"mp3":"","bEval":false,"nativemp3":"","remotemp3":"",)"
              R"("uScore":0.0,"uType":""},)"
              R"({"recId":"2.3.2","stime":-1.0,"etime":0.0,"mp3":"","bEval":false,"nativemp3":"","remotemp3":"",)"
              R"("uScore":0.0,"uType":""}])");
  }
  // The video address is absolute under the program's scheme; the beep reads true only for its
  // leading letters.
  std::string xml = WithBeep("");
  xml.replace(xml.find("<videoUrl></videoUrl>"), 21, "<videoUrl>v/a.mp4</videoUrl>");
  Write("unit_zip_dl/31/60/list.xml", xml);
  EXPECT_EQ(Var(Render("pop_oraltest_level2.tpl", "unitId=60&unitType=31"), "VIDEO_URL"),
            "vbxapp://webapps/unit_zip_dl/31/60/v/a.mp4");
  struct Beep {
    const char* element;
    const char* value;
  } beeps[] = {{"<playBeep>Yes</playBeep>", "1"}, {"<playBeep>no</playBeep>", "0"}, {"<playBeep>0</playBeep>", "0"},
               {"<playBeep></playBeep>", "0"},    {"", "0"}};
  for (const Beep& b : beeps) {
    SCOPED_TRACE(b.element);
    Write("unit_zip_dl/31/60/list.xml", WithBeep(b.element));
    EXPECT_EQ(Var(Render("pop_oraltest_level2.tpl", "unitId=60&unitType=31"), "PLAY_BEEP"), b.value);
  }
}

TEST_F(OralTest, OralTestWithoutAPackageOrARootStillRenders) {
  // No unitId: the folder ends in 0 and UNIT_ID is empty; without taskId TASK_ID is 0.
  Write("unit_zip_dl/31/0/list.xml", "<?xml version=\"1.0\"?><list><unitName>x</unitName></list>");
  auto page = Render("pop_oraltest_level2.tpl", "unitType=31");
  EXPECT_EQ(Vars(page, {"UNIT_ID", "TASK_ID", "IFLY_TRAINING_ENABLE", "PLAY_BEEP", "VIDEO_URL", "TOTAL_SCORE"}),
            "UNIT_ID= TASK_ID=0 IFLY_TRAINING_ENABLE=0 PLAY_BEEP=0 VIDEO_URL= TOTAL_SCORE=0");
  EXPECT_EQ(Stored("JSON_ZNODES355"), R"([{"id":1,"pId":0,"name":"","open":true,"canPlay":false}])");
  EXPECT_EQ(Stored("JSON_MP3RECS363"), "[]");
  // A broken file, a missing one, no unit_zip_dl folder: nothing of the package is set.
  Write("unit_zip_dl/31/61/list.xml", "<xml><unitName>x</xml>");
  for (const char* query : {"unitType=31&unitId=61", "unitType=31&unitId=62", "unitType=31&unitId=61&drop"}) {
    SCOPED_TRACE(query);
    if (std::string(query).ends_with("drop")) std::filesystem::remove_all(app_ / "unit_zip_dl");
    page = Render("pop_oraltest_level2.tpl", query);
    EXPECT_EQ(Vars(page, {"PLAY_BEEP", "TOTAL_SCORE", "JSON_ZNODES", "JSON_MP3RECS"}),
              "PLAY_BEEP= TOTAL_SCORE= JSON_ZNODES=JSON_ZNODES355 JSON_MP3RECS=JSON_MP3RECS363");
    EXPECT_EQ(Stored("JSON_ZNODES355"), "[]");
    EXPECT_EQ(Stored("JSON_MP3RECS363"), "[]");
  }
}

TEST_F(OralTest, OralTestFirstPageCatalogueTitlePreviewAndItems) {
  Sql("INSERT INTO vbx_partabccatalog (unitId, unitType, unitName, isDel) VALUES (60, 31, '第六十 \"单元\"', 0),"
      " (61, 31, 'gone', 1), (0, 31, 'zero', 0);");
  std::string xml = WithBeep("<answerUrl>ans.html</answerUrl>");
  Write("unit_zip_dl/31/60/list.xml", xml);
  xml = WithBeep("");
  xml.replace(xml.find("<preview>p.jpg</preview>"), 24, "<preview></preview>");
  for (const char* s : {"<secId>1</secId>", "<secId>2</secId>"}) xml.replace(xml.find(s), 16, s[7] == '1' ? "<secId>a</secId>" : "<secId>b</secId>");
  Write("unit_zip_dl/31/61/list.xml", xml);
  Write("unit_zip_dl/31/0/list.xml", "<xml/>");
  struct Case {
    const char* query;
    const char* vars;
    const char* items;
  } cases[] = {
      {"caller=k&unitId=60&unitType=31&taskId=4",
       "_CALLER_=k UNIT_ID=60 UNIT_TYPE=31 TASK_ID=4 EVAL_STATE=1 UNIT_NAME=第六十 \"单元\" "
       "PREVIEW_IMG_URL=../unit_zip_dl/31/60/p.jpg ANSWER_URL=../unit_zip_dl/31/60/ans.html TOTAL_SCORE=5.5",
       R"([{"itemId":"1.1","itemScore":2.0},{"itemId":"1.2","itemScore":3.5},{"itemId":"2.3","itemScore":0.0},)"
       R"({"itemId":"2.4","itemScore":0.0}])"},
      // A deleted catalogue row, an empty preview, no answer sheet, other section ids.
      {"unitId=61&unitType=31",
       "_CALLER_= UNIT_ID=61 UNIT_TYPE=31 TASK_ID=0 EVAL_STATE=1 UNIT_NAME= PREVIEW_IMG_URL=images/poser1.jpg "
       "ANSWER_URL= TOTAL_SCORE=5.5",
       R"([{"itemId":"a.1","itemScore":2.0},{"itemId":"a.2","itemScore":3.5},{"itemId":"b.3","itemScore":0.0},)"
       R"({"itemId":"b.4","itemScore":0.0}])"},
      // No unitId: unit 0 in the catalogue and on disk.
      {"unitType=31",
       "_CALLER_= UNIT_ID= UNIT_TYPE=31 TASK_ID=0 EVAL_STATE=1 UNIT_NAME=zero PREVIEW_IMG_URL=images/poser1.jpg "
       "ANSWER_URL= TOTAL_SCORE=0",
       "[]"},
      // No package.
      {"unitId=60&unitType=32",
       "_CALLER_= UNIT_ID=60 UNIT_TYPE=32 TASK_ID=0 EVAL_STATE=1 UNIT_NAME=第六十 \"单元\" PREVIEW_IMG_URL= "
       "ANSWER_URL= TOTAL_SCORE=",
       "[]"},
  };
  for (const char* page_name : {"pop_oraltest.tpl", "pop_zytingshuo.tpl", "pop_orallistensay.tpl"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(page_name) + " " + c.query);
      const auto page = Render(page_name, c.query);
      EXPECT_EQ(Vars(page, {"_CALLER_", "UNIT_ID", "UNIT_TYPE", "TASK_ID", "EVAL_STATE", "UNIT_NAME", "PREVIEW_IMG_URL",
                            "ANSWER_URL", "TOTAL_SCORE"}),
                c.vars);
      EXPECT_EQ(Var(page, "JSON_ZNODES"), "JSON_ZNODES165");
      EXPECT_EQ(Stored("JSON_ZNODES165"), c.items);
    }
  }
  // Real-time evaluation mode.
  SetCurUserOrderType(1);
  EXPECT_EQ(Var(Render("pop_oraltest.tpl", "unitId=60&unitType=31"), "EVAL_STATE"), "0");
  SetCurUserOrderType(0);
  // No user logged in: no title, the rest built.
  SetCurUserId(-1);
  runner::CloseUserDatabase();
  auto page = Render("pop_oraltest.tpl", "unitId=60&unitType=31");
  EXPECT_EQ(Vars(page, {"UNIT_NAME", "TOTAL_SCORE"}), "UNIT_NAME= TOTAL_SCORE=5.5");
  SetCurUserId(kUser);
  // A database error: a blank page, nothing stored.
  ASSERT_TRUE(runner::UserDatabase()->isOpen());
  Sql("DROP TABLE vbx_partabccatalog;");
  runner::UserDatabase()->setThrowing(true);
  runner::SetHtmlTemplateData("JSON_ZNODES165", "");
  EXPECT_EQ(Html("oral_test.tpl", "pop_oraltest.tpl", "unitId=60&unitType=31"), "");
  EXPECT_EQ(runner::HtmlTemplateData("JSON_ZNODES165"), "");
  runner::UserDatabase()->setThrowing(false);
}

// A question-bank test package: two sections (the second without items), advice with a quote, a
// less-than sign and a line break.
constexpr char kQytkList[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<xml><unitName>题库</unitName><videoUrl>v.mp4</videoUrl><overlayUrl>o.png</overlayUrl><playBeep>1</playBeep>
<answerUrl>answer.html</answerUrl><reportUrl>report.html</reportUrl>
<sections>
 <section><secId>1</secId><secName>一</secName><stime>0:0:1</stime><etime>0:0:30</etime><items>
  <item><itemId>1</itemId><itemName>a</itemName><itemScore>1.5</itemScore><stime>0:0:2</stime><etime>0:0:9</etime>
   <mp3Recs><mp3Rec><recId>1</recId><stime>0:00:05.5</stime><etime>0:0:7</etime><evalType>e</evalType></mp3Rec></mp3Recs></item>
  <item><itemId>2</itemId><itemName>b</itemName><itemScore>2</itemScore><stime>0:0:10</stime><etime>0:0:20</etime></item>
 </items></section>
 <section><secId>2</secId><secName>二 'x'</secName><stime>0:1:0</stime><etime>0:2:0</etime></section>
</sections>
<evaluation><requirement>Read "it" aloud</requirement>
 <item><level>A</level><proposals><proposal>say "hi" &lt; 3
times</proposal><proposal>ok</proposal></proposals></item>
 <item><level>B</level></item>
</evaluation></xml>)";

TEST_F(OralTest, QuestionBankTestTreeSlotsSectionsAndAdvice) {
  Xmllint(Write("unit_zip_dl/91/5/list.xml", kQytkList));
  auto page = Render("pop_qytk_level2.tpl",
                     "caller=c&paperId=8&unitType=91&mode=2&testId=5&testLong=45x&sendData=Y%20N&showResult=1");
  EXPECT_EQ(Vars(page, {"_CALLER_", "PAPER_ID", "UNIT_TYPE", "EVAL_MODE", "TEST_ID", "TEST_ID_MARK", "TEST_LONG",
                        "SHOW_OPERATION_TIP", "ONCE_EXIT_TEST", "SEND_DAT", "SHOW_RESULT", "PLAY_BEEP", "ANSWER_URL",
                        "REPORT_URL", "VIDEO_URL", "OVERLAY_URL", "TOTAL_SCORE", "REQUIREMENT"}),
            "_CALLER_=c PAPER_ID=8 UNIT_TYPE=91 EVAL_MODE=2 TEST_ID=5 TEST_ID_MARK=-2147483643 TEST_LONG=45 "
            "SHOW_OPERATION_TIP=0 ONCE_EXIT_TEST=0 SEND_DAT=Y%20N SHOW_RESULT=1 PLAY_BEEP=1 "
            "ANSWER_URL=../unit_zip_dl/91/5/answer.html REPORT_URL=../unit_zip_dl/91/5/report.html "
            "VIDEO_URL=vbxapp://webapps/unit_zip_dl/91/5/v.mp4 OVERLAY_URL=../unit_zip_dl/91/5/o.png TOTAL_SCORE=3.5 "
            "REQUIREMENT=Read \\\"it\\\" aloud");
  EXPECT_EQ(Vars(page, {"JSON_ZNODES", "JSON_MP3RECS", "JSON_SECTION", "PROPOSAL"}),
            "JSON_ZNODES=JSON_ZNODES420 JSON_MP3RECS=JSON_MP3RECS428 JSON_SECTION=JSON_SECTION357 PROPOSAL=PROPOSAL410");
  EXPECT_EQ(Stored("JSON_ZNODES420"),
            R"([{"id":1,"pId":0,"name":"题库","open":true,"canPlay":false},)"
            R"({"id":2,"pId":1,"name":"一","open":true,"canPlay":true,"stime":1,"etime":30},)"
            R"({"id":3,"pId":2,"name":"a","canPlay":true,"itemId":"1.1","stime":2,"etime":9,"itemScore":1.5},)"
            R"({"id":4,"pId":2,"name":"b","canPlay":true,"itemId":"1.2","stime":10,"etime":20,"itemScore":2.0},)"
            R"({"id":5,"pId":1,"name":"二 'x'","open":true,"canPlay":true,"stime":60,"etime":120}])");
  // Whole seconds here, and no evaluation type.
  EXPECT_EQ(Stored("JSON_MP3RECS428"), R"([{"recId":"1.1.1","stime":5,"etime":7,"mp3":""}])");
  EXPECT_EQ(Stored("JSON_SECTION357"),
            R"([{"secId":"1","secName":"一","secScore":3.5},{"secId":"2","secName":"二 'x'","secScore":0.0}])");
  // The advice is escaped as a whole for a script string: undone, it is compact JSON.
  const std::string advice = codepage::AnsiToUtf8(runner::HtmlTemplateData("PROPOSAL410"));
  EXPECT_EQ(advice, R"([{\"level\":\"A\",\"proposals\":[\"say &quot;hi&quot; &lt; 3times\",\"ok\"]},)"
                    R"({\"level\":\"B\",\"proposals\":[]}])");
  const std::string undone = page_templates::RunCommand(
      "python3 -c 'import sys; sys.stdout.write(sys.argv[1].replace(\"\\\\\\\"\", \"\\\"\").replace(\"\\\\\\x27\", \"\\x27\"))' '" +
      advice + "'");
  EXPECT_EQ(page_templates::PythonCompact(undone), undone);

  // No evaluation: an empty requirement and "[]"; a test id and mode that are no numbers.
  std::string xml = kQytkList;
  xml.erase(xml.find("<evaluation>"), xml.find("</xml>") - xml.find("<evaluation>"));
  Write("unit_zip_dl/91/0/list.xml", xml);
  page = Render("pop_qytk_level2.tpl", "unitType=91&mode=two");
  EXPECT_EQ(Vars(page, {"TEST_ID", "TEST_ID_MARK", "EVAL_MODE", "SEND_DAT", "TEST_LONG", "REQUIREMENT", "TOTAL_SCORE"}),
            "TEST_ID=0 TEST_ID_MARK=-2147483648 EVAL_MODE=0 SEND_DAT= TEST_LONG=0 REQUIREMENT= TOTAL_SCORE=3.5");
  EXPECT_EQ(runner::HtmlTemplateData("PROPOSAL410"), "[]");
  // No package: only the ids, and the tree and slots as "[]"; the section and advice keys untouched.
  page = Render("pop_qytk_level2.tpl", "unitType=91&testId=6&paperId=5");
  EXPECT_EQ(Vars(page, {"TEST_ID", "PAPER_ID", "PLAY_BEEP", "VIDEO_URL", "TOTAL_SCORE", "JSON_SECTION", "PROPOSAL",
                        "JSON_ZNODES"}),
            "TEST_ID=6 PAPER_ID=5 PLAY_BEEP= VIDEO_URL= TOTAL_SCORE= JSON_SECTION= PROPOSAL= JSON_ZNODES=JSON_ZNODES420");
  EXPECT_EQ(runner::HtmlTemplateData("JSON_SECTION357"), "");
  EXPECT_EQ(runner::HtmlTemplateData("PROPOSAL410"), "");
  EXPECT_EQ(Stored("JSON_ZNODES420"), "[]");
  EXPECT_EQ(Stored("JSON_MP3RECS428"), "[]");
}

TEST_F(OralTest, QuestionBankPopupsIdsAndTheTestsStoredSettings) {
  Sql("INSERT INTO vbx_testTimeInfo (testId, ftime, etime, sendDat, showResult, isDel) VALUES"
      " (7, '', '', 'Y', 1, 0), (8, '', '', NULL, NULL, 0), (9, '', '', 'X', NULL, 0);");
  struct Case {
    const char* query;
    const char* vars;
  } cases[] = {
      {"caller=c&paperId=3&unitType=91&mode=2&testType=4&testId=7&testLong=99",
       "_CALLER_=c PAPER_ID=3 UNIT_TYPE=91 EVAL_MODE=2 TEST_TYPE=4 TEST_ID=7 TEST_ID_MARK=-2147483641 SEND_DAT=Y "
       "SHOW_RESULT=1 TEST_LONG=30 SHOW_OPERATION_TIP=0 ONCE_EXIT_TEST=0"},
      {"testId=8",
       "_CALLER_= PAPER_ID=0 UNIT_TYPE=0 EVAL_MODE=0 TEST_TYPE=0 TEST_ID=8 TEST_ID_MARK=-2147483640 SEND_DAT= "
       "SHOW_RESULT=0 TEST_LONG=30 SHOW_OPERATION_TIP=0 ONCE_EXIT_TEST=0"},
      {"testId=9", "_CALLER_= PAPER_ID=0 UNIT_TYPE=0 EVAL_MODE=0 TEST_TYPE=0 TEST_ID=9 TEST_ID_MARK=-2147483639 "
                   "SEND_DAT=X SHOW_RESULT=0 TEST_LONG=30 SHOW_OPERATION_TIP=0 ONCE_EXIT_TEST=0"},
      {"testId=10&testLong=5",
       "_CALLER_= PAPER_ID=0 UNIT_TYPE=0 EVAL_MODE=0 TEST_TYPE=0 TEST_ID=10 TEST_ID_MARK=-2147483638 SEND_DAT=N "
       "SHOW_RESULT=0 TEST_LONG=30 SHOW_OPERATION_TIP=0 ONCE_EXIT_TEST=0"},
  };
  auto vars = [](const rapidjson::Value& page) {
    return Vars(page, {"_CALLER_", "PAPER_ID", "UNIT_TYPE", "EVAL_MODE", "TEST_TYPE", "TEST_ID", "TEST_ID_MARK",
                       "SEND_DAT", "SHOW_RESULT", "TEST_LONG", "SHOW_OPERATION_TIP", "ONCE_EXIT_TEST"});
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(vars(Render("pop_qytk_testing.tpl", c.query)), c.vars);
  }
  // No open database reads like no row; a database error blanks the page.
  SetCurUserId(-1);
  runner::CloseUserDatabase();
  EXPECT_EQ(vars(Render("pop_qytk_testing.tpl", "testId=7")),
            "_CALLER_= PAPER_ID=0 UNIT_TYPE=0 EVAL_MODE=0 TEST_TYPE=0 TEST_ID=7 TEST_ID_MARK=-2147483641 SEND_DAT=N "
            "SHOW_RESULT=0 TEST_LONG=30 SHOW_OPERATION_TIP=0 ONCE_EXIT_TEST=0");
  SetCurUserId(kUser);
  ASSERT_TRUE(runner::UserDatabase()->isOpen());
  Sql("DROP TABLE vbx_testTimeInfo;");
  runner::UserDatabase()->setThrowing(true);
  EXPECT_EQ(Html("oral_test.tpl", "pop_qytk_testing.tpl", "testId=7"), "");
  runner::UserDatabase()->setThrowing(false);

  // The answer popup hands its query on as it stands; the report popup is its template.
  auto page = Render("pop_qytk_answer.tpl", "caller=c&testId=7x&paperId=3&unitType=91&url=http%3A%2F%2Fh%2Fa%3Fb%3D1&result=%7B%7D");
  EXPECT_EQ(Vars(page, {"_CALLER_", "TEST_ID", "PAPER_ID", "UNIT_TYPE", "URL", "RESULT"}),
            "_CALLER_=c TEST_ID=7 PAPER_ID=3 UNIT_TYPE=91 URL=http%3A%2F%2Fh%2Fa%3Fb%3D1 RESULT=%7B%7D");
  const std::string report = Html("oral_test.tpl", "pop_qytk_report.tpl", "testId=7&caller=c");
  EXPECT_EQ(report, Html("oral_test.tpl", "pop_qytk_report.tpl"));
  EXPECT_EQ(Var(page_templates::ReadPage(report), "_CALLER_"), "");
}

}  // namespace
