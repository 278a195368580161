/*
 * Builds unit packages on disk beside rows in the database, renders the task-test and custom
 * homework pages and checks the addresses, lists and markup made from both. A package lies under
 * unit_zip_dl, then the unit type, then the unit id; the query names these two and the task. The
 * long lists of the task test do not go into the page itself: the page gets a key, and the text is
 * read back from the runner under that key.
 */
#include <gtest/gtest.h>

#include "platform/codepage/codepage.h"
#include "vbxclient/voxbee/pages/homework/tests/homework_fixture.h"
#include "vbxclient/voxbee/runner/pages.h"
#include "vbxclient/voxbee/util/crypto_util.h"

namespace homework_test {
namespace {

using UnitPages = HomeworkTest;

// The stored text is in the ANSI code page, so it is converted before it is compared with the
// UTF-8 literals here.
std::string Stored(const char* key) { return codepage::AnsiToUtf8(runner::HtmlTemplateData(key)); }

TEST_F(UnitPages, TaskTestTreeAddressesResultAndUploadSetting) {
  // Two results fit unit 15 and differ in actionType. The query sends x1, which is no number: the
  // row with action 0 is picked, so the score is 87.5, while ACTION_TYPE still shows the text as
  // sent.
  Sql("INSERT INTO vbx_tasklist(taskId,ftime,etime,isSubmit,taskType,sendDat) VALUES(70,'a','b',0,1,'Y');"
      "INSERT INTO vbx_resultlist(resultUuid,objId,unitId,type,actionType,fraction,taskTime,isLocalOnly,isReady,state,"
      "fileNo,isUploaded) VALUES('r-1',70,15,61,0,87.5,'t',0,1,0,0,0),('r-2',70,15,61,1,10,'t',0,1,0,0,0);");
  // Two sections of two items, with one recording under item 2 of section 1. The last item has no
  // score and answerUrl is empty, to check that a gap adds nothing to the sum and gets no folder
  // put before it.
  const std::string list = Write("unit_zip_dl/61/15/list.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<xml><videoUrl>v.mp4</videoUrl><overlayUrl>o.html</overlayUrl><answerUrl></answerUrl><reportUrl>r.html</reportUrl>
<unitName>任务测试</unitName><playBeep>true</playBeep><sections>
<section><secId>1</secId><secName>一</secName><stime>0:0:1</stime><etime>0:0:9</etime><items>
<item><itemId>1</itemId><itemName>a</itemName><itemScore>5</itemScore><stime>0:0:1</stime><etime>0:0:4</etime></item>
<item><itemId>2</itemId><itemName>b</itemName><itemScore>5</itemScore><stime>0:0:5</stime><etime>0:0:9</etime>
<mp3Recs><mp3Rec><recId>3</recId><evalType>read</evalType><stime>0:0:5</stime><etime>0:0:9</etime></mp3Rec></mp3Recs></item>
</items></section>
<section><secId>2</secId><secName>二</secName><stime>0:0:10</stime><etime>0:0:20</etime><items>
<item><itemId>1</itemId><itemName>c</itemName><itemScore>2.5</itemScore></item><item><itemId>2</itemId><itemName>d</itemName></item>
</items></section></sections>
<evaluation><requirement>读 "好"</requirement><item><level>A</level><proposals><proposal>很好</proposal></proposals></item></evaluation>
</xml>)");
  EXPECT_EQ(page_templates::RunCommand("xmllint --noout " + list + " 2>&1 && echo ok"), "ok\n");
  auto page = Page("task_test.tpl", "pop_tasktest_level2.tpl",
                   "caller=a%20b&unitId=15&unitType=61&mode=2&objId=70&actionType=x1");
  EXPECT_EQ(Var(page, "_CALLER_"), "a%20b");
  EXPECT_EQ(Var(page, "TEST_ID_MARK"), "536870927");
  EXPECT_EQ(Var(page, "OBJ_UNIT_SENDWAV"), "Y");
  EXPECT_EQ(Var(page, "ACTION_TYPE"), "x1");
  EXPECT_EQ(Var(page, "RESULT_SCORE"), "87.5");
  EXPECT_EQ(Var(page, "RESULT_UUID"), "r-1");
  EXPECT_EQ(Var(page, "PLAY_BEEP"), "1");
  EXPECT_EQ(Var(page, "VIDEO_URL"), "vbxapp://webapps/unit_zip_dl/61/15/v.mp4");
  EXPECT_EQ(Var(page, "OVERLAY_URL"), "../unit_zip_dl/61/15/o.html");
  EXPECT_EQ(Var(page, "ANSWER_URL"), "");
  EXPECT_EQ(Var(page, "REPORT_URL"), "../unit_zip_dl/61/15/r.html");
  // 5 + 5 + 2.5, with nothing added for the item that has no itemScore.
  EXPECT_EQ(Var(page, "TOTAL_SCORE"), "12.5");
  EXPECT_EQ(Var(page, "REQUIREMENT"), "读 \\\"好\\\"");
  EXPECT_EQ(Var(page, "JSON_ZNODES"), "JSON_ZNODES475");
  EXPECT_EQ(Var(page, "JSON_SECTION"), "JSON_SECTION412");
  rapidjson::Document nodes;
  const std::string nodes_text = Stored("JSON_ZNODES475");
  EXPECT_EQ(page_templates::PythonCompact(nodes_text), nodes_text);
  nodes.Parse(nodes_text.c_str());
  ASSERT_EQ(nodes.Size(), 7u);
  // One unit, two sections and four items make seven nodes, numbered in reading order. The unit is
  // the root under 0; node 2 is the first section with items 3 and 4, node 5 the second with items
  // 6 and 7.
  const int parents[] = {0, 1, 2, 2, 1, 5, 5};
  for (rapidjson::SizeType i = 0; i < 7; ++i) {
    EXPECT_EQ(nodes[i]["id"].GetInt(), int(i) + 1);
    EXPECT_EQ(nodes[i]["pId"].GetInt(), parents[i]);
  }
  EXPECT_STREQ(nodes[0]["name"].GetString(), "任务测试");
  // The id joins section 1 and item 2; a recording adds its own id, giving 1.2.3 below.
  EXPECT_STREQ(nodes[3]["itemId"].GetString(), "1.2");
  const std::string recs = Stored("JSON_MP3RECS483");
  EXPECT_EQ(recs, R"([{"recId":"1.2.3","stime":5,"etime":9,"evalType":"read","mp3":""}])");
  const std::string sections = Stored("JSON_SECTION412");
  EXPECT_EQ(page_templates::PythonCompact(sections), sections);
  EXPECT_EQ(sections, R"([{"secId":"1","secName":"一","secScore":10.0},{"secId":"2","secName":"二","secScore":2.5}])");
  // The advice list once its script escapes are undone.
  std::string proposal = Stored("PROPOSAL465");
  const std::string unescaped = ReplaceString(proposal, "\\\"", "\"", true);
  EXPECT_EQ(unescaped, R"([{"level":"A","proposals":["很好"]}])");
  EXPECT_EQ(page_templates::PythonCompact(unescaped), unescaped);
  EXPECT_EQ(page_templates::PythonCompact(recs), recs);

  // Without a package and a task: empty lists, "N", and the variables of the package unset.
  auto bare = Page("task_test.tpl", "pop_tasktest_level2.tpl", "unitId=16&unitType=61");
  EXPECT_EQ(Var(bare, "OBJ_UNIT_SENDWAV"), "N");
  EXPECT_EQ(Var(bare, "VIDEO_URL"), "");
  EXPECT_EQ(Var(bare, "PLAY_BEEP"), "");
  // The keys are the same for both renderings, so the lists of unit 15 are still stored when this
  // page starts and must be replaced by empty ones.
  EXPECT_EQ(runner::HtmlTemplateData("JSON_ZNODES475"), "[]");
  EXPECT_EQ(runner::HtmlTemplateData("JSON_MP3RECS483"), "[]");

  auto answer = Page("task_test.tpl", "pop_tasktest_answer.tpl", "caller=c%7B&unitId=15x&url=u%20&result=%7B");
  EXPECT_EQ(Var(answer, "_CALLER_"), "c%7B");
  // The number at the front of 15x is kept and the rest dropped; a missing type gives 0.
  EXPECT_EQ(Var(answer, "UNIT_ID"), "15");
  EXPECT_EQ(Var(answer, "UNIT_TYPE"), "0");
  EXPECT_EQ(Var(answer, "URL"), "u%20");
  EXPECT_EQ(Var(answer, "RESULT"), "%7B");
}

TEST_F(UnitPages, CustomHomeworkRowsSavedAnswersAndSafeNames) {
  // Saved answers are entries split by $ with fields split by @: question, answer, a third field
  // and the value. Answer 7 of question 3 is saved twice, first with B and then with "C" <d>;
  // bad@1 has too few fields.
  Sql("INSERT INTO vbx_tasklist(taskId,ftime,etime,isSubmit,taskType) VALUES(80,'a','b',1,1),(81,'a','b',0,1);"
      "INSERT INTO vbx_resultlist(resultUuid,objId,unitId,type,actionType,fraction,taskTime,isLocalOnly,isReady,state,"
      "fileNo,isUploaded,sendData) VALUES('cu',80,5,81,0,87.5,'t',0,1,0,0,0,"
      "'3@7@x@B$3@8@y@$3@7@z@\"C\" <d>$bad@1$q2@1@s@v');");
  const std::string unit = "unit_zip_dl/81/5/";
  // The questions, their order and their scores come from data.xml, the answers from question.xml
  // in the folder of each question. q4 gets no folder, to check a missing file.
  Write(unit + "data.xml", R"(<?xml version="1.0" encoding="UTF-8"?><xml><questions>
<question><questionId>3</questionId><score>10</score><answers><answer><answerId>7</answerId><score>4</score></answer></answers></question>
<question><questionId>q2</questionId><score>5</score></question>
<question><questionId>../../81</questionId><score>1</score></question>
<question><questionId>q4</questionId><score>2</score></question>
</questions></xml>)");
  Write(unit + "3/question.xml", R"(<?xml version="1.0" encoding="UTF-8"?><xml><resource>
<item><itemUrl>t.txt</itemUrl><itemType>1</itemType></item><item><itemUrl>p.png</itemUrl><itemType>2</itemType></item>
<item><itemUrl>a.mp3</itemUrl><itemType>3</itemType></item><item><itemUrl>b.mp3</itemUrl><itemType>3</itemType></item>
<item><itemUrl>../../../../secret.txt</itemUrl><itemType>1</itemType></item>
</resource><answers>
<answer><answerId>7</answerId><answerTitle>T1</answerTitle><answerType>1</answerType><answerKey>)" +
                                 std::string("YSwgYu+8jGM=") + R"(</answerKey><answerTip>a&amp;"b"</answerTip></answer>
<answer><answerId>8</answerId><answerTitle>T2</answerTitle><answerType>0</answerType><answerKey>YSwgYg==</answerKey></answer>
<answer><answerId>9</answerId><answerTitle>T3</answerTitle><answerType>7</answerType></answer>
</answers></xml>)");
  Write(unit + "3/t.txt", "文本 <i>");
  Write(unit + "3/p.png", "png");
  Write(unit + "3/a.mp3", "mp3");
  Write(unit + "3/a.wav", "wav");
  Write(unit + "3/b.mp3", "mp3");
  // Four steps up from folder 3 of the unit lead to exactly this file, so its text would show up
  // if the item's path were followed.
  Write("secret.txt", "SECRET");
  Write(unit + "q2/question.xml", "<xml><answers><answer><answerId>1</answerId><answerType>3</answerType></answer>"
                                  "</answers></xml>");
  for (const char* f : {"data.xml", "3/question.xml", "q2/question.xml"})
    EXPECT_EQ(page_templates::RunCommand("xmllint --noout " + (app_ / (unit + f)) + " 2>&1 && echo ok"), "ok\n");

