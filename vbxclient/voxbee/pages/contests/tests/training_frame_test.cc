/*
 * Renders the training frame and checks its unit rows, submit flags, covers and package state.
 * Stages are database rows whose resource groups are a JSON text; the query picks the stage and
 * the group, and results from a second table supply the scores. Whether a package is ready depends
 * on marker files in folders below AcitivityRes. Rendering also has a side effect that the last
 * test covers: it empties the list of dubbing uploads.
 */
#include <gtest/gtest.h>

#include <string>

#include "vbxclient/voxbee/pages/contests/tests/contest_fixture.h"

namespace {

using contest_test::ContestTest;
using contest_test::Rows;
using contest_test::Var;

// Helpers that fill the tables and condense a rendered page into short strings, so that one
// comparison covers content and order of the rows.
class TrainingFrame : public ContestTest {
 protected:
  rapidjson::Document Frame(const std::string& query, const std::string& page = "main_trainingKyds_ifm.tpl") {
    return Page("training_ifm.tpl", page, query);
  }
  // The groups go into a quoted SQL text as they are, so the JSON must not contain a single quote.
  // No activity id is stored, and queries without one still find the row.
  void Info(int stage, const std::string& groups, int training_type = 0, int show_score = 1) {
    Sql("INSERT INTO vbx_activitystageinfo (stageId, name, resGroupList, trainingType, showScore, paramData) VALUES (" +
        std::to_string(stage) + ", 's', '" + groups + "', " + std::to_string(training_type) + ", " +
        std::to_string(show_score) + ", 'pd=1');");
  }
  // Two uploads of user 7, enough to tell an emptied table ("0") from an untouched one ("2").
  void Uploads() {
    Sql("INSERT INTO vbx_filmMyDubUpload (resultId, userId, cartoonId, score) VALUES (1, 7, 2, 90), (2, 7, 3, 80);");
  }
  // The rows as "id:name:zip:score:defen" joined by " | ".
  static std::string Units(const rapidjson::Value& page) {
    std::string out;
    for (const rapidjson::Value& r : Rows(page, "UNIT_INFO").GetArray())
      out += (out.empty() ? "" : " | ") + Var(r, "UNIT_ID") + ":" + Var(r, "UNIT_NAME") + ":" + Var(r, "UNIT_ZIP_STATUS") +
             ":" + Var(r, "UNIT_DISP_SCORE0") + ":" + Var(r, "UNIT_DEFEN_STATUS");
    return out;
  }
  // Need, can and has submitted as three digits, then the mark for a missing group: "110/" is
  // ready to submit but not yet submitted, "000/noresult" has no group.
  static std::string Flags(const rapidjson::Value& page) {
    return Var(page, "NEED_SUBMIT") + Var(page, "CAN_SUBMIT") + Var(page, "HAS_SUBMIT") + "/" +
           Var(page, "GROUP_NORESULT");
  }
};

// Group 3 occurs twice, and the first one, with the upload and the resources, must win. Package
// paths come as an address, a bare name and with an upper-case extension. One resource has a text
// id and group 4 uses resource 11 again.
constexpr char kGroups[] =
    R"([{"id":3,"uploadAudio":1,"name":"初赛","resList":[)"
    R"({"id":11,"resName":"One","resPath":"http://r/u/unit11.zip"},{"id":12,"resName":"","resPath":"unit12"},)"
    R"({"id":13,"resName":"Three","resPath":"x/unit13.ZIP"},{"id":"s1","resName":"Sync","resPath":"none.zip"}]},)"
    R"({"id":3,"uploadAudio":0,"name":"second"},{"id":4,"uploadAudio":0,"name":"G4","resList":[{"id":11,"resPath":"unit11.zip"}]}])";

TEST_F(TrainingFrame, ScoresSubmitStateAndPackages) {
  Info(7, kGroups);
  // Only these two folders get the marker file, so unit 13 is not ready. The resource with the
  // text id has no folder either, yet it is expected as ready, with id -1 and a fixed name.
  for (const char* f : {"unit11", "unit12"}) Write(std::string("unit_zip_dl/AcitivityRes/") + f + "/__vbx__", "");
  // The earliest result of a resource counts, so the later 10 is ignored. Scores are shown with
  // one decimal, rounded up at the half: 85.25 becomes "85.3".
  Result("a", -7, 12, 3, 11, 85.25, 0);
  Result("b", -7, 12, 3, 12, 70, 0);
  Result("c", -7, 12, 3, 11, 10, 0);  // a later row of the same resource
  Result("d", 7, 12, 3, 13, 99, 1);   // another stage's sign
  Result("e", -7, 12, 4, 13, 99, 1);  // another group
  rapidjson::Document page = Frame("activityId=12&stageId=7&groupId=3");
  EXPECT_EQ(Units(page),
            "11:One:already_zipfile:85.3: | 12:[未命名]:already_zipfile:70.0: | 13:Three:none_zipfile::none_defen | "
            "-1:[同步训练]:already_zipfile::none_defen");
  EXPECT_EQ(Flags(page), "110/");
  EXPECT_EQ(Var(page, "RESGROUP_NAME"), "初赛");
  EXPECT_EQ(Var(page, "SHOW_SCORE"), "1");
  // REC_ID is the row id of the stage row, as the query below confirms; "0" is kept for a stage
  // that was not found.
  EXPECT_NE(Var(page, "REC_ID"), "0");
  EXPECT_EQ(Select("SELECT _ID FROM vbx_activitystageinfo;"), Var(page, "REC_ID") + "\n");
  // One result handed in: no row shows a score.
  Sql("UPDATE vbx_resultlist SET isReady = 1 WHERE resultUuid == 'b';");
  // Rendered under the second page name, so the submitted state is covered for that one as well.
  page = Frame("activityId=12&stageId=7&groupId=3", "main_trainingKydsDub_ifm.tpl");
  EXPECT_EQ(Units(page),
            "11:One:already_zipfile::none_defen | 12:[未命名]:already_zipfile::none_defen | "
            "13:Three:none_zipfile::none_defen | -1:[同步训练]:already_zipfile::none_defen");
  EXPECT_EQ(Flags(page), "111/");
  // A group that does not upload: no scores, no results read.
  page = Frame("activityId=12&stageId=7&groupId=4");
  EXPECT_EQ(Units(page), "11:[未命名]:already_zipfile::none_defen");
  EXPECT_EQ(Flags(page), "000/");
  // No such group.
  page = Frame("activityId=12&stageId=7&groupId=9");
  EXPECT_EQ(Units(page), "");
  EXPECT_EQ(Flags(page), "000/noresult");
  // The requested group id is still given back although no such group exists.
  EXPECT_EQ(Var(page, "RESGROUP_ID"), "9");
}

TEST_F(TrainingFrame, ColumnsFileIdsCoversAndTrainingType) {
  // Only this cover exists on disk, which makes the first row the only one with a picture.
  MakeImage("activity_img_dl/c11.png");
  // The resource type is given once as a number and once as text; only the number is taken over,
  // and "4" in quotes gives "0".
  Info(7, R"([{"id":3,"uploadAudio":2,"resList":[)"
          R"({"id":11,"resName":"A","resPath":"u/unit5.ZIP","resImg":"img/c11.png","resType":4},)"
          R"({"id":12,"resName":"B","resPath":"unit5.rar","resImg":"https://cdn.test/c12.png","resType":"4"},)"
          R"({"id":13,"resName":"C","resPath":"t/ab.cd.zip","resImg":""}]}])",
       1, 0);
  Write("unit_zip_dl/AcitivityRes/unit5/__vbx__", "");
  // The file id loses any last extension, but the package folder loses only ".zip". For
  // "unit5.rar" the id is therefore unit5 while the files are looked for in unit5.rar.
  Write("unit_zip_dl/AcitivityRes/unit5.rar/__vbx__", "");
  Write("unit_zip_dl/AcitivityRes/unit5.rar/allSen.dat", "");
  const rapidjson::Document page = Frame("activityId=12&stageId=7&groupId=3");
  const rapidjson::Value& rows = Rows(page, "UNIT_INFO");
  ASSERT_EQ(rows.Size(), 3u);
  // A cover with a web address gets a local path too, built from its file name, even while that
  // file does not exist. Of "ab.cd.zip" only the last extension is removed, leaving "ab.cd".
  struct Case {
    const char* file_id;
    const char* zip;
    const char* has;
    const char* local;
    const char* web;
    const char* res_type;
  } cases[] = {
      // Training type 1 needs allSen.dat besides the marker.
      {"unit5", "none_zipfile", "1", "../activity_img_dl/c11.png", "", "4"},
      {"unit5", "already_zipfile", "0", "../activity_img_dl/c12.png", "https://cdn.test/c12.png", "0"},
      {"ab.cd", "none_zipfile", "0", "", "", "0"},
  };
  for (rapidjson::SizeType i = 0; i < rows.Size(); ++i) {
    SCOPED_TRACE(i);
    const rapidjson::Value& r = rows[i];
    EXPECT_EQ(Var(r, "UNIT_FILE_ID"), cases[i].file_id);
    EXPECT_EQ(Var(r, "UNIT_ZIP_STATUS"), cases[i].zip);
    EXPECT_EQ(Var(r, "UNIT_HAS_PIC"), cases[i].has);
    EXPECT_EQ(Var(r, "UNIT_IMG_LOCAL"), cases[i].local);
    EXPECT_EQ(Var(r, "UNIT_IMG_WEB"), cases[i].web);
    EXPECT_EQ(Var(r, "UNIT_RES_TYPE"), cases[i].res_type);
    EXPECT_EQ(Var(r, "UNIT_TYPE"), "1");
    EXPECT_EQ(Var(r, "UNIT_TRAININGTYPE"), "1");
    EXPECT_EQ(Var(r, "UNIT_PARAMDATA"), "pd=1");
    EXPECT_EQ(Var(r, "UNIT_UPLOAD_AUDIO"), "2");
    EXPECT_EQ(Var(r, "UNIT_SHOW_SCORE"), "0");
  }
  // The package path itself is passed on unchanged, with its folder and upper-case extension.
  EXPECT_EQ(Var(rows[0], "UNIT_ZIPFILE"), "u/unit5.ZIP");
  // A long name is cut to 259 characters before its extension goes.
  Sql("DELETE FROM vbx_activitystageinfo;");
  // With ".zip" the name has 304 characters, so the cut at 259 already removes the extension and
  // 259 letters are left.
  const std::string long_name(300, 'n');
  Info(7, R"([{"id":3,"resList":[{"id":1,"resPath":")" + long_name + R"(.zip"}]}])");
  EXPECT_EQ(Var(Rows(Frame("stageId=7&groupId=3"), "UNIT_INFO")[0], "UNIT_FILE_ID"), std::string(259, 'n'));
}

TEST_F(TrainingFrame, PackageFoldersStayInsideAcitivityRes) {
  // Markers one and two levels up would make a climbing name look ready.
  Write("unit_zip_dl/__vbx__", "");
  Write("__vbx__", "");
  Write("unit_zip_dl/AcitivityRes/__vbx__", "");
  // Names that end in a dot folder are never ready. The empty path and the one ending in a
  // backslash leave no name at all, so they are judged by the marker of AcitivityRes itself.
  Info(7, R"([{"id":3,"resList":[{"id":1,"resPath":".."},{"id":2,"resPath":"a\\.."},{"id":3,"resPath":"."},)"
          R"({"id":4,"resPath":""},{"id":5,"resPath":"..\\..\\"}]}])");
  EXPECT_EQ(Units(Frame("stageId=7&groupId=3")),
            "1:[未命名]:none_zipfile::none_defen | 2:[未命名]:none_zipfile::none_defen | "
            "3:[未命名]:none_zipfile::none_defen | 4:[未命名]:already_zipfile::none_defen | "
            "5:[未命名]:already_zipfile::none_defen");
}

TEST_F(TrainingFrame, EveryRenderEmptiesTheDubbingUploadList) {
  Uploads();
  // The uploads are deleted even though the page finds no stage to show.
  rapidjson::Document page = Frame("stageId=7&groupId=3");  // no stage row
  EXPECT_EQ(Select("SELECT count(*) FROM vbx_filmMyDubUpload;"), "0\n");
  EXPECT_EQ(Flags(page), "000/noresult");
  EXPECT_EQ(Var(page, "REC_ID"), "0");
  Uploads();
  Info(7, kGroups);
  // Rendered only for its side effect, now with a stage present and under the second page name.
  Frame("stageId=7&groupId=3", "main_trainingKydsDub_ifm.tpl");
  EXPECT_EQ(Select("SELECT count(*) FROM vbx_filmMyDubUpload;"), "0\n");
  // The table stays.
  EXPECT_EQ(Select("SELECT name FROM sqlite_master WHERE name == 'vbx_filmMyDubUpload';"), "vbx_filmMyDubUpload\n");
  // Closed database: the defaults, nothing deleted.
  Uploads();
  SetCurUserId(-1);
  page = Frame("activityId=1&stageId=7&groupId=3");
  EXPECT_EQ(Flags(page), "000/noresult");
  // Comes from the query, so it is filled in without the database.
  EXPECT_EQ(Var(page, "ACTIVITY_ID"), "1");
  EXPECT_EQ(Rows(page, "UNIT_INFO").Size(), 0u);
  // Both uploads added before the user id was set to -1 are still there.
  EXPECT_EQ(Select("SELECT count(*) FROM vbx_filmMyDubUpload;"), "2\n");
}

}  // namespace
