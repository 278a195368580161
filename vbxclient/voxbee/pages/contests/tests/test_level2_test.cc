/*
 * Renders the level 2 test page from a list.xml in a resource folder and checks what becomes of
 * it. The page gives its results in two ways: short values as page variables, and the tree,
 * recordings, sections and proposals as JSON in the runner's template data, with the variables
 * holding the keys. Since stored data outlives a render, the tests plant markers to tell a list
 * that was rewritten from one left alone. Results and the joined state come from database rows
 * added before the render.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/codepage/codepage.h"
#include "vbxclient/voxbee/pages/contests/tests/contest_fixture.h"
#include "vbxclient/voxbee/runner/flags.h"
#include "vbxclient/voxbee/runner/pages.h"

namespace {

using contest_test::ContestTest;
using contest_test::Var;

// A small list with the edge cases built in. Times need three parts, so "1:30" and "x" are
// unreadable, and "n/a" is no score. Item Q2 has no recordings, the report address is empty, the
// requirement has a line break and an apostrophe, and recording numbers start again at 1 within an
// item.
constexpr char kList[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<xml><videoUrl>v.mp4</videoUrl><overlayUrl>o.png</overlayUrl><answerUrl>a.html</answerUrl><reportUrl></reportUrl>
<unitName>测试 "One"</unitName><playBeep>Yes</playBeep>
<sections>
 <section><secId>1</secId><secName>Part A</secName><stime>0:00:10</stime><etime>1:30</etime><items>
  <item><itemId>1</itemId><itemName>Q1</itemName><itemScore>2.5</itemScore><stime>0:00:11</stime><etime>0:00:20</etime>
   <mp3Recs><mp3Rec><recId>1</recId><stime>0:00:12</stime><etime>0:00:15</etime><evalType>PA</evalType></mp3Rec>
   <mp3Rec><recId>2</recId><stime>0:00:16</stime><etime>0:00:19</etime><evalType>PB</evalType></mp3Rec></mp3Recs></item>
  <item><itemId>2</itemId><itemName>Q2</itemName><itemScore>2.5</itemScore><stime>0:01:30</stime><etime>x</etime></item>
 </items></section>
 <section><secId>2</secId><secName>Part B</secName><stime>0:02:00</stime><etime>0:03:00</etime><items>
  <item><itemId>3</itemId><itemName>Q3</itemName><itemScore>n/a</itemScore><stime>0:02:01</stime><etime>0:02:59</etime>
   <mp3Recs><mp3Rec><recId>1</recId><stime>0:02:02</stime><etime>0:02:50</etime><evalType>PC</evalType></mp3Rec></mp3Recs></item>
 </items></section>
</sections>
<evaluation><requirement>Speak up,
don't whisper</requirement><item><level>A</level><proposals><proposal>a&lt;b</proposal><proposal>ok</proposal></proposals></item></evaluation>
</xml>)";

// Joins the contest fixture with the level 2 template and with access to the JSON that the page
// stores.
class TestLevel2 : public ContestTest {
 protected:
  rapidjson::Document Test(const std::string& query) { return Page("test_level2.tpl", "pop_kydstest_level2.tpl", query); }
  std::string Stored(const std::string& key) { return AnsiToUtf8(runner::HtmlTemplateData(key)); }
  // JsEscape undone: the backslash before quotes taken away.
  static std::string Unescaped(std::string text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      // Only a backslash directly before a quote is dropped; others are kept, so JSON escapes such
      // as \n survive.
      if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\'')) continue;
      out += text[i];
    }
    return out;
  }
};

TEST_F(TestLevel2, TreeRecordingsSectionsAndProposals) {
  Write("unit_zip_dl/AcitivityRes/77/list.xml", kList);
  // Shows up as IFLY_ACTIVITY_ENABLE below. The test of the defaults leaves it alone and expects
  // "0".
  runner::SetXfSpeechEvaluationForActivityEnable(true);
  const rapidjson::Document page =
      Test("caller=main&stageId=3&activityId=12abc&resGroupId=2&resId=40&fileId=77&uploadAudio=1&showScore=1");
  EXPECT_EQ(Var(page, "_CALLER_"), "main");
  EXPECT_EQ(Var(page, "ACTIVITY_ID"), "12");
  // The mark is the activity id plus a fixed offset: 12 gives 1073741836. The trailing "abc" of
  // the query is dropped before the addition.
  EXPECT_EQ(Var(page, "TEST_ID_MARK"), std::to_string(12 + 0x40000000));
  EXPECT_EQ(Var(page, "IFLY_ACTIVITY_ENABLE"), "1");
  EXPECT_EQ(Var(page, "PLAY_BEEP"), "1");
  // The video gets a full vbxapp address, whereas the overlay and answer files are given relative
  // to the page. An empty element stays empty and does not turn into the bare folder path.
  EXPECT_EQ(Var(page, "VIDEO_URL"), "vbxapp://webapps/unit_zip_dl/AcitivityRes/77/v.mp4");
  EXPECT_EQ(Var(page, "OVERLAY_URL"), "../unit_zip_dl/AcitivityRes/77/o.png");
  EXPECT_EQ(Var(page, "ANSWER_URL"), "../unit_zip_dl/AcitivityRes/77/a.html");
  EXPECT_EQ(Var(page, "REPORT_URL"), "");
  // 2.5 + 2.5 + 0, because the unreadable score of Q3 counts as nothing.
  EXPECT_EQ(Var(page, "TOTAL_SCORE"), "5");
  // The line break is removed without leaving a space, and the apostrophe gets a backslash.
  EXPECT_EQ(Var(page, "REQUIREMENT"), "Speak up,don\\'t whisper");
  EXPECT_EQ(Var(page, "JSON_ZNODES"), "JSON_ZNODES477");
  EXPECT_EQ(Var(page, "JSON_MP3RECS"), "JSON_MP3RECS485");
  EXPECT_EQ(Var(page, "JSON_SECTION"), "JSON_SECTION_414");
  EXPECT_EQ(Var(page, "PROPOSAL"), "PROPOSAL467");
  const std::string nodes = Stored("JSON_ZNODES477");
  // Nodes are numbered in document order across the levels, and pId refers to those numbers: Q3 is
  // node 6 below Part B, node 5. The itemId joins section and item, as in "2.3". A time of
  // "0:01:30" becomes 90 seconds, an unreadable one -1.
  EXPECT_EQ(nodes,
            R"([{"id":1,"pId":0,"name":"测试 \"One\"","open":true,"canPlay":false},)"
            R"({"id":2,"pId":1,"name":"Part A","open":true,"canPlay":true,"stime":10,"etime":-1},)"
            R"({"id":3,"pId":2,"name":"Q1","canPlay":true,"itemId":"1.1","stime":11,"etime":20,"itemScore":2.5},)"
            R"({"id":4,"pId":2,"name":"Q2","canPlay":true,"itemId":"1.2","stime":90,"etime":-1,"itemScore":2.5},)"
            R"({"id":5,"pId":1,"name":"Part B","open":true,"canPlay":true,"stime":120,"etime":180},)"
            R"({"id":6,"pId":5,"name":"Q3","canPlay":true,"itemId":"2.3","stime":121,"etime":179,"itemScore":0.0}])");
  const std::string recs = Stored("JSON_MP3RECS485");
  // The id joins section, item and recording, because recording numbers alone repeat: both Q1 and
  // Q3 have a recording 1. Q2 has none and adds no entry.
  EXPECT_EQ(recs, R"([{"recId":"1.1.1","stime":12,"etime":15,"evalType":"PA","mp3":""},)"
                  R"({"recId":"1.1.2","stime":16,"etime":19,"evalType":"PB","mp3":""},)"
                  R"({"recId":"2.3.1","stime":122,"etime":170,"evalType":"PC","mp3":""}])");
  const std::string sections = Stored("JSON_SECTION_414");
  // A section's score is the sum of its items, 2.5 + 2.5 for Part A.
  EXPECT_EQ(sections, R"([{"secId":"1","secName":"Part A","secScore":5.0},{"secId":"2","secName":"Part B","secScore":0.0}])");
  const std::string proposals = Stored("PROPOSAL467");
  // Unlike the other three lists, this one is stored with a backslash before its quotes, and the <
  // of the first proposal is stored as &lt;.
  EXPECT_EQ(proposals, R"([{\"level\":\"A\",\"proposals\":[\"a&lt;b\",\"ok\"]}])");
  // python3's json reads each text (the proposals after JsEscape is undone) and writes the same bytes.
  for (const std::string& text : {nodes, recs, sections, Unescaped(proposals)})
    EXPECT_EQ(page_templates::PythonCompact(text), text);
}

TEST_F(TestLevel2, ResultJoinFlagAndDefaults) {
  Stage(12, 3, "310100", 1, {{"isJoined", "1"}});
  // The stage is stored as a negative number in a result. Of two results for resource 40 the first
  // one added is shown, not the latest: 85.5 and not 60.
  Result("first", -3, 12, 2, 40, 85.5);
  Result("second", -3, 12, 2, 40, 60);
  // The same stage without the minus sign, for resource 41, so that the render below must find no
  // result.
  Result("plus", 3, 12, 2, 41, 60);
  rapidjson::Document page = Test("stageId=3&activityId=12&resGroupId=2&resId=40");
  EXPECT_EQ(Var(page, "RESULT_UUID"), "first");
  EXPECT_EQ(Var(page, "RESULT_SCORE"), "85.5");
  EXPECT_EQ(Var(page, "IS_JOINED"), "1");
  page = Test("stageId=3&activityId=12&resGroupId=2&resId=41");
  EXPECT_EQ(Var(page, "RESULT_UUID"), "");
  EXPECT_EQ(Var(page, "RESULT_SCORE"), "0");
  // No parameters: zeros, the mark alone, list.xml of AcitivityRes itself.
  runner::SetHtmlTemplateData("JSON_SECTION_414", "[1]");
  // The videoUrl is there to show that elements below a foreign root are ignored.
  Write("unit_zip_dl/AcitivityRes/list.xml", "<other><videoUrl>v.mp4</videoUrl></other>");
  page = Test("");
  for (const char* n : {"STAGE_ID", "ACTIVITY_ID", "RES_GROUP_ID", "RES_ID", "UPLOAD_AUDIO", "SHOW_SCORE", "IS_JOINED",
                        "IFLY_ACTIVITY_ENABLE", "PLAY_BEEP", "TOTAL_SCORE"})
    EXPECT_EQ(Var(page, n), "0") << n;
  EXPECT_EQ(Var(page, "TEST_ID_MARK"), "1073741824");
  // Another root element still loads: the root node alone, empty lists.
  EXPECT_EQ(Var(page, "VIDEO_URL"), "");
  EXPECT_EQ(Stored("JSON_ZNODES477"), R"([{"id":1,"pId":0,"name":"","open":true,"canPlay":false}])");
  EXPECT_EQ(Stored("JSON_SECTION_414"), "[]");
  EXPECT_EQ(Stored("PROPOSAL467"), "[]");
}

TEST_F(TestLevel2, WithoutAListOnlyTheTreeAndRecordingsAreStored) {
  // Three markers in the store: after a render without a list the tree must have become "[]",
  // while sections and proposals still hold what was planted.
  runner::SetHtmlTemplateData("JSON_SECTION_414", "[1]");
  runner::SetHtmlTemplateData("PROPOSAL467", "[2]");
  runner::SetHtmlTemplateData("JSON_ZNODES477", "[3]");
  // A list.xml one level up is not read through a fileId of "..", nor anything through "a/..".
  Write("unit_zip_dl/list.xml", kList);
  Write("unit_zip_dl/AcitivityRes/a/list.xml", kList);
  // The climbing names are tried with a plain and an escaped separator. "." names the resource
  // folder itself, and "missing" is a proper name with no folder behind it.
  for (const char* file_id : {"..", "a/..", "a%2F..", "missing", "."}) {
    SCOPED_TRACE(file_id);
    const rapidjson::Document page = Test(std::string("fileId=") + file_id);
    EXPECT_EQ(Var(page, "VIDEO_URL"), "");
    // The section list left in the store is not offered to the page, since its key is empty.
    EXPECT_EQ(Var(page, "JSON_SECTION"), "");
    // Empty here, and not the "0" given when a list loads without a playBeep element.
    EXPECT_EQ(Var(page, "PLAY_BEEP"), "");
    EXPECT_EQ(Stored("JSON_ZNODES477"), "[]");
    EXPECT_EQ(Stored("JSON_MP3RECS485"), "[]");
    EXPECT_EQ(Stored("JSON_SECTION_414"), "[1]");
    EXPECT_EQ(Stored("PROPOSAL467"), "[2]");
  }
}

}  // namespace
