// The exam test page over fixture papers: the five page-data texts, the saved-answer merge, the
// resource lengths against ffprobe and the item tree's marks.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/codepage/codepage.h"
#include "testing/fixtures/files.h"
#include "testing/page_templates/page_reader.h"
#include "vbxclient/voxbee/pages/exams/exam_paper.h"
#include "vbxclient/voxbee/pages/exams/exams_pages.h"
#include "vbxclient/voxbee/pages/page_road.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/instance.h"
#include "vbxclient/voxbee/runner/pages.h"
#include "vbxclient/voxbee/runner/web_session.h"

namespace {

using page_templates::RunCommand;
using page_templates::Var;

// The tests run on a temporary program folder: papers are written below "unit_zip_dl", templates
// are copied to "web", and the page handlers are called directly. Results are read from the page's
// variables and, for the larger texts, from the runner's stored page data.
class ExamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Settings looked up through XDG_CONFIG_HOME come from the temporary folder, not from the
    // account that runs the tests.
    setenv("XDG_CONFIG_HOME", (app_ / "config").c_str(), 1);
    runner_.SetAppFolder(path::FsPath::FromSystem(app_.path()));
    runner::SetCurrentUserId(7);
  }
  // The user id is set through a free function and outlives the fixture, so it is put back to -1
  // for whatever test runs next in the process.
  void TearDown() override { runner::SetCurrentUserId(-1); }
  std::string Write(const std::string& relative, const std::string& content) const {
    std::filesystem::path p = app_ / relative;
    std::filesystem::create_directories(p.parent_path());
    // The stream is a temporary and closes at the end of this statement, so the content is on disk
    // when the path is returned. An existing file is replaced, which the tests use to swap one
    // paper for another.
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  // The copy takes the name of the page to be rendered, so one fixture serves several pages. It
  // lies in "web", next to "unit_zip_dl", which is the position the "../unit_zip_dl/" addresses
  // start from.
  rapidjson::Document Page(const std::string& page, const std::string& query, const char* fixture = "exam_test.tpl") {
    const std::string target = app_ / ("web/" + page);
    std::filesystem::create_directories(app_ / "web");
    // Some tests render the same page name more than once; without overwriting, the second copy
    // would throw.
    std::filesystem::copy_file(page_templates::TemplatesDir() + "/exams/" + fixture, target,
                               std::filesystem::copy_options::overwrite_existing);
    return page_templates::ReadPage(RenderPageHandler(path::FsPath::FromSystem(target), query));
  }
  // The stored text as UTF-8, after checking python's compact form of it is the same text.
  std::string Stored(const char* key) {
    // The runner keeps these texts in the program's code page. They are compared as UTF-8, because
    // the expected literals are UTF-8.
    const std::string text = codepage::AnsiToUtf8(runner::HtmlTemplateData(key));
    EXPECT_EQ(page_templates::PythonCompact(text), text) << key;
    return text;
  }
  // An MP3 of `seconds` made with sox and ffmpeg.
  void Mp3(const std::string& relative, const char* seconds) {
    // Writing an empty file first creates the folders and yields the full path; ffmpeg then
    // replaces it because of -y.
    const std::string target = Write(relative, "");
    const std::string wav = app_ / "tone.wav";
    // The error output is captured too and "ok" is printed only after both tools succeeded, so a
    // failure or a warning from either breaks the comparison. The assertion leaves just this
    // helper; the test that called it goes on.
    ASSERT_EQ(RunCommand("sox -n -r 16000 -c 1 " + wav + " synth " + seconds + " sine 440 2>&1 && ffmpeg -v error -y -i " +
                         wav + " -f mp3 '" + target + "' 2>&1 && echo ok"),
              "ok\n");
  }
  // The conversion to int cuts the fraction off and does not round, so a file of about 2.6 seconds
  // gives 2.
  int Probe(const std::string& relative) {
    return int(std::stod(RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" +
                                    (app_ / relative) + "'")));
  }

  // Declared before the runner, the folder is destroyed after it, so the runner never outlives the
  // files it was pointed to.
  vbx_fixtures::TempDir app_{"vbx_exams"};
  runner::Instance runner_;
};

