/*
 * Renders the dubbing, question set, test answer and picture book pages with chosen query strings
 * and compares the page variables. The dubbing frame tests first lay out resource folders below
 * unit_zip_dl, then check a second output as well: the list of lines, which the page puts into the
 * runner's template data and refers to by key. That store outlives a render, so the tests plant a
 * "stale" value to see whether it was replaced. Lengths, encodings and encrypted text are worked
 * out by outside programs, so the expected values do not come from the code under test.
 */
#include <gtest/gtest.h>

#include "platform/codepage/codepage.h"
#include "vbxclient/voxbee/pages/contests/tests/task_fixture.h"
#include "vbxclient/voxbee/pages/kit/query.h"
#include "vbxclient/voxbee/runner/pages.h"

namespace contest_task_test {
namespace {

using TaskPages = ContestTaskTest;

// The values mix the forms a number can take: "3x" is read as 3, "-4" keeps its sign and "abc"
// becomes 0. The escaped space in paramData must reach the page still escaped.
constexpr char kContext[] = "caller=pop&stageId=3x&activityId=12&resGroupId=-4&resId=abc&fileId=9&uploadAudio=1&"
                            "showScore=2&paramData=a%20b";

TEST_F(TaskPages, DubbingOuterPageServesBothNamesAlike) {
  SetCurUserName("学生甲");
  const std::string one = Html("dubbing.tpl", "pop_kydsdubbing.tpl", kContext);
  // The whole HTML is compared, so the two page names may not differ even outside the page
  // variables.
  EXPECT_EQ(one, Html("dubbing.tpl", "pop_kydsdubbingoldExt.tpl", kContext));
  auto page = page_templates::ReadPage(one);
  const char* expected[][2] = {{"_CALLER_", "pop"}, {"STAGE_ID", "3"},          {"ACTIVITY_ID", "12"},
                               {"RES_GROUP_ID", "-4"}, {"RES_ID", "0"},          {"FILE_ID", "9"},
                               {"UPLOAD_AUDIO", "1"},  {"SHOW_SCORE", "2"},      {"USER_NAME", "学生甲"},
                               {"PARAM_DATA", "a%20b"}};
  for (auto& [name, value] : expected) EXPECT_EQ(Var(page, name), value) << name;
}

// Adds a resource package to the task fixture: a folder below AcitivityRes with a data.json, which
// the frame finds through the fileId of its query.
class DubbingFrame : public ContestTaskTest {
 protected:
  // Writes only the data.json. Music is added separately with Mp3, so a test can leave it out and
  // get the default length.
  void Package(const std::string& folder, const std::string& data_json) {
    Write("unit_zip_dl/AcitivityRes/" + folder + "/data.json", data_json);
  }
  // Two lines that between them cover the time forms: "00:01.5" gives 1.5 and "01:02.125" gives
  // 62.125, while the three-part "1:02:03" and "x" are not accepted and give -1. The quotes in the
  // title, the space in the file names and the markup characters in the second line exercise the
  // different escapes.
  static constexpr char kData[] =
      R"({"cartoon":{"name":"The \"big\" day","video":"my clip.mp4","bgMusic":"bg.mp3","previewImg":"pre view.jpg",)"
      R"("datFile":"eval.dat"},"detailList":[)"
      R"({"role":"A","content":"hello","senId":1,"startTime":"00:01.5","endTime":"00:04","duration":"00:02.5","priority":2},)"
      R"({"role":"B & C","content":"<hi>","senId":2,"startTime":"1:02:03","endTime":"01:02.125","duration":"x","priority":0}]})";
};

TEST_F(DubbingFrame, ClipMediaLinesAndRecordingsFromTheResourceData) {
  Package("9", kData);
  // The encoded file need not last exactly 4.6 seconds, so the expected length is the one ffprobe
  // reports.
  const std::string length = Mp3("unit_zip_dl/AcitivityRes/9/bg.mp3", 4.6);
  Joined(12, 3);
  // A result with a score of 88 for this stage and activity. The frame is still expected to show a
  // score of 0 and no result id.
  Sql("INSERT INTO vbx_resultlist(resultUuid,objId,unitId,type,actionType,fraction,taskTime,isLocalOnly,isReady,state,"
      "fileNo,isUploaded) VALUES('r',-3,12,0,0,88,'t',0,1,0,0,0);");
  auto page = Page("dubbing_ifm.tpl", "pop_kydsdubbing_ifm.tpl", "stageId=3&activityId=12&fileId=9&resId=5");
  EXPECT_EQ(Var(page, "STAGE_IS_JOINED"), "1");
  EXPECT_EQ(Var(page, "RESULT_SCORE"), "0");
  EXPECT_EQ(Var(page, "RESULT_UUID"), "");
  // The title gets a backslash before its quotes, unlike the dubbing text further down, which is
  // escaped as HTML.
  EXPECT_EQ(Var(page, "DISP_TITLE"), "The \\\"big\\\" day");
  // Whole seconds of the music as ffprobe measures them.
  EXPECT_EQ(Var(page, "RECORD_TIME"), std::to_string(int(std::stod(length)))) << length;
  EXPECT_EQ(Var(page, "DATE_PLAYMP3"), "bg.mp3");
  EXPECT_EQ(Var(page, "DATE_PLAYMP4"), "my clip.mp4");
  // The picture address keeps the space of "pre view.jpg" as it is, while the clip address below
  // has its file name percent-encoded.
  EXPECT_EQ(Var(page, "DATE_PLAYJPG"), "vbxapp://webapps/unit_zip_dl/AcitivityRes/9/pre view.jpg");
  const std::string url = Var(page, "DATE_PLAYMP4URL");
  const std::string prefix = "vbxapp://webapps/unit_zip_dl/AcitivityRes/9/";
  ASSERT_EQ(url.substr(0, prefix.size()), prefix);
  EXPECT_EQ(url.substr(prefix.size()),
            RunCommand("python3 -c 'import sys,urllib.parse;sys.stdout.write(urllib.parse.quote(\"my clip.mp4\",safe=\"-._~\"))'"));
  EXPECT_EQ(Var(page, "EVAL_DAT"), "eval.dat");
  // Role and content HTML-escaped inside the markup.
  EXPECT_EQ(Var(page, "DATE_DUBBINGTXT"), "<p>A:hello</p><p>B &amp; C:&lt;hi&gt;</p>");
  EXPECT_EQ(Var(page, "EVAL_SID"), "0");
  // The variable holds only the key under which the list is stored, not the list itself.
  EXPECT_EQ(Var(page, "JSON_MP3RECS"), "JSON_MP3RECS_198");
  const std::string lines = Stored("JSON_MP3RECS_198");
  EXPECT_EQ(lines,
            R"([{"senId":1,"stime":1.5,"etime":4.0,"duration":2.5,"priority":2,"mp3":""},)"
            R"({"senId":2,"stime":-1.0,"etime":62.125,"duration":-1.0,"priority":0,"mp3":""}])");
  // Python reads the text and writes it back compactly. Equal bytes show that it is valid JSON
  // without extra spaces and with numbers in the same form, such as 4.0.
  EXPECT_EQ(page_templates::PythonCompact(lines), lines);

  // Another stage of the same activity is not joined.
  EXPECT_EQ(Var(Page("dubbing_ifm.tpl", "pop_kydsdubbing_ifm.tpl", "stageId=4&activityId=12&fileId=9"),
                "STAGE_IS_JOINED"),
            "0");
}

TEST_F(DubbingFrame, UnreadableDataAndMissingParts) {
  // An empty `stored` means that the stored list is not compared. The other expected values are
  // compared even when they are empty.
  struct Case {
    const char* name;
    const char* file_id;
    std::string data;  // "" writes no file
    const char* title;
    const char* record_time;
    const char* mp4;
    const char* script;
    const char* sid;
    const char* stored;
  };
  // Either prefix makes otherwise good data unreadable as a whole: the page falls back to its
  // defaults and does not keep the parts after the prefix.
  const std::string bom = "\xEF\xBB\xBF" + std::string(kData);
  const std::string comment = "/* c */" + std::string(kData);
  // The record time is 3 whenever no music can be measured. The sentence id is "0" as soon as the
  // data has a detailList, even an empty one, and stays empty without it.
  const Case cases[] = {
      {"no file", "9", "", "", "3", "", "", "", "[]"},
      {"byte-order mark", "9", bom, "", "3", "", "", "", "[]"},
      {"comment", "9", comment, "", "3", "", "", "", "[]"},
      {"not an object", "9", "[1,2]", "", "3", "", "", "", "[]"},
      {"no cartoon", "9", R"({"detailList":[{"role":"A","content":"x","startTime":"00:01"}]})", "", "3", "",
       "<p>A:x</p>", "0", R"([{"senId":0,"stime":1.0,"etime":-1.0,"duration":-1.0,"priority":0,"mp3":""}])"},
      {"empty lines", "9", R"({"cartoon":{"name":"t","video":"v.mp4","bgMusic":"none.mp3"},"detailList":[]})", "t",
       "3", "v.mp4", "", "0", "[]"},
      {"music not MPEG", "9", R"({"cartoon":{"name":"t","bgMusic":"data.json"}})", "t", "3", "", "", "", "[]"},
      {"music outside", "9", R"({"cartoon":{"name":"t","bgMusic":"../8/bg.mp3"}})", "t", "3", "", "", "", "[]"},
      {"folder up", "..", "", "", "3", "", "", "", "[]"},
      {"folder through a separator", "../AcitivityRes/8", "", "", "3", "", "", "", "[]"},
      {"folder itself", ".", "", "", "3", "", "", "", "[]"},
      {"no folder name: the resource root", "", "", "The \\\"big\\\" day", "3", "my clip.mp4",
       "<p>A:hello</p><p>B &amp; C:&lt;hi&gt;</p>", "0", ""},
  };
  // Folder 8 is complete and has six seconds of music. A path that climbed into it would therefore
  // show its title, or 6 in place of the default 3.
  Package("8", kData);
  Mp3("unit_zip_dl/AcitivityRes/8/bg.mp3", 6);
  // Lies where a fileId of ".." would lead, so reading it would show up as a title.
  Write("unit_zip_dl/data.json", kData);
  // Must be read for an empty fileId but not for ".", although both point at this folder.
  Write("unit_zip_dl/AcitivityRes/data.json", kData);
  for (const Case& c : cases) {
    // The cases share folder 9, so it is removed to keep the data of one case from being read by
    // the next.
    std::filesystem::remove_all(app_ / "unit_zip_dl/AcitivityRes/9");
    if (!c.data.empty()) Package("9", c.data);
    // Planted before each render to show that the list is replaced even when there is no data, in
    // which case "[]" is stored.
    runner::SetHtmlTemplateData("JSON_MP3RECS_198", "stale");
    auto page = Page("dubbing_ifm.tpl", "pop_kydsdubbing_ifm.tpl", std::string("fileId=") + c.file_id);
    EXPECT_EQ(Var(page, "DISP_TITLE"), c.title) << c.name;
    EXPECT_EQ(Var(page, "RECORD_TIME"), c.record_time) << c.name;
    EXPECT_EQ(Var(page, "DATE_PLAYMP4"), c.mp4) << c.name;
    EXPECT_EQ(Var(page, "DATE_DUBBINGTXT"), c.script) << c.name;
    EXPECT_EQ(Var(page, "EVAL_SID"), c.sid) << c.name;
    EXPECT_EQ(Var(page, "JSON_MP3RECS"), "JSON_MP3RECS_198") << c.name;
    if (*c.stored) {
      EXPECT_EQ(Stored("JSON_MP3RECS_198"), c.stored) << c.name;
    }
  }
  // Without unit_zip_dl nothing is read or stored.
  std::filesystem::remove_all(app_ / "unit_zip_dl");
  runner::SetHtmlTemplateData("JSON_MP3RECS_198", "stale");
  auto page = Page("dubbing_ifm.tpl", "pop_kydsdubbing_ifm.tpl", "fileId=9");
  // An empty key tells this state apart from a package without data, where the key is still given
  // and the list under it is empty.
  EXPECT_EQ(Var(page, "JSON_MP3RECS"), "");
  EXPECT_EQ(Var(page, "RECORD_TIME"), "3");
  EXPECT_EQ(Stored("JSON_MP3RECS_198"), "stale");
}

// The music named in UTF-8 by data.json is measured also inside a program folder with a Chinese
// name.
TEST_F(DubbingFrame, MusicLengthUnderChineseNames) {
  // Covers Chinese characters in the program folder, in the music name and in both, since the two
  // names reach the path from different sources.
  const struct {
    const char* program;
    const char* music;
  } cases[] = {{"程序", "bg.mp3"}, {"app", "背景.mp3"}, {"程序", "背景.mp3"}};
  for (const auto& c : cases) {
    const std::string program = c.program;
    // Only the runner's folder moves. The fixture still writes relative to app_, which is why the
    // paths below begin with the program folder.
    runner_.SetAppFolder(path::FsPath::FromSystem(app_ / program));
    Write(program + "/unit_zip_dl/AcitivityRes/9/data.json",
          std::string(R"({"cartoon":{"name":"t","bgMusic":")") + c.music + R"("}})");
    // The length is cut to whole seconds and not rounded, so about 5.67 gives "5". It also differs
    // from the default 3, which would mean that the file was not found.
    Mp3(program + "/unit_zip_dl/AcitivityRes/9/" + c.music, 5.67);
    auto page = Page("dubbing_ifm.tpl", "pop_kydsdubbing_ifm.tpl", "fileId=9");
    EXPECT_EQ(Var(page, "DATE_PLAYMP3"), c.music) << c.program << " " << c.music;
    EXPECT_EQ(Var(page, "RECORD_TIME"), "5") << c.program << " " << c.music;
  }
}

TEST_F(TaskPages, QuestionSetSwitchesAndTheRunnersUser) {
  struct Case {
    const char* query;
    const char* submit;
    const char* close;
    const char* train;
  };
  // Only the exact lower-case "true" switches an option on; "True", "TRUE" and "1" count as off.
  // The close button is the opposite of the submit button.
  const Case cases[] = {
      {"submitBtn=true&trainShowScore=true", "1", "0", "1"},
      {"submitBtn=True&trainShowScore=1", "0", "1", "0"},
      {"submitBtn=1&trainShowScore=TRUE", "0", "1", "0"},
      {"", "0", "1", "0"},
  };
  for (const Case& c : cases) {
    auto page = Page("taotiex.tpl", "pop_kydstaotiEx.tpl", c.query);
    EXPECT_EQ(Var(page, "SUBMIT_BTN"), c.submit) << c.query;
    EXPECT_EQ(Var(page, "DISPALY_CLOSE_BTN"), c.close) << c.query;
    EXPECT_EQ(Var(page, "TRAINSHOWSCORE"), c.train) << c.query;
  }
  auto page = Page("taotiex.tpl", "pop_kydstaotiEx.tpl",
                   "caller=c&paperId=&score=87.5&stageId=007&activityId=12&resGroupId=x&userId=99");
  // Stage and group are passed on as text here, so "007" keeps its zeros and "x" is not turned
  // into 0. The userId of the query is ignored in favour of the logged-in user, 7.
  const char* expected[][2] = {{"_CALLER_", "c"},     {"PAPER_ID", ""},       {"STAGESCORE", "87.5"},
                               {"STAGE_ID", "007"},   {"ACTIVITY_ID", "12"},  {"RESGROUP_ID", "x"},
                               {"USER_ID", "7"}};
  for (auto& [name, value] : expected) EXPECT_EQ(Var(page, name), value) << name;
  // Even with a user id of -1 the page does not fall back to the 99 of the query.
  SetCurUserId(-1);
  EXPECT_EQ(Var(Page("taotiex.tpl", "pop_kydstaotiEx.tpl", "userId=99"), "USER_ID"), "-1");
}

TEST_F(TaskPages, TestAnswerPageNumbersAndTextsByteForByte) {
  auto page = Page("test_answer.tpl", "pop_kydstest_answer.tpl",
                   "caller=c&stageId=7x&activityId=12&resGroupId=3&fileId=f%2F1&url=http%3A%2F%2Fa%2Fb%3Fc&result=r%25");
  // The ids are read as numbers, "7x" as 7 and the absent resId as 0, while file, address and
  // result keep their percent escapes undecoded.
  const char* expected[][2] = {{"_CALLER_", "c"}, {"STAGE_ID", "7"},   {"ACTIVITY_ID", "12"},
                               {"RES_GROUP_ID", "3"}, {"RES_ID", "0"}, {"FILE_ID", "f%2F1"},
                               {"URL", "http%3A%2F%2Fa%2Fb%3Fc"},      {"RESULT", "r%25"}};
  for (auto& [name, value] : expected) EXPECT_EQ(Var(page, name), value) << name;
}

TEST_F(TaskPages, PictureBookTitleSubmitAddressAndUser) {
  const std::string address = "http://127.0.0.1/act/pictureBookRecord?x=1";
  // The text is padded with zero bytes to whole eight-byte blocks before encryption, so the page
  // has to drop that padding to get the address back.
  const std::string hex = OpensslDesHex(address);
  // Empty output means that openssl did not deliver. Stopping here avoids a misleading mismatch in
  // the first case.
  ASSERT_FALSE(hex.empty());
  // "中文" in Base64 by the base64 program, with and without its lost "=" signs.
  const std::string title = RunCommand("printf '中文!' | base64 | tr -d '\\n'");
  // 中文! is seven bytes, one more than two groups of three, hence the two "=" signs that a query
  // may lose.
  ASSERT_EQ(title, "5Lit5paHIQ==");
  struct Case {
    std::string query;
    const char* name;
    std::string submit;
  };
  // Names decode with or without their "=" signs. An escaped plus ends the name: what stands
  // before it is kept, and nothing is left when it comes first. Hex with one digit missing, or far
  // too long, gives an empty address instead of a partly decrypted one.
  const Case cases[] = {
      {"name=5Lit5paH&submitURL=" + hex, "中文", address},
      {"name=5Lit5paHIQ&submitURL=" + hex.substr(1), "中文!", ""},
      {"name=" + title, "中文!", ""},
      {"name=5Lit%2B5paH", "中", ""},
      {"name=%2B5paH", "", ""},
      {"submitURL=" + std::string(40000, 'A'), "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    auto page = Page("rokt.tpl", "pop_kydsrokt.tpl", c.query);
    // The query is shortened in the failure message because one case is 40000 characters long.
    EXPECT_EQ(Var(page, "UNIT_NAME"), c.name) << c.query.substr(0, 60);
    EXPECT_EQ(Var(page, "SUBMITURL"), c.submit) << c.query.substr(0, 60);
  }
  auto page = Page("rokt.tpl", "pop_kydsrokt.tpl",
                   "caller=c&unitId=01&unitType=51&score=087&stageId=003&activityId=0012&pictureType=2&eventId=77&"
                   "trainShowScore=true&userId=99");
  // Values are passed on as text with their leading zeros, and trainShowScore stays "true" instead
  // of becoming "1" as on the question set page.
  const char* expected[][2] = {{"_CALLER_", "c"},      {"UNIT_ID", "01"},     {"UNIT_TYPE", "51"},
                               {"STAGESCORE", "087"},  {"STAGE_ID", "003"},   {"ACTIVITY_ID", "0012"},
                               {"PICTURETYPE", "2"},   {"EVENTID", "77"},     {"USERID", "7"},
                               {"TRAINSHOWSCORE", "true"}};
  for (auto& [name, value] : expected) EXPECT_EQ(Var(page, name), value) << name;
  SetCurUserId(-1);
  EXPECT_EQ(Var(Page("rokt.tpl", "pop_kydsrokt.tpl", ""), "USERID"), "-1");
}

}  // namespace
}  // namespace contest_task_test