  auto outer = Page("customjob.tpl", "pop_customjob.tpl", "caller=c&unitId=5&unitType=81&objId=80&bookId=b&lessonId=l");
  // Task 80 is submitted and gives 0; 81 is not submitted and gives 1, as does id 0, which belongs
  // to no stored task.
  EXPECT_EQ(Var(outer, "_CANEVAL_"), "0");
  EXPECT_EQ(Var(outer, "BOOK_ID"), "b");
  EXPECT_EQ(Var(Page("customjob.tpl", "pop_customjob.tpl", "objId=81"), "_CANEVAL_"), "1");
  EXPECT_EQ(Var(Page("customjob.tpl", "pop_customjob.tpl", "objId=0"), "_CANEVAL_"), "1");

  // 005 finds the package and the result of unit 5, while UNIT_ID keeps the text of the query.
  auto page = Page("customjob_ifm.tpl", "pop_customjob_ifm.tpl", "unitId=005&unitType=81&objId=80");
  EXPECT_EQ(Var(page, "UNIT_ID"), "005");
  EXPECT_EQ(Var(page, "RESULT_SCORE"), "87.5");
  EXPECT_EQ(Var(page, "RESULT_UUID"), "cu");
  // fileNo is stored as 0; the 4 matches the saved entries that have all four fields, bad@1 not
  // counted.
  EXPECT_EQ(Var(page, "RESULT_FILENO"), "4");
  EXPECT_EQ(Var(page, "QUESTION_IDS"), "3,q2,../../81,q4");
  const auto& rows = Rows(page, "QUESTION_INFO");
  ASSERT_EQ(rows.Size(), 4u);
  EXPECT_EQ(Var(rows[0], "QUESTION_CONTENT"),
            "<div class=\"cnt_text\"><pre style=\"margin:0;\">文本 <i></pre></div>"
            "<div class=\"cnt_img\"><img src=\"../unit_zip_dl/81/5/3/p.png\"></img></div>");
  // Only a has a .wav beside its .mp3, and the address names the .wav; b has no .wav and gets no
  // icon.
  EXPECT_EQ(Var(rows[0], "QUESTION_ATTACHMENT"),
            "<img class=\"cnt_mp3\" data-mp3=\"../unit_zip_dl/81/5/3/a.wav\" src=\"images/mp3_icon.png\"></img>");
  const std::string answers = Var(rows[0], "QUESTION_ANSWERS");
  // The later saved entry wins; its quote and brackets cannot leave the attribute.
  EXPECT_NE(answers.find("data-qid=\"3\" data-ansid=\"7\" data-val=\"&quot;C&quot; &lt;d&gt;\""), std::string::npos)
      << answers;
  // "a, b，c" normalised: upper case, no blanks, plain commas, encoded again.
  char normal[16] = {};
  // Five bytes encode to eight characters, and the zeroed array of sixteen leaves the text
  // terminated.
  Base64Encode(normal, reinterpret_cast<const unsigned char*>("A,B,C"), 5);
  EXPECT_NE(answers.find(std::string("data-key=\"") + normal + "\" data-type=\"0\" data-score=\"4\""),
            std::string::npos) << answers;
  EXPECT_NE(answers.find("placeholder=\"a&amp;&quot;b&quot;\""), std::string::npos) << answers;
  EXPECT_NE(answers.find("<td class=\"ans_type\">填空题</td>"), std::string::npos);
  EXPECT_NE(answers.find("data-val=\"\" data-key=\"YSwgYg==\""), std::string::npos);  // fill-in keeps its key
  EXPECT_NE(answers.find("<tr><td class=\"ans_title\" style=\"text-align:left; padding:5px;\">T3</td></tr>"),
            std::string::npos);
  EXPECT_EQ(answers.find("SECRET"), std::string::npos);
  EXPECT_NE(Var(rows[1], "QUESTION_ANSWERS").find("--请选择--"), std::string::npos);
  // A question id that climbs out of the unit folder opens nothing; a missing question.xml leaves
  // the cells empty, not the previous question's.
  EXPECT_EQ(Var(rows[2], "QUESTION_ANSWERS"), "");
  EXPECT_EQ(Var(rows[3], "QUESTION_CONTENT"), "");
  EXPECT_EQ(Var(rows[3], "QUESTION_ID"), "q4");