// Two parts: an item header, a choice step with a view and two questions, a prompt, a spoken step
// with its extras, an audio and a synchronised resource, an unknown step type; a part without a
// text name and a choice step before any header of its part.
constexpr char kPaper[] = R"({"name":"期中 \"A\"","partList":[
{"id":11,"name":"听力","answerView":{"fileName":"ans1.html"},"actionList":[
 {"actionType":6,"id":1,"partId":11,"playHint":"第一题","priority":1,"viewId":0,"questionId":0},
 {"actionType":1,"id":2,"partId":11,"playHint":"p","priority":2,"viewId":3,"questionId":0,"playTime":2.5,"playParams":"x",
  "view":{"fileName":"v.png","id":3,"isDelete":0,"viewType":1,"name":"图"},
  "questionList":[{"answer":"A","evalContent":"","id":101,"name":"q1","openEvalType":0,"options":"A|B","questionType":1,"remark":"","score":2,"text":"t"},
                  {"answer":"","evalContent":"","id":102,"name":"q2","openEvalType":0,"options":"","questionType":1,"remark":"","text":""}]},
 {"actionType":2,"id":3,"partId":11,"playHint":"wait","priority":3,"viewId":0,"questionId":0,"playTime":62.123,"playParams":"",
  "questionList":[{"id":999,"score":50}]},
 {"actionType":3,"id":4,"partId":11,"playHint":"s","priority":4,"viewId":0,"questionId":0,"playTime":-1.0,"playParams":"",
  "questionList":[{"answer":"r","evalContent":"hello","id":103,"name":"q3","openEvalType":1,"options":"","questionType":3,"remark":"","score":7.5,"text":"",
                   "keypoints":"k","keypointsWeight":1,"scoreType":2}]},
 {"actionType":4,"id":5,"partId":11,"playHint":"","priority":5,"viewId":0,"questionId":0,"playParams":"",
  "resourceId":8,"resource":{"category":1,"fileName":"long.MP3","id":8,"name":"音频","resType":2,"remark":""}},
 {"actionType":5,"id":6,"partId":11,"playHint":"","priority":6,"viewId":0,"questionId":0,"playParams":"","resourceId":9,"synchro":1,
  "resource":{"category":2,"fileName":"s.mp4","id":9,"name":"同步","resType":3,"remark":"r"}},
 {"actionType":9,"id":7,"partId":11,"playHint":"none","priority":7,"viewId":0,"questionId":0}]},
{"id":12,"name":5,"actionList":[
 {"actionType":1,"id":8,"partId":12,"playHint":"","priority":1,"viewId":0,"questionId":0,"playTime":1,"playParams":"",
  "questionList":[{"answer":"B","evalContent":"","id":104,"name":"q4","openEvalType":0,"options":"","questionType":1,"remark":"","score":3,"text":""}]},
 {"actionType":1,"id":9,"partId":12,"playHint":"","priority":2,"viewId":0,"questionId":0,"playTime":1,"playParams":"","questionList":[]},
 {"actionType":3,"id":10,"partId":12,"playHint":"","priority":3,"viewId":0,"questionId":0,"playTime":1,"playParams":""}],
 "answerView":{"fileName":"ans2.html"}}]})";

