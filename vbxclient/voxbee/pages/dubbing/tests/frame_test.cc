/*
 * Checks the extended dubbing frame by rendering it against clip files, database rows and a
 * school-service double. A test writes a clip's data.json, may add a task, a result or saved
 * progress, and then renders the page through Frame. The page's JSON_DETAIL holds only a key; the
 * sentence list lies in the runner's template data under that key, so Stored is read after the
 * render. That store outlives one render, which is why some tests plant a marker in it first.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/system/system.h"
#include "vbxclient/voxbee/pages/dubbing/tests/dubbing_fixture.h"
#include "vbxclient/voxbee/runner/pages.h"

namespace {

using dubbing_test::DubbingTest;
using page_templates::PythonCompact;
using page_templates::Rows;
using page_templates::RunCommand;
using page_templates::Var;

constexpr char kRoles[] = "vbxGate/api/data/cartoon/getCartoonDubRoles";

// One clip sentence of data.json.
std::string Sentence(const std::string& role, const std::string& content, const std::string& start,
                     const std::string& end, const std::string& duration, int sen = 1) {
  // The arguments go into the JSON text as they are, so a quote in one would have to arrive
  // escaped. The rest follows from sen: 2 gives id 102, 2.mp3 and t2, which shows where an
  // expected value came from.
  return R"({"role":")" + role + R"(","content":")" + content + R"(","senId":)" + std::to_string(sen) +
         R"(,"id":)" + std::to_string(100 + sen) + R"(,"startTime":")" + start + R"(","endTime":")" + end +
         R"(","duration":")" + duration + R"(","priority":2,"audioUrl":")" + std::to_string(sen) +
         R"(.mp3","translation":"t)" + std::to_string(sen) + R"("})";
}

class DubbingFrame : public DubbingTest {
 protected:
  void SetUp() override {
    DubbingTest::SetUp();
    // Without this folder the page leaves JSON_DETAIL empty and the stored list untouched, so it
    // has to exist before a list can be expected.
    std::filesystem::create_directories(app_ / "unit_zip_dl");
  }
  void Clip(const std::string& folder, const std::string& sentences) {
    // The blank in the video name has to become %20 in the play address, and the quotes in the
    // title have to come out escaped.
    Write("unit_zip_dl/" + folder + "/data.json",
          R"({"cartoon":{"video":"a b.mp4","bgMusic":"bg.mp3","previewImg":"p.jpg","name":"Say \"hi\"",)"
          R"("datFile":"e.dat"},"detailList":[)" + sentences + "]}");
  }
  rapidjson::Document Frame(const std::string& query, const char* name = "pop_dubbingExt_ifm.tpl") {
    return Page("frame.tpl", name, query);
  }
  std::string Stored() { return codepage::AnsiToUtf8(runner::HtmlTemplateData("JSON_DETAIL_1167")); }
  // The member names of each object of the stored list, "," between names and ";" after each.
  std::string Keys() {
    const std::string file = page_templates::WriteTemp(Stored(), ".keys");
    // Python's json keeps the members of an object in the order of the text, so the output shows
    // the order the page wrote.
    std::string out = RunCommand("python3 -c 'import json,sys\nfor o in json.load(open(sys.argv[1],encoding=\"utf-8\")):"
                                 " sys.stdout.write(\",\".join(o.keys())+\";\")' " + file);
    std::remove(file.c_str());
    return out;
  }
  // A saved progress row, its two texts encoded twice with python3's urllib.parse.quote.
  void Saved(int obj, int unit, const std::string& type, const std::string& list, const std::string& role) {
    // One quoting turns 小 into %E5%B0%8F, the second into %25E5%25B0%258F. No single quote is
    // left, so the result fits the SQL literal below; the temporary file keeps the plain text off
    // the shell's command line.
    const auto twice = [](const std::string& text) {
      const std::string file = page_templates::WriteTemp(text, ".plain");
      std::string out = RunCommand("python3 -c 'import sys,urllib.parse as u\n"
                                   "sys.stdout.write(u.quote(u.quote(open(sys.argv[1],encoding=\"utf-8\").read())))' " +
                                   file);
      std::remove(file.c_str());
      return out;
    };
    Sql("INSERT INTO vbx_cartoonTempData (resultUuid, objId, unitId, type, actionType, detailList, role) VALUES ('u', " +
        std::to_string(obj) + ", " + std::to_string(unit) + ", '" + type + "', 0, '" + twice(list) + "', '" +
        twice(role) + "');");
  }
  std::string OptionRows(const rapidjson::Value& page) { return Cells(page, "OPTION_INFO", {"OP_UNIT_NAME"}); }
};

// Member order of a list built from data.json, and of a saved list when an activity gives the
// roles: customizedPron follows priority.
constexpr char kDefaultKeys[] =
    "senId,deatilId,stime,etime,duration,priority,customizedPron,mp3,role,content,translation,evalWav,score;";
// Member order of a saved list when the roles come from its own sentences or from the task: the
// same 13 members, with customizedPron after translation.
constexpr char kLateKeys[] =
    "senId,deatilId,stime,etime,duration,priority,mp3,role,content,translation,customizedPron,evalWav,score;";

// The sentences cover the length correction. A length within the span stays: 0.5 between 9 and 10.
// A longer one is cut: 0.9 between 7.0 and 7.75 becomes 0.75, and 2.0 between 1.5 and 3.25 becomes
// 1.75. Sentence 3 spans just 0.125 and is expected at 0.25, which equals its end 8.0 less the
// previous end 7.75; sentence 1 spans nothing and gets 5.0, its whole end time.
TEST_F(DubbingFrame, SentencesOfTheClipWithTheirCorrectedLengths) {
  Clip("131/9", Sentence("Tom", "Hi", "0:05.000", "0:05.000", "0:01.000", 1) + "," +
                    Sentence("Amy", "Yes", "0:07.000", "0:07.750", "0:00.900", 2) + "," +
                    Sentence("Tom", "No", "0:07.875", "0:08.000", "0:00.300", 3) + "," +
                    Sentence("", "Quiet", "0:09.000", "0:10.000", "0:00.500", 4) + "," +
                    Sentence("A;B", "x", "1:02:03", "0:11.000", "0:01.000", 5) + "," +
                    Sentence("A;B", "y", "0:01.5", "0:03.25", "0:02.000", 6));
  const rapidjson::Document page = Frame("unitId=9&unitType=131");
  EXPECT_EQ(Var(page, "JSON_DETAIL"), "JSON_DETAIL_1167");
  // The start 1:02:03 with its two colons becomes -1.0, yet the sentence stays in the list with
  // its length of 1.0. The clip has no evalWav or score, so they are filled with an empty text and
  // 0.0.
  EXPECT_EQ(PythonCompact(Stored()),
            "[{\"senId\":1,\"deatilId\":101,\"stime\":5.0,\"etime\":5.0,\"duration\":5.0,\"priority\":2,"
            "\"customizedPron\":\"\",\"mp3\":\"1.mp3\",\"role\":\"Tom\",\"content\":\"Hi\",\"translation\":\"t1\","
            "\"evalWav\":\"\",\"score\":0.0},"
            "{\"senId\":2,\"deatilId\":102,\"stime\":7.0,\"etime\":7.75,\"duration\":0.75,\"priority\":2,"
            "\"customizedPron\":\"\",\"mp3\":\"2.mp3\",\"role\":\"Amy\",\"content\":\"Yes\",\"translation\":\"t2\","
            "\"evalWav\":\"\",\"score\":0.0},"
            "{\"senId\":3,\"deatilId\":103,\"stime\":7.875,\"etime\":8.0,\"duration\":0.25,\"priority\":2,"
            "\"customizedPron\":\"\",\"mp3\":\"3.mp3\",\"role\":\"Tom\",\"content\":\"No\",\"translation\":\"t3\","
            "\"evalWav\":\"\",\"score\":0.0},"
            "{\"senId\":4,\"deatilId\":104,\"stime\":9.0,\"etime\":10.0,\"duration\":0.5,\"priority\":2,"
            "\"customizedPron\":\"\",\"mp3\":\"4.mp3\",\"role\":\"\",\"content\":\"Quiet\",\"translation\":\"t4\","
            "\"evalWav\":\"\",\"score\":0.0},"
            "{\"senId\":5,\"deatilId\":105,\"stime\":-1.0,\"etime\":11.0,\"duration\":1.0,\"priority\":2,"
            "\"customizedPron\":\"\",\"mp3\":\"5.mp3\",\"role\":\"A;B\",\"content\":\"x\",\"translation\":\"t5\","
            "\"evalWav\":\"\",\"score\":0.0},"
            "{\"senId\":6,\"deatilId\":106,\"stime\":1.5,\"etime\":3.25,\"duration\":1.75,\"priority\":2,"
            "\"customizedPron\":\"\",\"mp3\":\"6.mp3\",\"role\":\"A;B\",\"content\":\"y\",\"translation\":\"t6\","
            "\"evalWav\":\"\",\"score\":0.0}]");
  EXPECT_EQ(Keys(), std::string(kDefaultKeys) + kDefaultKeys + kDefaultKeys + kDefaultKeys + kDefaultKeys + kDefaultKeys);
  // All roles: the first appearances, never the empty role; a role holding ";" each time.
  EXPECT_EQ(OptionRows(page), "全部角色,Tom,Amy,A;B,A;B,");
  EXPECT_EQ(Var(page, "UNIT_NAME"), "全部角色");
  EXPECT_EQ(Var(page, "EVAL_SID"), "0");
  EXPECT_EQ(Var(page, "DATE_PLAYMP3"), "bg.mp3");
  EXPECT_EQ(Var(page, "DATE_PLAYMP4"), "a b.mp4");
  EXPECT_EQ(Var(page, "DATE_PLAYJPG"), "vbxapp://webapps/unit_zip_dl/131/9/p.jpg");
  EXPECT_EQ(Var(page, "DATE_PLAYMP4URL"), "vbxapp://webapps/unit_zip_dl/131/9/a%20b.mp4");
  EXPECT_EQ(Var(page, "DISP_TITLE"), "Say \\\"hi\\\"");
  EXPECT_EQ(Var(page, "EVAL_DAT"), "e.dat");
}

// Activity 1 asks the service with resId and activity 2 with unitId, hence the ids 12 and 9;
// activity 3 asks nothing and takes the clip's sentences. A refused call or a data member that is
// no text leaves the roles empty, without falling back. Empty parts are skipped, so Tom;;Amy gives
// two options while ACTIVITYROLES keeps the raw text. In the last case the service wins over the
// roles of task 5.
TEST_F(DubbingFrame, RolesFromTheServiceTheTaskOrTheSentences) {
  Clip("42/9", Sentence("Tom", "Hi", "0:01", "0:02", "0:01"));
  Clip("131/9", Sentence("Zed", "Hi", "0:01", "0:02", "0:01"));
  // The number 3 and the entry of type 41 have to be passed over: the roles come from the entry
  // whose unitId and unitType both match, here Tom;Amy.
  Task(5, R"([3, {"unitId":9,"unitType":41,"paramData":"No"}, {"unitId":9,"unitType":42,"paramData":"Tom;Amy"}])", "Y");
  struct Case {
    const char* query;
    const char* reply;  // "" refuses
    const char* unit_name;
    const char* unit_name1;
    const char* options;
    const char* activity_roles;
    const char* request_id;  // "" no request
  } cases[] = {
      {"activity=1&resId=12&unitId=9&unitType=131", R"({"code":0,"data":"Tom;;Amy"})", "Tom", "", "Tom,Amy,",
       "Tom;;Amy", "12"},
      {"activity=2&resId=12&unitId=9&unitType=131", R"({"code":0,"data":"Amy"})", "Amy", "", "Amy,", "Amy", "9"},
      {"activity=1&resId=12&unitId=9&unitType=131", "", "", "", "", "", "12"},
      {"activity=1&resId=12&unitId=9&unitType=131", R"({"code":0,"data":{"role":1}})", "", "", "", "", "12"},
      {"activity=3&unitId=9&unitType=131", R"({"code":0,"data":"Tom"})", "全部角色", "", "全部角色,Zed,", "", ""},
      {"objId=5&unitId=9&unitType=42", R"({"code":0,"data":"X"})", "Tom;Amy", "Tom", "Tom,Amy,", "", ""},
      {"objId=5&unitId=9&unitType=42&activity=2", R"({"code":0,"data":"X;Y"})", "X", "", "X,Y,", "X;Y", "9"},
  };
  for (const Case& c : cases) {
    service_.ClearRequests();
    // An empty reply text stands for a refused call. Both branches set the failure mode, so no
    // case depends on what the one before it left.
    if (*c.reply) {
      service_.SetFailure(kRoles, school_service::Failure::kNone);
      service_.SetReplyBody(kRoles, c.reply);
    } else {
      service_.SetFailure(kRoles, school_service::Failure::kRefuse);
    }
    const rapidjson::Document page = Frame(c.query);
    EXPECT_EQ(Var(page, "UNIT_NAME"), c.unit_name) << c.query << c.reply;
    EXPECT_EQ(Var(page, "UNIT_NAME1"), c.unit_name1) << c.query;
    EXPECT_EQ(OptionRows(page), c.options) << c.query << c.reply;
    EXPECT_EQ(Var(page, "ACTIVITYROLES"), c.activity_roles) << c.query;
    const auto requests = service_.RequestsTo(kRoles);
    if (*c.request_id) {
      ASSERT_EQ(requests.size(), 1u) << c.query;
      std::string id;
      for (const auto& [k, v] : requests[0].params)
        if (k == "id") id = v;
      EXPECT_EQ(id, c.request_id) << c.query;
    } else {
      EXPECT_TRUE(requests.empty()) << c.query;
    }
  }
  service_.SetFailure(kRoles, school_service::Failure::kNone);
}

TEST_F(DubbingFrame, SavedProgressWinsAndKeepsItsChineseTexts) {
  Clip("131/9", Sentence("Tom", "Hi", "0:01", "0:02", "0:01"));
  Clip("42/9", Sentence("Tom", "Hi", "0:01", "0:02", "0:01"));
  // The list mixes a score as text and as a number, whole and broken times, a missing
  // customizedPron, a number in place of an object and an object with just a role. The quotes and
  // the percent sign check that the double encoding is undone correctly.
  const std::string list =
      R"([{"senId":1,"deatilId":7,"stime":1.5,"etime":3,"duration":1.5,"priority":1,"mp3":"1.mp3","role":"小明",)"
      R"("content":"你好 \"世界\" 100%","translation":"hello","evalWav":"r1.wav","score":"85"},)"
      R"({"senId":2,"deatilId":8,"stime":4,"etime":5,"duration":1,"priority":1,"customizedPron":"p","mp3":"2.mp3",)"
      R"("role":"小红","content":"再见","translation":"bye","evalWav":"r2.wav","score":85.5},)"
      R"(7, {"role":"小明"}])";
  // Two rows share task 0, unit 9 and type 131. The first has to win, otherwise the list would be
  // empty and the role "other row".
  Saved(0, 9, "131", list, "小明");
  Saved(0, 9, "131", "[]", "other row");
  Saved(3, 9, "42", list, "小红");
  Saved(0, 9, "41", "{}", "x");
  const std::string expected =
      "[{\"senId\":1,\"deatilId\":7,\"stime\":1.5,\"etime\":3.0,\"duration\":1.5,\"priority\":1,\"mp3\":\"1.mp3\","
      "\"role\":\"小明\",\"content\":\"你好 \\\"世界\\\" 100%\",\"translation\":\"hello\",\"customizedPron\":\"\","
      "\"evalWav\":\"r1.wav\",\"score\":85.0},"
      "{\"senId\":2,\"deatilId\":8,\"stime\":4.0,\"etime\":5.0,\"duration\":1.0,\"priority\":1,\"mp3\":\"2.mp3\","
      "\"role\":\"小红\",\"content\":\"再见\",\"translation\":\"bye\",\"customizedPron\":\"p\",\"evalWav\":\"r2.wav\","
      "\"score\":85.5},"
      "{\"senId\":0,\"deatilId\":0,\"stime\":0.0,\"etime\":0.0,\"duration\":0.0,\"priority\":0,\"mp3\":\"\","
      "\"role\":\"\",\"content\":\"\",\"translation\":\"\",\"customizedPron\":\"\",\"evalWav\":\"\",\"score\":0.0},"
      "{\"senId\":0,\"deatilId\":0,\"stime\":0.0,\"etime\":0.0,\"duration\":0.0,\"priority\":0,\"mp3\":\"\","
      "\"role\":\"小明\",\"content\":\"\",\"translation\":\"\",\"customizedPron\":\"\",\"evalWav\":\"\",\"score\":0.0}]";
  // All roles: the saved role, the late order, the roles of the saved sentences.
  rapidjson::Document page = Frame("unitId=9&unitType=131");
  // Values are brought to their types: the text "85" becomes 85.0 and 3 becomes 3.0. The bare 7 is
  // not dropped but becomes an entry of defaults, so four entries remain.
  EXPECT_EQ(PythonCompact(Stored()), expected);
  EXPECT_EQ(Keys(), std::string(kLateKeys) + kLateKeys + kLateKeys + kLateKeys);
  EXPECT_EQ(Var(page, "UNIT_NAME"), "小明");
  // The empty role of the third entry and the second 小明 add no option.
  EXPECT_EQ(OptionRows(page), "全部角色,小明,小红,");
  // Assigned roles (unit type 42, task 3): the late order too.
  Task(3, R"([{"unitId":9,"unitType":42,"paramData":"小红"}])");
  page = Frame("objId=3&unitId=9&unitType=42");
  EXPECT_EQ(Keys(), std::string(kLateKeys) + kLateKeys + kLateKeys + kLateKeys);
  EXPECT_EQ(Var(page, "UNIT_NAME") + Var(page, "UNIT_NAME1"), "小红小红");
  // An activity: the default order, the saved role.
  service_.SetReplyBody(kRoles, R"({"code":0,"data":"小明;小红"})");
  page = Frame("activity=2&unitId=9&unitType=131");
  EXPECT_EQ(Keys(), std::string(kDefaultKeys) + kDefaultKeys + kDefaultKeys + kDefaultKeys);
  EXPECT_EQ(Var(page, "UNIT_NAME"), "小明");
  EXPECT_EQ(OptionRows(page), "小明,小红,");
  // A saved list that is no array: "[]", no role variables, data.json unused.
  page = Frame("unitId=9&unitType=41");
  EXPECT_EQ(Stored(), "[]");
  EXPECT_EQ(Var(page, "JSON_DETAIL"), "JSON_DETAIL_1167");
  EXPECT_EQ(Var(page, "UNIT_NAME"), "");
  EXPECT_EQ(OptionRows(page), "");
  EXPECT_EQ(Var(page, "EVAL_SID"), "");
}

TEST_F(DubbingFrame, AnActivityResourceByItsFileId) {
  Clip("AcitivityRes/3007", Sentence("Tom", "Hi", "0:01", "0:02", "0:01"));
  Clip("131/12", Sentence("Zed", "Hi", "0:01", "0:02", "0:01"));
  // For an activity resource the saved progress is looked up with resId as the unit and fileId as
  // the type, so this row is found although the query says unitId=5. Zed from 131/12 would show up
  // if the folder came from unit type and id.
  Saved(0, 12, "3007", "[]", "Tom");
  rapidjson::Document page = Frame("fileId=3007&resId=12&unitId=5&unitType=131");
  EXPECT_EQ(Var(page, "FILE_ID"), "3007");
  EXPECT_EQ(Var(page, "DATE_PLAYJPG"), "vbxapp://webapps/unit_zip_dl/AcitivityRes/3007/p.jpg");
  EXPECT_EQ(Stored(), "[]");  // the saved list of (12, "3007", 0)
  EXPECT_EQ(Var(page, "UNIT_NAME"), "Tom");
  // Without saved progress the sentences of the resource folder.
  page = Frame("fileId=3007&resId=13&unitId=12&unitType=131");
  EXPECT_EQ(OptionRows(page), "全部角色,Tom,");
  // A quote in fileId stays inside its text: no row holds that type, no such folder.
  page = Frame("fileId=x'OR'a'<>'b&resId=12&unitId=12&unitType=131");
  EXPECT_EQ(Stored(), "[]");
  // The list reads "[]" with or without a matching row, so this line decides: had the saved row
  // matched, the name would be Tom.
  EXPECT_EQ(Var(page, "UNIT_NAME"), "");
  // No package by a name that is not plain.
  for (const char* file : {"..", "a/b", ".", "a\\b"}) {
    runner::SetHtmlTemplateData("JSON_DETAIL_1167", "before");
    page = Frame(std::string("fileId=") + file + "&resId=12&unitId=12&unitType=131");
    EXPECT_EQ(Var(page, "JSON_DETAIL"), "") << file;
    EXPECT_EQ(Var(page, "DATE_PLAYJPG"), "") << file;
    EXPECT_EQ(runner::HtmlTemplateData("JSON_DETAIL_1167"), "before") << file;
  }
}

TEST_F(DubbingFrame, TheTaskTheEarlierResultAndTheContext) {
  Clip("41/9", Sentence("Tom", "Hi", "0:01", "0:02", "0:01"));
  Task(5, "", "Y");
  Task(6, "", "y");
  Task(8, "", "Y ");
  // The key is pasted as four SQL values. Action type tells r41 and r42 apart, so ataskType=42
  // picks the second; without ataskType the row of action type 41 is expected. The row of task 0
  // exists but must not be read.
  Result("5, 9, 41, 41", "r41", "72.25");
  Result("5, 9, 41, 42", "r42", "100");
  Result("6, 9, 41, 41", "third", "0.333333333");
  Result("0, 9, 41, 41", "none", "50");
  struct Case {
    const char* query;
    const char* score;
    const char* uuid;
    const char* send;
  } cases[] = {
      {"objId=5", "72.25", "r41", "Y"},
      {"objId=5&ataskType=42", "100", "r42", "Y"},
      {"objId=6", "0.333333", "third", "N"},
      {"objId=8", "0", "", "N"},
      {"objId=0", "0", "", "N"},
      {"", "0", "", "N"},
  };
  for (const Case& c : cases) {
    const rapidjson::Document page = Frame(std::string(c.query) + "&unitId=9&unitType=41");
    // Scores have up to six significant digits and no trailing zeros: 0.333333333 gives 0.333333,
    // and 100 stays 100. Task 8 has no result, hence 0 and an empty uuid. A small y, or a Y with a
    // blank behind it, does not count as the send flag.
    EXPECT_EQ(Var(page, "RESULT_SCORE"), c.score) << c.query;
    EXPECT_EQ(Var(page, "RESULT_UUID"), c.uuid) << c.query;
    EXPECT_EQ(Var(page, "OBJ_UNIT_SENDWAV"), c.send) << c.query;
    EXPECT_EQ(Var(page, "HW_OLDCANTOON"), "1");
  }
  // The order type is state of the runner, not part of the query, so it is put back right after
  // this one render.
  SetCurUserOrderType(1);
  const rapidjson::Document page = Frame(
      "unitId=9&unitType=42&stageId=007&activityId=08&resGroupId=3x&resId=-4&score=9&aobjId=&ataskId=&aunitType=u"
      "&uploadAudio=1&showScore=2y&name=%E5%A5%BD+a&paramData=p%20q&objId=01",
      "pop_kydsdubbingnewExt_ifm.tpl");
  SetCurUserOrderType(0);
  std::string all;
  for (const char* n : {"HW_OLDCANTOON", "STAGE_ID", "ACTIVITY_ID", "RESGROUP_ID", "RES_GROUP_ID", "RES_ID", "STAGESCORE",
                        "AOBHID", "ATASKTYPE", "AUNITID", "ATASKID", "AUNITTYPE", "UPLOAD_AUDIO", "SHOW_SCORE",
                        "CHARTOON_NAME", "PARAM_DATA", "OBJ_ID", "EVAL_STATE", "UNIT_ID", "UNIT_TYPE"})
    all += Var(page, n) + "|";
  // STAGE_ID and RESGROUP_ID pass as they stand (007, 3x), while RES_GROUP_ID and SHOW_SCORE are
  // converted: 3x gives 3 and 2y gives 2. An empty aobjId becomes 0 but an empty ataskId stays
  // empty; the absent ataskType and aunitId give 0. The name is URL-decoded, paramData is not.
  EXPECT_EQ(all, "0|007|08|3x|3|-4|9|0|0|0||u|1|2|好 a|p%20q|01|0|9|42|");
}

TEST_F(DubbingFrame, WithoutThePackageFolderNoSentenceList) {
  std::filesystem::remove_all(app_ / "unit_zip_dl");
  runner::SetHtmlTemplateData("JSON_DETAIL_1167", "kept");
  const rapidjson::Document page = Frame("unitId=9&unitType=131&aobjId=4");
  EXPECT_EQ(Var(page, "JSON_DETAIL"), "");
  EXPECT_EQ(Var(page, "DISP_TITLE"), "");
  // The calling page's context is handed on even though the package folder is missing.
  EXPECT_EQ(Var(page, "AOBHID"), "4");
  EXPECT_EQ(runner::HtmlTemplateData("JSON_DETAIL_1167"), "kept");
  // A folder without data.json: the list is "[]" and no role variables.
  std::filesystem::create_directories(app_ / "unit_zip_dl");
  const rapidjson::Document empty = Frame("unitId=9&unitType=131");
  EXPECT_EQ(Var(empty, "JSON_DETAIL"), "JSON_DETAIL_1167");
  EXPECT_EQ(Stored(), "[]");
  EXPECT_EQ(Var(empty, "UNIT_NAME"), "");
}

// One trace line per clip sentence, before the correction, on the debugger output.
TEST_F(DubbingFrame, TraceLinesOfTheClipSentences) {
  // The first length, 2, is longer than its span of 1.75, so a trace written after the correction
  // would show 1.75 instead.
  Clip("131/9", Sentence("Tom", "Hi", "0:01.5", "0:03.25", "0:02.000", 1) + "," +
                    Sentence("Amy", "Yes", "0:05.000", "0:05.000", "0:01.000", 2));
  sysinfo::SetDebugOutputEnabled(true);
  testing::internal::CaptureStderr();
  Frame("unitId=9&unitType=131");
  const std::string trace = testing::internal::GetCapturedStderr();
  sysinfo::SetDebugOutputEnabled(false);
  // A line holds the content and then, for start, end and length, the text from data.json, @@@ and
  // the number read from it; nothing separates the content from the word starttime.
  EXPECT_NE(trace.find("Histarttime0:01.5@@@1.5;etime0:03.25@@@3.25;duration0:02.000@@@2\n"), std::string::npos)
      << trace;
  EXPECT_NE(trace.find("Yesstarttime0:05.000@@@5;etime0:05.000@@@5;duration0:01.000@@@1\n"), std::string::npos)
      << trace;
}

}  // namespace