  auto fresh = Page("customjob_ifm.tpl", "pop_customjob_ifm.tpl", "unitId=6&unitType=81");
  EXPECT_EQ(Var(fresh, "RESULT_SCORE"), "0");
  EXPECT_EQ(Var(fresh, "RESULT_FILENO"), "");
  EXPECT_EQ(Rows(fresh, "QUESTION_INFO").Size(), 0u);
}

// Question folders and resource files named in UTF-8 by the package are found on disk, also
// inside a program folder with a Chinese name.
TEST_F(UnitPages, CustomHomeworkFilesWithChineseNamesInAChineseProgramFolder) {
  const std::string program = "程序";
  // SetUp has already opened the database in the outer folder; the query below uses objId 0, so no
  // stored task or result is needed from it.
  runner_.SetAppFolder(path::FsPath::FromSystem(app_ / program));
  // Write starts at app_, so the program folder has to be part of the path.
  const std::string unit = program + "/unit_zip_dl/81/6/";
  Write(unit + "data.xml", R"(<?xml version="1.0" encoding="UTF-8"?><xml><questions>
<question><questionId>题一</questionId><score>10</score></question></questions></xml>)");
  Write(unit + "题一/question.xml", R"(<?xml version="1.0" encoding="UTF-8"?><xml><resource>
<item><itemUrl>说明.txt</itemUrl><itemType>1</itemType></item><item><itemUrl>图片.png</itemUrl><itemType>2</itemType></item>
<item><itemUrl>声音.mp3</itemUrl><itemType>3</itemType></item></resource><answers/></xml>)");
  Write(unit + "题一/说明.txt", "文本");
  Write(unit + "题一/图片.png", "png");
  // Only the .wav exists although the package names the .mp3, so the icon appears only if the name
  // is changed and then found on disk.
  Write(unit + "题一/声音.wav", "wav");
  auto page = Page("customjob_ifm.tpl", "pop_customjob_ifm.tpl", "unitId=6&unitType=81&objId=0");
  const auto& rows = Rows(page, "QUESTION_INFO");
  ASSERT_EQ(rows.Size(), 1u);
  EXPECT_EQ(Var(rows[0], "QUESTION_CONTENT"),
            "<div class=\"cnt_text\"><pre style=\"margin:0;\">文本</pre></div>"
            "<div class=\"cnt_img\"><img src=\"../unit_zip_dl/81/6/题一/图片.png\"></img></div>");
  EXPECT_EQ(Var(rows[0], "QUESTION_ATTACHMENT"),
            "<img class=\"cnt_mp3\" data-mp3=\"../unit_zip_dl/81/6/题一/声音.wav\" src=\"images/mp3_icon.png\"></img>");
}

}  // namespace
}  // namespace homework_test