// One paper is followed through the texts the page stores: the steps to play, the item tree, the
// answering steps with the saved answers merged in, the recording slots and the part summary. They
// are built from the same steps, so a change to the paper above usually touches several
// expectations.
TEST_F(ExamTest, PaperStepsTreeAnsweringSlotsAndSummary) {
  Write("unit_zip_dl/5/40/data.json", kPaper);
  // The name has its ending in capitals as in the paper. The file must be found under that name,
  // while the address given to the page ends in ".mp3".
  Mp3("unit_zip_dl/5/40/long.MP3", "61");
  // Saved answers: q1 right, q2 none, the spoken q3 with its recording and a text score.
  const std::string saved_json =
      R"([{"questionList":[{"questionId":101,"webRecordAudio":"","score":2,"userAnswer":"A"},)"
      R"({"questionId":103,"webRecordAudio":"r.mp3","score":"7.5","userAnswer":""},)"
      R"({"questionId":101,"webRecordAudio":"","score":0,"userAnswer":"C"}]}])";
  // Quoting twice gives the form in which the query carries saved answers. Question 101 is in the
  // list twice; the first entry, "A" with score 2, is the one expected below, not the "C" with 0.
  const std::string saved =
      RunCommand("python3 -c 'import sys,urllib.parse as u; q=lambda s:u.quote(s,safe=\"-_.!~*()\\x27\");"
                 "sys.stdout.write(q(q(sys.argv[1])))' '" + saved_json + "'");
  auto page = Page("pop_listenspeakexamtest_level2.tpl",
                   "caller=c&unitId=40&unitType=5&mode=2&taskId=9x&tempActionId=4&submitEvalMode=1&submitURL=u"
                   "&score=80&stageId=s&activityId=a&resGroupId=g&eventId=e&testId=t&tempQuestionContent=" + saved);
  EXPECT_EQ(Var(page, "UNIT_ID"), "40");
  EXPECT_EQ(Var(page, "USER_ID"), "7");
  // The query says "9x", so the number is read up to the first character that is no digit.
  EXPECT_EQ(Var(page, "TASK_ID"), "9");
  EXPECT_EQ(Var(page, "PLAY_BEEP"), "0");
  // 2 for q1, 0 for q2 without a score, 7.5 for q3 and 3 for q4 make 12.5. The 50 in the question
  // of the prompt step is left out, as that step is neither a choice nor a spoken one.
  EXPECT_EQ(Var(page, "TOTAL_SCORE"), "12.5");
  EXPECT_EQ(Var(page, "UNIT_TEMPACTIONID"), "4");
  // The address belongs to the first part; the second part's sheet appears in the part summary
  // only.
  EXPECT_EQ(Var(page, "ANSWER_URL"), "../unit_zip_dl/5/40/ans1.html");
  EXPECT_EQ(Var(page, "TEST_NAME"), "期中 \"A\"");
  EXPECT_EQ(Var(page, "TEST_ID"), "t");
  // The page variable holds just the name of the stored text. The script side has to fetch the
  // text by that name, so the two must stay in step with the keys passed to Stored.
  EXPECT_EQ(Var(page, "JSON_NEWSTR"), "JSON_NEWSTR1733");
  EXPECT_EQ(Var(page, "JSON_ZNODES"), "JSON_ZNODES1899");
  // A UUID in its usual text form has 32 hex digits and 4 hyphens.
  EXPECT_EQ(Var(page, "UNIT_RESULTUUID").size(), 36u);
  // This checks the generated file itself, so that the 61.0 expected as playTime below can be
  // traced to the audio and not to a default.
  EXPECT_EQ(Probe("unit_zip_dl/5/40/long.MP3"), 61);

  EXPECT_EQ(Stored("JSON_NEWSTR1733"),
            R"([{"actionType":6,"id":1,"partId":11,"playHint":"第一题","priority":1,"viewId":0,"questionId":0},)"
            R"({"actionType":1,"id":2,"partId":11,"playHint":"p","priority":2,"viewId":3,"questionId":0,"playTime":2.5,"playParams":"x",)"
            R"("view":{"fileName":"../unit_zip_dl/5/40/v.png","id":3,"isDelete":0,"viewType":1,"name":"图"},)"
            R"("questionList":[{"answer":"A","evalContent":"","id":101,"name":"q1","openEvalType":0,"options":"A|B","questionType":1,"remark":"","score":2.0,"text":"t"},)"
            R"({"answer":"","evalContent":"","id":102,"name":"q2","openEvalType":0,"options":"","questionType":1,"remark":"","score":0.0,"text":""}]},)"
            R"({"actionType":2,"id":3,"partId":11,"playHint":"wait","priority":3,"viewId":0,"questionId":0,"playTime":62.123,"playParams":""},)"
            R"({"actionType":3,"id":4,"partId":11,"playHint":"s","priority":4,"viewId":0,"questionId":0,"playTime":-1.0,"playParams":"",)"
            R"("questionList":[{"answer":"r","evalContent":"hello","id":103,"name":"q3","openEvalType":1,"options":"","questionType":3,"remark":"","score":7.5,"text":"",)"
            R"("recId":"103","keypoints":"k","keypointsWeight":1.0,"scoreType":2}]},)"
            R"({"actionType":4,"id":5,"partId":11,"playHint":"","playParams":"","priority":5,"viewId":0,"questionId":0,"resourceId":8,)"
            R"("resource":{"category":1,"fileName":"../unit_zip_dl/5/40/long.mp3","playTime":61.0,"id":8,"name":"音频","resType":2,"remark":""}},)"
            R"({"actionType":5,"id":6,"partId":11,"playHint":"","playParams":"","priority":6,"viewId":0,"questionId":0,"resourceId":9,"synchro":1,)"
            R"("resource":{"category":2,"fileName":"vbxapp://webapps/unit_zip_dl/5/40/s.mp4","id":9,"name":"同步","resType":3,"remark":"r"}},)"
            R"({"actionType":1,"id":8,"partId":12,"playHint":"","priority":1,"viewId":0,"questionId":0,"playTime":1.0,"playParams":"",)"
            R"("questionList":[{"answer":"B","evalContent":"","id":104,"name":"q4","openEvalType":0,"options":"","questionType":1,"remark":"","score":3.0,"text":""}]},)"
            R"({"actionType":1,"id":9,"partId":12,"playHint":"","priority":2,"viewId":0,"questionId":0,"playTime":1.0,"playParams":""},)"
            R"({"actionType":3,"id":10,"partId":12,"playHint":"","priority":3,"viewId":0,"questionId":0,"playTime":1.0,"playParams":""}])");
  // The item of part 1 is marked by its last answering question (the spoken one, recorded);
  // part 2 has no name of its own and shows the last name read (the synchronised resource's).
  EXPECT_EQ(Stored("JSON_HTMLSTR1742"),
            R"([{"id":1,"pId":0,"name":"","open":true,"canPlay":false},)"
            R"({"id":2,"pId":1,"name":"听力","open":true,"canPlay":false},)"
            R"({"id":3,"pId":2,"name":"第一题","font":{"color":"#00965A"},"answerItem":true,"answered":true,"open":true,)"
            R"("canPlay":true,"actionType":6,"actionTypeid":1,"partId":11,"priority":1,"viewId":0,"questionId":0},)"
            R"({"id":4,"pId":1,"name":"同步","open":true,"canPlay":false}])");
  // Choice and spoken steps are kept here. The hint comes from the last header read and runs on
  // into part 2, which has no header; the part name stays 听力 because the second name is a number.
  // Step 9 with an empty list is dropped, but step 10 without a list stays. Choice questions get
  // the answer and its correctness, spoken ones the recording.
  EXPECT_EQ(Stored("JSON_EVALSTR1751"),
            R"([{"actionType":1,"id":2,"partId":11,"playHint":"第一题","partName":"听力","priority":2,"viewId":3,"questionId":0,"playTime":2.5,"playParams":"x",)"
            R"("questionList":[{"answer":"A","evalContent":"","id":101,"name":"q1","openEvalType":0,"options":"A|B","questionType":1,"remark":"","score":2.0,"text":"t",)"
            R"("recId":"101","isCorrect":true,"userAnswer":"A","userScore":2.0},)"
            R"({"answer":"","evalContent":"","id":102,"name":"q2","openEvalType":0,"options":"","questionType":1,"remark":"","score":0.0,"text":"",)"
            R"("recId":"102","isCorrect":false,"userAnswer":"","userScore":0.0}]},)"
            R"({"actionType":3,"id":4,"partId":11,"playHint":"第一题","partName":"听力","priority":4,"viewId":0,"questionId":0,"playTime":-1.0,"playParams":"",)"
            R"("questionList":[{"answer":"r","evalContent":"hello","id":103,"name":"q3","openEvalType":1,"options":"","questionType":3,"remark":"","score":7.5,"text":"",)"
            R"("keypoints":"k","keypointsWeight":1.0,"scoreType":2,"recId":"103","wav":"r.mp3","userScore":7.5}]},)"
            R"({"actionType":1,"id":8,"partId":12,"playHint":"第一题","partName":"听力","priority":1,"viewId":0,"questionId":0,"playTime":1.0,"playParams":"",)"
            R"("questionList":[{"answer":"B","evalContent":"","id":104,"name":"q4","openEvalType":0,"options":"","questionType":1,"remark":"","score":3.0,"text":"",)"
            R"("recId":"104","isCorrect":false,"userAnswer":"","userScore":0.0}]},)"
            R"({"actionType":3,"id":10,"partId":12,"playHint":"第一题","partName":"听力","priority":3,"viewId":0,"questionId":0,"playTime":1.0,"playParams":""}])");
  // One slot is made for each question of the choice and spoken steps, in paper order. The
  // prompt's question 999 gets none, and the slots stay empty even for q3, whose saved recording
  // goes into the answering text instead.
  EXPECT_EQ(Stored("JSON_MP3RECS1760"),
            R"([{"mp3":"","bEval":false,"recId":"101","resultUuid":""},{"mp3":"","bEval":false,"recId":"102","resultUuid":""},)"
            R"({"mp3":"","bEval":false,"recId":"103","resultUuid":""},{"mp3":"","bEval":false,"recId":"104","resultUuid":""}])");
  // The parts add up to the total above: 2 + 0 + 7.5 = 9.5 and 3. A name that is no text is
  // written as "" here, unlike in the item tree, which shows the last name read.
  EXPECT_EQ(Stored("JSON_ZNODES1899"),
            R"([{"itemId":"11","itemScore":9.5,"name":"听力","answerUrl":"../unit_zip_dl/5/40/ans1.html"},)"
            R"({"itemId":"12","itemScore":3.0,"name":"","answerUrl":"../unit_zip_dl/5/40/ans2.html"}])");

  // A new render without saved answers marks the item red and makes a new result id.
  const std::string uuid = Var(page, "UNIT_RESULTUUID");
  // The same paper is rendered under another page name and without saved answers, which replaces
  // the stored texts; this is why the earlier expectations had to be checked before it.
  auto fresh = Page("pop_qytklistenspeakexamtest_level2.tpl", "unitId=40&unitType=5");
  EXPECT_NE(Var(fresh, "UNIT_RESULTUUID"), uuid);
  // The colour and the answered flag change together: #00965A goes with true and #FF3C3C with
  // false.
  EXPECT_NE(Stored("JSON_HTMLSTR1742").find(R"("font":{"color":"#FF3C3C"},"answerItem":true,"answered":false)"),
            std::string::npos);
}

// Three kinds of failure must look the same to the page: no file for unit 1, JSON that breaks off
// for unit 2, and a document that is an array for unit 3.
TEST_F(ExamTest, MissingOrBrokenPaperRendersEmptyTexts) {
  Write("unit_zip_dl/4/2/data.json", "{\"name\":\"x\",");
  Write("unit_zip_dl/4/3/data.json", "[1]");
  for (const char* query : {"unitId=1&unitType=4", "unitId=2&unitType=4", "unitId=3&unitType=4"}) {
    auto page = Page("pop_listenspeakexamtest_level2.tpl", query);
    EXPECT_EQ(Var(page, "TOTAL_SCORE"), "0") << query;
    EXPECT_EQ(Var(page, "ANSWER_URL"), "") << query;
    EXPECT_EQ(Var(page, "TEST_NAME"), "") << query;
    // The texts are stored even without a paper, so what an earlier paper left under these names
    // is replaced. The tree keeps its root, and the other four are empty arrays.
    EXPECT_EQ(Stored("JSON_NEWSTR1733"), "[]");
    EXPECT_EQ(Stored("JSON_HTMLSTR1742"), R"([{"id":1,"pId":0,"name":"","open":true,"canPlay":false}])");
    EXPECT_EQ(Stored("JSON_EVALSTR1751"), "[]");
    EXPECT_EQ(Stored("JSON_MP3RECS1760"), "[]");
    EXPECT_EQ(Stored("JSON_ZNODES1899"), "[]");
  }
}

// The last marking of an item wins: a header then two choice steps, only one with a saved answer.
TEST_F(ExamTest, LastMarkingOfAnItemWins) {
  // The two numbers are the question ids of the two choice steps. The saved answers know question
  // 5 alone, so their order decides which step is the answered one.
  const auto paper = [](int first, int second) {
    return std::string(R"({"name":"m","partList":[{"id":1,"name":"n","actionList":[)"
                       R"({"actionType":6,"id":1,"playHint":"h"},)"
                       R"({"actionType":1,"id":2,"questionList":[{"id":)") +
           std::to_string(first) + R"(,"answer":"A"}]},{"actionType":1,"id":3,"questionList":[{"id":)" +
           std::to_string(second) + R"(,"answer":"A"}]}]}]})";
  };
  // The text is percent-encoded twice: %255B becomes %5B and then an opening bracket. It holds the
  // answer "B" for question 5 and no score.
  const std::string saved = "%255B%257B%2522questionList%2522%253A%255B%257B%2522questionId%2522%253A5%252C"
                            "%2522webRecordAudio%2522%253A%2522%2522%252C%2522userAnswer%2522%253A%2522B%2522%257D%255D%257D%255D";
  // With 4 then 5 the header is first marked as open and then as answered, and ends green. With 5
  // then 4 the answered mark is replaced by the red one of question 4.
  struct Case {
    int first, second;
    const char* mark;
  } cases[] = {{4, 5, R"("color":"#00965A"},"answerItem":true,"answered":true)"},
               {5, 4, R"("color":"#FF3C3C"},"answerItem":true,"answered":false)"}};
  for (const Case& c : cases) {
    // Both cases use unit 1, so the paper is overwritten before each render and has to be read
    // anew from disk.
    Write("unit_zip_dl/6/1/data.json", paper(c.first, c.second));
    Page("pop_zuoyelistenspeakexamtest_level2.tpl", "unitId=1&unitType=6&tempQuestionContent=" + saved);
    EXPECT_NE(Stored("JSON_HTMLSTR1742").find(c.mark), std::string::npos) << c.first;
    // A wrong saved answer with score 0 is not correct.
    EXPECT_NE(Stored("JSON_EVALSTR1751").find(R"("recId":"5","isCorrect":false,"userAnswer":"B")"), std::string::npos);
  }
}

// Resource lengths: whole seconds as ffprobe reads them, 0 and unreadable files as 1, names
// outside the unit folder as missing; the address always ends in ".mp3".
TEST_F(ExamTest, ResourceLengthsAndAddresses) {
  // The functions take the unit folder and the name from the paper separately; this is what lets a
  // name that leads out of the folder be told from one inside.
  const std::string folder = app_ / "unit_zip_dl/4/9";
  Mp3("unit_zip_dl/4/9/short.mp3", "0.4");
  Mp3("unit_zip_dl/4/9/mid.mp3", "2.6");
  Mp3("unit_zip_dl/4/9/.mp3", "2.6");
  Write("unit_zip_dl/4/9/text.mp3", "no audio here, only text that is long enough to look like a file\n");
  // This file exists and is as long as mid.mp3, so the length of 1 expected for "../outside.mp3"
  // shows that the name was not followed, rather than that nothing was there.
  Mp3("unit_zip_dl/4/outside.mp3", "2.6");
  // The last ending is replaced by ".mp3", so "a.mp3.bak" becomes "a.mp3.mp3". A name without one
  // gets it added, and ".mp3" counts as such a name because its dot comes first, hence ".mp3.mp3".
  // An empty name gives an empty address without the prefix.
  struct Case {
    const char* name;
    double play_time;
    const char* address;
  } cases[] = {
      {"short.mp3", 1.0, "P/short.mp3"},  {"mid.mp3", 2.0, "P/mid.mp3"},       {".mp3", 2.0, "P/.mp3.mp3"},
      {"text.mp3", 1.0, "P/text.mp3"},    {"absent.mp3", 1.0, "P/absent.mp3"}, {"../outside.mp3", 1.0, "P/../outside.mp3"},
      {"plain", 1.0, "P/plain.mp3"},      {"", 1.0, ""},                       {"a.mp3.bak", 1.0, "P/a.mp3.mp3"},
  };
  // The two readings tie the table to the real files: 2.6 seconds are cut to 2, and 0.4 seconds to
  // 0, which the page then raises to 1.
  EXPECT_EQ(Probe("unit_zip_dl/4/9/mid.mp3"), 2);
  EXPECT_EQ(Probe("unit_zip_dl/4/9/short.mp3"), 0);
  for (const Case& c : cases) {
    EXPECT_EQ(ExamAudioPlayTime(folder, c.name), c.play_time) << c.name;
    EXPECT_EQ(ExamAudioAddress("P/", c.name), c.address) << c.name;
  }
}

// A resource named in Chinese inside a program folder with a Chinese name: its length is read
// from the file itself (the folder in the program's GBK form, the name as the paper gives it).
TEST_F(ExamTest, ResourceLengthsUnderChineseNames) {
  // The folder is created under its UTF-8 name, while the next line passes the same path in the
  // program's code page, so the function has to convert it back to find the file.
  Mp3("程序/unit_zip_dl/4/9/听力.mp3", "2.6");
  const std::string folder = codepage::Utf8ToAnsi(app_ / "程序/unit_zip_dl/4/9");
  EXPECT_EQ(ExamAudioPlayTime(folder, "听力.mp3"), 2.0);
  // No file of this name exists and the result is the fallback 1, so the 2 above can only have
  // come from reading the real file.
  EXPECT_EQ(ExamAudioPlayTime(folder, "听.mp3"), 1.0);
}

// The lookup is called directly, without a page. The second case puts an entry without a list and
// one whose list is an object before the matching one, and both must be skipped without ending the
// search.
TEST_F(ExamTest, SavedAnswerLookup) {
  struct Case {
    const char* saved;
    int id;
    const char* recording;
    const char* answer;
    double score;
  } cases[] = {
      // plain JSON decodes to itself; the first entry of an id wins; a text score reads as a number
      {R"([{"questionList":[{"questionId":3,"webRecordAudio":"w","score":"7.5","userAnswer":"a"},)"
       R"({"questionId":3,"webRecordAudio":"x","score":1,"userAnswer":"b"}]}])",
       3, "w", "a", 7.5},
      {R"([{"other":1},{"questionList":{"questionId":3}},{"questionList":[{"questionId":4,"webRecordAudio":"","score":2,"userAnswer":"c"}]}])",
       4, "", "c", 2.0},
      {R"([{"questionList":[{"questionId":4}]}])", 5, "keep", "keep", -1.0},
      {R"({"questionList":[]})", 4, "keep", "keep", -1.0},
      {"%5B", 4, "keep", "keep", -1.0},
  };
  for (const Case& c : cases) {
    // The outputs start with marks no case saves. When the id is not found, the document is no
    // array, or the text is broken JSON such as "%5B", which decodes to a lone bracket, they must
    // come back untouched, so a caller's own defaults survive.
    std::string recording = "keep", answer = "keep";
    double score = -1.0;
    // The recording and the answer come before the id in the argument list and the score after it.
    // The first two are both strings, so swapping them would compile.
    PopListenSpeakExamTestLevel2Page::FindSavedAnswer(c.saved, recording, answer, c.id, score);
    EXPECT_EQ(recording, c.recording) << c.saved;
    EXPECT_EQ(answer, c.answer) << c.saved;
    EXPECT_EQ(score, c.score) << c.saved;
  }
}

// A Chinese saved answer, percent-encoded twice by python from its UTF-8 bytes, comes back as it was.
TEST_F(ExamTest, ChineseSavedAnswerResumesUnchanged) {
  // The right answer is 答案 and the saved one is longer, so the question must come out as not
  // correct while the saved text is shown in full.
  Write("unit_zip_dl/5/41/data.json",
        R"({"name":"p","partList":[{"id":1,"name":"n","actionList":[{"actionType":1,"id":2,"questionList":[{"id":7,"answer":"答案"}]}]}]})");
  // The saved answer passes through the C++ literal, the single-quoted shell argument and JSON.
  // The three backslashes and the quote in the source leave one backslash and a quote for JSON, so
  // the answer itself contains plain quotes around 甲.
  const std::string saved = RunCommand(
      "python3 -c 'import sys,urllib.parse as u; q=lambda s:u.quote(s,safe=\"-_.!~*()\\x27\");"
      "sys.stdout.write(q(q(sys.argv[1])))' '[{\"questionList\":[{\"questionId\":7,\"webRecordAudio\":\"\",\"score\":0,"
      "\"userAnswer\":\"答案 \\\"甲\\\"\"}]}]'");
  Page("pop_listenspeakexamtest_level2.tpl", "unitId=41&unitType=5&tempQuestionContent=" + saved);
  // The quotes in the answer are escaped again when the text is written. On failure the whole
  // stored text is printed, as a failed search alone would not show what differs.
  EXPECT_NE(Stored("JSON_EVALSTR1751").find(R"("recId":"7","isCorrect":false,"userAnswer":"答案 \"甲\"","userScore":0.0)"),
            std::string::npos)
      << Stored("JSON_EVALSTR1751");
}

// The cover: the same part summary as the test page, the saved answers passed on still encoded.
TEST_F(ExamTest, CoverPartsScoresAndSavedAnswersPassedOn) {
  // The same paper as in the test page's test is used, so the total and the part summary must
  // agree with the values expected there.
  Write("unit_zip_dl/5/40/data.json", kPaper);
  // The order type is turned round for the page: 0 gives EVAL_STATE 1 here, and 1 gives 0 for the
  // second paper below.
  runner::SetCurUserOrderType(0);
  auto page = Page("pop_listenspeakexamtest.tpl", "caller=c&unitId=40&unitType=5&taskId=3&tempQuestionContent=%255B&tempActionId=2x",
                   "exam_cover.tpl");
  EXPECT_EQ(Var(page, "UNIT_NAME"), "期中 \"A\"");
  // "%255B" would break as JSON if it were decoded, but the cover does not look into it. It must
  // not decode it even once either, because the test page expects the doubly encoded form.
  EXPECT_EQ(Var(page, "UNIT_TEMPQUESTIONCONTENT"), "%255B");
  EXPECT_EQ(Var(page, "UNIT_TEMPACTIONID"), "2");
  EXPECT_EQ(Var(page, "EVAL_STATE"), "1");
  EXPECT_EQ(Var(page, "TOTAL_SCORE"), "12.5");
  EXPECT_EQ(Var(page, "ANSWER_URL"), "../unit_zip_dl/5/40/ans1.html");
  EXPECT_EQ(Var(page, "JSON_ZNODES"), "JSON_ZNODES214");
  EXPECT_EQ(Stored("JSON_ZNODES214"),
            R"([{"itemId":"11","itemScore":9.5,"name":"听力","answerUrl":"../unit_zip_dl/5/40/ans1.html"},)"
            R"({"itemId":"12","itemScore":3.0,"name":"","answerUrl":"../unit_zip_dl/5/40/ans2.html"}])");
  // Steps without choice or spoken questions score nothing; a first part without an answer sheet
  // leaves no answer address while a later part keeps its own.
  Write("unit_zip_dl/5/42/data.json",
        R"({"partList":[{"id":1,"name":"a","actionList":[{"actionType":2,"questionList":[{"score":5}]},)"
        R"({"actionType":4,"questionList":[{"score":5}]},{"actionType":6,"questionList":[{"score":5}]}]},)"
        R"({"id":2,"name":"b","answerView":{"fileName":"x.html"}}]})");
  runner::SetCurUserOrderType(1);
  // This paper has no name, and its second part has no steps; both are accepted, giving an empty
  // name and a score of 0.
  auto bare = Page("pop_listenspeakexamtest.tpl", "unitId=42&unitType=5", "exam_cover.tpl");
  EXPECT_EQ(Var(bare, "EVAL_STATE"), "0");
  EXPECT_EQ(Var(bare, "UNIT_NAME"), "");
  EXPECT_EQ(Var(bare, "TOTAL_SCORE"), "0");
  // The address is not taken from the next part that has a sheet: part 2 names "x.html", and the
  // variable still stays empty.
  EXPECT_EQ(Var(bare, "ANSWER_URL"), "");
  // A part without a sheet has no "answerUrl" member at all, rather than an empty one. The scores
  // read 0.0 in this text, while the total in the page variable reads "0".
  EXPECT_EQ(Stored("JSON_ZNODES214"),
            R"([{"itemId":"1","itemScore":0.0,"name":"a"},{"itemId":"2","itemScore":0.0,"name":"b","answerUrl":"../unit_zip_dl/5/42/x.html"}])");
}

}  // namespace
