/*
 * Renders the homework detail page, in its plain and its "buz" template, and checks what it makes
 * of a task's unit list and stored results. TaskRow and Result build the SQL that seeds the user's
 * database; the page then reads the task named in the query and gives one row per displayed unit.
 * The first test runs a table of single-unit tasks through the status and score cells. The second
 * renders one task of nine units and follows names, package addresses, answer records and the
 * decrypted package key.
 */
#include <gtest/gtest.h>

#include "vbxclient/voxbee/pages/homework/tests/homework_fixture.h"
#include "vbxclient/voxbee/runner/flags.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/util/escape_util.h"

namespace homework_test {
namespace {

using Detail = HomeworkTest;

// The units text is pasted into a quoted SQL literal, so it must hold no single quote. The remark
// carries a real line break and angle brackets so that its clean-up can be checked.
std::string TaskRow(int id, const std::string& units, int submitted = 0, int task_type = 0, int allow = 1) {
  return "INSERT INTO vbx_tasklist(taskId,ftime,etime,remark,sendDat,isSubmit,taskType,allowShowScore,showCorrect,"
         "title,unitList) VALUES(" +
         std::to_string(id) + ",'20240301080000','20240310183000','line1\r\nline2 <x>','Y'," +
         std::to_string(submitted) + "," + std::to_string(task_type) + "," + std::to_string(allow) +
         ",2,'标题','" + units + "');";
}

// The task id is text so that a case can pass the placeholder {T} before its id is known. Both
// extra arguments start with their own comma and must name and fill the same columns; file_no
// stands apart because fileNo is already in the fixed column list.
std::string Result(const std::string& task, int unit, int type, int action, double fraction,
                   const std::string& extra_cols = "", const std::string& extra_values = "", int file_no = 0) {
  return "INSERT INTO vbx_resultlist(resultUuid,objId,unitId,type,actionType,fraction,taskTime,isLocalOnly,isReady,"
         "state,fileNo,isUploaded" +
         extra_cols + ") VALUES('u'," + task + "," + std::to_string(unit) + "," + std::to_string(type) + "," +
         std::to_string(action) + "," + std::to_string(fraction) + ",'20240302101010',0,1,0," +
         std::to_string(file_no) + ",0" + extra_values + ");";
}

// The detail page's rules, one unit per task: the cells of its row.
TEST_F(Detail, UnitStatesAndScoresByTypeActionResultsOrderTypeAndVariant) {
  // One unit entry with the rows seeded for its task, the settings that steer the display and the
  // cells expected. Neighbouring cases mostly differ in one setting, so a failure points at one
  // rule. For example, the type-14 case stores its result under unit 77 and still expects 64.0 for
  // unit 3, because that type is matched without the unit id.
  struct Case {
    const char* name;
    const char* unit;      // the unit entry
    // Results are tied to the task by objId, but the picture-book record of the type-51 case by
    // bookId.
    std::string seed;      // results and other rows of the task, its id written {T}
    // Decides whether some types show a number or a word: a type-21 result of 85 reads "85.0"
    // under 1 and "完成" under 0, and a type-51 result of 92 reads "92.0" under 2 and "已完成" under 0.
    int order_type;
    // Picks the template. Under order type 1 a submitted type-12 unit shows "85.0" in the buz
    // page, but "完成" in the plain one.
    bool buz;
    // Matters for type 12 in the buz page: the same result shows as "完成" while the task is still
    // open.
    int submitted;
    // expected cells
    const char* status;
    // The digit names the score cell that is filled: c2_defen goes with a text in s2 and empty
    // cells elsewhere. With none_defen all the score cells are empty.
    const char* defen;
    const char* s0;
    const char* s1;
    const char* s2;
    // "<absent>" means that the cell is not checked; the type-22 cases give a real value here.
    const char* s3;
    // Not the same as having a text to show: the type-22 and type-42 units at "未完成" give "0",
    // while the type-51 unit with local records gives "1".
    const char* can;
  } cases[] = {
      {"type 10 done", R"({"unitId":3,"unitType":10,"actionType":0})", Result("{T}", 3, 10, 0, 85), 0, false, 0,
       "action_0", "c0_defen", "完成", "", "", "<absent>", "1"},
      {"type 21 real time", R"({"unitId":3,"unitType":21,"actionType":0})", Result("{T}", 3, 21, 0, 85), 1, false, 0,
       "action_21", "c2_defen", "", "", "85.0", "<absent>", "1"},
      {"type 21 hidden", R"({"unitId":3,"unitType":21,"actionType":0})", Result("{T}", 3, 21, 0, 85), 0, false, 0,
       "action_21", "c2_defen", "", "", "完成", "<absent>", "1"},
      {"type 12 detail", R"({"unitId":3,"unitType":12,"actionType":0,"questionCount":2})",
       Result("{T}", 3, 12, 0, 85), 1, false, 1, "action_12", "c0_defen", "完成", "", "", "<absent>", "1"},
      {"type 12 buz submitted", R"({"unitId":3,"unitType":12,"actionType":0,"questionCount":2})",
       Result("{T}", 3, 12, 0, 85), 1, true, 1, "action_12", "c0_defen", "85.0", "", "", "<absent>", "1"},
      {"type 12 buz open", R"({"unitId":3,"unitType":12,"actionType":0,"questionCount":2})",
       Result("{T}", 3, 12, 0, 85), 1, true, 0, "action_12", "c0_defen", "完成", "", "", "<absent>", "1"},
      {"type 14 buz key 0", R"({"unitId":3,"unitType":14,"actionType":0})", Result("{T}", 77, 14, 0, 64), 1, true, 1,
       "action_31", "c0_defen", "64.0", "", "", "<absent>", "1"},
      {"type 0 action 3", R"({"unitId":3,"unitType":0,"actionType":3})", Result("{T}", 3, 0, 0, 85), 1, false, 0,
       "action_1_2", "none_defen", "", "", "", "<absent>", "0"},
      {"type 0 action 1", R"({"unitId":3,"unitType":0,"actionType":1})", Result("{T}", 3, 0, 1, 70), 1, false, 0,
       "action_1", "c1_defen", "", "70.0", "", "<absent>", "1"},
      {"type 1 action 2 buz order 0", R"({"unitId":3,"unitType":1,"actionType":2})", Result("{T}", 3, 1, 2, 70), 0,
       true, 1, "action_4", "c2_defen", "", "", "70.0", "<absent>", "1"},
      {"type 51 score", R"({"unitId":3,"unitType":51,"actionType":3,"totalScore":100.0})",
       Result("{T}", 3, 51, 3, 92, ",recordId", ",5"), 2, false, 0, "action_8", "c1_defen", "", "92.0", "",
       "<absent>", "1"},
      {"type 51 order 0", R"({"unitId":3,"unitType":51,"actionType":3,"totalScore":100.0})",
       Result("{T}", 3, 51, 3, 92, ",recordId", ",5"), 0, false, 0, "action_8", "c1_defen", "", "已完成", "",
       "<absent>", "1"},
      {"type 51 no record id", R"({"unitId":3,"unitType":51,"actionType":3})",
       Result("{T}", 3, 51, 3, 92, ",recordId", ",0"), 2, false, 0, "action_8", "none_defen", "", "", "", "<absent>",
       "0"},
      {"type 51 local records", R"({"unitId":3,"unitType":51,"actionType":3})",
       "INSERT INTO vbx_pictureBookLocalRecord(pageId,bookId,userId,level,pronunciation,fluency,integrity,rhythm) "
       "VALUES(1,{T},7,3,0,0,0,0);",
       2, false, 0, "action_8", "c1_defen", "", "未完成", "", "<absent>", "1"},
      {"type 22 result", R"({"unitId":3,"unitType":22,"actionType":0})",
       Result("{T}", 3, 22, 0, 75, ",sendData", ",'{\"selectName\":\"uu-1\"}'"), 1, false, 0, "action_21", "c3_defen",
       "", "", "", "75.0", "1"},
      {"type 22 carried 6666", R"({"unitId":3,"unitType":22,"actionType":5})",
       Result("{T}", 4, 1, 0, 0, ",sendData", ",'x'", 6666), 1,
       false, 0, "action_21", "none_defen", "", "", "", "<absent>", "0"},
      {"type 22 unfinished", R"({"unitId":3,"unitType":22,"actionType":5})",
       Result("{T}", 4, 1, 0, 0, ",sendData", ",'x'", 5), 1, false, 0,
       "action_21", "c1_defen", "", "未完成", "", "<absent>", "0"},
      {"type 42 temp data", R"({"unitId":3,"unitType":42,"actionType":0})",
       "INSERT INTO vbx_cartoonTempData(resultUuid,objId,unitId,type,actionType,detailList) "
       "VALUES('t',{T},3,'42',0,'[1]');",
       1, false, 0, "action_41", "c1_defen", "", "未完成", "", "<absent>", "0"},
  };
  int task = 900;
  for (Case& c : cases) {
    // A fresh id per case, since the rows of earlier cases stay in the database and must not
    // match.
    ++task;
    const std::string seed = ReplaceString(c.seed, "{T}", std::to_string(task), true);
    Sql(TaskRow(task, std::string("[") + c.unit + "]", c.submitted) + seed);
    // Set before rendering, because the score cells depend on it.
    SetCurUserOrderType(c.order_type);
    auto page = Page("detail.tpl", c.buz ? "homework_detail_buz.tpl" : "homework_detail.tpl",
                     "taskId=" + std::to_string(task));
    const auto& rows = Rows(page, "UNIT_INFO");
    // Fatal, as rows[0] is read next; it also ends the remaining cases.
    ASSERT_EQ(rows.Size(), 1u) << c.name;
    const rapidjson::Value& r = rows[0];
    EXPECT_EQ(Var(r, "UNIT_ACTIONTYPE_STATUS"), c.status) << c.name;
    EXPECT_EQ(Var(r, "UNIT_DEFEN_STATUS"), c.defen) << c.name;
    EXPECT_EQ(Var(r, "UNIT_DISP_SCORE0"), c.s0) << c.name;
    EXPECT_EQ(Var(r, "UNIT_DISP_SCORE1"), c.s1) << c.name;
    EXPECT_EQ(Var(r, "UNIT_DISP_SCORE2"), c.s2) << c.name;
    EXPECT_EQ(Var(r, "TASK_CANSUBMIT"), c.can) << c.name;
    if (std::string(c.s3) != "<absent>") {
      EXPECT_EQ(Var(r, "UNIT_DISP_SCORE3"), c.s3) << c.name;
    }
    // This entry has no unitName, yet the row reads "跟读" and not the "[未命名]" that a nameless
    // type-14 unit gets.
    if (std::string(c.name) == "type 51 score") {
      EXPECT_EQ(Var(r, "UNIT_TOTAL_SCORE1"), "/100.0分");
      EXPECT_EQ(Var(r, "UNIT_BTN_NAME"), "朗读");
      EXPECT_EQ(Var(r, "ACTION_LEVEL"), "3");
      EXPECT_EQ(Var(r, "UNIT_NAME"), "跟读");
    }
    // The uuid comes from selectName inside sendData, not from the row's own resultUuid, which is
    // "u".
    if (std::string(c.name) == "type 22 result") {
      EXPECT_EQ(Var(r, "UNIT_RESULTUUID"), "uu-1");
      EXPECT_EQ(Var(r, "UNIT_RESULTUUID_SHOW"), "1");
      EXPECT_EQ(Var(r, "UNIT_TEMPQUESTIONCONTENT"), "{\"selectName\":\"uu-1\"}");
    }
  }
}

TEST_F(Detail, TaskVariablesUnitRowsAnswerRecordsAndPackageAddresses) {
  SetServerUrl("http://res.example/");
  SetCurUserOrderType(1);
  // paramData made by openssl: "secret-key" zero-padded to whole blocks under the DES key.
  std::string des_key;
  // openssl takes the key as hex digits. The cast keeps a byte of 0x80 or more from being
  // sign-extended into eight digits.
  for (char c : DesKeyText().substr(0, 8)) des_key += FormatString("%02X", static_cast<unsigned char>(c));
  // The text has ten bytes and six zeros bring it to 16, two whole DES blocks, so -nopad can be
  // used. Single DES sits in OpenSSL's legacy provider, which has to be loaded by name.
  const std::string key = page_templates::RunCommand(
      "printf 'secret-key\\000\\000\\000\\000\\000\\000' | openssl enc -des-ecb -nopad -K " + des_key +
      " -provider legacy -provider default | od -An -tx1 | tr -d ' \\n' | tr a-f A-F");
  // 16 bytes make 32 hex digits; any other length means the command failed, and the rest would
  // test nothing.
  ASSERT_EQ(key.size(), 32u) << key;
  // Nine units, each there for one rule. Unit 4 gets no row, so from there on a row's index is the
  // unit id less two: rows[3] is unit 5 and rows[7] is unit 9. Units 6 and 7 must stay in this
  // order, because the later one decides the remote flag checked below.
  Sql(TaskRow(50,
              R"([{"unitId":1,"unitType":14,"unitName":"","questionCount":3,"zipFile":"z/14.zip"},)"
              R"({"unitId":2,"unitType":10,"unitName":"十","zipFile":"z/10.zip","paperId":"P1","lessonNo":"L3"},)"
              R"({"unitId":3,"unitType":12,"unitName":"听","questionCount":5,"questionIds":"a,b"},)"
              R"({"unitId":4,"unitType":12,"unitName":"听2","questionCount":0,"questionIds":"c,d"},)"
              R"({"unitId":5,"unitType":12,"unitName":"听3","questionCount":1},)"
              R"({"unitId":6,"unitType":41,"zipFile":"http://unit.voxbee.example/res/zip/u6.zip","paramData":")" +
                  key + R"("},)"
              R"({"unitId":7,"unitType":42,"zipFile":"http://other.example/u7.zip"},)"
              R"({"unitId":8,"unitType":51,"actionType":8,"unitName":"书"},)"
              R"({"unitId":9,"unitType":22,"zipFile":"http://x/22.zip"}])",
              0, 5) +
      Result("50", 1, 14, 0, 60, ",sendData",
             R"(,'{"objlist":[{"objlist":[{"objId":"q1","selectName":"say \"hi\"","multiQuestion":0},)"
             R"({"objId":"q2","selectName":"x","multiQuestion":1,"objlist":[{"objId":"q2a","selectName":"y"}]}]}]}')") +
      Result("50", 3, 12, 0, 60, ",sendData", R"(,'{"objlist":[{"objlist":[{"objId":"L1","selectName":"B"}]}]}')"));
  // The folder path is unit type, then unit id; its presence is what marks unit 9's package as
  // already there.
  std::filesystem::create_directories(app_ / "unit_zip_dl/22/9");
  // The trailing "x" checks that the id is read from the leading digits.
  auto page = Page("detail.tpl", "homework_detail.tpl", "taskId=50x");
  EXPECT_EQ(Var(page, "TASK_ID"), "50");
  EXPECT_EQ(Var(page, "EVAL_STATE"), "0");
  EXPECT_EQ(Var(page, "USERID"), "7");
  EXPECT_EQ(Var(page, "TASK_FTIME"), "2024-03-01 08:00");
  // The line break is dropped without a blank in its place, and the brackets are escaped.
  EXPECT_EQ(Var(page, "TASK_REMARK"), "line1line2 &lt;x&gt;");
  EXPECT_EQ(Var(page, "TASK_SENDDAT"), "Y");
  EXPECT_EQ(Var(page, "TASK_IS_SUBMIT"), "");  // the variant page's only
  EXPECT_EQ(Var(page, "PAPERID"), "P1");
  EXPECT_EQ(Var(page, "TASKTYPE"), "5");
  EXPECT_EQ(Var(page, "SHOWCORRECT"), "2");
  EXPECT_EQ(Var(page, "HUIOBEN_SUB_TITLE"), "标题");
  // Unit 4 has no row but still sets this value, replacing the "a,b" of unit 3. The type-12 rows
  // below show the same page-wide value, not their own list.
  EXPECT_EQ(Var(page, "QUESTIONIDSLISTEN"), "c,d");
  EXPECT_EQ(Var(page, "TASK_NORESULT"), "");
  const auto& rows = Rows(page, "UNIT_INFO");
  ASSERT_EQ(rows.Size(), 8u);  // unit 4 (type 12, no questions) has no row
  // The answer record: written with the JSON writer, so the quote stays inside its string.
  // q2 holds several answers: only its own list's entries are written.
  const std::string record =
      UrlEncode(R"([{"questionId":"q1","userAnswer":"say \"hi\""},{"questionId":"q2a","userAnswer":"y"}])");
  EXPECT_EQ(Var(rows[0], "ANSWER_RECORD"), EscapeJsonText(record));
  EXPECT_EQ(Var(rows[0], "UNIT_NAME"), "[未命名] 共3题");
  EXPECT_EQ(Var(rows[0], "UNIT_ZIPFILE"), "http://res.example/z/14.zip");
  // A fresh row per unit: the type-10 row does not show the type-14 unit's record.
  EXPECT_EQ(Var(rows[1], "ANSWER_RECORD"), "");
  EXPECT_EQ(Var(rows[1], "HAS_LESSON_NO"), "1");
  EXPECT_EQ(Var(rows[1], "LESSON_NO"), "L3");
  // It names a package and has no folder for it.
  EXPECT_EQ(Var(rows[1], "UNIT_ZIP_STATUS"), "none_zipfile");
  EXPECT_EQ(Var(rows[1], "OBJ_ID"), "50");
  EXPECT_EQ(Var(rows[2], "ANSWER_RECORD"), EscapeJsonText(UrlEncode(R"([{"questionId":"L1","userAnswer":"B"}])")));
  EXPECT_EQ(Var(rows[2], "QUESTION_IDS"), "c,d");
  EXPECT_EQ(Var(rows[2], "UNIT_NAME"), "听 共5题");
  // This unit names no package, and that too counts as already there.
  EXPECT_EQ(Var(rows[2], "UNIT_ZIP_STATUS"), "already_zipfile");
  // The later type-12 unit keeps the empty record (the one record went to the first).
  EXPECT_EQ(Var(rows[3], "UNIT_ID"), "5");
  EXPECT_EQ(Var(rows[3], "ANSWER_RECORD"), "");
  EXPECT_EQ(Var(rows[3], "QUESTION_IDS"), "c,d");
  // Type 41 on the school's unit server: "/res" removed, the resource base in front, flag false.
  EXPECT_EQ(Var(rows[4], "UNIT_ZIPFILE"), "http://res.example/zip/u6.zip");
  // The zeros that filled the last block are gone after decryption.
  EXPECT_EQ(Var(rows[4], "UNIT_ENCRYPTKEY"), "secret-key");
  // Type 42 elsewhere: unchanged, and the last such unit leaves the flag true.
  EXPECT_EQ(Var(rows[5], "UNIT_ZIPFILE"), "http://other.example/u7.zip");
  EXPECT_TRUE(runner::IsRemoteUnitResource());
  EXPECT_EQ(Var(rows[6], "UNIT_NAME"), "书");  // actionType 8 keeps its name
  // A full address is kept even though a server address is set.
  EXPECT_EQ(Var(rows[7], "UNIT_ZIPFILE"), "http://x/22.zip");
  EXPECT_EQ(Var(rows[7], "UNIT_ZIP_STATUS"), "already_zipfile");  // its folder exists

  // Host and package path meet at exactly one "/", whether the host ends in one or not.
  SetServerUrl("http://res.example");
  auto bare = Page("detail.tpl", "homework_detail.tpl", "taskId=50");
  EXPECT_EQ(Var(Rows(bare, "UNIT_INFO")[0], "UNIT_ZIPFILE"), "http://res.example/z/14.zip");
  EXPECT_EQ(Var(Rows(bare, "UNIT_INFO")[4], "UNIT_ZIPFILE"), "http://res.example/zip/u6.zip");

  auto buz = Page("detail.tpl", "homework_detail_buz.tpl", "taskId=50");
  EXPECT_EQ(Var(buz, "TASK_IS_SUBMIT"), "0");
  // Without a taskId the page still renders: id 0, the noresult mark, blank fields and an empty
  // unit list.
  auto none = Page("detail.tpl", "homework_detail.tpl", "");
  EXPECT_EQ(Var(none, "TASK_ID"), "0");
  EXPECT_EQ(Var(none, "TASK_NORESULT"), "noresult");
  EXPECT_EQ(Var(none, "TASK_FTIME"), "");
  EXPECT_EQ(Rows(none, "UNIT_INFO").Size(), 0u);
}

}  // namespace
}  // namespace homework_test
